/*
 * Tests the ASTM and HL7 message readers, the escape helpers, the ASTM query reply and the
 * refusals that an AnalyserSession makes on raw bytes. records and summary turn the data rows into
 * plain strings: record lines joined as the readers take them in, and results flattened into
 * pipe-joined fields for comparison. Most tests call Astm::read, Hl7::read or the reply builders
 * directly on text. sessionRefusals instead pushes encoded bytes through sessions and catches what
 * they write and deliver in handlers, for ASTM, for HL7 and for a session set to replay.
 */
#include "link/analysersession.h"
#include "link/astmmessage.h"
#include "link/delimitedrecord.h"
#include "link/hl7message.h"
#include "support/testsupport.h"

#include <QStringEncoder>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

QString records(const QStringList &lines)
{
    // A carriage return follows the last line too; {"H", "L|1"} becomes "H\rL|1\r".
    return lines.join(u'\r') + u'\r';
}

QString summary(const AnalyserResult &r)
{
    // The seven fields are specimen, code, value, unit, flags, range and status; empty ones leave
    // adjacent pipes, as in "|K|4.1||||".
    return QStringList{r.specimen, r.code, r.value, r.unit, r.flags, r.range, r.status}.join(u'|');
}

// A header with the usual delimiters, reused by most ASTM rows; its timestamp is the time that a
// result without its own takes.
const QString Header = u"H|\\^&|||ChemA|||||||P|LIS2-A2|20240601083000"_s;

} // namespace

class TestLinkMessages : public QObject
{
    Q_OBJECT
private slots:
    void init() { test::failOnWarnings(); }

    void escapes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("plain");
        QTest::newRow("none") << u"10^9/L"_s << u"10^9/L"_s;
        // With the ASTM delimiters, F, S, R and E between ampersands stand for the field,
        // component, repeat and escape characters, as this row traces.
        QTest::newRow("delimiters") << u"a&F&b&S&c&R&d&E&e"_s << u"a|b^c\\d&e"_s;
        QTest::newRow("hexadecimal") << u"&X4142&!"_s << u"AB!"_s;
        // Highlight marks and a local escape are dropped, leaving only the text between them.
        QTest::newRow("highlight and local") << u"&H&bold&N& &Zabc&x"_s << u"bold x"_s;
        // An ampersand with no closing ampersand is kept as it is.
        QTest::newRow("unclosed") << u"50 & more"_s << u"50 & more"_s;
        QTest::newRow("empty") << u"&&"_s << QString();
    }
    void escapes()
    {
        QFETCH(QString, text);
        QFETCH(QString, plain);
        QCOMPARE(unescape(text, Delimiters::astm()), plain);
        // escape must produce what unescape reverses, for every row's plain text.
        QCOMPARE(unescape(escape(plain, Delimiters::astm()), Delimiters::astm()), plain);
        // With the HL7 delimiters, backslash is the escape character, T gives the ampersand and
        // .br gives a newline.
        QCOMPARE(unescape(u"\\T\\x\\.br\\y"_s, Delimiters::hl7()), u"&x\ny"_s);
    }

    // Results from ASTM records: the specimen of the order before, codes, flags, units,
    // ranges, status, repeats and components, other delimiters.
    void astmResults_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("warnings");
        // The specimen is the first component of the order's specimen field, the code is the
        // fourth component of the test field, and the repeated flags H and A are joined with a
        // comma.
        QTest::newRow("order and results")
            << records({Header, u"P|1"_s, u"O|1|S1^rack2^4||^^^GLU|R"_s,
                        u"R|1|^^^GLU^1|5.4|mmol/L|3.9 to 6.1|N||F"_s,
                        u"R|2|^^^ALT|72|U/L|0 to 40|H\\A||C"_s, u"L|1|N"_s})
            << QStringList{u"S1|GLU|5.4|mmol/L|N|3.9 to 6.1|F"_s, u"S1|ALT|72|U/L|H,A|0 to 40|C"_s}
            << 0;
        // With the order's first specimen field empty, the next field gives S2, and a code written
        // without carets is taken as it is.
        QTest::newRow("instrument specimen ID")
            << records({Header, u"O|1||S2|^^^K"_s, u"R|1|K|4.1|mmol/L||LL||F"_s, u"L|1"_s})
            << QStringList{u"S2|K|4.1|mmol/L|LL||F"_s} << 0;
        // With no order before it, a result keeps an empty specimen.
        QTest::newRow("no order") << records({Header, u"R|1|^^^K|4.1"_s, u"L|1"_s})
                                  << QStringList{u"|K|4.1||||"_s} << 0;
        // The header's own characters set the delimiters: '!' for fields, '#' for components and
        // '$' for escapes, so "6$F$1" reads as "6!1".
        QTest::newRow("other delimiters") << records({u"H!@#$!!!ChemA"_s, u"O!1!S3!!###GLU"_s,
                                                      u"R!1!###GLU!6$F$1!mmol/L!!HH"_s, u"L!1"_s})
                                          << QStringList{u"S3|GLU|6!1|mmol/L|HH||"_s} << 0;
        // The unknown X record and the result without a code each add a warning and give no
        // result.
        QTest::newRow("unknown record and no code")
            << records({Header, u"O|1|S4"_s, u"X|1|whatever"_s, u"R|1||5"_s, u"L|1"_s})
            << QStringList{} << 2;
        // The order marked Q drops its result with one warning, while the next order's result is
        // kept.
        QTest::newRow("quality control")
            << records({Header, u"O|1|QC1||^^^GLU|R||||||Q"_s, u"R|1|^^^GLU|5.0"_s,
                        u"O|2|S5||^^^GLU"_s, u"R|1|^^^GLU|5.2"_s, u"L|1"_s})
            << QStringList{u"S5|GLU|5.2||||"_s} << 1;
        // A header marked Q drops every result, with one warning.
        QTest::newRow("control message")
            << records({u"H|\\^&|||ChemA|||||||Q"_s, u"O|1|S6"_s, u"R|1|^^^GLU|5.0"_s, u"L|1"_s})
            << QStringList{} << 1;
    }
    void astmResults()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QFETCH(int, warnings);
        const AnalyserMessage m = Astm::read(text);
        QVERIFY2(!m.isRefused(), qPrintable(m.error));
        QStringList got;
        for (const AnalyserResult &r : m.results)
            got << summary(r);
        QCOMPARE(got, expected);
        QCOMPARE(m.warnings.size(), warnings);
    }

    void astmTimesAndComments()
    {
        const AnalyserMessage m = Astm::read(
            records({Header, u"O|1|S1"_s, u"R|1|^^^A|1|||||F||||20240601082500|Inst-7"_s,
                     u"C|1|I|first^part|G"_s, u"C|2|I|second|G"_s,
                     u"R|2|^^^B|2|||||F|||20240601082000"_s, u"R|3|^^^C|3"_s, u"L|1"_s}));
        // The two comment records after result 1 attach to it, each with its components joined by
        // spaces, giving "first part second".
        QCOMPARE(m.results.size(), 3);
        QCOMPARE(m.results.at(0).time, QDateTime(QDate(2024, 6, 1), QTime(8, 25)));
        QCOMPARE(m.results.at(0).instrument, u"Inst-7"_s);
        QCOMPARE(m.results.at(0).comment, u"first part second"_s);
        QCOMPARE(m.results.at(1).time, QDateTime(QDate(2024, 6, 1), QTime(8, 20))); // R-12
        // Result 3 has no time of its own and takes the header's timestamp.
        QCOMPARE(m.results.at(2).time, QDateTime(QDate(2024, 6, 1), QTime(8, 30))); // H-14
        QCOMPARE(analyserTime(u"202406011230"_s), QDateTime(QDate(2024, 6, 1), QTime(12, 30)));
        // The fraction and the offset after the seconds are read past; the expected value is the
        // bare local time.
        QCOMPARE(analyserTime(u"20240601123045.123+0800"_s),
                 QDateTime(QDate(2024, 6, 1), QTime(12, 30, 45)));
        // Seven digits are too short for a date, and month 13 is not a valid date; both give an
        // invalid QDateTime.
        QVERIFY(!analyserTime(u"2024060"_s).isValid());
        QVERIFY(!analyserTime(u"20241301"_s).isValid());
    }

    void astmRefused_data()
    {
        QTest::addColumn<QString>("text");
        // Each row fails to give usable delimiters: there is no H record first, the header is too
        // short, a delimiter is repeated, or letters are used.
        QTest::newRow("no header") << records({u"P|1"_s, u"L|1"_s});
        QTest::newRow("short header") << records({u"H|\\^"_s, u"L|1"_s});
        QTest::newRow("delimiters repeated") << records({u"H|||&"_s, u"L|1"_s});
        QTest::newRow("letters as delimiters") << records({u"HABCD"_s, u"L|1"_s});
    }
    void astmRefused()
    {
        QFETCH(QString, text);
        QVERIFY(Astm::read(text).isRefused());
    }

    void astmQueries()
    {
        // Q|1 names two specimens as repeats, each in its second component, which makes queries 0
        // and 1; ALL gives an empty code list, the A in Q|3 marks a cancel, and Q|4, with no
        // specimen, is the one warning.
        const AnalyserMessage m = Astm::read(
            records({Header, u"Q|1|^S1\\^S2||^^^GLU\\^^^ALT||||||||O"_s, u"Q|2|S3||^^^ALL"_s,
                     u"Q|3|^S4||||||||||A"_s, u"Q|4|||"_s, u"L|1"_s}));
        QCOMPARE(m.queries.size(), 4);
        QCOMPARE(m.queries.at(0).specimen, u"S1"_s);
        QCOMPARE(m.queries.at(0).codes, (QStringList{u"GLU"_s, u"ALT"_s}));
        QCOMPARE(m.queries.at(1).specimen, u"S2"_s);
        QCOMPARE(m.queries.at(2).specimen, u"S3"_s);
        QVERIFY(m.queries.at(2).codes.isEmpty()); // ALL
        QVERIFY(m.queries.at(3).cancel);
        QCOMPARE(m.warnings.size(), 1);
    }

    // The reply reads back as what it says: the orders of the specimens found, values with
    // delimiters escaped.
    void queryReply()
    {
        const QDateTime now(QDate(2024, 6, 1), QTime(9, 0));
        const QString reply =
            Astm::queryReply({{u"S|1"_s, u"20240601001"_s, u"F"_s, {u"GLU"_s, u"A^B"_s}},
                              {u"S2"_s, u"20240601002"_s, u"M"_s, {u"K"_s}}},
                             u"ChemA"_s, now);
        const QStringList lines = reply.split(u'\r', Qt::SkipEmptyParts);
        // One P and one O record per answer, between the H and L records: 1 + 2 × 2 + 1 = 6 lines.
        QCOMPARE(lines.size(), 6);
        // The receiver goes in the header, and the time is written as fourteen digits.
        QCOMPARE(lines.at(0), u"H|\\^&|||EXAMLINK|||||ChemA||P|LIS2-A2|20240601090000"_s);
        // The specimen "S|1" and the code "A^B" are escaped, and the codes are joined as repeats.
        QCOMPARE(lines.at(2), u"O|1|S&F&1||^^^GLU\\^^^A&S&B|R||||||N||||||||||||||Q"_s);
        QCOMPARE(lines.at(5), u"L|1|N"_s);
        const DelimitedRecord order(lines.at(2), Delimiters::astm());
        QCOMPARE(order.component(2), u"S|1"_s);
        // Gives back "A^B", the fourth component of the second repeat in field 4, once unescaped.
        QCOMPARE(order.component(4, 4, 2), u"A^B"_s);
        QCOMPARE(order.field(25), u"Q"_s);
        const DelimitedRecord patient(lines.at(1), Delimiters::astm());
        // The answer's third member, F for S|1, lands in field 8 of the patient record.
        QCOMPARE(patient.field(8), u"F"_s);
        QCOMPARE(Astm::queryReply({}, u"ChemA"_s, now).split(u'\r', Qt::SkipEmptyParts).last(),
                 u"L|1|I"_s);
    }

    void hl7Readings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("acknowledgement");
        QTest::addColumn<QStringList>("expected");
        // A fixed MSH up to the version field; each row appends its version.
        const QString msh = u"MSH|^~\\&|HemaC|Lab|EXAMLINK|Hosp|20240601101500||ORU^R01|M1|P|"_s;
        // The SPM specimen is preferred over the placer and filler numbers in OBR.
        QTest::newRow("2.5 with SPM")
            << records({msh + u"2.5"_s, u"OBR|1|P1|F1"_s, u"OBX|1|NM|WBC||6.2|10*9/L|4-10|N|||F"_s,
                        u"SPM|1|SPEC9||BLD"_s})
            << int(Hl7::Acknowledgement::Accept) << QStringList{u"SPEC9|WBC|6.2|10*9/L|N|4-10|F"_s};
        // With only a placer number, that number becomes the specimen; for the coded value and the
        // code, the second component is taken.
        QTest::newRow("placer number, coded value, text code")
            << records({msh + u"2.4"_s, u"OBR|1|P2"_s, u"OBX|1|CE|^Blood group||A^Group A"_s})
            << int(Hl7::Acknowledgement::Accept) << QStringList{u"P2|Blood group|Group A||||"_s};
        QTest::newRow("other encoding characters")
            << u"MSH|#~\\&|HemaC||||||ORU#R01|M2|P|2.3.1\nOBR|1||S1\nOBX|1|NM|K||3\\S\\2|a#b\n"_s
            << int(Hl7::Acknowledgement::Accept) << QStringList{u"S1|K|3#2|a|||"_s};
        // The version 2.6 and a message type other than ORU^R01 are rejected, as is text with no
        // MSH; versions 2.3.1, 2.4 and 2.5 pass in the rows above.
        QTest::newRow("version") << records({msh + u"2.6"_s}) << int(Hl7::Acknowledgement::Reject)
                                 << QStringList{};
        QTest::newRow("message type") << records({u"MSH|^~\\&|A||||||ADT^A01|M3|P|2.5"_s})
                                      << int(Hl7::Acknowledgement::Reject) << QStringList{};
        QTest::newRow("no MSH") << records({u"PID|1"_s}) << int(Hl7::Acknowledgement::Reject)
                                << QStringList{};
        QTest::newRow("OBX before OBR") << records({msh + u"2.5"_s, u"OBX|1|NM|WBC||6.2"_s})
                                        << int(Hl7::Acknowledgement::Error) << QStringList{};
        // An invalid segment after valid results turns the whole reading into Error, with no
        // results kept.
        QTest::newRow("malformed after results")
            << records({msh + u"2.5"_s, u"OBR|1||S1"_s, u"OBX|1|NM|WBC||6.2"_s, u"OB|X"_s})
            << int(Hl7::Acknowledgement::Error) << QStringList{};
    }
    void hl7Readings()
    {
        QFETCH(QString, text);
        QFETCH(int, acknowledgement);
        QFETCH(QStringList, expected);
        const Hl7::Reading reading = Hl7::read(text);
        QCOMPARE(int(reading.acknowledgement), acknowledgement);
        QCOMPARE(reading.message.isRefused(), acknowledgement != int(Hl7::Acknowledgement::Accept));
        QStringList got;
        for (const AnalyserResult &r : reading.message.results)
            got << summary(r);
        QCOMPARE(got, expected);
    }

    void hl7Acknowledgement()
    {
        Hl7::Reading reading = Hl7::read(
            u"MSH|^~\\&|HemaC|Lab|EXAMLINK|Hosp|20240601101500||ORU^R01|M\\F\\1|P|2.5\rOBX|1\r"_s);
        // Segments are counted from 1 with MSH as the first, so the OBX is segment 2 in the error
        // text.
        QCOMPARE(reading.acknowledgement, Hl7::Acknowledgement::Error);
        const QString ack =
            Hl7::acknowledgement(reading, QDateTime(QDate(2024, 6, 1), QTime(10, 16)), u"A1"_s);
        // Sender and receiver are swapped, the trigger and version are copied from the message, A1
        // becomes the new control ID, and the original control ID is echoed still escaped.
        QCOMPARE(ack, u"MSH|^~\\&|EXAMLINK|Hosp|HemaC|Lab|20240601101600||ACK^R01|A1|P|2.5\r"
                      "MSA|AE|M\\F\\1|segment 2: OBX before any OBR\r"_s);
    }

    // What the charset cannot read refuses the message (ASTM), or answers it with AE (HL7);
    // a message too large for HL7 is answered from its head.
    void sessionRefusals()
    {
        QStringEncoder gbk("GBK");
        QByteArray astm = gbk.encode(records({Header, u"O|1|S1"_s, u"R|1|^^^A|阳性"_s, u"L|1"_s}));
        // The character is swapped for a byte pair that GBK cannot decode, so the session must
        // refuse the whole message.
        astm.replace(QByteArray(gbk.encode(u"阳"_s)), "\x81\x20");
        LinkSettings settings;
        // The other settings are left at their defaults; the error text shows that the default
        // charset is GBK.
        settings.framed = false;
        AnalyserSession astmSession(settings);
        QList<AnalyserMessage> messages;
        astmSession.setHandlers({{}, [&](const AnalyserMessage &m) { messages << m; }, {}});
        astmSession.receive(astm, 0);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.at(0).error, u"characters the charset GBK cannot read"_s);
        QVERIFY(messages.at(0).results.isEmpty());
        // A refused message still carries its raw bytes in text.
        QCOMPARE(messages.at(0).text, astm);

        settings.protocol = LinkSettings::Protocol::Hl7;
        settings.limits.maxMessage = 200;
        AnalyserSession hl7(settings);
        hl7.setClock([] { return QDateTime(QDate(2024, 6, 1), QTime(10, 0)); });
        QByteArray written;
        messages.clear();
        hl7.setHandlers({[&](const QByteArray &b) { written += b; },
                         [&](const AnalyserMessage &m) { messages << m; },
                         {}});
        const QByteArray msh = "MSH|^~\\&|HemaC||||20240601||ORU^R01|BIG1|P|2.5\r";
        // The 300 extra bytes take the message past the 200-byte limit; it is delivered with no
        // results and answered AE with its control ID, BIG1, read from the head.
        hl7.receive("\x0b" + msh + "OBR|1||S1\r" + QByteArray(300, 'Z') + "\x1c\r", 0);
        QCOMPARE(messages.size(), 1);
        QVERIFY(messages.at(0).results.isEmpty());
        QVERIFY(written.contains("MSA|AE|BIG1|message larger than 200 bytes\r"));
        written.clear();
        // Undecodable bytes and a NUL inside an OBX each get an AE answer whose text names the
        // cause.
        hl7.receive("\x0b" + msh + "OBR|1||S1\rOBX|1|ST|A||\x81\x20\r\x1c\r", 0);
        QVERIFY(written.contains("MSA|AE|BIG1|characters the charset GBK cannot read\r"));
        written.clear();
        hl7.receive("\x0b" + msh + "OBR|1||S1\rOBX|1|ST|A||x" + QByteArray(1, '\0') + "y\r\x1c\r",
                    0);
        QVERIFY(written.contains("MSA|AE|BIG1|a NUL character\r"));

        // Replaying: the same messages come out, nothing is written.
        AnalyserSession replaying(settings);
        // Replaying is switched on before any bytes arrive, so messages are still delivered but no
        // acknowledgement is written.
        replaying.setReplaying(true);
        written.clear();
        messages.clear();
        replaying.setHandlers({[&](const QByteArray &b) { written += b; },
                               [&](const AnalyserMessage &m) { messages << m; },
                               {}});
        replaying.receive("\x0b" + msh + "OBR|1||S1\rOBX|1|NM|A||1\r\x1c\r", 0);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.at(0).results.size(), 1);
        QVERIFY(written.isEmpty());
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, and the moc include is needed
// because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestLinkMessages)
#include "tst_linkmessages.moc"
