/*
 * Exercises the serial settings model without widgets: SerialProfile's key names, end-character
 * codes and number parsing, SerialConfig saving to and loading from the ini file through IniFile,
 * and SerialProfileStore writing profiles into and reading them from 串口对比表 on each database
 * engine. One helper builds a fully filled profile that feeds both the ini round trip and the
 * table tests, so changing its fields moves expectations in several tests. Saving is expected to
 * leave sections and keys it does not manage untouched, and to write nothing at all when a value
 * is refused.
 */
#include "common/examdatabase.h"
#include "common/gbk.h"
#include "common/inifile.h"
#include "support/testsupport.h"
#include "workstation/instruments/serialprofile.h"
#include "workstation/instruments/serialprofilestore.h"

#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

// Gives every field a distinct value so that a round trip which drops or swaps a field shows up in
// the comparison; sub-item m gets key K(m+1), start 8+3m and decimals 1 for even m, 2 for odd m,
// so m=2 yields K3, 14 and 1.
SerialProfile sampleProfile(const QString &title)
{
    SerialProfile p;
    p.title = title;
    p.item = u"血常规分析"_s;
    p.portName = u"COM3"_s;
    p.baudRate = u"9600"_s;
    p.dataBits = u"8"_s;
    p.stopBits = u"1"_s;
    p.parityCheck = u"假"_s;
    p.parityScheme = u"无"_s;
    p.startOffset = u"4"_s;
    p.valueLength = u"3"_s;
    for (int m = 0; m < SerialProfile::SubItems; ++m) {
        p.keys[m] = u"K%1"_s.arg(m + 1);
        p.starts[m] = QString::number(8 + 3 * m);
        p.decimals[m] = m % 2 ? u"2"_s : u"1"_s;
    }
    // The fifteenth key is left empty so that an empty sub-item must also survive saving and
    // loading.
    p.keys[14].clear();
    p.specimenStart = u"4"_s;
    p.specimenLength = u"4"_s;
    // Going through setEndCharacter rather than setting endCode derives the code the same way the
    // window does; the tests expect 35 for "#".
    p.setEndCharacter(u"#"_s);
    p.startMode = u"1"_s;
    return p;
}

// Used to prove that a refused table write added no row.
int rowCount(ExamDatabase &db)
{
    return db.scalar(u"SELECT COUNT(*) FROM 串口对比表"_s).toInt();
}

} // namespace

class TestSerialProfile : public QObject
{
    Q_OBJECT
private slots:
    // Runs before each test function, so any warning from the code under test fails that test.
    void init() { test::failOnWarnings(); }

    // Pins the count and order of the key names per port; port 2's tail mixes names without a port
    // digit (BBHQCQS, BJQF) with DYQC2, so both ports share one name list shape but not identical
    // names.
    void keysOfBothPorts()
    {
        const QStringList one = SerialProfile::keyNames(1);
        const QStringList two = SerialProfile::keyNames(2);
        QCOMPARE(one.size(), 59);
        QCOMPARE(one.mid(0, 3), (QStringList{u"SFJGKG1"_s, u"XMMQ1"_s, u"DK1"_s}));
        QCOMPARE(one.mid(10, 1), QStringList{u"AS1"_s});
        QCOMPARE(two.mid(54),
                 (QStringList{u"BJDS15"_s, u"BBHQCQS"_s, u"BBHQCW"_s, u"BJQF"_s, u"DYQC2"_s}));
    }

    void savedAndLoadedAgain()
    {
        QTemporaryDir dir;
        // Before saving, the file already holds IMYA under SFQY and a foreign section 其他, so the
        // checks below can show that save keeps what it does not write.
        IniFile ini(dir.filePath(SerialConfig::fileName()));
        QVERIFY(ini.write(u"SFQY"_s, u"IMYA"_s, u"1"_s));
        QVERIFY(ini.write(u"其他"_s, u"保留"_s, u"原样"_s));

        SerialConfig config;
        config.ports[0] = sampleProfile(u"五分类"_s);
        config.ports[0].startMode = u"2"_s;  // "分项起始"
        config.ports[0].keys[0] = u" WBC"_s; // a key that begins with a blank
        config.ports[1] = sampleProfile(u"生化"_s);
        config.ports[1].portName = u"/dev/ttyUSB0"_s;
        // The two flags are expected as QY1 = "1" and QY2 = "0" in SFQY.
        config.enabled = {true, false};
        QString error;
        QVERIFY2(config.save(ini, &error), qPrintable(error));

        // DYQC1 holds port 1's start mode and AJQF its end character as a numeric code, 35 for
        // "#".
        QCOMPARE(ini.read(u"qktx1"_s, u"DYQC1"_s), u"2"_s);
        QCOMPARE(ini.read(u"qktx1"_s, u"AJQF"_s), u"35"_s); // # as its code
        QCOMPARE(ini.read(u"SFQY"_s, u"QY1"_s), u"1"_s);
        QCOMPARE(ini.read(u"SFQY"_s, u"QY2"_s), u"0"_s);
        QCOMPARE(ini.read(u"其他"_s, u"保留"_s), u"原样"_s);

        // Load must restore both profiles field for field, including key 1's leading blank and
        // port 2's device path.
        const SerialConfig loaded = SerialConfig::load(ini);
        QCOMPARE(loaded.ports[0], config.ports[0]);
        QCOMPARE(loaded.ports[1], config.ports[1]);
        QVERIFY(loaded.ports[0].perItemStart());
        QCOMPARE(loaded.ports[0].endCharacter(), u"#"_s);
        QCOMPARE(loaded.enabled, config.enabled);
        QVERIFY(loaded.imya); // read, never written
        // No journal-days key exists in the file, so keepJournalDays falls back to
        // DefaultJournalDays.
        QCOMPARE(loaded.keepJournalDays(), SerialConfig::DefaultJournalDays);
    }

    // The file is GBK with CRLF line ends, mixed-case section and key names, blanks around "=", a
    // quoted value and QY1 as 1.00000001; load is expected to match names regardless of case, keep
    // the quoted leading blank, take QY1 as on and QY2=2 as off, and read rzts as 7 journal days.
    void fileWrittenByHand()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath(SerialConfig::fileName()));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(Gbk::encode(u"[QKTX1]\r\nxmmq1 = 血常规分析\r\najqf=13\r\nas1=\" WBC\"\r\n"
                               "[sfqy]\r\nqy1=1.00000001\r\nQY2=2\r\nimya=1\r\nrzts=7\r\n"_s));
        file.close();
        const SerialConfig config = SerialConfig::load(IniFile(file.fileName()));
        QCOMPARE(config.ports[0].item, u"血常规分析"_s);
        // ajqf=13 becomes a carriage-return end mark.
        QCOMPARE(config.ports[0].endMark(), QByteArray("\r"));
        QCOMPARE(config.ports[0].keys[0], u" WBC"_s);
        // Worked example: itemPrefix turns 血常规分析 into 血常规.
        QCOMPARE(config.ports[0].itemPrefix(), u"血常规"_s);
        QCOMPARE(config.enabled, (std::array<bool, 2>{true, false}));
        QVERIFY(config.imya);
        QCOMPARE(config.keepJournalDays(), 7);
        // The file holds no keys for port 2, so it loads as a default profile.
        QVERIFY(config.ports[1] == SerialProfile());
    }

    // Start mode "3" matches no radio button, so save must leave the stored DYQC1 of "2" as it
    // was.
    void startModeOnlyWrittenWhenChosen()
    {
        QTemporaryDir dir;
        IniFile ini(dir.filePath(SerialConfig::fileName()));
        QVERIFY(ini.write(u"qktx1"_s, u"DYQC1"_s, u"2"_s));
        SerialConfig config;
        config.ports[0].startMode = u"3"_s; // neither radio button checked
        QVERIFY(config.save(ini));
        QCOMPARE(ini.read(u"qktx1"_s, u"DYQC1"_s), u"2"_s);
    }

    // Each row gives typed text, the expected endCode string and the expected endMark bytes; only
    // the first character counts, a GBK double-byte character yields a negative code (-10544 for
    // 中), and empty text clears both.
    void endCharacterCodes_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QByteArray>("mark");
        QTest::newRow("hash") << u"#"_s << u"35"_s << QByteArray("#");
        QTest::newRow("first character counts") << u"#;"_s << u"35"_s << QByteArray("#");
        QTest::newRow("carriage return") << u"\r"_s << u"13"_s << QByteArray("\r");
        QTest::newRow("none") << QString() << QString() << QByteArray();
        QTest::newRow("double-byte") << u"中"_s << u"-10544"_s << Gbk::encode(u"中"_s);
    }
    void endCharacterCodes()
    {
        QFETCH(QString, typed);
        QFETCH(QString, code);
        QFETCH(QByteArray, mark);
        SerialProfile p;
        QVERIFY(p.setEndCharacter(typed));
        QCOMPARE(p.endCode, code);
        QCOMPARE(p.endMark(), mark);
        QCOMPARE(p.endCharacter(), typed.left(1));
        // A character that GBK cannot encode is refused with false, and the earlier code stays.
        QVERIFY(!p.setEndCharacter(u"😀"_s)); // outside GBK: refused, nothing changes
        QCOMPARE(p.endCode, code);
    }

    // number() parses leniently: surrounding blanks are dropped, leading digits are taken, a minus
    // sign is kept, and empty or non-numeric text yields 0.
    void numbersAsTheReadersTakeThem_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("plain") << u"9600"_s << 9600;
        QTest::newRow("blanks") << u" 12 "_s << 12;
        QTest::newRow("leading digits") << u"12abc"_s << 12;
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("text") << u"abc"_s << 0;
        QTest::newRow("negative") << u"-3"_s << -3;
    }
    void numbersAsTheReadersTakeThem()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        QCOMPARE(SerialProfile::number(text), value);
    }

    // Covers both failure sources of save: a value with a line break, whose error names the ini
    // key, and an ini file in a folder that does not exist.
    void refusedWritesAreReported_data()
    {
        QTest::addColumn<bool>("badValue");
        QTest::newRow("line break in a key") << true;
        QTest::newRow("folder missing") << false;
    }
    void refusedWritesAreReported()
    {
        QFETCH(bool, badValue);
        QTemporaryDir dir;
        IniFile ini(badValue ? dir.filePath(SerialConfig::fileName())
                             : dir.filePath(u"missing/"_s + SerialConfig::fileName()));
        SerialConfig config;
        config.ports[0] = sampleProfile(u"x"_s);
        if (badValue)
            config.ports[1].keys[3] = u"A\nB"_s;
        QString error;
        QVERIFY(!config.save(ini, &error));
        QVERIFY(!error.isEmpty());
        if (badValue) {
            QVERIFY(error.contains(u"BS4"_s));
            // The bad value is caught before any write, so the file never comes into being.
            QVERIFY(!QFile::exists(ini.path())); // nothing written
        }
    }

    // Runs tableRows once for each engine row that addEngineRows adds.
    void tableRows_data() { test::addEngineRows(); }
    void tableRows()
    {
        EXAM_SCRATCH_TABLES(scratch);
        ExamDatabase &db = scratch.db();
        SerialProfileStore store(db);

        const SerialProfile written = sampleProfile(u"五分类"_s);
        QCOMPARE(store.write(written), SerialProfileStore::WriteResult::Written);
        // The table stores the end character itself, not its code.
        QCOMPARE(db.scalar(u"SELECT 结束符 FROM 串口对比表"_s).toString(), u"#"_s);
        QCOMPARE(store.titles(), QStringList{u"五分类"_s});

        // Loading takes the locations, not the item, offset or length, and the start mode
        // comes back per item: 统一分期 is never written.
        SerialProfile shown;
        shown.item = u"肝功能"_s;
        shown.startOffset = u"9"_s;
        shown.valueLength = u"5"_s;
        shown.startMode = u"1"_s;
        QVERIFY(store.applyTitle(u"五分类"_s, shown));
        QCOMPARE(shown.item, u"肝功能"_s);
        QCOMPARE(shown.startOffset, u"9"_s);
        QCOMPARE(shown.valueLength, u"5"_s);
        QCOMPARE(shown.keys, written.keys);
        QCOMPARE(shown.starts, written.starts);
        QCOMPARE(shown.decimals, written.decimals);
        QCOMPARE(shown.specimenStart, written.specimenStart);
        // The code 35 is derived again from the stored "#".
        QCOMPARE(shown.endCode, u"35"_s);
        QVERIFY(shown.perItemStart());
        // An unknown title returns false without setting errorString, which tells "not found"
        // apart from a database failure.
        QVERIFY(!store.applyTitle(u"没有"_s, shown));
        QVERIFY(store.errorString().isEmpty());

        // An existing title is never overwritten.
        SerialProfile again = sampleProfile(u"五分类"_s);
        again.keys[0] = u"变了"_s;
        QCOMPARE(store.write(again), SerialProfileStore::WriteResult::TitleExists);
        QCOMPARE(rowCount(db), 1);
        // The first row still holds K1, so the rejected second write changed nothing.
        QCOMPARE(db.scalar(u"SELECT 对比1 FROM 串口对比表"_s).toString(), u"K1"_s);

        // A title is no pattern.
        QCOMPARE(store.write(sampleProfile(u"%"_s)), SerialProfileStore::WriteResult::Written);
        // % and _ would be wildcards in a LIKE match; both are stored as new titles, and titles()
        // lists all three in the order written.
        QCOMPARE(store.write(sampleProfile(u"五_类"_s)), SerialProfileStore::WriteResult::Written);
        QCOMPARE(store.titles(), (QStringList{u"五分类"_s, u"%"_s, u"五_类"_s}));

        // A stored 统一分期 of "1" loads as the uniform start.
        QVERIFY(db.exec(u"UPDATE 串口对比表 SET 统一分期 = ? WHERE 标题 = ?"_s, {u"1"_s, u"%"_s}));
        QVERIFY(store.applyTitle(u"%"_s, shown));
        // Once the row's 统一分期 is "1", applyTitle reports the uniform start.
        QVERIFY(shown.uniformStart());
    }

    void failedTableWriteIsReported()
    {
        // A SQLite scratch database without any schema, so the insert fails and errorString must
        // say why.
        test::ScratchDatabase scratch(Engine::Sqlite);
        QVERIFY(scratch.isValid());
        SerialProfileStore store(scratch.db()); // no tables
        QCOMPARE(store.write(sampleProfile(u"x"_s)), SerialProfileStore::WriteResult::Failed);
        QVERIFY(!store.errorString().isEmpty());
    }

    void itemsAndSubItemNames_data() { test::addEngineRows(); }
    // Only 项目一 and 项目十五 are filled; subItemNames returns 15 entries with empty ones in between,
    // and 15 empty strings for an unknown item.
    void itemsAndSubItemNames()
    {
        EXAM_SCRATCH_TABLES(scratch);
        ExamDatabase &db = scratch.db();
        for (const QString &name : {u"血常规分析"_s, u"肝功能"_s})
            QVERIFY(db.exec(u"INSERT INTO 项目 (项目名称, 项目一, 项目十五) VALUES (?, ?, ?)"_s,
                            {name, name + u"1"_s, name + u"15"_s}));
        SerialProfileStore store(db);
        QCOMPARE(store.itemNames(), (QStringList{u"血常规分析"_s, u"肝功能"_s}));
        const QStringList sub = store.subItemNames(u"肝功能"_s);
        QCOMPARE(sub.size(), 15);
        QCOMPARE(sub.first(), u"肝功能1"_s);
        QCOMPARE(sub.last(), u"肝功能15"_s);
        QCOMPARE(store.subItemNames(u"没有"_s), QStringList(15));
    }
};

// Runs without a GUI application because no widget is created here.
QTEST_GUILESS_MAIN(TestSerialProfile)
#include "tst_serialprofile.moc"
