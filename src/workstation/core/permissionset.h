#pragma once

#include "common/errorstate.h"
#include <QHash>
#include <QString>

namespace exam {

class ExamDatabase;

// The permission flags of one operator: the first 权限表 row whose 操作员 is the name,
// loaded once. An operator without a row is refused everything.
class PermissionSet : public ErrorState
{
public:
    PermissionSet() = default;

    // False when the operator has no row, or when the table could not be read
    // (errorString() says why then).
    bool load(ExamDatabase &db, const QString &operatorName);
    bool allows(const QString &flag) const { return m_flags.value(flag, false); }
    bool isLoaded() const { return m_found; }
    QString department() const { return m_department; }

    // Only the operator named exactly "系统管理员" manages the operator accounts.
    static bool isAdministrator(const QString &operatorName);
    static QString administratorName();
    // "对不起！你无权操作！请联系管理员！"
    static QString refusalText();

private:
    QHash<QString, bool> m_flags;
    QString m_department;
    bool m_found = false;
};

} // namespace exam
