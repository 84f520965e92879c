// The receive path of one analyser port under load: analyser messages through a socat
// pseudo-terminal pair, at the highest baud rate the terminal takes, into a real
// SerialReceiver (port, journal in a site folder, buffer, pending count). Prints
//  - 1 MB at full speed: the bytes/s the path handled (wall clock, and per second of the
//    event-loop thread's CPU time) against the 11 520 bytes/s of 115 200 baud (8N1), and
//    the longest time the event loop was blocked: the longest handling of one event, and
//    the longest gap of a 1 ms timer (which adds the system's scheduling);
//  - four seconds paced as a 115 200 baud line (the journal's syncs run): the event-loop
//    thread's busy share and its longest blocks;
//  - the time of a write (extraction, consume, the journal's marker) with the megabyte
//    pending, of starting a receiver that holds the megabyte's messages from the journal
//    apart, and of taking one held message.
// A pseudo terminal does not pace bytes by its baud rate: at full speed the writer sends as
// fast as socat carries them, which is the hardest case for the receiver.
// Usage: bench_serial [--megabytes 1] [--dir DIR] (DIR: where the site folder goes)

#include "benchsupport.h"
#include "common/inifile.h"
#include "ptypair.h"
#include "workstation/instruments/serialreceiver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;
using namespace exam;
using exam::bench::print;

namespace {

const QString Item = u"血常规分析"_s;

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

int highestBaudRate(const QString &device)
{
    QSerialPort port;
    port.setPortName(device);
    if (!port.open(QIODevice::ReadOnly))
        return 0;
    for (int baud : {4000000, 3500000, 3000000, 2500000, 2000000, 1500000, 1152000, 1000000, 921600,
                     576000, 500000, 460800, 230400, 115200}) {
        if (port.setBaudRate(baud))
            return baud;
    }
    return 0;
}

// A message of a five-part differential analyser: head, specimen, 15 values of 5 bytes.
QByteArray message(int n)
{
    QByteArray m = "R01" + QByteArray::number(n % 10000).rightJustified(4, '0');
    for (int v = 0; v < 15; ++v)
        m += QByteArray::number((n * 7 + v * 13) % 100000).rightJustified(5, '0');
    return m + "\r\n";
}

SerialProfile profile(const QString &device, int baud)
{
    SerialProfile p;
    p.item = Item;
    p.portName = device;
    p.baudRate = QString::number(baud);
    p.dataBits = u"8"_s;
    p.stopBits = u"1"_s;
    p.parityScheme = u"无"_s;
    p.startMode = u"2"_s;
    p.valueLength = u"5"_s;
    p.endCode = u"13"_s;
    for (int m = 0; m < SerialProfile::SubItems; ++m) {
        p.keys[m] = u"K"_s;
        p.starts[m] = QString::number(8 + 5 * m);
        p.decimals[m] = m % 3 == 0 ? u"1"_s : QString();
    }
    return p;
}

QString ms(double seconds)
{
    return QString::number(seconds * 1000.0, 'f', 2) + u" ms"_s;
}

using TimedApplication = exam::bench::TimedApplication<QCoreApplication>;

struct Run
{
    bool complete = false;
    double seconds = 0;
    double cpu = 0;          // the event-loop thread's CPU time
    double longestBlock = 0; // the longest gap of a 1 ms timer, in seconds
    double longestEvent = 0; // the longest handling of one event, in seconds
    int reads = 0;
};

// Sends the bytes to the analyser's end from a thread of their own (paced to bytesPerSecond
// when it is above 0) and runs the event loop until the receiver holds them all.
Run receive(TimedApplication &app, SerialReceiver &receiver, const QString &analyserDevice,
            const QByteArray &data, int bytesPerSecond)
{
    Run run;
    const qsizetype target = receiver.buffer().bytes().size() + data.size();
    QElapsedTimer pulse;
    qint64 longestGapNs = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, &app, [&] {
        longestGapNs = std::max(longestGapNs, pulse.nsecsElapsed());
        pulse.restart();
    });
    const QMetaObject::Connection counting =
        QObject::connect(&receiver, &SerialReceiver::bytesReceived, &app, [&] {
            ++run.reads;
            if (receiver.buffer().bytes().size() >= target)
                app.quit();
        });

    QElapsedTimer wall;
    double cpuStart = 0;
    std::thread writer;
    QTimer::singleShot(0, &app, [&] {
        app.takeLongestNs();
        pulse.start();
        ticker.start();
        wall.start();
        cpuStart = threadCpuSeconds();
        writer = std::thread([&data, bytesPerSecond, device = QFile::encodeName(analyserDevice)] {
            const int fd = ::open(device.constData(), O_WRONLY | O_NOCTTY);
            if (fd < 0)
                return;
            termios tio{};
            tcgetattr(fd, &tio);
            cfmakeraw(&tio);
            tcsetattr(fd, TCSANOW, &tio);
            QElapsedTimer clock;
            clock.start();
            const qsizetype chunk = bytesPerSecond > 0 ? std::max(1, bytesPerSecond / 100) : 4096;
            for (qsizetype at = 0; at < data.size();) {
                if (bytesPerSecond > 0) {
                    const qint64 due = at * 1000000 / bytesPerSecond;
                    const qint64 now = clock.nsecsElapsed() / 1000;
                    if (due > now)
                        ::usleep(useconds_t(due - now));
                }
                const ssize_t n =
                    ::write(fd, data.constData() + at, size_t(std::min(chunk, data.size() - at)));
                if (n <= 0)
                    break;
                at += n;
            }
            ::close(fd);
        });
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &app, [&app] { app.exit(2); });
    limit.start(120000);
    run.complete = app.exec() == 0;
    run.seconds = double(wall.nsecsElapsed()) / 1e9;
    run.cpu = threadCpuSeconds() - cpuStart;
    run.longestBlock = double(longestGapNs) / 1e9;
    run.longestEvent = double(app.takeLongestNs()) / 1e9;
    ticker.stop();
    QObject::disconnect(counting);
    if (writer.joinable())
        writer.join();
    return run;
}

} // namespace

int main(int argc, char *argv[])
{
    TimedApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption megabytes(u"megabytes"_s, u"data to send"_s, u"n"_s, u"1"_s);
    const QCommandLineOption dirOption(u"dir"_s, u"folder for the site"_s, u"dir"_s);
    parser.addOptions({megabytes, dirOption});
    parser.process(app);

    std::unique_ptr<QTemporaryDir> site =
        parser.isSet(dirOption)
            ? std::make_unique<QTemporaryDir>(parser.value(dirOption) + u"/bench_serial-XXXXXX"_s)
            : std::make_unique<QTemporaryDir>();
    test::PtyPair pty(site->path(), u"pty"_s);
    if (!pty.isValid()) {
        print(u"socat did not make a pseudo-terminal pair"_s);
        return 1;
    }
    const int baud = highestBaudRate(pty.a());
    const QString configPath = site->filePath(SerialConfig::fileName());
    const QString journalDir = site->filePath(u"串口接收"_s);
    SerialConfig config;
    config.ports[0] = profile(pty.a(), baud);
    config.enabled = {true, false};
    IniFile ini(configPath);
    if (!config.save(ini)) {
        print(u"cannot write "_s + configPath);
        return 1;
    }

    QByteArray data;
    int messages = 0;
    while (data.size() < parser.value(megabytes).toInt() * 1024 * 1024)
        data += message(messages++);

    auto receiver = std::make_unique<SerialReceiver>(1, configPath, journalDir);
    if (!receiver->start()) {
        print(u"port did not open: "_s + receiver->portError());
        return 1;
    }
    print(u"pty baud rate set: %1 (the highest it took)"_s.arg(baud));
    print(u"sent: %1 bytes in %2 messages of %3 bytes"_s.arg(data.size())
              .arg(messages)
              .arg(message(0).size()));

    const double need = 115200.0 / 10.0;
    const Run fast = receive(app, *receiver, pty.b(), data, 0);
    if (!fast.complete) {
        print(u"timed out: %1 of %2 bytes arrived"_s.arg(receiver->buffer().bytes().size())
                  .arg(data.size()));
        return 1;
    }
    const double wallRate = double(data.size()) / fast.seconds;
    const double cpuRate = double(data.size()) / std::max(fast.cpu, 1e-9);
    print(u"at full speed: %1 s wall in %2 reads, %3 bytes/s (%4 x 115 200 baud)"_s
              .arg(fast.seconds, 0, 'f', 3)
              .arg(fast.reads)
              .arg(wallRate, 0, 'f', 0)
              .arg(wallRate / need, 0, 'f', 1));
    print(u"  event-loop thread CPU %1 s: %2 bytes/s of CPU (%3 x 115 200 baud)"_s
              .arg(fast.cpu, 0, 'f', 3)
              .arg(cpuRate, 0, 'f', 0)
              .arg(cpuRate / need, 0, 'f', 0));
    print(u"  longest event handled: %1; longest gap of a 1 ms timer: %2"_s.arg(
        ms(fast.longestEvent), ms(fast.longestBlock)));

    // Paced as a 115 200 baud line for a few seconds, so that the journal's syncs run.
    const QByteArray paced = data.left(qsizetype(need * 4));
    const qsizetype before = receiver->buffer().bytes().size();
    const Run slow = receive(app, *receiver, pty.b(), paced, int(need));
    const double cpuPerSecond = slow.cpu / slow.seconds;
    print(u"paced at 115 200 baud: %1 bytes in %2 s, %3 reads; event-loop thread busy %4 %"_s
              .arg(receiver->buffer().bytes().size() - before)
              .arg(slow.seconds, 0, 'f', 2)
              .arg(slow.reads)
              .arg(cpuPerSecond * 100.0, 0, 'f', 2));
    print(u"  longest event handled: %1; longest gap of a 1 ms timer: %2"_s.arg(
        ms(slow.longestEvent), ms(slow.longestBlock)));
    if (!slow.complete)
        return 1;

    // Writes with the whole megabyte pending: each is one operator action on the window.
    std::vector<double> writes;
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer t;
        t.start();
        const SerialWrite w = receiver->write(Item);
        writes.push_back(double(t.nsecsElapsed()) / 1e9);
        if (w.outcome != SerialWrite::Outcome::Written || !w.values[1].has_value()) {
            print(u"write %1 failed"_s.arg(i));
            return 1;
        }
    }
    std::sort(writes.begin(), writes.end());
    print(u"write of one message, %1 pending: median %2, max %3"_s.arg(receiver->pendingCount())
              .arg(ms(writes[writes.size() / 2]), ms(writes.back())));

    // The window opens again with the rest of the megabyte in the journal: its messages are
    // held apart.
    const qsizetype pending = receiver->buffer().bytes().size();
    const int pendingMessages = receiver->pendingCount();
    receiver.reset();
    QElapsedTimer t;
    t.start();
    SerialReceiver again(1, configPath, journalDir);
    again.start();
    print(u"start holding %1 bytes from the journal: %2 (%3 messages held)"_s.arg(pending)
              .arg(ms(double(t.nsecsElapsed()) / 1e9))
              .arg(again.heldMessages().size()));
    t.restart();
    const SerialWrite taken = again.takeHeld(Item);
    print(u"take one held message: %1"_s.arg(ms(double(t.nsecsElapsed()) / 1e9)));
    return again.heldMessages().size() == pendingMessages - 1 &&
                   taken.outcome == SerialWrite::Outcome::Written
               ? 0
               : 1;
}
