// A workstation's port 1 without its window, for the journal's process test: receives
// into a SerialReceiver, tells each change on stdout and writes a message on "write ITEM"
// from stdin, until it is killed.
// Usage: serial_receiver_helper CONFIG JOURNALDIR
#include "workstation/instruments/serialreceiver.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QStringList>
#include <QTextStream>

#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace exam;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;
    QTextStream out(stdout);
    SerialReceiver receiver(1, args.at(1), args.at(2));
    QObject::connect(&receiver, &SerialReceiver::bytesReceived, &app,
                     [&] { out << "bytes " << receiver.buffer().bytes().size() << Qt::endl; });
    out << "open " << (receiver.start() ? 1 : 0) << ' ' << receiver.buffer().bytes().size()
        << Qt::endl;

    QFile in;
    if (!in.open(STDIN_FILENO, QIODevice::ReadOnly))
        return 2;
    QSocketNotifier notifier(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        const QString line = QString::fromUtf8(in.readLine()).trimmed();
        if (line.isEmpty()) { // stdin closed
            notifier.setEnabled(false);
            return;
        }
        if (line.startsWith(u"write "_s)) {
            const SerialWrite w = receiver.write(line.mid(6));
            QStringList values;
            for (const auto &v : w.values)
                values << v.value_or(u"-"_s);
            out << "written " << int(w.outcome) << ' ' << values.join(u'|') << Qt::endl;
        }
    });
    return app.exec();
}
