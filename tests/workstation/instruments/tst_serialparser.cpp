/*
 * Checks the serial parsing path of the instruments: GBK-aware byte slicing, value extraction from
 * one message by fixed positions or by keys, the SerialBuffer that gathers received chunks into
 * messages and hands out one per write, and the SerialTrial step log. Two profiles drive most
 * cases: perItemProfile reads four 3-byte fields at fixed positions with decimal rules, while
 * uniformProfile finds each key and reads 4 bytes starting 4 bytes after the key's start. A buffer
 * is built from a profile's end mark and item prefix; receive counts messages that end with that
 * mark, caption shows the prefix with the pending count, and write checks the item before
 * consuming the first message.
 */
#include "common/gbk.h"
#include "support/testsupport.h"
#include "workstation/instruments/gbkbytes.h"
#include "workstation/instruments/serialbuffer.h"
#include "workstation/instruments/serialtrial.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

// A write asked for any other item, such as 肝功能 in wrongItemChangesNothing, is refused.
const QString Item = u"血常规分析"_s; // prefix: 血常规

// Fixed positions: head R01, specimen 4–7, values at 8, 11, 14, 17 (3 bytes each), CR.
SerialProfile perItemProfile()
{
    SerialProfile p;
    p.item = Item;
    p.startMode = u"2"_s;
    p.valueLength = u"3"_s;
    p.endCode = u"13"_s;
    const QStringList starts{u"8"_s, u"11"_s, u"14"_s, u"17"_s};
    const QStringList rules{u"1"_s, u"2"_s, u"1"_s, QString()};
    // For R010012098052478123\r, bytes 8–10 are 098, which rule 1 makes 9.8; 11–13 are 052, which
    // rule 2 makes .52; 14–16 are 478, which becomes 47.8; 17–19 are 123, kept as is with no rule.
    for (int m = 0; m < 4; ++m) {
        // Only fields 0–3 get keys; extract leaves every later field without a value.
        p.keys[m] = u"K%1"_s.arg(m + 1);
        p.starts[m] = starts[m];
        p.decimals[m] = rules[m];
    }
    return p;
}

// Key, a blank, then a 4-byte value.
SerialProfile uniformProfile()
{
    SerialProfile p;
    p.item = Item;
    // Start offset 4 counts from the key's first byte: in "WBC  6.5" the 4 bytes after W's
    // position plus 4 are " 6.5", trimmed to 6.5; for "RBC 4.52" they are 4.52.
    p.startMode = u"1"_s;
    p.startOffset = u"4"_s;
    p.valueLength = u"4"_s;
    p.endCode = u"13"_s;
    p.keys[0] = u"WBC"_s;
    p.keys[1] = u"RBC"_s;
    p.keys[2] = u"HGB"_s;
    p.keys[3] = u"PLT"_s;
    return p;
}

SerialBuffer bufferFor(const SerialProfile &p)
{
    // The buffer needs only the end mark and the item prefix; the rest of the profile is passed to
    // each write.
    return SerialBuffer(p.endMark(), p.itemPrefix());
}

} // namespace

class TestSerialParser : public QObject
{
    Q_OBJECT
private slots:
    void init() { test::failOnWarnings(); }

    void gbkBytesKeepCharactersWhole()
    {
        const QByteArray text = Gbk::encode(u"A血常1"_s); // A=1, 血=2–3, 常=4–5, 1=6
        // mid takes a 1-based start and a byte count: (2, 4) covers bytes 2–5, 血常; (3, 4) starts
        // on 血's trail byte, so that byte is dropped and 常1 remains; (2, 3) ends on 常's lead byte,
        // so only 血 is left.
        QCOMPARE(GbkBytes::mid(text, 2, 4), Gbk::encode(u"血常"_s));
        QCOMPARE(GbkBytes::mid(text, 3, 4), Gbk::encode(u"常1"_s));
        QCOMPARE(GbkBytes::mid(text, 2, 3), Gbk::encode(u"血"_s));
        // Start 0 yields nothing, and a count running past the end stops at the last byte.
        QCOMPARE(GbkBytes::mid(text, 0, 3), QByteArray());
        QCOMPARE(GbkBytes::mid(text, 6, 9), QByteArray("1"));
        // 丄 is 0x81 'A': its trail byte is no letter to search for.
        const QByteArray tricky = Gbk::encode(u"丄a"_s);
        // indexOf steps over two-byte characters whole and gives a 0-based index: case-insensitive
        // it finds a at 2, case-sensitive it finds nothing.
        QCOMPARE(GbkBytes::indexOf(tricky, "A", 0, Qt::CaseInsensitive), 2);
        QCOMPARE(GbkBytes::indexOf(tricky, "A", 0, Qt::CaseSensitive), -1);
        // Only the leading blanks are removed here; the blank before \r stays.
        QCOMPARE(GbkBytes::trimSpaces("  4.5 \r"), QByteArray("4.5 \r"));
    }

    // Rule 1 puts a point before the last digit and rule 2 before the last two, and leading zeros
    // go: 098 becomes 9.8 and, with rule 2, 052 becomes .52. Rules other than 1 and 2 leave the
    // digits alone, blanks give nothing, and a single digit gives 4. with the point after it.
    void perItemValue_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("rule 1, leading zero") << QByteArray("098") << u"1"_s << QByteArray("9.8");
        QTest::newRow("rule 1") << QByteArray("478") << u"1"_s << QByteArray("47.8");
        QTest::newRow("rule 1, 052") << QByteArray("052") << u"1"_s << QByteArray("5.2");
        QTest::newRow("rule 2, leading zero") << QByteArray("052") << u"2"_s << QByteArray(".52");
        QTest::newRow("rule 2") << QByteArray("478") << u"2"_s << QByteArray("4.78");
        QTest::newRow("no rule") << QByteArray("478") << QString() << QByteArray("478");
        QTest::newRow("other rule") << QByteArray("478") << u"3"_s << QByteArray("478");
        QTest::newRow("no rule, zero dropped, three kept")
            << QByteArray("0123") << QString() << QByteArray("123");
        QTest::newRow("blank: nothing, not a point") << QByteArray("   ") << u"1"_s << QByteArray();
        QTest::newRow("short") << QByteArray("4") << u"1"_s << QByteArray("4.");
    }
    void perItemValue()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, rule);
        QFETCH(QByteArray, expected);
        // The raw value sits at byte 4, straight after the head R01, and is read with its own
        // length, so the trailing \r is never part of it.
        const QByteArray message = "R01" + raw + "\r";
        QCOMPARE(SerialParser::perItemValue(message, 4, int(raw.size()), rule), expected);
    }

    void perItemStartFillsTheFields()
    {
        const SerialValues v = SerialParser::extract("R010012098052478123\r", perItemProfile());
        QCOMPARE(v[0], u"9.8"_s);
        QCOMPARE(v[1], u".52"_s);
        QCOMPARE(v[2], u"47.8"_s);
        QCOMPARE(v[3], u"123"_s);
        // The specimen number at bytes 4–7 belongs to no field.
        QVERIFY(!v[4].has_value()); // no comparison key: the field keeps its text
    }

    void uniformStartByKey()
    {
        SerialProfile p = uniformProfile();
        p.keys[4] = u"肌酐"_s;
        // hgb matches the key HGB, PLT is absent so its field is emptied rather than left without
        // a value, and the GBK key 肌酐 takes 4 bytes, so its value starts right after it.
        const QByteArray message = Gbk::encode(u"R01 WBC  6.5 RBC 4.52 hgb  135 肌酐88.1 \r"_s);
        const SerialValues v = SerialParser::extract(message, p);
        QCOMPARE(v[0], u"6.5"_s);
        QCOMPARE(v[1], u"4.52"_s);
        QCOMPARE(v[2], u"135"_s);  // letter case ignored
        QCOMPARE(v[3], QString()); // missing key: the field is emptied
        QCOMPARE(v[4], u"88.1"_s); // a Chinese key counts its GBK bytes
        QVERIFY(!v[5].has_value());
    }

    void halfCharacterNeverReachesAField()
    {
        SerialProfile p = perItemProfile();
        p.valueLength = u"4"_s;
        // Value at 4–7 cuts 规 (7–8): only 血常 arrives.
        p.starts[0] = u"4"_s;
        // With no decimal rule the bytes are kept as text, so no point is put among the
        // characters.
        p.decimals[0].clear();
        const SerialValues v = SerialParser::extract(Gbk::encode(u"R01血常规\r"_s), p);
        QCOMPARE(v[0], u"血常"_s);
    }

    void pendingCountAndCaption()
    {
        const SerialProfile p = perItemProfile();
        SerialBuffer buffer = bufferFor(p);
        QCOMPARE(buffer.caption(), u"血常规"_s);
        // receive returns true only when a chunk completes a message; this chunk has no \r yet.
        QVERIFY(!buffer.receive("R0100010980524"));
        QVERIFY(!buffer.writeAvailable()); // no end character yet
        // This chunk ends the first message and starts a second, so one message is pending; the
        // next chunk ends the second.
        QVERIFY(buffer.receive("78123\rR0100020"));
        QCOMPARE(buffer.pendingCount(), 1);
        QVERIFY(buffer.receive("11022333444\r"));
        // Before anything was received the caption is the bare prefix; once messages are counted
        // it shows the count, down to 0.
        QCOMPARE(buffer.caption(), u"血常规 2"_s);

        const SerialWrite first = buffer.write(p, Item, false);
        QCOMPARE(first.outcome, SerialWrite::Outcome::Written);
        QCOMPARE(first.values[0], u"9.8"_s);
        QCOMPARE(buffer.caption(), u"血常规 1"_s);
        // A write consumes the first message only, leaving the second from its head onward.
        QCOMPARE(buffer.bytes(), QByteArray("R010002011022333444\r"));

        const SerialWrite second = buffer.write(p, Item, false);
        QCOMPARE(second.values[0], u"1.1"_s);
        QCOMPARE(second.values[2], u"33.3"_s);
        QCOMPARE(buffer.caption(), u"血常规 0"_s);
        QVERIFY(buffer.isEmpty());
        QVERIFY(!buffer.writeAvailable());

        const SerialWrite none = buffer.write(p, Item, false);
        // With nothing left, write reports NoData with its message and title instead of values.
        QCOMPARE(none.outcome, SerialWrite::Outcome::NoData);
        QCOMPARE(none.message, u"未接收到数据！"_s);
        QCOMPARE(none.title, u"提示"_s);
    }

    void wrongItemChangesNothing()
    {
        const SerialProfile p = perItemProfile();
        SerialBuffer buffer = bufferFor(p);
        buffer.receive("R010012098052478123\rR010013098052478123\r");
        const SerialWrite w = buffer.write(p, u"肝功能"_s, false);
        QCOMPARE(w.outcome, SerialWrite::Outcome::WrongItem);
        QCOMPARE(w.message, u"收到的数据不是本检验项目的！"_s);
        QCOMPARE(w.title, u"提示"_s);
        QCOMPARE(buffer.pendingCount(), 2);
        QCOMPARE(buffer.caption(), u"血常规 2"_s);
        // A refused item leaves both 20-byte messages in place, so the buffer still holds 40 bytes
        // and two pending.
        QCOMPARE(buffer.bytes().size(), 40);
    }

    // After one write, what remains shows where the first message ended: at the end character,
    // with one line feed straight after it skipped and any other bytes kept as the start of the
    // next. A head inside a message is no boundary; with end code 0 the next R01 is looked for
    // from byte 10 on, and a lone message is consumed whole.
    void messageBoundaries_data()
    {
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<int>("endCode");
        QTest::addColumn<QByteArray>("left");
        QTest::newRow("single message is dropped")
            << QByteArray("R010012098052478123\r") << 13 << QByteArray();
        QTest::newRow("line feed after the end")
            << QByteArray("R010012098052478123\r\n") << 13 << QByteArray();
        QTest::newRow("next head found")
            << QByteArray("R010012098052478123\r\nR01002") << 13 << QByteArray("R01002");
        QTest::newRow("partial head stays")
            << QByteArray("R010012098052478123\r\nR0") << 13 << QByteArray("R0");
        QTest::newRow("another head stays")
            << QByteArray("R010012098052478123\r\nQ9900") << 13 << QByteArray("Q9900");
        QTest::newRow("head inside the message is no boundary")
            << QByteArray("R01R01R01R01R01\rR01xx") << 13 << QByteArray("R01xx");
        QTest::newRow("short messages end at the end character")
            << QByteArray("R01AB\rR01CD\rR01EF\r") << 13 << QByteArray("R01CD\rR01EF\r");
        QTest::newRow("what follows the end character is the next message")
            << QByteArray("R010012098052478123\rxyR01002") << 13 << QByteArray("xyR01002");
        QTest::newRow("without end character: head again from byte 10")
            << QByteArray("R01001200R01xx") << 0 << QByteArray("R01xx");
        QTest::newRow("without end character: single message")
            << QByteArray("R010012098") << 0 << QByteArray();
    }
    void messageBoundaries()
    {
        QFETCH(QByteArray, received);
        QFETCH(int, endCode);
        QFETCH(QByteArray, left);
        SerialProfile p = perItemProfile();
        p.endCode = QString::number(endCode);
        SerialBuffer buffer = bufferFor(p);
        buffer.receive(received);
        // Every row has a first message, so each write succeeds and only the remainder differs.
        QCOMPARE(buffer.write(p, Item, false).outcome, SerialWrite::Outcome::Written);
        QCOMPARE(buffer.bytes(), left);
    }

    void valuesComeFromTheFirstMessageOnly()
    {
        const SerialProfile p = uniformProfile();
        SerialBuffer buffer = bufferFor(p);
        // Each message carries the values of one specimen.
        buffer.receive("R01 WBC  6.5 RBC 4.52\rR01 WBC  7.0 PLT  210 \r");
        const SerialWrite w = buffer.write(p, Item, false);
        QCOMPARE(w.values[0], u"6.5"_s);
        QCOMPARE(w.values[3], QString()); // PLT of the next specimen does not count
    }

    void writeAvailability_data()
    {
        QTest::addColumn<int>("endCode");
        // With imya set, writing a message does not turn writing off, even when the buffer is
        // emptied.
        QTest::addColumn<bool>("imya");
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<bool>("availableAfterWrite");
        QTest::newRow("emptied") << 13 << false << QByteArray("R010012098052478123\r") << false;
        QTest::newRow("emptied, IMYA") << 13 << true << QByteArray("R010012098052478123\r") << true;
        QTest::newRow("only a partial message left")
            << 13 << false << QByteArray("R010012098052478123\rR0100") << false;
        QTest::newRow("a message left")
            << 13 << false << QByteArray("R010012098052478123\rR010013098052478123\r") << true;
        QTest::newRow("no end character, bytes left")
            << 0 << false << QByteArray("R010012098052478123R0100") << true;
    }
    void writeAvailability()
    {
        QFETCH(int, endCode);
        QFETCH(bool, imya);
        QFETCH(QByteArray, received);
        QFETCH(bool, availableAfterWrite);
        SerialProfile p = perItemProfile();
        p.endCode = QString::number(endCode);
        SerialBuffer buffer = bufferFor(p);
        // Without an end character the first byte makes the write available.
        QCOMPARE(buffer.receive(received.left(1)), endCode == 0);
        buffer.receive(received.mid(1));
        QVERIFY(buffer.writeAvailable());
        buffer.write(p, Item, imya);
        // A partial message left over does not keep writing available when there is an end
        // character; with end code 0 any bytes left do.
        QCOMPARE(buffer.writeAvailable(), availableAfterWrite);
    }

    void endMarkOfTwoBytesAcrossChunks()
    {
        SerialProfile p = perItemProfile();
        // A Chinese end character becomes its two GBK bytes, and a message counts only once both
        // bytes have arrived, even when they come in separate chunks.
        QVERIFY(p.setEndCharacter(u"完"_s));
        QCOMPARE(p.endMark(), Gbk::encode(u"完"_s));
        SerialBuffer buffer = bufferFor(p);
        const QByteArray message = "R010012098052478123" + Gbk::encode(u"完"_s);
        buffer.receive(message.left(message.size() - 1));
        QCOMPARE(buffer.pendingCount(), 0);
        buffer.receive(message.right(1));
        QCOMPARE(buffer.pendingCount(), 1);
    }

    void loadedTextIsNotCounted()
    {
        const SerialProfile p = perItemProfile();
        SerialBuffer buffer = bufferFor(p);
        // Loaded text can be written but is not counted, so the caption stays the bare prefix
        // after the write.
        buffer.load("R010012098052478123\r");
        QVERIFY(buffer.writeAvailable());
        QCOMPARE(buffer.pendingCount(), 0);
        QCOMPARE(buffer.write(p, Item, true).values[0], u"9.8"_s);
        QCOMPARE(buffer.caption(), u"血常规"_s);
    }

    // With a key, the log shows the 1-based position where it was found, the bytes read there,
    // then the value read from the key and trimmed; a missing key logs position 0 and empty text,
    // giving no result. With only a start position, the log's second line shows the bytes with a
    // point inserted, 065 as 6.5 and 130 as 13.0, while the result stays the raw 065 or 130.
    void trialLogsEveryStep_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("log");
        QTest::addColumn<QString>("result");
        QTest::newRow("key found")
            << u"rbc"_s << QString()
            << u"查找到的文本位置：14\r\n从文本位置处取到原始数据：RBC\r\n把取到的数据删除前后空：R"
               u"BC\r\n"
               "再次取结果所需原始数据：4.52\r\n再次把取到的数据删除前后空：4.52\r\n"_s
            << u"4.52"_s;
        QTest::newRow("key missing")
            << u"PLT"_s << QString()
            << u"查找到的文本位置：0\r\n从文本位置处取到原始数据：\r\n把取到的数据删除前后空：\r\n"_s
            << u"<none>"_s;
        QTest::newRow("position, leading zero")
            << QString() << u"10"_s
            << u"从文本位置处取到原始数据：065\r\n从文本位置处取到原始数据：6.5\r\n"_s << u"065"_s;
        QTest::newRow("position, third is zero")
            << QString() << u"27"_s
            << u"从文本位置处取到原始数据：130\r\n从文本位置处取到原始数据：13.0\r\n"_s << u"130"_s;
    }
    void trialLogsEveryStep()
    {
        QFETCH(QString, key);
        QFETCH(QString, start);
        QFETCH(QString, log);
        QFETCH(QString, result);
        // In this text rbc matches RBC at byte 14, byte 10 starts 065 and byte 27 starts 130.
        const SerialTrial t = SerialTrial::run(u"R01 WBC  065 RBC 4.52 HGB 130\r"_s, key, start,
                                               u"3"_s, u"4"_s, u"4"_s);
        QCOMPARE(t.log, log);
        QCOMPARE(t.result.value_or(u"<none>"_s), result);
    }
};

// QTEST_GUILESS_MAIN runs without widgets, which is enough for the parser and buffer.
QTEST_GUILESS_MAIN(TestSerialParser)
#include "tst_serialparser.moc"
