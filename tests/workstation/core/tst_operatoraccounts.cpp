/*
 * Checks operator login, account field validation and remembered login settings. Before each test,
 * init calls test::failOnWarnings. The two login tests get one data row per database engine from
 * test::addEngineRows. They build a site with test::prepareSite and add operators with
 * test::addOperator. Then OperatorLogin, PermissionSet and OperatorAccounts all work on that one
 * ExamDatabase. The settings test uses only an ini file in a scoped site directory.
 */
#include "corefixture.h"
#include "workstation/core/loginsettings.h"
#include "workstation/core/operatoraccounts.h"
#include "workstation/core/operatorlogin.h"
#include "workstation/core/permissionset.h"

using namespace Qt::StringLiterals;
using namespace exam;

class TestOperatorAccounts : public QObject
{
    Q_OBJECT

private slots:
    void init() { test::failOnWarnings(); }
    void loginChecksTheFirstRow_data() { test::addEngineRows(); }
    void loginChecksTheFirstRow();
    void missingFieldOrder_data();
    void missingFieldOrder();
    void rememberedPasswordUnderAnotherKeyFails();
    void scrambledPasswordsLogInAndAreHashed_data() { test::addEngineRows(); }
    void scrambledPasswordsLogInAndAreHashed();
};

// An older database or a restored backup keeps passwords scrambled with the text cipher:
// they log in (exactly, as before) and the first success stores a hash instead. A stored
// text that is no cipher text never matches, not even the word it "decodes" to.
void TestOperatorAccounts::scrambledPasswordsLogInAndAreHashed()
{
    EXAM_SCRATCH(scratch);
    QTemporaryDir site;
    test::prepareSite(site.path(), scratch.db(), scratch.settings());
    ExamDatabase &db = scratch.db();
    const QString key = CipherKeys::forSite().operatorPassword;
    // addScrambled adds the operator through the usual helper with a placeholder password. It then
    // overwrites 密码 directly, so the row holds the given text exactly as stored, with no hash.
    const auto addScrambled = [&](const QString &name, const QString &stored) {
        test::addOperator(db, name, u"unused"_s, u"检验室"_s, {});
        QVERIFY(db.exec(u"UPDATE 权限表 SET 密码 = ? WHERE 操作员 = ?"_s, {stored, name}));
    };
    addScrambled(u"张三"_s, TextCipher::encode(u"Alt口令"_s, key));
    addScrambled(u"李四"_s, u"ABC"_s); // odd length: decodes to "错误"
    const auto stored = [&](const QString &name) {
        return db.scalar(u"SELECT 密码 FROM 权限表 WHERE 操作员 = ?"_s, {name}).toString();
    };

    OperatorLogin login(db);
    // A password that differs only in case fails, and a failed check leaves the stored value as it
    // was. Only the successful check that follows rewrites it to a hash.
    QVERIFY(!login.check(u"张三"_s, u"alt口令"_s).ok);
    QVERIFY(!PasswordHash::isHash(stored(u"张三"_s)));
    const auto match = login.check(u"张三"_s, u"Alt口令"_s);
    QVERIFY(match.ok);
    QCOMPARE(match.department, u"检验室"_s);
    QVERIFY(PasswordHash::isHash(stored(u"张三"_s)));
    // Once the row holds a hash, the same password still logs in, now checked against the hash.
    QVERIFY(login.check(u"张三"_s, u"Alt口令"_s).ok);
    QVERIFY(!login.check(u"李四"_s, TextCipher::errorText()).ok);

    // The password change takes the old form as the old password too.
    addScrambled(u"王五"_s, TextCipher::encode(u"old"_s, key));
    // The old password is given in plain form and matched against the scrambled row. The new
    // password is stored as a hash, which PasswordHash::verify accepts below.
    QCOMPARE(OperatorAccounts::changePassword(db, u"王五"_s, u"old"_s, u"neu"_s),
             OperatorAccounts::ChangeResult::Changed);
    QVERIFY(PasswordHash::verify(u"neu"_s, stored(u"王五"_s)));
}

void TestOperatorAccounts::loginChecksTheFirstRow()
{
    EXAM_SCRATCH_TABLES(scratch);
    QTemporaryDir site;
    test::prepareSite(site.path(), scratch.db(), scratch.settings());
    // Two rows share the name 张三. Only the row inserted first, with password Secret and department
    // 检验室, takes part in check, so the second row's password is rejected.
    test::addOperator(scratch.db(), u"张三"_s, u"Secret"_s, u"检验室"_s, {u"删除"_s});
    test::addOperator(scratch.db(), u"李四"_s, u"x"_s, u"放射科"_s, {});
    test::addOperator(scratch.db(), u"张三"_s, u"second"_s, u"B超室"_s, {});
    OperatorLogin login(scratch.db());
    // operatorNames lists rows in insertion order and keeps the duplicate name.
    QCOMPARE(login.operatorNames(), (QStringList{u"张三"_s, u"李四"_s, u"张三"_s}));
    const auto match = login.check(u"张三"_s, u"Secret"_s);
    QVERIFY(match.ok);
    QCOMPARE(match.department, u"检验室"_s);
    // Passwords are compared case-sensitively.
    QVERIFY(!login.check(u"张三"_s, u"SECRET"_s).ok);
    QVERIFY(!login.check(u"张三"_s, u"second"_s).ok);
    QVERIFY(!login.check(u"王五"_s, u"Secret"_s).ok);

    PermissionSet set;
    QVERIFY(set.load(scratch.db(), u"张三"_s));
    // The rights granted to 张三 are loaded from the first row, so 删除 is allowed and an ungranted
    // right is not.
    QVERIFY(set.allows(u"删除"_s));
    QVERIFY(!set.allows(u"检查申请"_s));
    // A failed load for an unknown operator also clears the rights loaded before, so 删除 is refused
    // afterwards.
    QVERIFY(!set.load(scratch.db(), u"nobody"_s));
    QVERIFY(!set.allows(u"删除"_s));
}

// Each row names the message that missingField reports first. In New mode with all fields empty,
// the password message wins over the name. With a password given, the name is checked before the
// department. In Edit mode an empty password is accepted, but a missing name still fails.
void TestOperatorAccounts::missingFieldOrder_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("department");
    QTest::addColumn<QString>("message");
    const int n = int(OperatorAccounts::Mode::New);
    const int e = int(OperatorAccounts::Mode::Edit);
    QTest::newRow("new, all empty")
        << n << u""_s << u""_s << u""_s << u"【密码框】不能为空！请输入"_s;
    QTest::newRow("new, no name") << n << u""_s << u"p"_s << u""_s
                                  << u"【用户名】不能为空！请输入"_s;
    QTest::newRow("new, no department")
        << n << u"a"_s << u"p"_s << u""_s << u"【所属科室】不能为空！请输入"_s;
    QTest::newRow("new, complete") << n << u"a"_s << u"p"_s << u"d"_s << QString();
    QTest::newRow("edit keeps password") << e << u"a"_s << u""_s << u"d"_s << QString();
    QTest::newRow("edit, no name")
        << e << u""_s << u""_s << u"d"_s << u"【用户名】不能为空！请输入"_s;
}

void TestOperatorAccounts::missingFieldOrder()
{
    QFETCH(int, mode);
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QString, department);
    QFETCH(QString, message);
    // The fourth member of the field struct is left default-constructed, because no rule here
    // depends on it.
    QCOMPARE(OperatorAccounts::missingField(OperatorAccounts::Mode(mode),
                                            {name, password, department, {}}),
             message);
}

// The settings are written with a rememberedPassword key that differs from the defaults, then read
// back with the defaults. The name and both flags survive, but the password does not come back as
// the original text.
void TestOperatorAccounts::rememberedPasswordUnderAnotherKeyFails()
{
    QTemporaryDir site;
    const test::ScopedSiteDir siteDir(site.path());
    IniFile ini(site.filePath(u"vozod.ini"_s));
    CipherKeys other = CipherKeys::defaults();
    other.rememberedPassword = u"135791"_s;
    // The fields go in the order name, password, remember flag and auto-login flag, as the checks
    // after the read confirm.
    LoginSettings::write(ini, other, {u"张三"_s, u"Secret"_s, true, false});
    const LoginSettings read = LoginSettings::read(ini, CipherKeys::defaults());
    QCOMPARE(read.name, u"张三"_s);
    QVERIFY(read.password != u"Secret"_s);
    QVERIFY(read.rememberPassword);
    QVERIFY(!read.autoLogin);
}

QTEST_MAIN(TestOperatorAccounts)
#include "tst_operatoraccounts.moc"
