#pragma once

#include "support/installedprompter.h"
#include "workstation/core/permissionset.h"
#include "workstation/core/sessioncontext.h"
#include "workstation/core/workstationcontext.h"

#include <QDir>

namespace exam::test {

// The context a workstation window gets from the main window, for windows made directly
// in tests: the session as the test set it up, the operator's flags read from 权限表 and
// the prompter the test installs. siteDir defaults to the current site folder.
class ContextFixture
{
public:
    explicit ContextFixture(ExamDatabase &db, const QString &siteDir = {})
        : m_context(db, SessionContext::instance(), m_permissions, installedPrompter(), siteDir)
    {
        m_permissions.load(db, SessionContext::instance().operatorName);
    }
    ContextFixture(const ContextFixture &) = delete;
    ContextFixture &operator=(const ContextFixture &) = delete;

    const WorkstationContext &context() const { return m_context; }
    operator const WorkstationContext &() const { return m_context; }
    PermissionSet &permissions() { return m_permissions; }

private:
    PermissionSet m_permissions;
    WorkstationContext m_context;
};

} // namespace exam::test
