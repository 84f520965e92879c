#pragma once

#include "ui/prompter.h"

#include <QString>

class QWidget;

namespace exam {

class ExamDatabase;
class PermissionSet;
struct SessionContext;

// What every workstation window works with, handed to its factory by the main window: the
// shared connection, the session, the permissions of the logged-in operator (loaded once
// at login and again at a re-login), the dialog seam and the site folder.
class WorkstationContext
{
public:
    WorkstationContext(ExamDatabase &db, SessionContext &session, const PermissionSet &permissions,
                       Prompter &prompter, QString siteDir);

    ExamDatabase &db() const { return *m_db; }
    SessionContext &session() const { return *m_session; }
    const PermissionSet &permissions() const { return *m_permissions; }
    // Message boxes, input boxes and file dialogs; tests script them.
    Prompter &prompter() const { return *m_prompter; }
    QString siteDir() const { return m_siteDir; }
    // A file or folder of the site; relative may use '\' or '/'.
    QString sitePath(const QString &relative) const;

    bool allows(const QString &flag) const;
    // Whether the operator has the flag; when not, the refusal message with the title.
    bool require(const QString &flag, QWidget *parent, const QString &title,
                 Prompter::Icon icon = Prompter::Icon::None) const;
    // Shows the refusal message "对不起！你无权操作！请联系管理员！".
    void refuse(QWidget *parent, const QString &title,
                Prompter::Icon icon = Prompter::Icon::None) const;

private:
    ExamDatabase *m_db;
    SessionContext *m_session;
    const PermissionSet *m_permissions;
    Prompter *m_prompter;
    QString m_siteDir;
};

} // namespace exam
