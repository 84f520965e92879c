#pragma once

#include "common/examdatabase.h"
#include "workstation/core/sessioncontext.h"

#include <QStringList>
#include <QTest>

namespace exam::test {

// Adds operators as "name:department" (with the 删除 right when `canDelete`) and the
// patient categories to a scratch database made with the shared tables.
inline bool prepareRegistrationDatabase(ExamDatabase &db, const QStringList &operators,
                                        bool canDelete = true)
{
    using namespace Qt::StringLiterals;
    for (const QString &entry : operators) {
        const QStringList parts = entry.split(u':');
        if (!db.exec(u"INSERT INTO 权限表 (操作员, 所属科室, 删除) VALUES (?, ?, ?)"_s,
                     {parts.value(0), parts.value(1), canDelete}))
            return false;
    }
    for (const QString &category : {u"门诊"_s, u"住院"_s}) {
        if (!db.exec(u"INSERT INTO 病人类别 (病人类别) VALUES (?)"_s, {category}))
            return false;
    }
    return true;
}

inline void logIn(const QString &operatorName, const QString &department)
{
    SessionContext &session = SessionContext::instance();
    session.operatorName = operatorName;
    session.department = department;
    session.productTitle = QStringLiteral("检查管理系统");
    session.productVersion = QStringLiteral("1.0");
}

} // namespace exam::test
