/*
 * Runs examlink in one of two modes. As the service, it starts a LinkService on the site folder
 * and runs until stopped. With --simulate, it plays a transcript as an analyser over a serial port
 * or TCP and then ends. The simulation returns 0 when the transcript played through, 1 when a
 * connection or the playback failed, and 2 for a transcript that cannot be loaded or a bad --to.
 */
#include "common/logging.h"
#include "common/site.h"
#include "link/transcriptplayer.h"
#include "linkservice/linkservice.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

// Prints the message to stderr with the program's name and returns code, so callers can return it
// as the exit status.
int fail(const QString &message, int code)
{
    std::fprintf(stderr, "examlink: %s\n", qPrintable(message));
    return code;
}

// Plays a transcript as the analyser at `to`: serial:DEVICE, tcp:HOST:PORT (examlink
// listens) or listen:[HOST:]PORT (examlink connects).
int simulate(QCoreApplication &app, const QString &file, const QString &to, int baud)
{
    Transcript transcript;
    if (!transcript.load(file))
        return fail(transcript.errorString(), 2);
    // For tcp:lab:9000, kind is tcp, host is lab and port is 9000. The host is everything before
    // the last colon, so it may itself hold colons. For listen:9000 the host is empty and the
    // server listens on every address. For serial the whole rest is the device name.
    const QString kind = to.section(u':', 0, 0);
    const QString rest = to.section(u':', 1);
    const QString host = rest.section(u':', 0, -2);
    bool portOk = false;
    const quint16 port = rest.section(u':', -1).toUShort(&portOk);

    QSerialPort serial;
    QTcpSocket socket;
    QTcpServer server;
    QIODevice *device = nullptr;
    if (kind == u"serial"_s) {
        serial.setPortName(rest);
        if (!serial.open(QIODevice::ReadWrite) || !serial.setBaudRate(baud))
            return fail(u"cannot open %1: %2"_s.arg(rest, serial.errorString()), 1);
        device = &serial;
    } else if (kind == u"tcp"_s && portOk && !host.isEmpty()) {
        socket.connectToHost(host, port);
        if (!socket.waitForConnected(10'000))
            return fail(u"cannot connect to %1: %2"_s.arg(rest, socket.errorString()), 1);
        device = &socket;
    } else if (kind == u"listen"_s && portOk) {
        if (!server.listen(host.isEmpty() ? QHostAddress(QHostAddress::Any) : QHostAddress(host),
                           port))
            return fail(u"cannot listen on %1: %2"_s.arg(rest, server.errorString()), 1);
        // Waits up to two minutes for examlink to connect.
        if (!server.waitForNewConnection(120'000))
            return fail(u"nobody connected to %1"_s.arg(rest), 1);
        // The accepted socket belongs to the server, which outlives the playback.
        device = server.nextPendingConnection();
    } else {
        return fail(u"--to is serial:DEVICE, tcp:HOST:PORT or listen:[HOST:]PORT"_s, 2);
    }

    TranscriptPlayer player(transcript, device);
    int code = 0;
    // Each exchanged line is flushed at once, so the conversation can be followed while it runs.
    QObject::connect(&player, &TranscriptPlayer::exchanged, [](const QByteArray &line) {
        std::fprintf(stdout, "%s\n", line.constData());
        std::fflush(stdout);
    });
    QObject::connect(&player, &TranscriptPlayer::finished, &app,
                     [&app, &code](bool ok, const QString &report) {
                         if (!ok)
                             fail(report, 1);
                         // code is read after app.exec() returns.
                         code = ok ? 0 : 1;
                         app.quit();
                     });
    player.start();
    app.exec();
    // The event loop may end with the last bytes still queued; for the connecting socket they get
    // two seconds to go out before it is destroyed.
    if (device == &socket)
        socket.waitForBytesWritten(2000);
    return code;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    app.setApplicationName(u"examlink"_s);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"The link to the laboratory's analysers (ASTM, HL7): receives their results into the "
        "shared database and answers their host queries. It runs until it is stopped."_s);
    parser.addHelpOption();
    parser.addOption({u"site"_s,
                      u"The site folder (default: EXAM_SITE, else the program's "
                      "folder)."_s,
                      u"DIR"_s});
    parser.addOption({u"simulate"_s,
                      u"Plays the transcript FILE as an analyser would, then "
                      "ends."_s,
                      u"FILE"_s});
    parser.addOption({u"to"_s,
                      u"Where the simulated analyser is connected: serial:DEVICE, "
                      "tcp:HOST:PORT, or listen:[HOST:]PORT to wait for examlink."_s,
                      u"WHERE"_s});
    parser.addOption(
        {u"baud"_s, u"The simulated analyser's baud rate (serial; 9600)."_s, u"N"_s, u"9600"_s});
    parser.process(app);

    // The simulation needs no site folder or log file, so it runs before either is set up.
    if (parser.isSet(u"simulate"_s)) {
        if (!parser.isSet(u"to"_s))
            return fail(u"--simulate needs --to"_s, 2);
        return simulate(app, parser.value(u"simulate"_s), parser.value(u"to"_s),
                        parser.value(u"baud"_s).toInt());
    }

    Site::initFromArguments(app.arguments());
    LogFile::startForProgram(u"examlink"_s);
    LinkService service(Site::dir());
    service.start();
    return app.exec();
}
