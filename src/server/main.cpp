/*
 * Starts examserver in one of three ways, chosen from the raw arguments before any Qt application
 * exists: the usage text, a headless run, or the monitor window. The headless run uses a
 * QCoreApplication. It checks that the site holds the server's settings file, logs to standard
 * error and the program's log, and maps HeadlessServer's start result to exit status 1 or 2. It
 * then runs until a stop signal stops the server. The window run first requires a display, then
 * hands everything to ServerWindow, whose start() decides whether the event loop runs at all.
 */
#include "common/logging.h"
#include "common/site.h"
#include "common/stopsignals.h"
#include "common/translations.h"
#include "server/headlessserver.h"
#include "server/serverwindow.h"
#include "ui/prompter.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

constexpr char kUsage[] =
    "Usage: examserver [--site DIR] [--headless]\n"
    "The server of the examination system: the heartbeat the workstations wait for, the\n"
    "online list and operation log, backups, the daily backup and update distribution.\n"
    "\n"
    "  --site DIR   the site folder (default: $EXAM_SITE, else the program's folder)\n"
    "  --headless   no windows and no display: the heartbeat and the daily backup only,\n"
    "               for a server machine without a desktop (examserver.service). Logs to\n"
    "               standard error (the journal) and <site>/日志/examserver.log; ends on\n"
    "               SIGTERM or SIGINT, removing its heartbeat. Exit status 1: the database\n"
    "               cannot be reached (try again later); 2: the site's settings stop it.\n"
    "  --help       this text\n";

// Matches a whole argument exactly, anywhere from argv[1] on, so "--help" is found even where it
// stands as another option's value.
bool hasArgument(int argc, char *argv[], const char *name)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0)
            return true;
    }
    return false;
}

// The server without windows: a QCoreApplication, so that no display and no platform
// plugin is needed.
int runHeadless(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    app.setApplicationName(u"examserver"_s);
    exam::Site::initFromArguments(app.arguments());
    const QString settings = exam::Site::path(exam::Site::serverIniName());
    // Checked before logging starts, so a wrong folder only prints to standard error and exits
    // with 2.
    if (!QFileInfo(settings).isFile()) {
        std::fprintf(stderr, "examserver: %s is missing: not a server's site folder (--site DIR)\n",
                     qPrintable(settings));
        return 2;
    }
    exam::LogFile::echoToStandardError();
    exam::LogFile::startForProgram(u"examserver"_s);

    QString keysError;
    const exam::CipherKeys keys = exam::CipherKeys::forSite(&keysError);
    exam::HeadlessServer server(exam::ServerConfig(), keys, keysError);
    switch (server.start()) {
    case exam::HeadlessServer::Start::Running:
        break;
    case exam::HeadlessServer::Start::Unreachable:
        qCCritical(exam::lcSetup).noquote() << server.errorString();
        return 1;
    case exam::HeadlessServer::Start::Refused:
        qCCritical(exam::lcSetup).noquote() << server.errorString();
        return 2;
    }
    // The server is stopped inside the handler, before the loop ends, so its heartbeat row is
    // removed while the program still runs; quit() then makes exec() return 0.
    exam::StopSignals stopSignals;
    QObject::connect(&stopSignals, &exam::StopSignals::stopRequested, &app, [&](int number) {
        qCInfo(exam::lcSetup) << "stopping on signal" << number;
        server.stop();
        app.quit();
    });
    const int code = app.exec();
    qCInfo(exam::lcSetup) << "examserver stopped";
    return code;
}

} // namespace

int main(int argc, char *argv[])
{
    // Checked first, so the usage text needs neither a display nor a site folder.
    if (hasArgument(argc, argv, "--help") || hasArgument(argc, argv, "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Checked before the display test, so the headless server runs without DISPLAY or
    // WAYLAND_DISPLAY.
    if (hasArgument(argc, argv, "--headless"))
        return runHeadless(argc, argv);
    // The monitor window needs a desktop; Qt would only abort without one.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fputs("examserver: no display for the monitor window; on a machine without a "
                   "desktop run \"examserver --headless\" (the service examserver.service)\n",
                   stderr);
        return 2;
    }

    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("examserver"));
    // The monitor lives in the notification area: hiding it must not end the program.
    app.setQuitOnLastWindowClosed(false);
    exam::Site::initFromArguments(app.arguments());
    exam::LogFile::startForProgram(QStringLiteral("examserver"));
    exam::installChineseTranslations();

    exam::ServerWindow window(exam::Prompter::instance());
    // closed is emitted only after a confirmed close, so hiding the window to the tray does not
    // end the program.
    QObject::connect(&window, &exam::ServerWindow::closed, &app, &QApplication::quit);
    if (!window.start()) {
        // The settings window stays until it is closed; then the program ends.
        QWidget *settings = window.settingsWindow();
        // No settings window means start() refused for another reason (the keys or the schema
        // version): the message was shown and the program ends with 1.
        if (!settings)
            return 1;
        QObject::connect(settings, &QObject::destroyed, &app, &QApplication::quit);
    }
    return app.exec();
}
