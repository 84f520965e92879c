/*
 * Binds each administration menu key to a factory that builds its window from the workstation
 * context and a parent. Every factory except the help entry returns a newly made window.
 */
#include "workstation/administration/administrationwindows.h"

#include "workstation/administration/aboutwindow.h"
#include "workstation/administration/databasecheckwindow.h"
#include "workstation/administration/helpwindow.h"
#include "workstation/administration/logbrowserwindow.h"
#include "workstation/administration/periodstartwindow.h"
#include "workstation/administration/referencelistswindow.h"
#include "workstation/administration/statementwindow.h"
#include "workstation/administration/statisticswindow.h"
#include "workstation/core/windowregistry.h"

namespace exam {

void registerAdministrationWindows(WindowRegistry &registry)
{
    // None of the factories capture anything, so each call depends only on the context and parent
    // it is handed.
    registry.add(MenuKey::Statistics,
                 [](const WorkstationContext &context, QWidget *parent) -> QWidget * {
                     return new StatisticsWindow(context, parent);
                 });
    registry.add(MenuKey::Statements,
                 [](const WorkstationContext &context, QWidget *parent) -> QWidget * {
                     return new StatementWindow(context, parent);
                 });
    registry.add(MenuKey::LogBrowser,
                 [](const WorkstationContext &context, QWidget *parent) -> QWidget * {
                     return new LogBrowserWindow(context, parent);
                 });
    // The Doctors key opens ReferenceListsWindow.
    registry.add(MenuKey::Doctors,
                 [](const WorkstationContext &context, QWidget *parent) -> QWidget * {
                     return new ReferenceListsWindow(context, parent);
                 });
    registry.add(MenuKey::Initialise,
                 [](const WorkstationContext &context, QWidget *parent) -> QWidget * {
                     return new PeriodStartWindow(context, parent);
                 });
    registry.add(MenuKey::RepairDatabase,
                 [](const WorkstationContext &context, QWidget *parent) -> QWidget * {
                     return new DatabaseCheckWindow(context, parent);
                 });
    // One help window for the program: the menu entry shows its contents.
    registry.add(MenuKey::Help, [](const WorkstationContext &, QWidget *) -> QWidget * {
        // HelpWindow::open keeps the program's single help window itself and shows index.md for an
        // empty name. This factory ignores the context and parent.
        HelpWindow::open(QString());
        // No window is handed back, since the help window is made and shown by HelpWindow::open.
        return nullptr;
    });
    registry.add(MenuKey::About,
                 [](const WorkstationContext &context, QWidget *parent) -> QWidget * {
                     return new AboutWindow(context, parent);
                 });
}

} // namespace exam
