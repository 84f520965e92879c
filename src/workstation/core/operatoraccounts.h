#pragma once

#include "common/errorstate.h"
#include "common/recordset.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace exam {

class ExamDatabase;

// The rows of 权限表 as the operator permissions window edits them. Passwords are stored
// as PBKDF2 hashes and never given out.
class OperatorAccounts : public ErrorState
{
public:
    enum class Mode { None, New, Edit };

    struct Entry
    {
        QString name;
        QString password; // typed text; empty keeps the stored password when editing
        QString department;
        QHash<QString, bool> flags;
    };

    explicit OperatorAccounts(ExamDatabase &db);

    bool reload();
    int count() const { return m_rows.recordCount(); }
    QString name(int row) const;
    QString department(int row) const;
    bool hasPassword(int row) const;
    bool flag(int row, const QString &flag) const;
    // The 科室 column of 科室, in table order.
    QStringList departments() const;

    // The first empty field's message ("【密码框】不能为空！请输入", …); empty when complete.
    // When editing, an empty password keeps the stored one.
    static QString missingField(Mode mode, const Entry &entry);
    // Adds a row (New) or changes the row (Edit); false with errorString() when refused.
    bool save(Mode mode, int row, const Entry &entry);
    bool remove(int row);

    // The operator's own password change: false when the old password does not match or
    // the write fails.
    enum class ChangeResult { Changed, WrongOldPassword, Failed };
    static bool verifyPassword(ExamDatabase &db, const QString &name, const QString &password);
    static ChangeResult changePassword(ExamDatabase &db, const QString &name,
                                       const QString &oldPassword, const QString &newPassword);

private:
    ExamDatabase &m_db;
    Recordset m_rows;
};

} // namespace exam
