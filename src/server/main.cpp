#include "common/logging.h"
#include "common/site.h"
#include "common/translations.h"
#include "server/serverwindow.h"
#include "ui/prompter.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("examserver"));
    // The monitor lives in the notification area: hiding it must not end the program.
    app.setQuitOnLastWindowClosed(false);
    exam::Site::initFromArguments(app.arguments());
    exam::LogFile::startForProgram(QStringLiteral("examserver"));
    exam::installChineseTranslations();

    exam::ServerWindow window(exam::Prompter::instance());
    QObject::connect(&window, &exam::ServerWindow::closed, &app, &QApplication::quit);
    if (!window.start()) {
        // The settings window stays until it is closed; then the program ends.
        QWidget *settings = window.settingsWindow();
        if (!settings)
            return 1;
        QObject::connect(settings, &QObject::destroyed, &app, &QApplication::quit);
    }
    return app.exec();
}
