/*
 * Tests the GBK text helpers and IniFile, which reads and writes GBK-encoded INI files. The
 * helpers are checked for byte counts and for byte-based substrings that keep two-byte characters
 * whole. IniFile is checked for case-insensitive lookup that keeps unrelated content, for switch
 * parsing, for refusing values that could not be read back unchanged, for owner-only permissions,
 * and for failing in a missing folder. Each test makes its own files in a QTemporaryDir, so no
 * test depends on a file left by another.
 */
#include "common/gbk.h"
#include "common/inifile.h"
#include "support/testsupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using exam::IniFile;
namespace Gbk = exam::Gbk;

class TestGbkIni : public QObject
{
    Q_OBJECT
private slots:
    // QTest calls init before every test function and before each data row, so every row starts
    // under the same warning handling.
    void init() { exam::test::failOnWarnings(); }

    void gbkBytes()
    {
        const QString text = u"A血常规1"_s;
        const QByteArray bytes = Gbk::encode(text);
        // The count is one byte for "A", two for each of the three ideographs and one for "1": 1 +
        // 6 + 1 = 8.
        QCOMPARE(bytes.size(), 8);
        QCOMPARE(bytes.mid(1, 2), QByteArray("\xD1\xAA")); // 血 in GBK
        QCOMPARE(Gbk::decode(bytes), text);
        // byteLength must give the same count as the encoded size without the caller encoding the
        // text first.
        QCOMPARE(Gbk::byteLength(text), 8);
    }

    void midBytesNeverSplitsACharacter_data()
    {
        // Positions are 1-based byte offsets into the GBK form, as in the table below.
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("expected");
        // "A血常规1": A=1, 血=2-3, 常=4-5, 规=6-7, 1=8
        QTest::newRow("whole") << 1 << 8 << u"A血常规1"_s;
        QTest::newRow("on boundaries") << 2 << 4 << u"血常"_s;
        // Bytes 2 to 4 hold both bytes of 血 but only the first byte of 常, so that half character
        // is dropped rather than split.
        QTest::newRow("cut at the end") << 2 << 3 << u"血"_s;
        // Bytes 3 to 6 start on the second byte of 血 and end on the first byte of 规, so only 常 is
        // whole.
        QTest::newRow("cut at both ends") << 3 << 4 << u"常"_s;
        QTest::newRow("cut at the start") << 3 << 5 << u"常规"_s;
        // Only byte 8 lies inside the 8-byte text, so a count running past the end is cut short
        // instead of failing.
        QTest::newRow("past the end") << 8 << 5 << u"1"_s;
        // A start beyond the last byte yields an empty string, not an error.
        QTest::newRow("nothing") << 20 << 2 << QString();
    }
    void midBytesNeverSplitsACharacter()
    {
        QFETCH(int, start);
        QFETCH(int, count);
        QFETCH(QString, expected);
        QCOMPARE(Gbk::midBytes(u"A血常规1"_s, start, count), expected);
    }

    void missingFileReadsEmptyAndWriteCreatesIt()
    {
        QTemporaryDir dir;
        IniFile ini(dir.filePath(u"vozod.ini"_s));
        // Reading from a file that does not exist yet gives an empty value.
        QCOMPARE(ini.read(u"SQL"_s, u"fwqt"_s), QString());
        // The first write creates the file.
        QVERIFY(ini.write(u"打印格式"_s, u"检验报告"_s, u"化验单.grf"_s));
        QVERIFY(QFile::exists(ini.path()));
        QCOMPARE(ini.read(u"打印格式"_s, u"检验报告"_s), u"化验单.grf"_s);
        // An unknown key in a known section and a known key in an unknown section both read as
        // empty.
        QCOMPARE(ini.read(u"打印格式"_s, u"其他"_s), QString());
        QCOMPARE(ini.read(u"其他"_s, u"检验报告"_s), QString());
        // Stored as GBK.
        QFile f(ini.path());
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The raw bytes must hold the GBK form of the value, which for Chinese text differs from
        // its UTF-8 form.
        QVERIFY(f.readAll().contains(Gbk::encode(u"化验单.grf"_s)));
    }

    void caseInsensitiveAndOtherContentKept()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"x.ini"_s);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The file is prepared with CRLF line ends, a leading comment line and a key written with
        // spaces around "=" and after the value.
        f.write(Gbk::encode(
            u"; 站点设置\r\n[SQL]\r\nfwqt=ABC\r\nDNM = sa \r\n\r\n[MMYDN]\r\n记住密码=真\r\n"_s));
        f.close();
        IniFile ini(path);
        // Lower-case names match the upper-case section and key, and the spaces around " sa " are
        // dropped on reading.
        QCOMPARE(ini.read(u"sql"_s, u"dnm"_s), u"sa"_s);
        QVERIFY(IniFile::isOn(ini.read(u"mmydn"_s, u"记住密码"_s)));
        // Writing "FWQT" under "sql" must replace the existing fwqt entry; the reads and the
        // single "[SQL]" checked below show that no second entry or section was added.
        QVERIFY(ini.write(u"sql"_s, u"FWQT"_s, u"XYZ"_s));
        QVERIFY(ini.write(u"SQL"_s, u"sjgm"_s, u"EXAM"_s));
        QCOMPARE(ini.read(u"SQL"_s, u"fwqt"_s), u"XYZ"_s);
        QCOMPARE(ini.read(u"SQL"_s, u"sjgm"_s), u"EXAM"_s);
        QCOMPARE(ini.read(u"MMYDN"_s, u"记住密码"_s), u"真"_s);
        // f was closed after setup, so it is reopened to inspect what IniFile left on disk.
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = Gbk::decode(f.readAll());
        QVERIFY(text.startsWith(u"; 站点设置"_s));
        QCOMPARE(text.count(u"[SQL]"_s), 1);
        // The new key joins its own section, before the next one.
        QVERIFY(text.indexOf(u"sjgm=EXAM"_s) < text.indexOf(u"[MMYDN]"_s));
    }

    void switches_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("textOn");
        QTest::addColumn<bool>("numberOn");
        QTest::newRow("真") << u"真"_s << true << false;
        QTest::newRow("假") << u"假"_s << false << false;
        // Only the numeric check accepts "1", and only the text check accepts 真.
        QTest::newRow("1") << u"1"_s << false << true;
        QTest::newRow("true") << u"true"_s << false << false;
        QTest::newRow("near one") << u"0.99999999"_s << false << true;
        // "0.99999999" counts as on while "1.001" does not, so isNumericOn compares against 1 with
        // a tolerance that lies between those two distances.
        QTest::newRow("not near") << u"1.001"_s << false << false;
        QTest::newRow("empty") << QString() << false << false;
    }
    void switches()
    {
        QFETCH(QString, value);
        QFETCH(bool, textOn);
        QFETCH(bool, numberOn);
        QCOMPARE(IniFile::isOn(value), textOn);
        QCOMPARE(IniFile::isNumericOn(value), numberOn);
    }

    // A value comes back exactly as written, or is refused with a reason and leaves the
    // file as it was: no key can be smuggled in through a line break, no character turns
    // into "?", and spaces or quotes at the ends survive.
    void valuesReadBackOrAreRefused_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("kept");
        QTest::newRow("chinese") << u"化验单.grf"_s << true;
        QTest::newRow("spaces at the ends") << u"  pw 1 "_s << true;
        // QString::trimmed treats U+3000 as whitespace, so this row checks that a trailing
        // ideographic space is not trimmed away.
        QTest::newRow("ideographic space") << u"张三　"_s << true;
        QTest::newRow("own quotes") << u"\"quoted\""_s << true;
        QTest::newRow("one quote") << u"'a"_s << true;
        QTest::newRow("equals sign") << u"a=b;c"_s << true;
        QTest::newRow("line break") << u"x\n[SQL]\nfwqt=evil"_s << false;
        QTest::newRow("carriage return") << u"x\rDNM=evil"_s << false;
        QTest::newRow("emoji") << u"张三😀"_s << false;
        QTest::newRow("hangul") << u"김"_s << false;
    }
    void valuesReadBackOrAreRefused()
    {
        QFETCH(QString, value);
        QFETCH(bool, kept);
        QTemporaryDir dir;
        IniFile ini(dir.filePath(u"vozod.ini"_s));
        // A first value is written so that the file exists and a refused write can be compared
        // with it byte for byte.
        QVERIFY(ini.write(u"DNMM"_s, u"DNM"_s, u"before"_s));
        QFile f(ini.path());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();

        QCOMPARE(ini.write(u"DNMM"_s, u"DNM"_s, value), kept);
        // The batch pairs a harmless entry with the tested value; for refused rows, the unchanged
        // file checked below shows that "MM" was not written either, so a batch is all or nothing.
        QCOMPARE(ini.writeEntries(u"DNMM"_s, {{u"MM"_s, u"x"_s}, {u"DNM"_s, value}}), kept);
        // valueProblem must agree with the write functions, so callers can check a value before
        // writing it.
        QCOMPARE(IniFile::valueProblem(value).isEmpty(), kept);
        if (kept) {
            QCOMPARE(ini.read(u"DNMM"_s, u"DNM"_s), value);
            // After a successful write the error string is empty.
            QVERIFY(ini.errorString().isEmpty());
            return;
        }
        QVERIFY(!ini.errorString().isEmpty());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        QCOMPARE(ini.read(u"DNMM"_s, u"DNM"_s), u"before"_s);
        // The "[SQL]" and "fwqt" text in the refused value did not become a section or key.
        QVERIFY(ini.read(u"SQL"_s, u"fwqt"_s).isEmpty());
    }

    // Files with secrets are readable by their owner only, also when they existed before
    // with wider permissions.
    void ownerOnlyFiles()
    {
        QTemporaryDir dir;
        const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        // Only the read and write bits of owner, group and others are compared, so execute bits
        // and the User flags do not affect the result.
        const auto permissions = [](const QString &path) {
            return QFileInfo(path).permissions() &
                   (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                    QFileDevice::WriteOther | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        };
        IniFile secret(dir.filePath(u"密钥.ini"_s));
        // Owner-only mode is set before the first write, so the file is created with those
        // permissions.
        secret.setOwnerOnly(true);
        QVERIFY(secret.write(u"KEYS"_s, u"SQL"_s, u"k"_s));
        QCOMPARE(permissions(secret.path()), ownerOnly);

        IniFile older(dir.filePath(u"vozod.ini"_s));
        QVERIFY(older.write(u"SQL"_s, u"fwqt"_s, u"a"_s));
        // The existing file is widened to group and world read, as a file created before
        // owner-only mode might be.
        QVERIFY(QFile::setPermissions(older.path(),
                                      ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        older.setOwnerOnly(true);
        QVERIFY(older.write(u"SQL"_s, u"dnmm"_s, u"b"_s));
        // The next write narrows an existing file back to owner-only, and the check on the
        // following line shows that its earlier entries survive the rewrite.
        QCOMPARE(permissions(older.path()), ownerOnly);
        QCOMPARE(older.read(u"SQL"_s, u"fwqt"_s), u"a"_s);
    }

    void unwritableFolderFailsWithoutAFile()
    {
        QTemporaryDir dir;
        IniFile ini(dir.filePath(u"no/such/folder/x.ini"_s));
        // The parent folders are not created, so the write fails and reading afterwards finds
        // nothing.
        QVERIFY(!ini.write(u"A"_s, u"B"_s, u"C"_s));
        QCOMPARE(ini.read(u"A"_s, u"B"_s), QString());
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestGbkIni)
#include "tst_gbkini.moc"
