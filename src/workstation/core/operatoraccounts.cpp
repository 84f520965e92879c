/*
 * Keeps one Recordset open on the 权限表 table for the permissions window. Reads move a local
 * Recordset to the requested row and read one column. save and remove move the member cursor,
 * write, and then reopen the table, so row numbers match the table again afterwards. Passwords are
 * only ever written as PasswordHash::hash output. The static verifyPassword and changePassword
 * open their own Recordset on the named operator's first row and accept either a hash or the older
 * form keyed by the site's operator-password key.
 */
#include "workstation/core/operatoraccounts.h"

#include "common/cipherkeys.h"
#include "common/passwordhash.h"
#include "schema/schema.h"

using namespace Qt::StringLiterals;

namespace exam {

namespace {
const QString table = u"权限表"_s;
}

OperatorAccounts::OperatorAccounts(ExamDatabase &db)
    : m_db(db)
    , m_rows(&db)
{
}

bool OperatorAccounts::reload()
{
    clearError();
    // Returns true when the table opened; otherwise it returns the result of fail() with the
    // Recordset's error.
    return m_rows.openTable(table) || fail(m_rows.lastError());
}

QString OperatorAccounts::name(int row) const
{
    Recordset rs = m_rows;
    rs.moveTo(row);
    return rs.text(u"操作员"_s);
}

QString OperatorAccounts::department(int row) const
{
    Recordset rs = m_rows;
    rs.moveTo(row);
    return rs.text(u"所属科室"_s);
}

bool OperatorAccounts::hasPassword(int row) const
{
    Recordset rs = m_rows;
    rs.moveTo(row);
    return !rs.text(u"密码"_s).isEmpty();
}

bool OperatorAccounts::flag(int row, const QString &flag) const
{
    Recordset rs = m_rows;
    rs.moveTo(row);
    return rs.yesNo(flag);
}

QStringList OperatorAccounts::departments() const
{
    return m_db.column(u"SELECT 科室 FROM 科室 ORDER BY ID"_s);
}

QString OperatorAccounts::missingField(Mode mode, const Entry &entry)
{
    // The password is checked first, and only when not editing, because in Edit an empty password
    // means keep the stored hash. Example: Edit with an empty password and an empty name gives the
    // 用户名 message.
    if (entry.password.isEmpty() && mode != Mode::Edit)
        return u"【密码框】不能为空！请输入"_s;
    if (entry.name.isEmpty())
        return u"【用户名】不能为空！请输入"_s;
    if (entry.department.isEmpty())
        return u"【所属科室】不能为空！请输入"_s;
    return {};
}

bool OperatorAccounts::save(Mode mode, int row, const Entry &entry)
{
    // missingField is checked again here, so a caller that skips it still cannot write an
    // incomplete row; None never writes.
    if (mode == Mode::None || !missingField(mode, entry).isEmpty())
        return fail(u"nothing to save"_s);
    if (mode == Mode::New) {
        m_rows.addNew();
    } else {
        // Edit with row -1 (no grid row chosen) or past the end is refused before the cursor is
        // moved.
        if (row < 0 || row >= m_rows.recordCount())
            return fail(u"no operator chosen"_s);
        m_rows.moveTo(row);
    }
    m_rows.setValue(u"操作员"_s, entry.name);
    // An empty password writes nothing, which in Edit keeps the stored hash.
    if (!entry.password.isEmpty())
        m_rows.setValue(u"密码"_s, PasswordHash::hash(entry.password));
    m_rows.setValue(u"所属科室"_s, entry.department);
    // Every permission column is written. A flag absent from entry.flags stores false, so any
    // column the caller left out is cleared.
    for (const QString &f : Schema::permissionFlags())
        m_rows.setValue(f, entry.flags.value(f, false));
    const bool ok = m_rows.update();
    // The error is taken before reload(), whose clearError() would otherwise erase it.
    const DbError error = m_rows.lastError();
    reload(); // drops an unsaved row as well
    return ok || fail(error);
}

bool OperatorAccounts::remove(int row)
{
    // An out-of-range row returns false without recording an error.
    if (row < 0 || row >= m_rows.recordCount())
        return false;
    m_rows.moveTo(row);
    const bool ok = m_rows.deleteCurrent();
    const DbError error = m_rows.lastError();
    // The table is reopened whether or not the delete worked.
    reload();
    return ok || fail(error);
}

bool OperatorAccounts::verifyPassword(ExamDatabase &db, const QString &name,
                                      const QString &password)
{
    Recordset rs(&db);
    // An unreadable table and an unknown name both answer false; only the first matching row is
    // checked.
    if (!rs.openTable(table, u"操作员 = ?"_s, {name}) || rs.isEmpty())
        return false;
    rs.moveFirst();
    return PasswordHash::verifyAny(password, rs.text(u"密码"_s),
                                   CipherKeys::forSite().operatorPassword);
}

OperatorAccounts::ChangeResult OperatorAccounts::changePassword(ExamDatabase &db,
                                                                const QString &name,
                                                                const QString &oldPassword,
                                                                const QString &newPassword)
{
    Recordset rs(&db);
    if (!rs.openTable(table, u"操作员 = ?"_s, {name}) || rs.isEmpty())
        return ChangeResult::WrongOldPassword;
    rs.moveFirst();
    if (!PasswordHash::verifyAny(oldPassword, rs.text(u"密码"_s),
                                 CipherKeys::forSite().operatorPassword))
        return ChangeResult::WrongOldPassword;
    // The new password is hashed without an empty check, so callers must refuse an empty one
    // themselves.
    if (!rs.setValue(u"密码"_s, PasswordHash::hash(newPassword)) || !rs.update())
        return ChangeResult::Failed;
    return ChangeResult::Changed;
}

} // namespace exam
