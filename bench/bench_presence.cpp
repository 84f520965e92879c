// The presence protocol under load on PostgreSQL (EXAM_TEST_PG_PORT, with EXAM_TEST_PG_HOST,
// EXAM_TEST_PG_USER, EXAM_TEST_PG_PASSWORD as for the tests), in a scratch database:
//  1. one heartbeat writer in this process (1000 ms) and the presence ticks of N simulated
//     workstations (5000 ms each, spread evenly): latency of the heartbeat UPDATE and of a
//     presence tick (two statements: the heartbeat read and the online-row count);
//  2. the real examserver as a child process (its heartbeat and its 1000 ms grid refresh,
//     window shown on the offscreen platform) and the same workstations: the CPU use of the
//     server process, from /proc/<pid>/stat, and its memory.
// With --log-rows N the operation log holds N rows first (one per visit of a large site):
// the server's log grid refresh and the numbering of a log row are timed as they were
// (the whole log read, a count of it) and as they are (a page, two numbers on the key;
// the highest number on its index).
// The workstations share a pool of connections (--connections), several per connection.
// Usage: bench_presence [--seconds 20] [--workstations 200] [--connections 50] [--log-rows N]

#include "benchsupport.h"
#include "common/siteconfig.h"
#include "presence/presence.h"
#include "schema/schema.h"
#include "server/loglistmodel.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace exam;
using exam::bench::cpuSeconds;
using exam::bench::print;
using exam::bench::residentMb;

namespace {

// Both the admin connection (database "postgres") and every connection to the scratch database
// take their host, port, user and password from the same test settings, so only the database name
// differs.
ConnectionSettings server(const QString &database)
{
    return test::postgresServer(database);
}

// Raw samples in nanoseconds, in the order they were added; summary() turns them into milliseconds
// with three decimals.
struct Latencies
{
    std::vector<qint64> ns;
    void add(qint64 v) { ns.push_back(v); }
    QString summary() const
    {
        if (ns.empty())
            return u"no samples"_s;
        // The copy keeps summary() const and leaves the stored order of the samples as it was.
        std::vector<qint64> sorted = ns;
        std::sort(sorted.begin(), sorted.end());
        // The quantile index is q times the count, truncated and clamped to the last element: with
        // 200 samples the median is sorted[100] and p99 is sorted[198]; with one sample every
        // figure is that sample.
        const auto at = [&](double q) {
            return sorted[std::min(sorted.size() - 1, size_t(q * double(sorted.size())))] / 1e6;
        };
        return u"n=%1 median %2 ms, p99 %3 ms, max %4 ms"_s.arg(sorted.size())
            .arg(at(0.5), 0, 'f', 3)
            .arg(at(0.99), 0, 'f', 3)
            .arg(sorted.back() / 1e6, 0, 'f', 3);
    }
};

// The simulated workstations: each logs in and ticks every 5 s, spread over the interval.
class Workstations
{
public:
    // Opens all `connections` databases first; if one fails it returns at once with no clients
    // made and ok() false. Workstation i shares connection i % connections: 200 workstations on 50
    // connections gives 4 per connection, and workstation 57 uses connection 7. Its address is
    // built from i in base 256, so workstation 300 is 10.0.1.44.
    Workstations(const ConnectionSettings &settings, int count, int connections)
    {
        for (int i = 0; i < connections; ++i) {
            auto db = std::make_unique<ExamDatabase>();
            if (!db->open(settings)) {
                print(u"connection %1 failed: %2"_s.arg(i).arg(db->lastError().message));
                return;
            }
            m_connections.push_back(std::move(db));
        }
        for (int i = 0; i < count; ++i) {
            // The modulo needs connections of at least 1, which main guarantees by clamping.
            ExamDatabase &db = *m_connections[size_t(i % connections)];
            m_clients.push_back(std::make_unique<PresenceClient>(
                db, u"10.%1.%2.%3"_s.arg(i / 65536).arg((i / 256) % 256).arg(i % 256),
                u"ws%1"_s.arg(i), u"操作员%1"_s.arg(i)));
            // Each client records its login once, here, before any timer exists.
            m_clients.back()->recordLogin();
        }
        m_ok = true;
    }

    bool ok() const { return m_ok; }

    // One repeating timer per client, each a child of m_owner. First starts are staggered evenly
    // over one interval: with 5000 ms and 200 clients, client i first starts at 25·i ms, the last
    // at 4975 ms, so ticks do not all land together.
    void start(int intervalMs)
    {
        for (size_t i = 0; i < m_clients.size(); ++i) {
            auto *timer = new QTimer(&m_owner);
            PresenceClient *client = m_clients[i].get();
            // Every tick is timed whatever it returns; a tick whose kind is not Alive is also
            // counted in notAlive.
            QObject::connect(timer, &QTimer::timeout, &m_owner, [this, client] {
                QElapsedTimer t;
                t.start();
                const PresenceClient::Tick tick = client->tick();
                ticks.add(t.nsecsElapsed());
                if (tick.kind != PresenceClient::Tick::Alive)
                    ++notAlive;
            });
            // The product is formed in 64 bits so intervalMs times a large index cannot overflow
            // int before the division.
            const int offset = int(qint64(intervalMs) * qint64(i) / qint64(m_clients.size()));
            // The single-shot uses the timer as its context, so a timer deleted by stop() before
            // its offset has passed never starts.
            QTimer::singleShot(offset, timer, [timer, intervalMs] { timer->start(intervalMs); });
        }
    }
    // Deleting the timers ends all ticking, while ticks and notAlive keep their results for main
    // to print afterwards.
    void stop()
    {
        const auto timers = m_owner.findChildren<QTimer *>();
        for (QTimer *t : timers)
            delete t;
    }

    // Written only from the timer slots on the event-loop thread and read by main after stop().
    Latencies ticks;
    int notAlive = 0;

private:
    std::vector<std::unique_ptr<ExamDatabase>> m_connections;
    std::vector<std::unique_ptr<PresenceClient>> m_clients;
    // Declared after m_clients and m_connections, so it is destroyed first: the timers go before
    // the clients, and the clients before the connections they hold references to.
    QObject m_owner;
    bool m_ok = false;
};

// One sample per call of run, so the summary has exactly `runs` samples.
template<typename F> Latencies timeRuns(int runs, F &&run)
{
    Latencies out;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        run();
        out.add(t.nsecsElapsed());
    }
    return out;
}

// Fills the log and times its grid's refresh and the numbering of a row, old and new.
void benchLog(ExamDatabase &db, qint64 rows)
{
    // Times only the fill and the ANALYZE, for the "filled in" figure.
    QElapsedTimer fill;
    fill.start();
    // Row g of the generated series gets the number AX-g, one of 200 operator names, alternately
    // 登录 and 退出, one of 250 addresses, and a time g seconds before now; the ANALYZE refreshes the
    // planner's statistics so later timings see the filled table.
    if (!db.exec(u"INSERT INTO 系统日志(自动编号, 用户名, 操作方式, IP, 使用日期时间) "
                 "SELECT 'AX-' || g, '操作员' || (g % 200), CASE WHEN g % 2 = 0 THEN '登录' ELSE "
                 "'退出' END, "
                 "'10.0.0.' || (g % 250), now() - make_interval(secs => g) "
                 "FROM generate_series(1, ?) AS g"_s,
                 {rows}) ||
        !db.exec(u"ANALYZE 系统日志"_s)) {
        print(u"cannot fill the log: "_s + db.lastError().message);
        // Returning here skips only the log timings; main goes on to both phases.
        return;
    }
    print(u"log: %1 rows (filled in %2 s)"_s.arg(rows).arg(fill.elapsed() / 1000.0, 0, 'f', 1));
    // The old way of refreshing: every row is fetched and stepped through, three times.
    const Latencies wholeLog = timeRuns(3, [&db] {
        qint64 n = 0;
        QSqlQuery q = db.query(
            u"SELECT 自动编号, 用户名, 操作方式, IP, 使用日期时间 FROM 系统日志 ORDER BY 记录顺序"_s);
        while (q.next())
            ++n;
    });
    print(u"log grid refresh, before (the whole log read):  "_s + wholeLog.summary());
    LogListModel model(db);
    // The first refresh is timed on its own, apart from the 200 that follow on the same model.
    const Latencies firstPage = timeRuns(1, [&model] { model.refresh(); });
    print(u"log grid, first page of %1 rows:             "_s.arg(LogListModel::pageSize) +
          firstPage.summary());
    const Latencies tick = timeRuns(200, [&model] { model.refresh(); });
    print(u"log grid refresh tick (LogListModel):           "_s + tick.summary());
    // The old numbering, which counts the whole table, five times.
    const Latencies counted = timeRuns(5, [&db] { db.scalar(u"SELECT count(*) FROM 系统日志"_s); });
    print(u"log row number, before (count(*) + 1):          "_s + counted.summary());
    const Latencies highest = timeRuns(200, [&db] { highestLogNumber(db); });
    print(u"log row number (highest + 1 on its index):      "_s + highest.summary());
    // Each of these 100 runs adds a real row, so the log holds rows plus 100 when phase 2 counts
    // it.
    const Latencies written =
        timeRuns(100, [&db] { writeLogRow(db, u"张三"_s, u"登录"_s, u"10.0.0.1"_s); });
    print(u"writeLogRow (number and insert):                "_s + written.summary());
}

// Schedules the exit, then runs the event loop; every timer started before this call fires from
// inside it until the loop returns after the given number of seconds.
void runFor(int seconds)
{
    QTimer::singleShot(seconds * 1000, qApp, [] { qApp->exit(0); });
    qApp->exec();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption secondsOption(u"seconds"_s, u"length of each phase"_s, u"s"_s,
                                           u"20"_s);
    const QCommandLineOption countOption(u"workstations"_s, u"workstations"_s, u"n"_s, u"200"_s);
    const QCommandLineOption connectionsOption(u"connections"_s, u"connections"_s, u"n"_s, u"50"_s);
    const QCommandLineOption logOption(u"log-rows"_s, u"rows of the operation log"_s, u"n"_s,
                                       u"0"_s);
    parser.addHelpOption();
    parser.addOptions({secondsOption, countOption, connectionsOption, logOption});
    parser.process(app);
    // Non-numeric values parse as 0, so they fall back to one second, one workstation, or no log
    // rows.
    const int seconds = std::max(1, parser.value(secondsOption).toInt());
    const int count = std::max(1, parser.value(countOption).toInt());
    // Never more connections than workstations: --connections 500 with 200 workstations gives 200
    // connections.
    const int connections = std::clamp(parser.value(connectionsOption).toInt(), 1, count);
    const qint64 logRows = std::max<qint64>(0, parser.value(logOption).toLongLong());

    if (qEnvironmentVariable("EXAM_TEST_PG_PORT").isEmpty()) {
        print(u"bench_presence: set EXAM_TEST_PG_PORT (and EXAM_TEST_PG_HOST, EXAM_TEST_PG_USER) "
              "to name a PostgreSQL server"_s);
        return 2;
    }
    // The process id in the name keeps concurrent runs from sharing a scratch database.
    const QString name = u"exam_bench_presence_%1"_s.arg(QCoreApplication::applicationPid());
    ExamDatabase admin;
    // The admin connection stays open to the end, to drop the scratch database after the inner
    // block has closed its own connections.
    if (!admin.open(server(u"postgres"_s)) ||
        !admin.exec(u"CREATE DATABASE "_s + name + u" ENCODING 'UTF8' TEMPLATE template0"_s)) {
        print(u"cannot create the scratch database: "_s + admin.lastError().message);
        return 2;
    }
    const ConnectionSettings settings = server(name);
    int status = 0;
    {
        ExamDatabase db;
        QString error;
        if (!db.open(settings) || !Schema::create(db, Schema::sharedTables(), &error)) {
            // Either message may be empty, depending on which of the two steps failed.
            print(u"schema: "_s + error + db.lastError().message);
            status = 2;
        }
        print(u"bench_presence: %1 workstations on %2 connections, PostgreSQL %3, %4 s per phase"_s
                  .arg(count)
                  .arg(connections)
                  .arg(settings.host + u':' + QString::number(settings.port))
                  .arg(seconds));

        // Filled before phase 1, so the server in phase 2 refreshes its log grid over the same
        // rows.
        if (status == 0 && logRows > 0)
            benchLog(db, logRows);

        // Phase 1: the heartbeat writer in this process.
        if (status == 0) {
            HeartbeatWriter writer(db, CipherKeys::defaults());
            writer.start();
            // One tick outside the timed samples, before the workstations log in.
            writer.tick();
            Workstations stations(settings, count, connections);
            if (!stations.ok())
                status = 2;
            Latencies heartbeat;
            QTimer beat;
            // Each heartbeat tick is timed separately from the workstations' ticks, on the same
            // event loop.
            QObject::connect(&beat, &QTimer::timeout, &app, [&] {
                QElapsedTimer t;
                t.start();
                writer.tick();
                heartbeat.add(t.nsecsElapsed());
            });
            // When a workstation connection failed, phase 1 is skipped, yet the writer is still
            // stopped and the online rows removed.
            if (status == 0) {
                beat.start(1000);
                stations.start(5000);
                runFor(seconds);
                beat.stop();
                stations.stop();
                print(u"heartbeat UPDATE (in process):    "_s + heartbeat.summary());
                print(u"presence tick (2 statements):     "_s + stations.ticks.summary());
                if (stations.notAlive)
                    print(u"  ticks that saw no new stamp: %1"_s.arg(stations.notAlive));
            }
            writer.stop();
            // Empties 在线列表, so phase 2 does not start with phase 1's rows.
            db.exec(u"DELETE FROM 在线列表"_s);
        }

        // Phase 2: the real examserver, its CPU use.
        const QString program =
            QDir(QCoreApplication::applicationDirPath()).filePath(u"examserver"_s);
        if (status == 0 && QFile::exists(program)) {
            // The temporary site directory holds the server's connection values and is removed at
            // the end of this block.
            QTemporaryDir site;
            ServerConfig config(site.path());
            // Stores host:port, database, user and password, encoded with the default keys, so the
            // child process connects to this scratch database.
            SiteConnection::writeSqlValues(config, CipherKeys::defaults(),
                                           {settings.host + u':' + QString::number(settings.port),
                                            settings.database, settings.user, settings.password});
            QProcess examserver;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // The offscreen platform lets the server show its window without a display.
            env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
            examserver.setProcessEnvironment(env);
            // The child's errors appear on this program's stderr; its standard output is not read.
            examserver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            examserver.start(program, {u"--site"_s, site.path()});
            examserver.waitForStarted();
            // Up when the first stamp is there.
            for (int i = 0;
                 i < 100 && db.scalar(u"SELECT AABB FROM 检测在线"_s).toString().isEmpty(); ++i)
                QThread::msleep(100);
            Workstations stations(settings, count, connections);
            stations.start(5000);
            const qint64 pid = examserver.processId();
            // CPU seconds are read just before and just after the run, so setup time is left out.
            // For example, 0.6 s of CPU over 20.0 s of wall time prints 3.00 % of one core.
            const double cpuBefore = cpuSeconds(pid);
            QElapsedTimer wall;
            wall.start();
            runFor(seconds);
            const double cpuAfter = cpuSeconds(pid);
            const double elapsed = wall.elapsed() / 1000.0;
            // Memory is read while the server is still running, before it is killed.
            const double memory = residentMb(pid);
            stations.stop();
            print(u"presence tick with examserver:    "_s + stations.ticks.summary());
            print(u"examserver CPU: %1 s in %2 s = %3 % of one core (heartbeat 1000 ms, grid "
                  "refresh 1000 ms with %4 online rows, %5 log rows); resident memory %6 MB"_s
                      .arg(cpuAfter - cpuBefore, 0, 'f', 3)
                      .arg(elapsed, 0, 'f', 1)
                      .arg(100.0 * (cpuAfter - cpuBefore) / elapsed, 0, 'f', 2)
                      .arg(count)
                      .arg(db.scalar(u"SELECT count(*) FROM 系统日志"_s).toLongLong())
                      .arg(memory, 0, 'f', 1));
            // Waiting for the kill to finish makes sure the server holds no connection when the
            // database is dropped.
            examserver.kill();
            examserver.waitForFinished();
        } else if (status == 0) {
            print(u"examserver not found next to this program: no CPU figure"_s);
        }
    }
    // FORCE drops the scratch database even if sessions are still connected to it; this also runs
    // after a schema failure.
    admin.exec(u"DROP DATABASE IF EXISTS "_s + name + u" WITH (FORCE)"_s);
    return status;
}
