/*
 * Tests the text cipher that turns a string into uppercase hexadecimal in whole 8-byte blocks
 * under a key and back, and the loading of cipher keys from an INI file. QTest calls init before
 * each test function, and each data function feeds rows to the function of the same name without
 * the suffix. The cipher tests check the shape of the output, that encoding is repeatable, that
 * empty input stays empty, and what decode returns for lengths that are not whole bytes or blocks.
 * The key tests write generated keys with IniFile and then remove, empty or replace entries, to
 * see when CipherKeys::fromFile reports damage and when it falls back to the built-in keys.
 */
#include "common/cipherkeys.h"
#include "common/inifile.h"
#include "common/textcipher.h"
#include "support/testsupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using exam::TextCipher;

class TestTextCipher : public QObject
{
    Q_OBJECT
private slots:
    void init() { exam::test::failOnWarnings(); }

    // The rows cover ASCII, non-ASCII text, an 8-character text that exactly fills one block when
    // each character takes one byte, a string of digits, both quote marks, and 200 repeated CJK
    // characters; the keys are digit strings of three or six characters.
    void roundTrip_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("key");
        QTest::newRow("ascii") << u"sa"_s << u"527"_s;
        QTest::newRow("chinese") << u"系统管理员密码"_s << u"371925"_s;
        QTest::newRow("one block exactly") << u"12345678"_s << u"604318"_s;
        QTest::newRow("stamp") << u"202433879"_s << u"458207"_s;
        QTest::newRow("quote and spaces") << u"a' b \"c\""_s << u"281746"_s;
        QTest::newRow("long") << QString(200, u'检') << u"913052"_s;
    }
    void roundTrip()
    {
        QFETCH(QString, plain);
        QFETCH(QString, key);
        const QString cipher = TextCipher::encode(plain, key);
        // Whole 8-byte blocks, each byte as two uppercase digits.
        static const QRegularExpression shape(u"^([0-9A-F]{16})+$"_s);
        QVERIFY2(shape.match(cipher).hasMatch(), qPrintable(cipher));
        QCOMPARE(TextCipher::decode(cipher, key), plain);
        // This passes only if encode depends on nothing but the text and the key, so no random
        // salt or IV may enter the output.
        QCOMPARE(TextCipher::encode(plain, key), cipher); // deterministic: both programs agree
    }

    // For i = 3 the text is "23757"; the 200 different digit strings make it all but sure that
    // some cipher byte falls below 16.
    void bytesBelowSixteenKeepTheirZero()
    {
        // Over many texts some cipher byte is below 16; it must still take two digits.
        bool sawLeadingZero = false;
        for (int i = 0; i < 200; ++i) {
            const QString cipher = TextCipher::encode(QString::number(i * 7919), u"527"_s);
            QCOMPARE(cipher.size() % 2, 0);
            // Only the first digit of each pair is looked at, because that is where a byte below
            // 16 shows as '0'.
            for (int j = 0; j < cipher.size(); j += 2)
                sawLeadingZero |= cipher.at(j) == u'0';
            // fromHex followed by toHex().toUpper() gives back the same string only when every
            // byte took exactly two uppercase digits, so a byte written as a single digit would
            // show up here.
            QCOMPARE(QByteArray::fromHex(cipher.toLatin1()).toHex().toUpper(), cipher.toLatin1());
        }
        QVERIFY(sawLeadingZero);
    }

    void emptyTextStaysEmpty()
    {
        // An empty input gives an empty result both ways and under either key, not the error text
        // that decode returns for bad lengths.
        QCOMPARE(TextCipher::encode(QString(), u"527"_s), QString());
        QCOMPARE(TextCipher::decode(QString(), u"527"_s), QString());
        QCOMPARE(TextCipher::decode(QString(), u"999999"_s), QString());
    }

    // A byte count of 1 or 3, or an odd number of digits, is never a whole block.
    void oddByteCountIsAnError_data()
    {
        QTest::addColumn<QString>("cipher");
        QTest::newRow("2 chars") << u"0A"_s;
        QTest::newRow("3 chars") << u"0A1"_s;
        QTest::newRow("6 chars") << u"0A1B2C"_s;
        QTest::newRow("7 chars") << u"0A1B2C3"_s;
    }
    void oddByteCountIsAnError()
    {
        QFETCH(QString, cipher);
        // decode must return this fixed error text rather than any partial plaintext.
        QCOMPARE(TextCipher::decode(cipher, u"527"_s), u"错误"_s);
    }

    void damagedOrForeignTextNeverCrashes_data()
    {
        QTest::addColumn<QString>("cipher");
        QTest::addColumn<QString>("key");
        // A valid cipher, so that the other key and the lowercase row differ from good input in
        // only one way.
        const QString good = TextCipher::encode(u"服务器名"_s, u"527"_s);
        QTest::newRow("other key") << good << u"528"_s;
        QTest::newRow("lowercase digits") << good.toLower() << u"527"_s;
        QTest::newRow("plain text setting") << u"127.0.0.1x"_s << u"527"_s;
        QTest::newRow("not a whole block") << u"0A0B"_s << u"527"_s;
    }
    void damagedOrForeignTextNeverCrashes()
    {
        QFETCH(QString, cipher);
        QFETCH(QString, key);
        // The test passes on anything but the original text, whether that is garbage or the error
        // text, as long as decode returns.
        QVERIFY(TextCipher::decode(cipher, key) != u"服务器名"_s);
    }

    // A site without its keys file uses the built-in keys; a file that lacks a key is
    // damaged and says so (its caller refuses to work with the built-in keys then).
    void keysFileIsCompleteOrDamaged()
    {
        // The keys file does not exist yet, and QTemporaryDir removes the directory when the test
        // ends; the non-ASCII file name runs the path handling through Unicode.
        QTemporaryDir dir;
        const QString path = dir.filePath(u"密钥.ini"_s);
        QString error;
        const exam::CipherKeys defaults = exam::CipherKeys::fromFile(path, &error);
        QVERIFY(error.isEmpty());
        // With no file at all, fromFile reports no error and returns the built-in keys.
        QCOMPARE(defaults.sql, exam::CipherKeys::defaults().sql);

        exam::IniFile ini(path);
        const exam::CipherKeys generated = exam::CipherKeys::generate();
        QVERIFY(generated.writeTo(ini));
        const exam::CipherKeys read = exam::CipherKeys::fromFile(path, &error);
        QVERIFY(error.isEmpty());
        QCOMPARE(read.values(), generated.values());

        // The error must name both the missing key and the file, and a key written with an empty
        // value counts as missing too.
        QVERIFY(ini.removeKey(u"KEYS"_s, u"SQL"_s));
        exam::CipherKeys::fromFile(path, &error);
        QVERIFY2(error.contains(u"SQL"_s) && error.contains(path), qPrintable(error));
        QVERIFY(ini.write(u"KEYS"_s, u"SQL"_s, QString()));
        exam::CipherKeys::fromFile(path, &error);
        QVERIFY(error.contains(u"SQL"_s));

        // Emptied: damaged. Other settings only (no keys ever made): the built-in keys.
        QFile emptied(path);
        // Truncated to zero bytes, the file is reported as damaged, with an error that names the
        // KEYS group.
        QVERIFY(emptied.open(QIODevice::WriteOnly | QIODevice::Truncate));
        emptied.close();
        exam::CipherKeys::fromFile(path, &error);
        QVERIFY(error.contains(u"KEYS"_s));
        // Now the file holds only an unrelated group, so it counts as a file where keys were never
        // made, and the built-in keys come back.
        QVERIFY(ini.write(u"RESTORE"_s, u"X"_s, u"y"_s));
        QCOMPARE(exam::CipherKeys::fromFile(path, &error).values(),
                 exam::CipherKeys::defaults().values());
        QVERIFY(error.isEmpty());
    }

    // Generated keys fill the eight bytes of a DES key, and each character carries the
    // seven bits that DES uses (digits alone would give five values per byte).
    void generatedKeysUseTheWholeKey()
    {
        const exam::CipherKeys a = exam::CipherKeys::generate();
        const exam::CipherKeys b = exam::CipherKeys::generate();
        // Two calls must give different sets of keys.
        QVERIFY(a.values() != b.values());
        QSet<int> desBits;
        for (const QString &key : a.values() + b.values()) {
            QCOMPARE(key.size(), 8);
            QCOMPARE(key, key.trimmed());
            for (const QChar c : key) {
                QVERIFY(c.unicode() > 0x20 && c.unicode() < 0x7f && c != u'"' && c != u'\'');
                // Shifting right by one drops the lowest bit, so only the seven bits that the key
                // uses are counted.
                desBits.insert(c.unicode() >> 1);
            }
            QCOMPARE(exam::TextCipher::decode(exam::TextCipher::encode(u"口令"_s, key), key),
                     u"口令"_s);
        }
        // More than 20 distinct seven-bit values over all the characters of both sets; digits
        // alone could give only five.
        QVERIFY(desBits.size() > 20);
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, and the moc include is needed
// because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestTextCipher)
#include "tst_textcipher.moc"
