/*
 * Turns the text of one ASTM message into an AnalyserMessage and writes the reply to a host query.
 * read takes the delimiters from the first record, then passes each CR-ended record to a Reader by
 * its type. The Reader carries state from record to record: the last order's specimen, whether
 * results are controls, and the type of the last record other than C. queryReply fills fixed
 * record layouts and escapes every value it inserts.
 */
#include "link/astmmessage.h"

#include "link/delimitedrecord.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace exam::Astm {

namespace {

// ASTM numbers the fields from 1, the record type being field 1.
QString part(const DelimitedRecord &r, int field, int component = 1, int repeat = 1)
{
    // Converts to the 0-based index of DelimitedRecord, so part(r, 5) reads index 4, the H-5
    // field.
    return r.component(field - 1, component, repeat);
}

QString whole(const DelimitedRecord &r, int field)
{
    return r.value(field - 1);
}

// The analyser's code in a universal test ID (^^^code^…): the manufacturer's code
// (component 4), else the first component given.
QString testCode(const DelimitedRecord &r, int field, int repeat = 1)
{
    // For "^^^GLU", component 4 gives GLU. For "GLU" alone, components 1 to 3 are tried, and the
    // first of them gives it.
    const QString local = part(r, field, 4, repeat);
    if (!local.isEmpty())
        return local;
    for (int c = 1; c <= 3; ++c) {
        const QString value = part(r, field, c, repeat);
        if (!value.isEmpty())
            return value;
    }
    return {};
}

struct Reader
{
    Delimiters delimiters;
    AnalyserMessage message;
    QDateTime messageTime;
    bool qualityControl = false;
    QString specimen;
    bool orderIsControl = false;
    QString previousType;
    int skippedControls = 0;

    void header(const DelimitedRecord &r)
    {
        message.sender = part(r, 5);
        messageTime = analyserTime(part(r, 14));
        qualityControl = part(r, 12) == u"Q";
    }

    void order(const DelimitedRecord &r)
    {
        specimen = part(r, 3);
        if (specimen.isEmpty())
            specimen = part(r, 4);
        // An action code Q in O-12 marks every later result as a control until the next order
        // record.
        orderIsControl = part(r, 12) == u"Q";
    }

    void result(const DelimitedRecord &r)
    {
        // Controls are only counted here; read adds a single warning with the count.
        if (qualityControl || orderIsControl) {
            ++skippedControls;
            return;
        }
        AnalyserResult result;
        result.specimen = specimen;
        result.code = testCode(r, 3);
        if (result.code.isEmpty()) {
            message.warnings << u"a result record without a test code was left out"_s;
            return;
        }
        result.value = whole(r, 4);
        result.unit = whole(r, 5);
        result.range = whole(r, 6);
        // repeats takes the 0-based index directly, so this reads R-7. With a backslash as repeat
        // delimiter, "H\L" becomes "H,L".
        result.flags = r.repeats(6).join(u',');
        result.status = part(r, 9);
        result.time = analyserTime(part(r, 13));
        // When analyserTime gives no valid time for R-13, R-12 is tried, then the header's H-14.
        if (!result.time.isValid())
            result.time = analyserTime(part(r, 12));
        if (!result.time.isValid())
            result.time = messageTime;
        result.instrument = whole(r, 14);
        message.results << result;
    }

    void comment(const DelimitedRecord &r)
    {
        // previousType skips C records, so several comments in a row after one result all attach
        // to it. A comment after an H, P or O record is dropped.
        if (previousType != u"R" || message.results.isEmpty())
            return;
        QString &text = message.results.last().comment;
        const QString added =
            r.repeats(3).join(u' ').replace(delimiters.component, u' ').simplified();
        text = text.isEmpty() ? added : text + u' ' + added;
    }

    void query(const DelimitedRecord &r)
    {
        const bool cancel = part(r, 13) == u"A";
        QStringList codes;
        // Each repeat of Q-5 adds its code. ALL is left out, so a query for all tests carries an
        // empty list.
        for (int i = 1; i <= r.repeats(4).size(); ++i) {
            const QString code = testCode(r, 5, i);
            if (!code.isEmpty() && code != u"ALL")
                codes << code;
        }
        // The loop runs at least once, so an empty Q-3 gives one warning rather than none.
        for (int i = 1; i <= std::max<qsizetype>(1, r.repeats(2).size()); ++i) {
            // Component 2 is the specimen ID; some analysers put it first.
            QString specimen = part(r, 3, 2, i);
            if (specimen.isEmpty())
                specimen = part(r, 3, 1, i);
            if (specimen.isEmpty()) {
                message.warnings << u"a query without a specimen number was left out"_s;
                continue;
            }
            message.queries << HostQuery{specimen, codes, cancel};
        }
    }
};

} // namespace

AnalyserMessage read(const QString &records)
{
    Reader reader;
    const QStringList lines = records.split(u'\r', Qt::SkipEmptyParts);
    const QString head = lines.value(0);
    Delimiters &delimiters = reader.delimiters;
    // Characters 1 to 4 of "H|\^&" are the field, repeat, component and escape delimiters: |, \, ^
    // and &.
    if (head.size() >= 5 && head.front() == u'H') {
        delimiters.field = head.at(1);
        delimiters.repeat = head.at(2);
        delimiters.component = head.at(3);
        delimiters.escape = head.at(4);
    }
    if (head.size() < 5 || head.front() != u'H' || !delimiters.isValid()) {
        reader.message.error = u"the header record is missing or does not define delimiters"_s;
        return reader.message;
    }
    for (const QString &line : lines) {
        const DelimitedRecord r(line, delimiters);
        const QString type = r.field(0);
        if (type == u"H")
            reader.header(r);
        else if (type == u"P")
            reader.specimen.clear();
        else if (type == u"O")
            reader.order(r);
        else if (type == u"R")
            reader.result(r);
        else if (type == u"C")
            reader.comment(r);
        else if (type == u"Q")
            reader.query(r);
        else if (type != u"M" && type != u"S" && type != u"L")
            reader.message.warnings << u"a record of unknown type was left out"_s;
        // Only the first record must be H. A later header is read again but does not change the
        // delimiters.
        if (type != u"C")
            reader.previousType = type;
    }
    if (reader.skippedControls > 0)
        reader.message.warnings << u"%1 quality control results were left out"_s.arg(
            reader.skippedControls);
    return reader.message;
}

QString queryReply(const QList<QueryAnswer> &found, const QString &receiver, const QDateTime &now)
{
    const Delimiters d = Delimiters::astm();
    const auto e = [&d](const QString &text) { return escape(text, d); };
    QStringList records;
    records << u"H|\\^&|||EXAMLINK|||||%1||P|LIS2-A2|%2"_s.arg(e(receiver),
                                                               now.toString(u"yyyyMMddHHmmss"_s));
    int patient = 0;
    for (const QueryAnswer &a : found) {
        QStringList tests;
        for (const QString &code : a.codes)
            tests << u"^^^"_s + e(code);
        // The first arg fills %1 with the patient's sequence number, counted from 1; the second
        // call fills %2 and %3.
        records << u"P|%1|%2||||||%3"_s.arg(++patient).arg(e(a.patient), e(a.sex));
        // O-12 N: new order; O-26 Q: a reply to a query.
        records << u"O|1|%1||%2|R||||||N||||||||||||||Q"_s.arg(e(a.specimen), tests.join(u'\\'));
    }
    records << (found.isEmpty() ? u"L|1|I"_s : u"L|1|N"_s);
    // Every record ends in CR, the last one included.
    return records.join(u'\r') + u'\r';
}

} // namespace exam::Astm
