/*
 * Implements the analyser subcommands of the setup tool: it turns command-line options into
 * analyser configurations, test-code mappings and queries of held results, and hands them to an
 * AnalyserStore built on the site's database. analyserCommand picks the subcommand from the single
 * positional argument, checks that --name is there where one is needed, opens the database through
 * a Provisioner, and only then calls the chosen function with the parser and the store. Each
 * function returns 0 on success. Wrong usage returns failWith with 2, and a store failure returns
 * failWith with the store's error string. Output lines are tab-separated so that scripts can split
 * them.
 */
#include "tools/analysercommands.h"

#include "analysers/analyserstore.h"
#include "provisioning/provisioning.h"
#include "tools/terminal.h"

#include <QCommandLineParser>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace exam {

using terminal::failWith;
using terminal::printLine;

namespace {

// [HOST:]PORT
bool splitAddress(const QString &text, QString *host, int *port)
{
    const qsizetype colon = text.lastIndexOf(u':');
    *host = colon < 0 ? QString() : text.left(colon);
    // The result is only whether the text after the colon parses as an integer; an empty host is
    // accepted.
    bool ok = false;
    *port = text.mid(colon + 1).toInt(&ok);
    return ok;
}

// Fills an AnalyserConfig from the options and adds it. --protocol, --baud, --line and --charset
// have defaults in analyserOptions, so p.value returns those when the options are not given.
int add(const QCommandLineParser &p, AnalyserStore &store)
{
    AnalyserConfig a;
    a.name = p.value(u"name"_s);
    const QString protocol = p.value(u"protocol"_s);
    // hl7 sets the protocol. astm-records keeps the default protocol but turns framing off. astm
    // keeps both defaults. Any other value is a usage error; list shows the unframed ASTM case as
    // ASTM-records.
    if (protocol == u"hl7"_s)
        a.protocol = LinkSettings::Protocol::Hl7;
    else if (protocol == u"astm-records"_s)
        a.framed = false;
    else if (protocol != u"astm"_s)
        return failWith(u"--protocol is astm, astm-records or hl7"_s, 2);
    // Each isSet counts as 0 or 1, so exactly one of the three connection options must be given.
    // For example, --serial with --listen gives 2 and is refused.
    const int ways =
        int(p.isSet(u"serial"_s)) + int(p.isSet(u"listen"_s)) + int(p.isSet(u"connect"_s));
    if (ways != 1)
        return failWith(u"give one of --serial DEVICE, --listen [HOST:]PORT, --connect HOST:PORT"_s,
                        2);
    if (p.isSet(u"serial"_s)) {
        a.connection = AnalyserConfig::Connection::Serial;
        a.port = p.value(u"serial"_s);
        a.baudRate = p.value(u"baud"_s).toInt();
        // The pattern allows data bits 5 to 8, parity N, O or E, and stop bits 1, 1.5 or 2. The
        // value is upper-cased first, so "8n1" matches too. Being static, the pattern is built
        // only once.
        static const QRegularExpression line(u"^([5-8])([NOE])(1|1\\.5|2)$"_s);
        const auto m = line.match(p.value(u"line"_s).toUpper());
        if (!m.hasMatch())
            return failWith(u"--line is data bits, parity (N, O, E) and stop bits, as 8N1"_s, 2);
        a.dataBits = m.captured(1).toInt();
        // The parity letter is stored as the word the configuration uses: O gives 奇, E gives 偶,
        // and N gives 无.
        a.parity = m.captured(2) == u"O"_s ? u"奇"_s : m.captured(2) == u"E"_s ? u"偶"_s : u"无"_s;
        // The stop bits are kept as text, so "1.5" passes through unchanged.
        a.stopBits = m.captured(3);
    } else {
        const bool listen = p.isSet(u"listen"_s);
        a.connection =
            listen ? AnalyserConfig::Connection::TcpListen : AnalyserConfig::Connection::TcpConnect;
        // The address is read from --listen when listening and from --connect otherwise, and is
        // split into the host and TCP port fields.
        if (!splitAddress(p.value(listen ? u"listen"_s : u"connect"_s), &a.host, &a.tcpPort))
            return failWith(u"a TCP address is [HOST:]PORT"_s, 2);
    }
    a.charset = p.value(u"charset"_s);
    a.enabled = !p.isSet(u"disabled"_s);
    if (!store.addAnalyser(a))
        return failWith(store.errorString());
    // Confirms the added analyser with its name, protocol name and address.
    printLine(stdout, u"Analyser %1: %2, %3"_s.arg(a.name, AnalyserConfig::protocolName(a.protocol),
                                                   a.address()));
    return 0;
}

// With --remove, the mapping named by --name, --code and --item is deleted and --sub-item is not
// read. Otherwise the mapping is set with factor and unit as given; either may be empty.
int map(const QCommandLineParser &p, AnalyserStore &store)
{
    const QString name = p.value(u"name"_s);
    const QString code = p.value(u"code"_s);
    const QString item = p.value(u"item"_s);
    if (p.isSet(u"remove"_s)) {
        if (!store.removeMapping(name, code, item))
            return failWith(store.errorString());
        return 0;
    }
    bool ok = false;
    // Only whether --sub-item parses as an integer is checked here; the 1 to 15 in the message is
    // the option's stated range.
    const int subItem = p.value(u"sub-item"_s).toInt(&ok);
    if (!ok)
        return failWith(u"map needs --sub-item K (1 to 15)"_s, 2);
    if (!store.setMapping({name, code, item, subItem, p.value(u"factor"_s), p.value(u"unit"_s)}))
        return failWith(store.errorString());
    return 0;
}

// With --name, prints that analyser's mappings, one per line (code, item, sub-item, factor, unit).
// Without it, prints every analyser.
int list(const QCommandLineParser &p, AnalyserStore &store)
{
    if (p.isSet(u"name"_s)) {
        QList<TestMapping> mappings;
        if (!store.mappings(p.value(u"name"_s), &mappings))
            return failWith(store.errorString());
        for (const TestMapping &m : mappings)
            printLine(
                stdout,
                QStringList{m.code, m.item, QString::number(m.subItem), m.factor, m.unit}.join(
                    u'\t'));
        return 0;
    }
    QList<AnalyserConfig> analysers;
    if (!store.analysers(&analysers))
        return failWith(store.errorString());
    for (const AnalyserConfig &a : analysers) {
        // An ASTM analyser without framing is shown as ASTM-records, the same word add takes, so a
        // listed line reads back as the option that made it.
        const QString protocol = a.protocol == LinkSettings::Protocol::Astm && !a.framed
                                     ? u"ASTM-records"_s
                                     : AnalyserConfig::protocolName(a.protocol);
        printLine(stdout, QStringList{a.name, protocol, a.address(), a.charset,
                                      a.enabled ? u"enabled"_s : u"disabled"_s}
                              .join(u'\t'));
    }
    return 0;
}

// --state chooses the query, and its default is "held". Unmatched results come from their own
// store call; the other three states go through results() with the state's value. Any other word
// is a usage error.
int held(const QCommandLineParser &p, AnalyserStore &store)
{
    const QString state = p.value(u"state"_s);
    QList<HeldResult> results;
    bool ok = false;
    if (state == u"unmatched"_s)
        ok = store.unmatched(&results);
    else if (state == u"held"_s)
        ok = store.results(AnalyserStore::held(), &results);
    else if (state == u"taken"_s)
        ok = store.results(AnalyserStore::taken(), &results);
    else if (state == u"discarded"_s)
        ok = store.results(AnalyserStore::discarded(), &results);
    else
        return failWith(u"--state is held, unmatched, taken or discarded"_s, 2);
    if (!ok)
        return failWith(store.errorString());
    // Columns: id, analyser, specimen, code, value, unit, flags, time received, state, request id
    // (empty when it is 0) and reason.
    for (const HeldResult &r : results)
        printLine(stdout,
                  QStringList{QString::number(r.id), r.analyser, r.specimen, r.code, r.value,
                              r.unit, r.flags, r.received.toString(u"yyyy-MM-dd HH:mm:ss"_s),
                              r.state, r.requestId ? QString::number(r.requestId) : QString(),
                              r.reason}
                      .join(u'\t'));
    return 0;
}

} // namespace

// Usage text of the analyser command. commandHelp splits it at the newlines and indents each line
// under the command's name.
QString analyserUsage()
{
    return u"analysers of the laboratory (examlink runs them):\n"
           "  add --name N --protocol astm|astm-records|hl7 (--serial DEVICE [--baud B]\n"
           "      [--line 8N1] | --listen [HOST:]PORT | --connect HOST:PORT) [--charset C]\n"
           "      [--disabled]\n"
           "  map --name N --code C --item ITEM --sub-item K [--factor F] [--unit U]; with\n"
           "      --remove (and no --sub-item) the mapping goes\n"
           "  list: the analysers; with --name N, its mappings\n"
           "  remove --name N: the analyser and its mappings; its held results stay\n"
           "  held [--state held|unmatched|taken|discarded]: the results from analysers\n"
           "Lines are tab-separated."_s;
}

// Options whose fourth field is a default (protocol, baud, line, charset, state) always yield a
// value through p.value. The rest yield an empty string when they are not given.
QList<QCommandLineOption> analyserOptions()
{
    return {
        {u"name"_s, u"analyser: the analyser's name."_s, u"N"_s},
        {u"protocol"_s, u"analyser add: astm (default), astm-records or hl7."_s, u"P"_s, u"astm"_s},
        {u"serial"_s, u"analyser add: the serial port (COM1 … or a device)."_s, u"DEVICE"_s},
        {u"baud"_s, u"analyser add: the serial baud rate (default 9600)."_s, u"B"_s, u"9600"_s},
        {u"line"_s, u"analyser add: data bits, parity, stop bits (default 8N1)."_s, u"L"_s,
         u"8N1"_s},
        {u"listen"_s, u"analyser add: the analyser connects to [HOST:]PORT here."_s, u"ADDRESS"_s},
        {u"connect"_s, u"analyser add: examlink connects to the analyser at HOST:PORT."_s,
         u"ADDRESS"_s},
        {u"charset"_s, u"analyser add: the analyser's character set (default GBK)."_s, u"C"_s,
         u"GBK"_s},
        {u"disabled"_s, u"analyser add: set it up without running it yet."_s},
        {u"code"_s, u"analyser map: the analyser's test code."_s, u"C"_s},
        {u"item"_s, u"analyser map: the item of the catalogue."_s, u"ITEM"_s},
        {u"sub-item"_s, u"analyser map: the sub-item (1 to 15)."_s, u"K"_s},
        {u"factor"_s, u"analyser map: multiplies the analyser's numbers."_s, u"F"_s},
        {u"unit"_s, u"analyser map: the unit after the factor."_s, u"U"_s},
        {u"remove"_s, u"analyser map: remove the mapping."_s},
        {u"state"_s, u"analyser held: held (default), unmatched, taken or discarded."_s, u"S"_s,
         u"held"_s},
    };
}

// Dispatches an analyser subcommand. All usage checks come before the database is opened, so wrong
// usage never touches the site.
int analyserCommand(const Invocation &call)
{
    const QString sub = call.arguments.value(0);
    using Run = int (*)(const QCommandLineParser &, AnalyserStore &);
    // Maps each subcommand's name to its function. remove is an inline lambda, because it only
    // forwards --name to the store.
    const QList<std::pair<QString, Run>> subcommands{
        {u"add"_s, add},
        {u"map"_s, map},
        {u"list"_s, list},
        {u"held"_s, held},
        {u"remove"_s, [](const QCommandLineParser &p, AnalyserStore &store) {
             return store.removeAnalyser(p.value(u"name"_s)) ? 0 : failWith(store.errorString());
         }}};
    const auto found = std::find_if(subcommands.cbegin(), subcommands.cend(),
                                    [&sub](const auto &s) { return s.first == sub; });
    // Exactly one positional argument is accepted, and it must name a known subcommand. "analyser"
    // alone or "analyser add x" is refused with 2.
    if (call.arguments.size() != 1 || found == subcommands.cend())
        return failWith(u"analyser needs one of add, map, list, remove, held"_s, 2);
    // Every subcommand except list and held needs --name; list takes it optionally, and held
    // ignores it.
    if (sub != u"list"_s && sub != u"held"_s && !call.parser.isSet(u"name"_s))
        return failWith(u"analyser %1 needs --name N"_s.arg(sub), 2);
    Provisioner provisioner;
    ExamDatabase db;
    if (!provisioner.openDatabase(call.site, db))
        return failWith(provisioner.errorString());
    AnalyserStore store(db);
    // The store borrows db, and both live in this frame until the subcommand has returned.
    return found->second(call.parser, store);
}

} // namespace exam
