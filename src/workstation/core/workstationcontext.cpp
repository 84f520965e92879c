/*
 * Bundles non-owning pointers to the database, session, permissions and prompter with the site
 * folder, and forwards permission checks to PermissionSet and refusal messages to the prompter.
 */
#include "workstation/core/workstationcontext.h"

#include "workstation/core/permissionset.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace exam {

WorkstationContext::WorkstationContext(ExamDatabase &db, SessionContext &session,
                                       const PermissionSet &permissions, Prompter &prompter,
                                       QString siteDir)
    : m_db(&db)
    , m_session(&session)
    , m_permissions(&permissions)
    , m_prompter(&prompter)
    , m_siteDir(std::move(siteDir))
{
}

QString WorkstationContext::sitePath(const QString &relative) const
{
    // Backslashes become slashes and leading slashes are dropped, so QDir joins the text to the
    // site folder instead of taking it as absolute: "\报告\a.doc" becomes "报告/a.doc".
    QString r = relative;
    r.replace(u'\\', u'/');
    while (r.startsWith(u'/'))
        r.remove(0, 1);
    return QDir(m_siteDir).filePath(r);
}

bool WorkstationContext::allows(const QString &flag) const
{
    return m_permissions->allows(flag);
}

bool WorkstationContext::require(const QString &flag, QWidget *parent, const QString &title,
                                 Prompter::Icon icon) const
{
    // An allowed flag returns true with no message. Otherwise the refusal is shown first and false
    // returned.
    if (allows(flag))
        return true;
    refuse(parent, title, icon);
    return false;
}

void WorkstationContext::refuse(QWidget *parent, const QString &title, Prompter::Icon icon) const
{
    prompter().message(parent, PermissionSet::refusalText(), title, icon);
}

} // namespace exam
