#include "backup/backupflow.h"
#include "common/logging.h"
#include "common/site.h"
#include "common/translations.h"
#include "ui/prompter.h"
#include "workstation/administration/administrationwindows.h"
#include "workstation/administration/helpwindow.h"
#include "workstation/core/loginwindow.h"
#include "workstation/core/mainwindow.h"
#include "workstation/core/windowregistry.h"
#include "workstation/core/workstationcontext.h"
#include "workstation/dictionaries/dictionarywindows.h"
#include "workstation/instruments/instrumentwindows.h"
#include "workstation/registration/registrationwindows.h"
#include "workstation/reports/reportwindows.h"
#include "workstation/results/resultwindows.h"

#include <QApplication>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"examstation"_s);
    exam::Site::initFromArguments(QApplication::arguments());
    exam::LogFile::startForProgram(u"examstation"_s);
    exam::installChineseTranslations();

    // The windows opened from the main window's menus, by menu entry: each module of the
    // workstation registers its own.
    exam::WindowRegistry registry;
    exam::registerRegistrationWindows(registry);
    exam::registerResultWindows(registry);
    exam::registerInstrumentWindows(registry);
    exam::registerReportWindows(registry);
    exam::registerDictionaryWindows(registry);
    exam::registerAdministrationWindows(registry);
    // F1 in any window opens the manual's chapter about it.
    exam::HelpWindow::installF1();
    // Backup and restore are shared with the server; the workstation copies its own tables.
    registry.add(exam::MenuKey::Backup,
                 [](const exam::WorkstationContext &context, QWidget *parent) {
                     return exam::openWorkstationBackup(context.db(), context.prompter(), parent);
                 });
    registry.add(exam::MenuKey::Restore,
                 [](const exam::WorkstationContext &context, QWidget *parent) {
                     return exam::openWorkstationRestore(context.db(), context.prompter(), parent);
                 });

    auto *login = new exam::LoginWindow(registry, exam::Prompter::instance());
    login->setAttribute(Qt::WA_DeleteOnClose);
    // The main window may be hidden in the tray when it closes; its end is the program's.
    QObject::connect(login, &exam::LoginWindow::loggedIn, &app, [&app](exam::MainWindow *main) {
        QObject::connect(main, &QObject::destroyed, &app, &QCoreApplication::quit);
    });
    switch (login->start()) {
    case exam::LoginWindow::StartResult::Ready:
        login->show();
        break;
    case exam::LoginWindow::StartResult::SettingsOpened:
        break;
    case exam::LoginWindow::StartResult::Ended:
        return 0;
    }
    return app.exec();
}
