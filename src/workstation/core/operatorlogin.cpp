/*
 * OperatorLogin checks a name and password against the first matching 权限表 row. When a password
 * stored in the older keyed form verifies, it is rewritten as a PasswordHash hash. LoginAttempts
 * counts the failures and picks the hint text for each one.
 */
#include "workstation/core/operatorlogin.h"

#include "common/cipherkeys.h"
#include "common/passwordhash.h"
#include "common/recordset.h"

using namespace Qt::StringLiterals;

namespace exam {

OperatorLogin::OperatorLogin(ExamDatabase &db, QString scrambledKey)
    : m_db(db)
    , m_key(scrambledKey.isEmpty() ? CipherKeys::forSite().operatorPassword
                                   : std::move(scrambledKey))
{
}

QStringList OperatorLogin::operatorNames() const
{
    return m_db.column(u"SELECT 操作员 FROM 权限表 ORDER BY 记录顺序"_s);
}

OperatorLogin::Match OperatorLogin::check(const QString &name, const QString &password) const
{
    Recordset rs(&m_db);
    if (!rs.openTable(u"权限表"_s, u"操作员 = ?"_s, {name}))
        return {false, {}, rs.lastError().message};
    if (rs.isEmpty())
        return {};
    rs.moveFirst();
    bool scrambled = false;
    // verifyAny sets scrambled when the stored text matched in the older keyed form, which
    // triggers the rewrite below.
    if (!PasswordHash::verifyAny(password, rs.text(u"密码"_s), m_key, &scrambled))
        return {};
    const QString department = rs.text(u"所属科室"_s);
    // The old form gives way to a hash; should that write fail, the next login tries again.
    if (scrambled && rs.setValue(u"密码"_s, PasswordHash::hash(password)))
        rs.update();
    return {true, department, {}};
}

LoginAttempts::Failure LoginAttempts::fail()
{
    ++m_failures;
    // Counting starts at one. The first failure hints two chances left and the second one left.
    // The third failure and any later one set final.
    switch (m_failures) {
    case 1:
        return {u"密码错误！你还有2次机会！"_s, false};
    case 2:
        return {u"密码错误！你还有1次机会！"_s, false};
    default:
        return {u"你只有1次机会！请输入…"_s, true};
    }
}

QString LoginAttempts::missingText(const QString &name, const QString &password)
{
    if (name.isEmpty())
        return emptyNameText();
    if (password.isEmpty())
        return emptyPasswordText();
    return {};
}

QString LoginAttempts::emptyNameText()
{
    return u"请选择用户名！"_s;
}
QString LoginAttempts::emptyPasswordText()
{
    return u"密码不能为空！请输入密码！"_s;
}
QString LoginAttempts::failedText()
{
    return u"登录失败！请输入正确密码！"_s;
}

} // namespace exam
