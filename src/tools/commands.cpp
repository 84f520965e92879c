/*
 * Implements the setup tool's commands (creating a site, passphrases, backup and restore, upgrade,
 * joining workstations, certificates, analysers). Each command is a function that takes an
 * Invocation (site folder, parser, positional arguments) and returns an exit code: 0 on success,
 * or failWith's result, with 2 for wrong usage. commands() holds a static table of each command's
 * name, usage text and function; findCommand looks an entry up, and commandNames and commandHelp
 * format the table for messages. Shared helpers read the passphrase and TLS options for init,
 * passphrase and certificate, and print the Provisioner's notes. Most commands delegate to a
 * Provisioner, while backup and restore drive a BackupEngine themselves.
 */
#include "tools/commands.h"

#include "backup/backupengine.h"
#include "backup/restorepassphrase.h"
#include "backup/restorequestions.h"
#include "common/site.h"
#include "common/siteconfig.h"
#include "presence/presence.h"
#include "provisioning/provisioning.h"
#include "tools/analysercommands.h"
#include "tools/terminal.h"

#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace exam {

using terminal::failWith;
using terminal::printLine;

namespace {

// The passphrase options of init and passphrase; "generated" lists the ones made up.
struct PassphraseChoice
{
    // The station and server passphrases to set (empty means none chosen), plus the display lines
    // for the ones that were generated.
    QString station;
    QString server;
    QStringList generated;
};

// Reads both passphrase options. When generateMissing is true, each empty one is replaced by a
// generated passphrase and a display line is added. The station line always comes first, which
// passphrase() relies on when it keeps only the first line for a workstation folder.
PassphraseChoice choosePassphrases(const QCommandLineParser &parser, bool generateMissing)
{
    PassphraseChoice c;
    c.station = parser.value(u"station-passphrase"_s);
    c.server = parser.value(u"server-passphrase"_s);
    if (generateMissing && c.station.isEmpty()) {
        c.station = RestorePassphrase::generate();
        c.generated << u"Restore passphrase of the workstations: "_s + c.station;
    }
    if (generateMissing && c.server.isEmpty()) {
        c.server = RestorePassphrase::generate();
        c.generated << u"Restore passphrase of the server: "_s + c.server;
    }
    return c;
}

// The TLS options of init and certificate; false (with the message) on wrong usage.
bool chooseTls(const QCommandLineParser &parser, TlsOptions *tls, QString *error)
{
    // The certificate files count as all or none. For example, --tls-cert alone gives set = 1 and
    // is refused, while all three give 3.
    const QStringList given{u"tls-cert"_s, u"tls-key"_s, u"tls-ca"_s};
    const auto set = std::count_if(given.cbegin(), given.cend(),
                                   [&](const QString &o) { return parser.isSet(o); });
    if (set != 0 && set != 3) {
        *error = u"a given certificate needs --tls-cert, --tls-key and --tls-ca"_s;
        return false;
    }
    // --no-tls excludes both a given certificate and names for a made one.
    if (parser.isSet(u"no-tls"_s) && (set != 0 || parser.isSet(u"tls-names"_s))) {
        *error = u"--no-tls takes no certificate"_s;
        return false;
    }
    if (set != 0 && parser.isSet(u"tls-names"_s)) {
        *error = u"--tls-names is for a made certificate; a given one names what it names"_s;
        return false;
    }
    // TLS is on unless --no-tls is given. --tls-names is split at commas, with empty parts skipped
    // and each name trimmed, so "a, b,,c" gives a, b and c.
    tls->enabled = !parser.isSet(u"no-tls"_s);
    for (const QString &name : parser.value(u"tls-names"_s).split(u',', Qt::SkipEmptyParts))
        tls->names << name.trimmed();
    // Paths that were not given stay empty.
    tls->certificateFile = parser.value(u"tls-cert"_s);
    tls->keyFile = parser.value(u"tls-key"_s);
    tls->caFile = parser.value(u"tls-ca"_s);
    return true;
}

void printNotes(const Provisioner &provisioner)
{
    for (const QString &line : provisioner.notes())
        printLine(stdout, line);
}

// The once-only note is printed only when at least one passphrase was generated.
void printGenerated(const PassphraseChoice &choice)
{
    for (const QString &line : choice.generated)
        printLine(stdout, line);
    if (!choice.generated.isEmpty())
        printLine(stdout, u"(shown this once; only their hashes are kept)"_s);
}

// Creates the site. The engine, connection, TLS, administrator password and restore passphrases
// are all settled before Provisioner::init runs, so a usage error leaves nothing behind.
int init(const Invocation &call)
{
    const QCommandLineParser &parser = call.parser;
    SiteOptions options;
    options.siteDir = call.site;
    // Lower-cased, so "PostgreSQL" is accepted; "postgres" is taken as a second spelling.
    const QString engine = parser.value(u"engine"_s).toLower();
    if (engine == u"postgresql"_s || engine == u"postgres"_s) {
        options.engine = Engine::PostgreSql;
    } else if (engine != u"sqlite"_s) {
        return failWith(u"unknown engine \"%1\" (sqlite or postgresql)"_s.arg(engine), 2);
    } else {
        // Only SQLite reaches this branch, and every server-only option is refused for it instead
        // of being silently ignored.
        for (const QString &name :
             {u"host"_s, u"port"_s, u"database"_s, u"user"_s, u"password"_s, u"no-tls"_s,
              u"tls-names"_s, u"tls-cert"_s, u"tls-key"_s, u"tls-ca"_s}) {
            if (parser.isSet(name))
                return failWith(u"--%1 needs --engine postgresql"_s.arg(name), 2);
        }
    }
    if (parser.isSet(u"host"_s))
        options.host = parser.value(u"host"_s);
    if (parser.isSet(u"port"_s)) {
        bool ok = false;
        // The port must be an integer from 1 to 65535. "0", "70000" and "abc" are all refused with
        // 2.
        options.port = parser.value(u"port"_s).toInt(&ok);
        if (!ok || options.port <= 0 || options.port > 65535)
            return failWith(u"invalid port \"%1\""_s.arg(parser.value(u"port"_s)), 2);
    }
    if (parser.isSet(u"database"_s))
        options.database = parser.value(u"database"_s);
    if (parser.isSet(u"user"_s))
        options.user = parser.value(u"user"_s);
    // The password is always read and may be empty; host, database and user are set only when
    // given, so SiteOptions keeps its own values otherwise.
    options.password = parser.value(u"password"_s);
    options.force = parser.isSet(u"force"_s);
    QString error;
    if (!chooseTls(parser, &options.tls, &error))
        return failWith(error, 2);
    // The administrator password comes from the terminal helper. Its failure counts as a usage
    // error (2).
    const auto password = terminal::adminPassword(parser, &error);
    if (!password)
        return failWith(error, 2);
    options.adminPassword = *password;
    // Missing passphrases are generated here and shown once at the end, after the site has been
    // made.
    const PassphraseChoice passphrases = choosePassphrases(parser, true);
    options.stationPassphrase = passphrases.station;
    options.serverPassphrase = passphrases.server;
    Provisioner provisioner;
    if (!provisioner.init(options))
        return failWith(provisioner.errorString());
    printLine(stdout, u"Site: "_s + call.site);
    printLine(stdout, u"Database: "_s + (options.engine == Engine::Sqlite
                                             ? u"SQLite, in the site folder"_s
                                             : u"PostgreSQL %1 at %2"_s.arg(options.database, [&] {
                                                   // A ConnectionSettings is built only so that
                                                   // serverText formats host and port the same way the
                                                   // rest of the program does.
                                                   ConnectionSettings s;
                                                   s.host = options.host;
                                                   s.port = options.port;
                                                   return s.serverText();
                                               }())));
    printLine(stdout, u"Administrator: "_s + Provisioner::adminName());
    printNotes(provisioner);
    printGenerated(passphrases);
    return 0;
}

int demo(const Invocation &call)
{
    Provisioner provisioner;
    if (!provisioner.demo(call.site))
        return failWith(provisioner.errorString());
    printLine(
        stdout,
        u"Demo catalogue, price list and operators are in place (operators' password: %1)"_s.arg(
            Provisioner::demoPassword()));
    return 0;
}

// Adds synthetic visits. Progress goes to stderr, and only for 10000 visits or more, at every
// 10000th visit and at the last, so stdout holds just the summary line.
int scale(const Invocation &call)
{
    bool ok = false;
    const qint64 visits = call.parser.value(u"visits"_s).toLongLong(&ok);
    if (!ok || visits <= 0)
        return failWith(u"scale needs --visits N with N > 0"_s, 2);
    Provisioner provisioner;
    if (visits >= 10000) {
        provisioner.setProgress([](qint64 done, qint64 total) {
            if (done % 10000 == 0 || done == total)
                printLine(stderr, u"scale: %1 / %2 visits"_s.arg(done).arg(total));
        });
    }
    QElapsedTimer timer;
    timer.start();
    if (!provisioner.scale(call.site, visits))
        return failWith(provisioner.errorString());
    // Clamped to at least 1 ms so the rows-per-second division never divides by zero. A run of 0
    // ms is counted as 0.001 s.
    const double seconds = std::max<qint64>(timer.elapsed(), 1) / 1000.0;
    const ScaleFigures f = provisioner.lastScale();
    printLine(stdout, u"%1 visits, %2 requests, %3 log rows in %4 s (%5 rows/s)"_s.arg(f.visits)
                          .arg(f.requests)
                          .arg(f.logRows)
                          .arg(seconds, 0, 'f', 2)
                          .arg(qint64(f.rows() / seconds)));
    return 0;
}

int adminPassword(const Invocation &call)
{
    QString error;
    const auto password = terminal::adminPassword(call.parser, &error);
    if (!password)
        return failWith(error, 2);
    Provisioner provisioner;
    if (!provisioner.setAdminPassword(call.site, *password))
        return failWith(provisioner.errorString());
    printLine(stdout, u"The password of %1 is changed."_s.arg(Provisioner::adminName()));
    return 0;
}

// When neither passphrase option is given, both are generated. When either is given, nothing is
// generated and an option that was not given stays empty.
int passphrase(const Invocation &call)
{
    const QCommandLineParser &parser = call.parser;
    const bool given =
        parser.isSet(u"station-passphrase"_s) || parser.isSet(u"server-passphrase"_s);
    PassphraseChoice passphrases = choosePassphrases(parser, !given);
    // A workstation folder keeps the workstations' passphrase only.
    if (!given && !QFileInfo::exists(QDir(call.site).filePath(Site::serverIniName()))) {
        passphrases.server.clear();
        passphrases.generated = passphrases.generated.mid(0, 1);
    }
    // Options given but both empty, as in --station-passphrase "", set nothing and are refused.
    if (given && passphrases.station.isEmpty() && passphrases.server.isEmpty())
        return failWith(u"a restore passphrase must not be empty"_s, 2);
    Provisioner provisioner;
    if (!provisioner.setRestorePassphrases(call.site, passphrases.station, passphrases.server))
        return failWith(provisioner.errorString());
    printGenerated(passphrases);
    // The "changed" lines are printed only for passphrases that were given; generated ones were
    // already shown by printGenerated.
    if (!passphrases.station.isEmpty() && passphrases.generated.isEmpty())
        printLine(stdout, u"The workstations' restore passphrase is changed."_s);
    if (!passphrases.server.isEmpty() && passphrases.generated.isEmpty())
        printLine(stdout, u"The server's restore passphrase is changed."_s);
    return 0;
}

// backup and restore: the server's copy set, into or out of a backup file.
int copy(const Invocation &call, bool backup)
{
    // backup reads --output, and restore reads --from.
    const QString command = backup ? u"backup"_s : u"restore"_s;
    const QString option = backup ? u"output"_s : u"from"_s;
    if (call.parser.value(option).isEmpty())
        return failWith(u"%1 needs --%2 FILE"_s.arg(command, option), 2);
    // Made absolute against the current directory, so the messages and the engine see a full path.
    const QString file = QDir(call.parser.value(option)).absolutePath();
    Site::setDir(call.site);
    if (!backup) {
        // The passphrase comes first: a wrong one touches nothing.
        const QString keys = QDir(call.site).filePath(Site::keysIniName());
        if (!RestorePassphrase::isSet(keys, RestorePassphrase::Kind::Server))
            return failWith(
                u"the server has no restore passphrase; set one with examsetup passphrase"_s);
        QString error;
        const auto passphrase = terminal::restorePassphrase(&error);
        if (!passphrase)
            return failWith(error, 2);
        if (!RestorePassphrase::verify(keys, RestorePassphrase::Kind::Server, *passphrase))
            return failWith(u"wrong restore passphrase"_s);
    }
    if (!backup && !call.parser.isSet(u"partial"_s)) {
        // A backup of other tables (a workstation's) replaces only some: said, and done
        // only when asked for.
        const BackupSummary summary = BackupEngine::summarize(file);
        // A non-empty answer means the backup's tables differ from the server's set. The message
        // keeps all but its last line and joins them with spaces; for example, "A\nB\nC" becomes
        // "A B". An unreadable file is not refused here.
        QString partial = RestoreQuestions::partial(summary.tables, CopySet::Server);
        if (summary.readable && !partial.isEmpty()) {
            partial = partial.section(u'\n', 0, -2).replace(u'\n', u' ');
            return failWith(
                u"恢复失败：%1 确认只恢复其中的表时，加上 --partial 再运行"_s.arg(partial));
        }
    }
    Provisioner provisioner;
    ExamDatabase db;
    if (!provisioner.openDatabase(call.site, db))
        return failWith(provisioner.errorString());
    // --wait-logout N asks each workstation still online to log out, then checks every 500 ms
    // until none is on or N seconds have passed. With 0 there is no wait after the request.
    if (!backup && call.parser.isSet(u"wait-logout"_s)) {
        bool number = false;
        const int seconds = call.parser.value(u"wait-logout"_s).toInt(&number);
        if (!number || seconds < 0)
            return failWith(u"--wait-logout needs a number of seconds"_s, 2);
        const QList<OnlineWorkstation> others = RestoreQuestions::othersOnline(db);
        if (!others.isEmpty()) {
            QStringList addresses;
            for (const OnlineWorkstation &w : others)
                addresses << w.ip;
            if (!requestLogout(db, addresses, u"服务器"_s))
                return failWith(u"不能通知其他工作站退出：%1"_s.arg(db.lastError().message));
            printLine(stdout,
                      u"已请 %1 个工作站退出，最多等待 %2 秒…"_s.arg(others.size()).arg(seconds));
            const QDeadlineTimer deadline{std::chrono::seconds(seconds)};
            while (!RestoreQuestions::stillOn(db).isEmpty() && !deadline.hasExpired())
                QThread::msleep(500);
        }
    }
    // Workstations still on do not stop the restore; they are listed on stderr.
    if (!backup) {
        // The workstations still on meet the tables the restore holds.
        const QStringList others = RestoreQuestions::stillOn(db);
        if (!others.isEmpty())
            printLine(
                stderr,
                u"仍在使用系统的工作站（恢复进行时它们会收到“正在恢复数据，请稍候再试”）：%1"_s.arg(
                    others.join(u"；"_s)));
    }
    BackupEngine engine(CopySet::Server);
    // --unverified lets a backup without table digests be accepted.
    engine.setAcceptUnverified(call.parser.isSet(u"unverified"_s));
    QElapsedTimer timer;
    timer.start();
    CopyOutcome out;
    // A restore reads the file. A backup of a site in file mode takes a snapshot; otherwise it
    // uses the site's backup template file.
    if (!backup)
        out = engine.restore(db, file);
    else if (SiteConnection::isFileMode(ServerConfig(call.site)))
        out = engine.snapshot(db, file);
    else
        out = engine.backup(db, QDir(call.site).filePath(Site::backupTemplateName()), file);
    // The unverified failure gets its own message naming --unverified. Every other failure is
    // reported with the engine's error text.
    if (out.failure == CopyOutcome::Failure::Unverified)
        return failWith(
            u"恢复失败：%1。确认要用它恢复时，加上 --unverified 再运行"_s.arg(out.error));
    if (!out.ok())
        return failWith((backup ? u"备份失败：%1"_s : u"恢复失败：%1"_s).arg(out.error));
    const double seconds = timer.elapsed() / 1000.0;
    printLine(stdout, (backup ? u"Backed up %1 rows into %2 in %3 s"_s
                              : u"Restored %1 rows from %2 in %3 s"_s)
                          .arg(out.rows)
                          .arg(file)
                          .arg(seconds, 0, 'f', 1));
    // Printed only when the restore removed pictures whose visits are not in the backup.
    if (out.orphansRemoved > 0)
        printLine(stdout, u"Removed %1 pictures of visits the backup does not hold"_s.arg(
                              out.orphansRemoved));
    return 0;
}

int backup(const Invocation &call)
{
    return copy(call, true);
}
int restore(const Invocation &call)
{
    return copy(call, false);
}

// The provisioner's progress lines are printed as they arrive, through the callback.
int upgrade(const Invocation &call)
{
    Site::setDir(call.site);
    Provisioner provisioner;
    if (!provisioner.upgrade(call.site, [](const QString &line) { printLine(stdout, line); }))
        return failWith(provisioner.errorString());
    return 0;
}

// --output is required. --host may be empty, and the server printed is the one the provisioner
// actually wrote into the file.
int exportJoin(const Invocation &call)
{
    const QCommandLineParser &parser = call.parser;
    if (!parser.isSet(u"output"_s))
        return failWith(u"export-join needs --output FILE"_s, 2);
    Provisioner provisioner;
    if (!provisioner.exportJoin(call.site, parser.value(u"output"_s), parser.value(u"host"_s)))
        return failWith(provisioner.errorString());
    printLine(stdout,
              u"Join file: %1 (server %2); readable by its owner only"_s.arg(
                  QDir(parser.value(u"output"_s)).absolutePath(), provisioner.exportedServer()));
    printNotes(provisioner);
    return 0;
}

int certificate(const Invocation &call)
{
    TlsOptions tls;
    QString error;
    // --no-tls is refused before chooseTls, which would otherwise accept it with no certificate
    // options.
    if (call.parser.isSet(u"no-tls"_s))
        return failWith(u"certificate sets TLS up; a site turns it off with TLS/sslmode = disable "
                        "in its settings files"_s,
                        2);
    if (!chooseTls(call.parser, &tls, &error))
        return failWith(error, 2);
    Provisioner provisioner;
    if (!provisioner.certificate(call.site, tls))
        return failWith(provisioner.errorString());
    printNotes(provisioner);
    return 0;
}

int standbyPlan(const Invocation &call)
{
    // --standby-host is required, and --host is passed through even when it is empty.
    if (!call.parser.isSet(u"standby-host"_s))
        return failWith(u"standby-plan needs --standby-host ADDRESS"_s, 2);
    Provisioner provisioner;
    if (!provisioner.standbyPlan(call.site, call.parser.value(u"standby-host"_s),
                                 call.parser.value(u"host"_s)))
        return failWith(provisioner.errorString());
    printNotes(provisioner);
    return 0;
}

int join(const Invocation &call)
{
    const QCommandLineParser &parser = call.parser;
    // --from is required; --force is passed through to the provisioner.
    if (!parser.isSet(u"from"_s))
        return failWith(u"join needs --from FILE (made by export-join on the server's site)"_s, 2);
    Provisioner provisioner;
    if (!provisioner.join(call.site, parser.value(u"from"_s), parser.isSet(u"force"_s)))
        return failWith(provisioner.errorString());
    printLine(stdout, u"Workstation folder: %1; start examstation --site \"%1\""_s.arg(call.site));
    return 0;
}

} // namespace

// Built once on first call and kept for the program's life, so the pointers findCommand returns
// stay valid. Multi-line usage texts are split at newlines by commandHelp.
const QList<Command> &commands()
{
    static const QList<Command> all{
        {u"init"_s,
         u"create the site folder, its settings files and the database (SQLite in the site\n"
         "folder, or PostgreSQL) with the administrator"_s,
         init},
        {u"demo"_s, u"add the demo catalogue, price list and operators"_s, demo},
        {u"scale"_s, u"add --visits N synthetic visits (for benchmarks)"_s, scale},
        {u"admin-password"_s, u"set a new password for the administrator"_s, adminPassword},
        {u"passphrase"_s,
         u"set the restore passphrases (--station-passphrase, --server-passphrase; both made\n"
         "up and shown once when neither is given); on a workstation folder made by join\n"
         "the workstations' passphrase only"_s,
         passphrase},
        {u"backup"_s, u"back up the server's tables into --output FILE"_s, backup},
        {u"restore"_s,
         u"restore the server's tables from --from FILE; the server's restore passphrase is\n"
         "asked on the terminal or read from standard input. Every table is verified\n"
         "against the digests the backup keeps; a backup without them (made by an older\n"
         "program) restores only with --unverified, one of other tables (a workstation's)\n"
         "only with --partial"_s,
         restore},
        {u"upgrade"_s,
         u"bring the site's database to this program's schema version: a backup into the\n"
         "site's 备份 folder first, then the missing steps in one transaction"_s,
         upgrade},
        {u"export-join"_s,
         u"on the server's site (PostgreSQL): write --output FILE, the join file with the\n"
         "site's keys and connection (--host: the server's address as the other machines\n"
         "reach it)"_s,
         exportJoin},
        {u"join"_s,
         u"make a workstation folder --site DIR from --from FILE; the connection is\nchecked first"_s,
         join},
        {u"certificate"_s,
         u"on the server's site (PostgreSQL): make the database server's certificate again\n"
         "(--tls-names) or take one (--tls-cert, --tls-key, --tls-ca), set it up in\n"
         "PostgreSQL where it can, else print the steps, and turn TLS on"_s,
         certificate},
        {u"standby-plan"_s,
         u"print the steps that give the site's database a streaming standby at\n"
         "--standby-host ADDRESS (see docs/standby.md)"_s,
         standbyPlan},
        {u"analyser"_s, analyserUsage(), analyserCommand, true},
    };
    return all;
}

// Returns a pointer into the static table, or nullptr for an unknown name. The match is exact and
// case-sensitive.
const Command *findCommand(const QString &name)
{
    const QList<Command> &all = commands();
    const auto found =
        std::find_if(all.cbegin(), all.cend(), [&](const Command &c) { return c.name == name; });
    return found == all.cend() ? nullptr : &*found;
}

// Joins every name but the last with commas and adds "or" before the last, as in "init, demo, … or
// analyser".
QString commandNames()
{
    QStringList names;
    for (const Command &c : commands())
        names << c.name;
    const QString last = names.takeLast();
    return names.join(u", "_s) + u" or "_s + last;
}

QString commandHelp()
{
    // Each name is padded to 16 characters, and each continuation line of a usage gets a blank
    // column of the same width so its text lines up. leftJustified does not truncate, so a longer
    // name would push its first line to the right.
    constexpr int width = 16;
    QString help = u"Commands:\n"_s;
    for (const Command &c : commands()) {
        const QStringList lines = c.usage.split(u'\n');
        for (int i = 0; i < lines.size(); ++i)
            help +=
                u"  "_s + (i == 0 ? c.name : QString()).leftJustified(width) + lines.at(i) + u'\n';
    }
    return help;
}

} // namespace exam
