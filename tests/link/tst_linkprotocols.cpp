/*
 * Checks the instrument link layer piece by piece: ASTM frame building and parsing, the AstmLink
 * sender and receiver on a fake clock, MLLP framing, the transcript notation, and whole fixture
 * transcripts replayed through test::Replay. Tests drive AstmPeer in a fixed order: receive or
 * send bytes, then take() what the link wrote, and wait() to move time so deadlines fire.
 * Everything the link emits goes through the handlers set in AstmPeer's constructor, so every
 * check reads the peer's buffers rather than the link itself.
 */
#include "link/astmframe.h"
#include "link/astmlink.h"
#include "link/mllplink.h"
#include "replay.h"
#include "support/testsupport.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

// EXAM_SOURCE_DIR is a string literal joined to the folder at compile time, so fixtures are read
// from the source tree whatever the working directory.
QString fixture(const QString &name)
{
    return QStringLiteral(EXAM_SOURCE_DIR "/tests/fixtures/link/") + name;
}

// An ASTM link with its output and messages gathered, on a clock the test moves.
struct AstmPeer
{
    // The three handlers capture this, so they write into this very object; a copy of AstmPeer
    // would keep handlers that still fill the original's buffers.
    explicit AstmPeer(LinkLimits limits = {})
        : link(limits)
    {
        link.setHandlers({[this](const QByteArray &bytes) { written += bytes; },
                          [this](const LinkMessage &m) { messages << m; },
                          [this](const LinkNote &n) { notes << n.text; }});
    }
    // Returns everything written since the last take and empties the buffer, so each comparison
    // sees only the output of the steps since the previous one.
    QByteArray take() { return std::exchange(written, {}); }
    void receive(const QByteArray &bytes) { link.receive(bytes, now); }
    // Moves the clock by ms, then fires every deadline that falls at or before the new time;
    // nextDeadline is negative when nothing is pending, which ends the loop.
    void wait(qint64 ms)
    {
        now += ms;
        // The loop asks again after each advance because one advance can set a later deadline that
        // also lies within the jump; with a deadline at 10000 and now at 9999 nothing fires.
        for (qint64 d = link.nextDeadline(); d >= 0 && d <= now; d = link.nextDeadline())
            link.advance(now);
    }

    AstmLink link;
    qint64 now = 0;
    QByteArray written;
    QList<LinkMessage> messages;
    QStringList notes;
};

// One-byte buffers so a take() result can be compared with a single control character directly.
const QByteArray Enq(1, Astm::Enq);
const QByteArray Ack(1, Astm::Ack);
const QByteArray Nak(1, Astm::Nak);
const QByteArray Eot(1, Astm::Eot);

} // namespace

class TestLinkProtocols : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls init before each test function, so the setting holds for every row of every
    // test.
    void init() { test::failOnWarnings(); }

    // Each transcript replayed: every answer of the system as written, and the messages
    // taken out of it.
    void transcripts_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("session") << u"astm-session.txt"_s
                                 << QStringList{u"S0001 GLU 5.4 N"_s, u"S0001 ALT 72 H"_s,
                                                u"S0001 AST 18 N"_s, u"S0002 K 2.1 LL"_s,
                                                u"S0002 WBC 25.3 HH,A"_s};
        QTest::newRow("bad checksum")
            << u"astm-bad-checksum.txt"_s << QStringList{u"S0003 GLU 6.8 H"_s};
        QTest::newRow("retransmission")
            << u"astm-retransmission.txt"_s << QStringList{u"S0004 ALT 35 N"_s, u"query S0001"_s};
        QTest::newRow("contention")
            << u"astm-contention.txt"_s << QStringList{u"query S0001"_s, u"S0005 GLU 4.9 N"_s};
        QTest::newRow("EOT mid-message")
            << u"astm-eot-mid-message.txt"_s << QStringList{u"S0006 GLU 7.7 H"_s};
        QTest::newRow("timeouts") << u"astm-timeouts.txt"_s
                                  << QStringList{u"S0007 ALT 12 N"_s, u"query S0001"_s};
        QTest::newRow("host query")
            << u"astm-host-query.txt"_s << QStringList{u"query S0001"_s, u"query S9999"_s};
        QTest::newRow("records without framing")
            << u"astm-records.txt"_s << QStringList{u"S0008 TSH 2.31 N"_s, u"query S0001"_s};
        // The last entry shows a refused message appearing in the summary with its reason, beside
        // the accepted ones.
        QTest::newRow("HL7") << u"hl7-oru.txt"_s
                             << QStringList{u"S0009 WBC 6.2 N"_s, u"S0009 HGB 98 L"_s,
                                            u"S0010 WBC 13.9 H"_s, u"S0010 PLT 512 HH,A"_s,
                                            u"refused: segment 5 is malformed"_s};
    }
    void transcripts()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, expected);
        Transcript transcript;
        // A transcript that does not load stops the row here, with the parser's message shown.
        QVERIFY2(transcript.load(fixture(file)), qPrintable(transcript.errorString()));
        const test::Replay replay = test::Replay::run(transcript);
        // An empty failure means every answer of the link matched the transcript's expected bytes.
        QVERIFY2(replay.failure.isEmpty(), qPrintable(replay.failure));
        QCOMPARE(replay.summary(), expected);
    }

    // The details a summary leaves out: units, ranges, comments, times, instruments, and the
    // offsets that place each message in the received bytes.
    void sessionDetails()
    {
        Transcript transcript;
        QVERIFY(transcript.load(fixture(u"astm-session.txt"_s)));
        const test::Replay replay = test::Replay::run(transcript);
        QCOMPARE(replay.messages.size(), 2);
        const AnalyserMessage &first = replay.messages.at(0);
        QCOMPARE(first.sender, u"ChemA"_s);
        // Index 1 is ALT, since the session's first message yields GLU, ALT and AST in that order.
        const AnalyserResult &alt = first.results.at(1);
        QCOMPARE(alt.unit, u"U/L"_s);
        QCOMPARE(alt.range, u"0 to 40"_s);
        QCOMPARE(alt.status, u"F"_s);
        QCOMPARE(alt.instrument, u"ChemA"_s);
        QCOMPARE(alt.comment, u"溶血 hemolysed"_s);
        QCOMPARE(alt.time, QDateTime(QDate(2024, 6, 1), QTime(8, 25, 10)));
        const AnalyserMessage &second = replay.messages.at(1);
        // The second message yields K then WBC, so index 1 is WBC.
        QCOMPARE(second.results.at(1).unit, u"10^9/L"_s);
        // A frame carries at most 240 bytes of text, so a comment longer than that can only come
        // from text continued across ETB frames.
        QVERIFY(second.results.at(0).comment.size() > 240); // joined from ETB frames
        QVERIFY(first.text.startsWith("H|"));
        QVERIFY(first.text.endsWith("L|1|N\r"));
        // Each message starts at its H, after ENQ, STX and the frame number for the first,
        // after STX and the frame number that follow the first for the second.
        QCOMPARE(first.start, 3);
        QCOMPARE(second.start, first.end + 2);
    }

    void frameChecksum()
    {
        // '1' + "ABC" + ETX = 0x31 + 0x41 + 0x42 + 0x43 + 0x03 = 0xFA
        QCOMPARE(Astm::frame(1, "ABC", true), QByteArray("\x02"
                                                         "1ABC\x03"
                                                         "FA\r\n"));
        // Frame numbers wrap modulo 8: 9 is written as '1', right after STX.
        QCOMPARE(Astm::frame(9, "ABC", false).at(1), '1');
        // Not final, so the terminator after STX, '1' and "ABC" (indexes 0 to 4) is ETB, not ETX.
        QCOMPARE(Astm::frame(9, "ABC", false).at(5), Astm::Etb);
    }

    void framesOfRecords()
    {
        // 6 bytes of prefix, 494 of 'x' and a CR make 501.
        const QByteArray longRecord = "C|1|I|" + QByteArray(494, 'x') + '\r'; // 501 bytes
        QByteArray records = "H|\\^&\r" + longRecord;
        for (int i = 0; i < 7; ++i)
            records += "R|" + QByteArray::number(i) + "\r";
        const QList<QByteArray> frames = Astm::frames(records);
        // The header takes one frame, the 501-byte record 240 + 240 + 21 over three, and each of
        // the seven short records starts a frame of its own.
        QCOMPARE(frames.size(), 1 + 3 + 7);
        // STX, frame number, 240 bytes of text, ETB, two checksum digits, CR and LF make 247.
        QCOMPARE(frames.at(1).size(), 1 + 1 + 240 + 1 + 2 + 2);
        // Text fills indexes 2 to 241, so the terminator sits at 242.
        QCOMPARE(frames.at(1).at(242), Astm::Etb);
        // The third frame of the long record ends it, so its terminator is ETX, five bytes before
        // the end (checksum digits, CR, LF follow).
        QCOMPARE(frames.at(3).at(frames.at(3).size() - 5), Astm::Etx);
        // The eighth frame is numbered 8, and 8 modulo 8 gives '0'.
        QCOMPARE(frames.at(7).at(1), '0'); // the eighth frame
        QByteArray text;
        for (const QByteArray &f : frames) {
            Astm::Frame parsed;
            // Slicing drops the leading STX and trailing LF, the form parseFrame takes.
            QCOMPARE(Astm::parseFrame(QByteArrayView(f).sliced(1, f.size() - 2), &parsed),
                     Astm::FrameCheck::Ok);
            text += parsed.text;
        }
        // Concatenating the parsed texts gives back the input, so splitting into ETB frames loses
        // and adds nothing.
        QCOMPARE(text, records);
    }

    void frameChecks_data()
    {
        QTest::addColumn<QByteArray>("body"); // after STX, without LF
        QTest::addColumn<int>("check");
        QTest::newRow("ok") << QByteArray("1ABC\x03"
                                          "FA\r")
                            << int(Astm::FrameCheck::Ok);
        // Checksum digits are accepted in either case.
        QTest::newRow("lower-case digits") << QByteArray("1ABC\x03"
                                                         "fa\r")
                                           << int(Astm::FrameCheck::Ok);
        // Changing 'C' to 'D' alters the sum, so a well-formed frame fails only on its checksum,
        // which is reported apart from Malformed.
        QTest::newRow("checksum") << QByteArray("1ABD\x03"
                                                "FA\r")
                                  << int(Astm::FrameCheck::BadChecksum);
        QTest::newRow("no CR") << QByteArray("1ABC\x03"
                                             "FA")
                               << int(Astm::FrameCheck::Malformed);
        // Valid frame numbers are single digits 0 to 7.
        QTest::newRow("frame number") << QByteArray("8ABC\x03"
                                                    "FA\r")
                                      << int(Astm::FrameCheck::Malformed);
        QTest::newRow("no terminator")
            << QByteArray("1ABCFA\r") << int(Astm::FrameCheck::Malformed);
        QTest::newRow("not hexadecimal") << QByteArray("1ABC\x03"
                                                       "FG\r")
                                         << int(Astm::FrameCheck::Malformed);
        // Without a frame number before the terminator the frame is malformed, not a checksum
        // failure.
        QTest::newRow("too short") << QByteArray("\x03"
                                                 "FA\r")
                                   << int(Astm::FrameCheck::Malformed);
        // The checksum is computed over this text, so only the embedded ACK can fail the frame,
        // giving BadText.
        const QByteArray withAck = "1A\x06"
                                   "C\x03";
        QTest::newRow("control character")
            << withAck + Astm::checksum(withAck) + '\r' << int(Astm::FrameCheck::BadText);
    }
    void frameChecks()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, check);
        Astm::Frame frame;
        // The expected value is kept as int in the data column, so the result is cast the same
        // way.
        QCOMPARE(int(Astm::parseFrame(body, &frame)), check);
    }

    // The sender gives a frame up after six refusals, ends with EOT and drops the reply;
    // the next reply bids again.
    void sendingGivesUpAfterSixRefusals()
    {
        AstmPeer peer;
        // Sending starts with a bid: ENQ goes out and no frame is written until the receiver
        // answers ACK.
        peer.link.send("H|\\^&\rL|1|N\r", peer.now);
        QCOMPARE(peer.take(), Enq);
        peer.receive(Ack);
        const QByteArray first = peer.take();
        QVERIFY(first.startsWith("\x02"
                                 "1H|"));
        // The first frame counts as one attempt; each NAK here brings the same frame again, five
        // resends in all.
        for (int i = 1; i < AstmLink::MaxAttempts; ++i) {
            peer.receive(Nak);
            QCOMPARE(peer.take(), first);
        }
        // This sixth refusal ends the transfer with EOT instead of a seventh copy.
        peer.receive("?"); // any reply but ACK and EOT counts as a refusal
        QCOMPARE(peer.take(), Eot);
        QVERIFY(peer.notes.last().contains(u"refused a frame 6 times"_s));
        // A fresh ENQ shows the link is idle again and the refused reply is not retried.
        peer.link.send("H|\\^&\rL|1|N\r", peer.now);
        QCOMPARE(peer.take(), Enq);
    }

    // NAK to ENQ: ENQ again 10 s later; after six bids without a receiver the reply goes.
    void busyReceiver()
    {
        AstmPeer peer;
        peer.link.send("H|\\^&\rL|1|N\r", peer.now);
        for (int bid = 1; bid <= AstmLink::MaxAttempts; ++bid) {
            QCOMPARE(peer.take(), Enq);
            peer.receive(Nak);
            // One millisecond short of BusyDelay no new ENQ is written; the final millisecond
            // reaches the deadline and brings the next bid.
            peer.wait(AstmLink::BusyDelay - 1);
            // The last bid has no follow-up ENQ, which the check after the loop covers.
            if (bid < AstmLink::MaxAttempts)
                QCOMPARE(peer.take(), QByteArray());
            peer.wait(1);
        }
        QCOMPARE(peer.take(), QByteArray());
        QVERIFY(peer.notes.last().contains(u"no reply after 6 attempts"_s));
        // No deadline remains once the reply is given up.
        QCOMPARE(peer.link.nextDeadline(), -1);
    }

    // Limits: a frame above the limit is refused; a message above it comes out refused,
    // without its text; the link takes the next message as usual.
    void limits()
    {
        // A frame limit of 64 bytes and a message limit of 200, as the notes and error texts below
        // show.
        AstmPeer peer(LinkLimits{64, 200});
        peer.receive(Enq);
        QCOMPARE(peer.take(), Ack);
        // Over 100 bytes of text exceeds the 64-byte frame limit, so the frame is answered with
        // NAK.
        peer.receive(Astm::frame(1, "H|\\^&|" + QByteArray(100, 'x') + "\r", true));
        QCOMPARE(peer.take(), Nak);
        QVERIFY(peer.notes.last().contains(u"longer than 64 bytes"_s));
        // Numbering starts at 1 again because the refused frame was not accepted.
        int n = 1;
        peer.receive(Astm::frame(n++, "H|\\^&\r", true));
        // Each frame carries 52 bytes, under the frame limit, but six of them take the message
        // past 200 bytes.
        for (int i = 0; i < 6; ++i)
            peer.receive(Astm::frame(n++, "R|1|^^^GLU|" + QByteArray(40, '5') + "\r", true));
        peer.receive(Astm::frame(n++, "L|1|N\r", true));
        peer.receive(Astm::frame(n++, "H|\\^&\r", true));
        peer.receive(Astm::frame(n++, "L|1|N\r", true));
        // The oversized message is still acknowledged frame by frame: ten frames, ten ACKs.
        QCOMPARE(peer.take(), QByteArray(10, Astm::Ack));
        QCOMPARE(peer.messages.size(), 2);
        QCOMPARE(peer.messages.at(0).error, u"message larger than 200 bytes"_s);
        QVERIFY(peer.messages.at(0).text.isEmpty());
        // The next message arrives whole and intact after the refused one.
        QCOMPARE(peer.messages.at(1).text, QByteArray("H|\\^&\rL|1|N\r"));
    }

    // A connection that closes drops the half-received message and the waiting replies;
    // the next transfer starts afresh.
    void resetDropsHalfMessages()
    {
        AstmPeer peer;
        peer.receive(Enq);
        peer.receive(Astm::frame(1, "H|\\^&\r", true));
        peer.link.send("H|\\^&\rL|1|N\r", peer.now);
        peer.link.reset();
        // No bid or timeout stays pending after reset.
        QCOMPARE(peer.link.nextDeadline(), -1);
        // Discards what was written before the reset.
        peer.take();
        peer.receive(Enq);
        QCOMPARE(peer.take(), Ack);
        // The H received before the reset is gone, so this lone L record produces no message.
        peer.receive(Astm::frame(1, "L|1|N\r", true));
        peer.receive(Astm::frame(2, "H|\\^&\r", true));
        peer.receive(Astm::frame(3, "L|1|N\r", true));
        QCOMPARE(peer.messages.size(), 1);
        QCOMPARE(peer.messages.at(0).text, QByteArray("H|\\^&\rL|1|N\r"));
    }

    void mllpFraming()
    {
        // The third handler is empty, so notes are not gathered for MLLP here.
        MllpLink link(LinkLimits{64, 32});
        QList<LinkMessage> messages;
        QByteArray written;
        link.setHandlers({[&](const QByteArray &b) { written += b; },
                          [&](const LinkMessage &m) { messages << m; },
                          {}});
        // "xx" before the first VT is skipped; the second VT discards "MSH|a\rOBX", and FS CR ends
        // "MSH|b\r".
        link.receive("xx\x0bMSH|a\rOBX\x0b"
                     "MSH|b\r\x1c\r",
                     0);
        QCOMPARE(messages.size(), 1); // the first was cut by a new VT
        QCOMPARE(messages.at(0).text, QByteArray("MSH|b\r"));
        // Offsets count from the first received byte: "xx" at 0 and 1, the first VT at 2, the
        // second VT at 12; end 21 lies just past the final CR at 20.
        QCOMPARE(messages.at(0).start, 12);
        QCOMPARE(messages.at(0).end, 21);
        link.receive("\x0b" + QByteArray(40, 'M') + "\x1c", 0);
        link.receive("\x0b"
                     "MSH|c\x1c\x0b"
                     "MSH|d\x1c\r",
                     0); // FS without CR still ends it
        QCOMPARE(messages.size(), 4);
        QCOMPARE(messages.at(1).error, u"message larger than 32 bytes"_s);
        // 40 bytes exceed the 32-byte limit; the message is reported with an error and its first
        // 32 bytes.
        QCOMPARE(messages.at(1).text, QByteArray(32, 'M')); // the head is kept
        QCOMPARE(messages.at(2).text, QByteArray("MSH|c"));
        QCOMPARE(messages.at(3).text, QByteArray("MSH|d"));
        link.send("MSH|x\r", 0);
        // Sending wraps the text in VT at the start and FS CR at the end.
        QCOMPARE(written, QByteArray("\x0b"
                                     "MSH|x\r\x1c\r"));
    }

    // The notation of transcripts: names, hexadecimal bytes, "<" itself, gaps.
    void transcriptNotation()
    {
        Transcript t;
        // The sent line decodes as: "a<b " kept as typed because "<b " is no name, <lt> gives '<',
        // <x41> gives 'A', <FS> gives 0x1c.
        QVERIFY(t.parse("protocol: hl7\n> <VT>a<b <lt>c<x41><FS>\n< <ACK><*>z\nwait 2s\n"));
        QCOMPARE(t.settings().protocol, LinkSettings::Protocol::Hl7);
        QCOMPARE(t.steps().size(), 3);
        QCOMPARE(t.steps().at(0).bytes, QByteArray("\x0b"
                                                   "a<b <cA\x1c"));
        // <*> in an expected line stands for bytes in between, so the expectation still needs the
        // trailing 'z'.
        QVERIFY(t.steps().at(1).expected.matches("\x06"
                                                 "xyz"));
        QVERIFY(!t.steps().at(1).expected.matches("\x06"
                                                  "xy"));
        // Waits are stored in milliseconds: 2s becomes 2000.
        QCOMPARE(t.steps().at(2).wait, 2000);
        // readable goes the other way: named controls, <lt> for '<', upper-case hex for bytes
        // without a name, printable bytes as they are.
        QCOMPARE(Transcript::readable("\x02<\xff"
                                      "a"),
                 QByteArray("<STX><lt><xFF>a"));
        // The wildcard is refused in a sent line, and the error names the line it came from.
        QVERIFY(!t.parse("> a<*>b\n"));
        QVERIFY(t.errorString().startsWith(u"line 1:"_s));
        QVERIFY(!t.parse("charset: NOSUCHCHARSET\n"));
        QVERIFY(!t.parse("hello\n"));
    }
};

QTEST_GUILESS_MAIN(TestLinkProtocols)
#include "tst_linkprotocols.moc"
