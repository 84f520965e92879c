// Random and mutated input through the link protocols and the message readers, bounded
// so that it runs in every test run (under the sanitizers too). EXAM_FUZZ_ITERATIONS and
// EXAM_FUZZ_SEED run it longer or elsewhere; a failure prints the seed and the input.

#include "link/analysersession.h"
#include "link/astmframe.h"
#include "link/astmmessage.h"
#include "link/hl7message.h"
#include "link/transcript.h"
#include "support/testsupport.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

// qEnvironmentVariableIntValue returns 0 when the variable is unset or not a number, so that case,
// like a negative value, falls back to 1500 iterations.
int iterations()
{
    const int n = qEnvironmentVariableIntValue("EXAM_FUZZ_ITERATIONS");
    return n > 0 ? n : 1500;
}

// toUInt sets ok to false on an unset or non-numeric value, which gives a fixed seed so that runs
// repeat exactly.
quint32 seed()
{
    bool ok = false;
    const quint32 s = qEnvironmentVariable("EXAM_FUZZ_SEED").toUInt(&ok);
    return ok ? s : 20240601;
}

// What the analysers of the fixtures send, one entry per transcript and protocol.
QList<QByteArray> corpus(LinkSettings::Protocol protocol, bool framed)
{
    QList<QByteArray> out;
    // EXAM_SOURCE_DIR is a macro from the build. Transcripts that fail to load or use another
    // protocol or framing are skipped without a message, so an empty list means there are no
    // matching fixtures.
    const QDir dir(QStringLiteral(EXAM_SOURCE_DIR "/tests/fixtures/link"));
    for (const QString &name : dir.entryList({u"*.txt"_s})) {
        Transcript t;
        if (!t.load(dir.filePath(name)) || t.settings().protocol != protocol ||
            t.settings().framed != framed)
            continue;
        QByteArray bytes;
        // All the steps' bytes are joined into one stream per transcript.
        for (const Transcript::Step &step : t.steps())
            bytes += step.bytes;
        out << bytes;
    }
    return out;
}

// The bytes that the protocols' framing and delimiters turn on, two bytes above 0x7f and two
// digits; byte() draws from this table half of the time.
const char Interesting[] = {Astm::Stx,  Astm::Etx,  Astm::Etb, Astm::Eot, Astm::Enq, Astm::Ack,
                            Astm::Nak,  Astm::Cr,   Astm::Lf,  0x0b,      0x1c,      '|',
                            '^',        '\\',       '&',       '~',       'H',       'L',
                            char(0x81), char(0xff), '0',       '7'};

class Mutator
{
public:
    explicit Mutator(quint32 seed)
        : m_rng(seed)
    {
    }

    // QRandomGenerator::bounded needs a positive bound, so 0 is returned for n <= 0 and callers
    // can pass the size of an empty array.
    int below(int n) { return n <= 0 ? 0 : int(m_rng.bounded(n)); }

    char byte()
    {
        return below(2) ? Interesting[below(int(sizeof Interesting))] : char(m_rng.bounded(256));
    }

    QByteArray mutate(QByteArray bytes, const QList<QByteArray> &others)
    {
        // Between one and eight edits are made, each at a position from 0 to the size inclusive,
        // so that inserting at the very end is possible.
        const int rounds = 1 + below(8);
        for (int r = 0; r < rounds; ++r) {
            const int at = below(int(bytes.size()) + 1);
            switch (below(7)) {
            case 0: // flip a bit
                if (!bytes.isEmpty())
                    bytes[at % bytes.size()] ^= char(1 << below(8));
                break;
            case 1: // insert bytes
                for (int n = 1 + below(4); n > 0; --n)
                    bytes.insert(at, byte());
                break;
            case 2: // delete a run
                // QByteArray::remove clips a run that reaches past the end, and removes nothing
                // when at equals the size.
                bytes.remove(at, 1 + below(16));
                break;
            case 3: // repeat a run
                // On an empty array both bounds give 0 and mid returns nothing, so nothing is
                // inserted.
                bytes.insert(at, bytes.mid(below(int(bytes.size())), 1 + below(64)));
                break;
            case 4: // splice in a piece of another input
                if (!others.isEmpty()) {
                    const QByteArray &o = others.at(below(int(others.size())));
                    bytes.insert(at, o.mid(below(int(o.size())), 1 + below(200)));
                }
                break;
            case 5: // cut
                bytes.truncate(at);
                break;
            case 6: // a frame made right around damaged text, so that it passes the checksum
                // Up to 80 bytes from at are mutated recursively with no splice sources, then
                // wrapped as a frame with a number from 0 to 7 and a flag of 0 or 1; the frame
                // goes in front of the original bytes, which stay.
                bytes.insert(at, Astm::frame(below(8), mutate(bytes.mid(at, 80), {}), below(2)));
                break;
            }
        }
        return bytes;
    }

    // Chunks of 1 to 64 bytes, as a line or a socket may deliver them.
    QList<QByteArray> chunks(const QByteArray &bytes)
    {
        QList<QByteArray> out;
        for (qsizetype at = 0; at < bytes.size();) {
            // The last chunk may be shorter than n, because mid stops at the end.
            const qsizetype n = 1 + below(64);
            out << bytes.mid(at, n);
            at += n;
        }
        return out;
    }

private:
    QRandomGenerator m_rng;
};

} // namespace

// Each test draws from its own seed offset (+0, +1, +2), so the three random sequences do not
// overlap; a failure prints seed() and the iteration index, and to rerun it you set EXAM_FUZZ_SEED
// to that seed and run at least that many iterations plus one, since each input depends on every
// draw before it.
class TestLinkFuzz : public QObject
{
    Q_OBJECT
private slots:
    void init() { test::failOnWarnings(); }

    void protocols_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<bool>("framed");
        QTest::newRow("ASTM frames") << int(LinkSettings::Protocol::Astm) << true;
        QTest::newRow("ASTM records") << int(LinkSettings::Protocol::Astm) << false;
        QTest::newRow("HL7") << int(LinkSettings::Protocol::Hl7) << true;
    }

    // Whatever arrives, the session keeps its bounds: messages within the limit, in the
    // order of the stream and inside what was received; every timer in the future; the
    // restart point never going back.
    void protocols()
    {
        QFETCH(int, protocol);
        QFETCH(bool, framed);
        LinkSettings settings;
        settings.protocol = LinkSettings::Protocol(protocol);
        settings.framed = framed;
        settings.limits = LinkLimits{300, 2000};
        const QList<QByteArray> seeds = corpus(settings.protocol, framed);
        // Fails at once when no fixture matches, so the loop never runs on an empty corpus.
        QVERIFY(!seeds.isEmpty());
        Mutator m(seed());
        for (int i = 0; i < iterations(); ++i) {
            const QByteArray input = m.mutate(seeds.at(m.below(int(seeds.size()))), seeds);
            AnalyserSession session(settings);
            // A fixed clock, so anything the session timestamps is the same on every run.
            session.setClock([] { return QDateTime(QDate(2024, 6, 1), QTime(12, 0)); });
            qint64 now = 0;
            qint64 previousEnd = 0;
            QString failure;
            session.setHandlers({
                [](const QByteArray &) {},
                [&](const AnalyserMessage &message) {
                    if (message.text.size() > settings.limits.maxMessage)
                        failure = u"a message beyond the limit"_s;
                    if (message.end < previousEnd || message.end < message.start ||
                        message.end > session.received())
                        failure = u"a message outside its place in the stream"_s;
                    // Updated after the checks, so each message is compared with the end of the
                    // one before it.
                    previousEnd = message.end;
                    for (const AnalyserResult &r : message.results) {
                        if ((r.specimen + r.code + r.value + r.unit + r.flags + r.range + r.status +
                             r.instrument + r.comment)
                                .contains(QChar(u'\0')))
                            failure = u"a NUL in a result, which no database keeps"_s;
                    }
                    if (!message.queries.isEmpty())
                        session.answer(message, {{u"S1"_s, u"P"_s, u"M"_s, {u"A"_s}}}, now);
                },
                {},
            });
            qint64 restart = 0;
            for (const QByteArray &chunk : m.chunks(input)) {
                session.receive(chunk, now);
                // The restart point may only move forward, and never past the number of bytes
                // received.
                if (session.restartPoint() < restart || session.restartPoint() > session.received())
                    failure = u"a restart point out of place"_s;
                restart = session.restartPoint();
                // About one chunk in three moves the clock on by up to 40000, and the rest deliver
                // with no time passing, so that bursts and timeouts are mixed.
                now += m.below(3) == 0 ? m.below(40'000) : 0;
                for (qint64 d = session.nextDeadline(); d >= 0 && d <= now;
                     d = session.nextDeadline())
                    session.advance(now);
                if (session.nextDeadline() >= 0 && session.nextDeadline() <= now)
                    failure = u"a timer that never runs out"_s;
            }
            // Resetting after each input puts reset through whatever state the input left behind.
            session.reset();
            if (!failure.isEmpty())
                QFAIL(
                    qPrintable(u"%1 (seed %2, input %3): %4"_s.arg(failure).arg(seed()).arg(i).arg(
                        QString::fromLatin1(Transcript::readable(input)))));
        }
    }

    // The bytes from a restart point, given to a fresh session, make the same messages as
    // the first session made that end after it: what a journal replays after a restart.
    void restartPoints_data() { protocols_data(); }
    void restartPoints()
    {
        QFETCH(int, protocol);
        QFETCH(bool, framed);
        LinkSettings settings;
        settings.protocol = LinkSettings::Protocol(protocol);
        settings.framed = framed;
        settings.limits = LinkLimits{300, 2000};
        const QList<QByteArray> seeds = corpus(settings.protocol, framed);
        Mutator m(seed() + 2);
        // Takes the restart point just before chunk number cut is received; the second run passes
        // -1 and nullptr so that no point is taken.
        const auto run = [&settings](const QList<QByteArray> &chunks, int cut, qint64 *restart) {
            AnalyserSession session(settings);
            QList<LinkMessage> out;
            session.setHandlers({{},
                                 [&out](const AnalyserMessage &a) {
                                     out << LinkMessage{a.text, a.start, a.end, a.error};
                                 },
                                 {}});
            for (int i = 0; i < chunks.size(); ++i) {
                // With an empty chunk list, cut is 0 and the loop never runs, so restart stays 0
                // and the whole input is compared.
                if (i == cut && restart)
                    *restart = session.restartPoint();
                // The time is always 0, so no timer ever expires in this test.
                session.receive(chunks.at(i), 0);
            }
            return out;
        };
        for (int i = 0; i < iterations(); ++i) {
            const QByteArray input = m.mutate(seeds.at(m.below(int(seeds.size()))), seeds);
            const QList<QByteArray> chunks = m.chunks(input);
            qint64 restart = 0;
            const QList<LinkMessage> first = run(chunks, m.below(int(chunks.size())), &restart);
            // The fresh session gets all the bytes from the restart point in a single chunk, so
            // this also checks that chunking does not change the messages.
            const QList<LinkMessage> again = run({input.mid(restart)}, -1, nullptr);
            QStringList expected;
            QStringList got;
            for (const LinkMessage &l : first) {
                // Messages that end at or before the restart point were already complete before it
                // and are left out.
                if (l.end > restart)
                    expected << u"%1-%2 %3 %4"_s.arg(l.start).arg(l.end).arg(
                        l.error, QString::fromLatin1(l.text.toHex()));
            }
            for (const LinkMessage &l : again)
                got << u"%1-%2 %3 %4"_s.arg(l.start + restart)
                           .arg(l.end + restart)
                           .arg(l.error, QString::fromLatin1(l.text.toHex()));
            if (got != expected)
                QFAIL(qPrintable(u"restart at %1 (seed %2, input %3): %4"_s.arg(restart)
                                     .arg(seed() + 2)
                                     .arg(i)
                                     .arg(QString::fromLatin1(Transcript::readable(input)))));
        }
    }

    // The record readers on damaged messages: nothing but results, queries or a refusal.
    void readers()
    {
        // Framed and unframed ASTM fixtures are mixed, so the record reader also meets frame bytes
        // as Latin-1 text.
        Mutator m(seed() + 1);
        QList<QByteArray> messages;
        for (const bool framed : {true, false}) {
            for (const QByteArray &bytes : corpus(LinkSettings::Protocol::Astm, framed))
                messages << bytes;
        }
        const QList<QByteArray> hl7 = corpus(LinkSettings::Protocol::Hl7, true);
        for (int i = 0; i < iterations(); ++i) {
            const QString astm =
                QString::fromLatin1(m.mutate(messages.at(m.below(int(messages.size()))), messages));
            const AnalyserMessage a = Astm::read(astm);
            // A refused reading may carry no results and no queries.
            QVERIFY(a.isRefused() ? a.results.isEmpty() && a.queries.isEmpty() : true);
            const QString text =
                QString::fromLatin1(m.mutate(hl7.at(m.below(int(hl7.size()))), hl7));
            const Hl7::Reading h = Hl7::read(text);
            // For HL7, a reading is refused exactly when its acknowledgement is not Accept, and
            // every reading, even a refused one, yields a non-empty acknowledgement text.
            QVERIFY(h.message.isRefused() == (h.acknowledgement != Hl7::Acknowledgement::Accept));
            QVERIFY(!Hl7::acknowledgement(h, QDateTime(QDate(2024, 6, 1), QTime(12, 0)), u"X"_s)
                         .isEmpty());
        }
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication.
QTEST_GUILESS_MAIN(TestLinkFuzz)
#include "tst_linkfuzz.moc"
