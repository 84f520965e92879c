// A workstation's presence, without its windows: logs in, then runs presence ticks on a
// timer until the client must close. Exit codes: 3 closed after the count-down, 4
// disconnected by the server, 2 no connection or no login, 9 the time limit ran out.
#include "presence/presence.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace exam;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption host(u"host"_s, u"server"_s, u"host"_s, u"127.0.0.1"_s);
    const QCommandLineOption port(u"port"_s, u"port"_s, u"port"_s, u"5432"_s);
    const QCommandLineOption database(u"database"_s, u"database"_s, u"name"_s);
    const QCommandLineOption user(u"user"_s, u"user"_s, u"name"_s, u"postgres"_s);
    const QCommandLineOption password(u"password"_s, u"password"_s, u"text"_s);
    const QCommandLineOption ip(u"ip"_s, u"workstation IP"_s, u"ip"_s, u"10.9.9.9"_s);
    // interval is the time in milliseconds between ticks; limit is the number of seconds before
    // the helper gives up with code 9.
    const QCommandLineOption interval(u"interval"_s, u"presence interval"_s, u"ms"_s, u"5000"_s);
    const QCommandLineOption limit(u"limit"_s, u"time limit"_s, u"seconds"_s, u"120"_s);
    parser.addOptions({host, port, database, user, password, ip, interval, limit});
    parser.process(app);

    QTextStream out(stdout);
    ExamDatabase db;
    // Exit code 2 covers both a failed connection and a failed recordLogin; the printed prefix
    // tells them apart.
    if (!db.openPostgres(parser.value(host), parser.value(database), parser.value(user),
                         parser.value(password), parser.value(port).toInt())) {
        out << "no connection: " << db.lastError().message << Qt::endl;
        return 2;
    }
    PresenceClient client(db, parser.value(ip), u"helper"_s, u"测试员"_s);
    if (!client.recordLogin()) {
        out << "no login: " << db.lastError().message << Qt::endl;
        return 2;
    }
    out << "logged in" << Qt::endl;

    QTimer timer;
    // Each tick prints its kind as a number and its counter, one line per tick, so a reader of
    // stdout can follow the count-down. Only ForcedClose and Disconnected stop the timer and end
    // the event loop.
    QObject::connect(&timer, &QTimer::timeout, &app, [&] {
        const PresenceClient::Tick tick = client.tick();
        out << "tick " << int(tick.kind) << ' ' << tick.counter << Qt::endl;
        if (tick.kind == PresenceClient::Tick::ForcedClose) {
            timer.stop();
            app.exit(3);
        } else if (tick.kind == PresenceClient::Tick::Disconnected) {
            timer.stop();
            app.exit(4);
        }
    });
    timer.start(parser.value(interval).toInt());
    // Whichever comes first ends exec: a closing tick with 3 or 4, or this limit with 9. The
    // seconds are multiplied by 1000 because QTimer takes milliseconds.
    QTimer::singleShot(parser.value(limit).toInt() * 1000, &app, [&] { app.exit(9); });
    return app.exec();
}
