#include "textcipher.h"
#include "testsupport.h"

#include <QTest>

using namespace Qt::StringLiterals;
using exam::TextCipher;

class TestTextCipher : public QObject
{
    Q_OBJECT
private slots:
    void init() { exam::test::failOnWarnings(); }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("key");
        QTest::newRow("ascii") << u"sa"_s << u"527"_s;
        QTest::newRow("chinese") << u"系统管理员密码"_s << u"371925"_s;
        QTest::newRow("one block exactly") << u"12345678"_s << u"604318"_s;
        QTest::newRow("stamp") << u"202433879"_s << u"458207"_s;
    }
    void roundTrip()
    {
        QFETCH(QString, plain);
        QFETCH(QString, key);
        const QString cipher = TextCipher::encode(plain, key);
        QVERIFY(!cipher.isEmpty());
        QCOMPARE(cipher.size() % 16, 0); // whole 8-byte blocks, two digits a byte
        QCOMPARE(TextCipher::decode(cipher, key), plain);
    }
};

QTEST_GUILESS_MAIN(TestTextCipher)
#include "tst_textcipher.moc"
