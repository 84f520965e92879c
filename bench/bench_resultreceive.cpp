// The result window's receive box under load: a megabyte of analyser messages through a
// socat pseudo-terminal pair into the laboratory panel's analyser strip (its receiver, its
// journal and the receive box that shows what arrived). Prints the time to receive it all,
// the longest handling of one event (the window's longest freeze) and how often the box
// was drawn.
// Usage: bench_resultreceive [--megabytes 1]

#include "benchsupport.h"
#include "common/inifile.h"
#include "ptypair.h"
#include "ui/prompter.h"
#include "workstation/instruments/serialprofile.h"
#include "workstation/instruments/serialreceiver.h"
#include "workstation/results/analyserstrip.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <utility>

using namespace Qt::StringLiterals;
using namespace exam;
using exam::bench::print;

namespace {

using TimedApplication = exam::bench::TimedApplication<QApplication>;

QByteArray message(int n)
{
    QByteArray m = "R01" + QByteArray::number(n % 10000).rightJustified(4, '0');
    for (int v = 0; v < 15; ++v)
        m += QByteArray::number((n * 7 + v * 13) % 100000).rightJustified(5, '0');
    return m + "\r\n";
}

} // namespace

int main(int argc, char *argv[])
{
    TimedApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption megabytes(u"megabytes"_s, u"data to send"_s, u"n"_s, u"1"_s);
    parser.addOption(megabytes);
    parser.process(app);

    QTemporaryDir site;
    test::PtyPair pty(site.path(), u"pty"_s);
    if (!pty.isValid()) {
        print(u"socat did not make a pseudo-terminal pair"_s);
        return 1;
    }
    SerialProfile p;
    p.item = u"血常规分析"_s;
    p.portName = pty.a();
    p.baudRate = u"115200"_s;
    p.dataBits = u"8"_s;
    p.stopBits = u"1"_s;
    p.parityScheme = u"无"_s;
    p.startMode = u"2"_s;
    p.valueLength = u"5"_s;
    p.endCode = u"13"_s;
    SerialConfig config;
    config.ports[0] = p;
    config.enabled = {true, false};
    IniFile ini(site.filePath(SerialConfig::fileName()));
    if (!config.save(ini))
        return 1;

    QByteArray data;
    int messages = 0;
    while (data.size() < parser.value(megabytes).toInt() * 1024 * 1024)
        data += message(messages++);

    ScriptedPrompter prompter;
    QLabel status1;
    QLabel status2;
    AnalyserStrip strip(prompter, site.path(), {&status1, &status2});
    strip.start();
    QPlainTextEdit *box = strip.receiveBox(1);
    box->show();
    int draws = 0;
    QObject::connect(box->document(), &QTextDocument::contentsChange, &app, [&draws] { ++draws; });

    QElapsedTimer wall;
    std::thread writer;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        // Received and drawn: a character a byte (a line end "\r\n" becomes one), and the
        // document's last separator.
        if (box->document()->characterCount() > data.size() - messages)
            app.quit();
    });
    QTimer::singleShot(0, &app, [&] {
        app.takeLongestNs();
        wall.start();
        poll.start();
        // From a thread of its own, as fast as the terminal carries it.
        writer = std::thread([&data, device = QFile::encodeName(pty.b())] {
            const int fd = ::open(device.constData(), O_WRONLY | O_NOCTTY);
            if (fd < 0)
                return;
            termios tio{};
            tcgetattr(fd, &tio);
            cfmakeraw(&tio);
            tcsetattr(fd, TCSANOW, &tio);
            for (qsizetype at = 0; at < data.size();) {
                const ssize_t n = ::write(fd, data.constData() + at,
                                          size_t(std::min<qsizetype>(4096, data.size() - at)));
                if (n <= 0)
                    break;
                at += n;
            }
            ::close(fd);
        });
    });
    QTimer::singleShot(120000, &app, [&app] { app.exit(2); });
    const int result = app.exec();
    if (writer.joinable())
        writer.join();
    print(u"%1 bytes in %2 messages received and shown: %3 s; the box drawn %4 times"_s
              .arg(data.size())
              .arg(messages)
              .arg(double(wall.nsecsElapsed()) / 1e9, 0, 'f', 3)
              .arg(draws));
    print(u"  longest event handled: %1 ms"_s.arg(double(app.takeLongestNs()) / 1e6, 0, 'f', 2));
    return result;
}
