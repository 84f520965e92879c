/*
 * Loads one operator's flags from the first matching 权限表 row into the hash that allows() reads.
 * Also supplies the fixed administrator name and the refusal text.
 */
#include "workstation/core/permissionset.h"

#include "common/recordset.h"
#include "schema/schema.h"

using namespace Qt::StringLiterals;

namespace exam {

bool PermissionSet::load(ExamDatabase &db, const QString &operatorName)
{
    // State is reset before reading, so a failed or empty load keeps nothing from an earlier
    // operator.
    m_flags.clear();
    m_department.clear();
    m_found = false;
    clearError();
    Recordset rs(&db);
    if (!rs.openTable(u"权限表"_s, u"操作员 = ?"_s, {operatorName}))
        return fail(rs.lastError());
    // A missing row is not treated as an error: load returns false without calling fail().
    if (rs.isEmpty())
        return false;
    rs.moveFirst();
    m_found = true;
    m_department = rs.text(u"所属科室"_s);
    for (const QString &flag : Schema::permissionFlags())
        m_flags.insert(flag, rs.yesNo(flag));
    return true;
}

bool PermissionSet::isAdministrator(const QString &operatorName)
{
    return operatorName == administratorName();
}

QString PermissionSet::administratorName()
{
    return u"系统管理员"_s;
}

QString PermissionSet::refusalText()
{
    return u"对不起！你无权操作！请联系管理员！"_s;
}

} // namespace exam
