// The analysers' link service under load, as a process (build/bin/examlink) on a PostgreSQL
// site (EXAM_TEST_PG_PORT, with EXAM_TEST_PG_HOST, EXAM_TEST_PG_USER as needed):
//
//  1. Five analysers on TCP (ASTM frames, each message a specimen with five results) send
//     10 000 results a minute together for --seconds: the time from the last byte of each
//     message to its rows being committed (polled every 2 ms), and examlink's CPU and
//     memory.
//  2. One analyser on a socat pseudo-terminal pair streams records without framing, paced
//     as a 115 200 baud line, for --serial-seconds: the bytes sent against the bytes in
//     examlink's journal, the results sent against those stored.
//  3. With --query-visits N (1 000 000 for the figure of a large site; --keep DATABASE
//     fills it once and reuses it): host queries for specimen numbers of the requests,
//     from the last byte of the query to the last byte of the answer.
//
// Usage: bench_link [--seconds 60] [--serial-seconds 10] [--query-visits N] [--queries 200]
//                   [--keep DATABASE]

#include "analysers/analyserstore.h"
#include "benchsupport.h"
#include "common/siteconfig.h"
#include "link/astmframe.h"
#include "link/astmlink.h"
#include "linkservice/linkservice.h"
#include "ptypair.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QSerialPort>
#include <QSqlRecord>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;
using namespace exam;
using exam::bench::print;

namespace {

// Started first thing in main. Every timestamp in the program (the analysers' last bytes, the
// watcher's commit times, the pacing) is read from this one clock, so they can be subtracted from
// each other.
QElapsedTimer clock_;

double nowMs()
{
    return clock_.nsecsElapsed() / 1e6;
}

// Binds an ephemeral port on localhost and returns its number. The probe closes when it goes out
// of scope, so the port is free again for examlink to listen on. A failed listen yields 0.
int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// A percentile is read at index q × size, clamped to the last element. With 200 values the median
// is element 100 and p99 is element 198, while max is always the last.
QString percentiles(QList<double> ms)
{
    if (ms.isEmpty())
        return u"none"_s;
    std::sort(ms.begin(), ms.end());
    const auto at = [&ms](double q) {
        return ms.at(std::min<qsizetype>(ms.size() - 1, qsizetype(q * ms.size())));
    };
    return u"median %1 ms, p99 %2 ms, max %3 ms (%4)"_s.arg(at(0.5), 0, 'f', 1)
        .arg(at(0.99), 0, 'f', 1)
        .arg(ms.last(), 0, 'f', 1)
        .arg(ms.size());
}

// Builds one ASTM transmission with CR-separated records: header, patient, an order naming the
// specimen, then results numbered 1..n with codes T1..Tn, then the terminator. With five results
// the values are 4.1 to 4.5.
QByteArray message(const QString &specimen, int results)
{
    QByteArray records = "H|\\^&|||BenchAnalyser|||||||P|LIS2-A2|20240601120000\rP|1\rO|1|" +
                         specimen.toLatin1() + "||^^^ALL|R\r";
    for (int i = 1; i <= results; ++i)
        records += "R|" + QByteArray::number(i) + "|^^^T" + QByteArray::number(i) + "|" +
                   QByteArray::number(4.0 + i / 10.0) + "|mmol/L|3.5 to 5.5|N||F\r";
    return records + "L|1|N\r";
}

// An analyser on TCP: an ASTM link on the analyser's side of a socket.
class Analyser : public QObject
{
public:
    // The link's first handler writes outgoing bytes to the socket and stamps lastByte right after
    // the flush. It does this for the frame carrying the terminator record and again for EOT, so
    // the later of the two writes is what remains.
    Analyser(int port, std::function<void(const LinkMessage &)> received = {})
    {
        m_link.setHandlers({[this](const QByteArray &bytes) {
                                m_socket.write(bytes);
                                m_socket.flush();
                                if (bytes.startsWith(Astm::Stx) && bytes.contains("L|1|"))
                                    lastByte = nowMs();
                                if (bytes == QByteArray(1, Astm::Eot))
                                    lastByte = nowMs();
                            },
                            std::move(received),
                            {}});
        // One single-shot timer serves the link's deadlines (acknowledgement waits, retries). It
        // is re-armed after every send, receive and timeout.
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_link.advance(qint64(nowMs()));
            arm();
        });
        connect(&m_socket, &QTcpSocket::readyRead, this, [this] {
            m_link.receive(m_socket.readAll(), qint64(nowMs()));
            arm();
        });
        m_socket.connectToHost(u"127.0.0.1"_s, quint16(port));
        // The wait is capped at 10 s. Callers learn the outcome through isConnected().
        m_socket.waitForConnected(10000);
    }
    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    void send(const QByteArray &records)
    {
        m_link.send(records, qint64(nowMs()));
        arm();
    }
    double lastByte = 0;

private:
    void arm()
    {
        // A negative deadline means the link has nothing pending. A deadline already in the past
        // fires the timer at once, through the clamp to 0.
        const qint64 d = m_link.nextDeadline();
        if (d < 0)
            m_timer.stop();
        else
            m_timer.start(int(std::max<double>(0, d - nowMs())));
    }
    QTcpSocket m_socket;
    AstmLink m_link;
    QTimer m_timer;
};

// examlink on the site, its log in the site's folder (after what earlier runs wrote).
class Service
{
public:
    // m_logStart must be declared after m_log because its initialiser reads m_log. It holds the
    // log's size before examlink starts (0 when there is no log yet), so waitFor only sees lines
    // from this run.
    explicit Service(const QString &site)
        : m_log(QDir(site).filePath(u"日志/examlink.log"_s))
        , m_logStart(QFileInfo(m_log).size())
    {
        // examlink's stderr appears on the bench's own stderr. Its stdout is kept in the process
        // channel and never read.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationDirPath() + u"/examlink"_s,
                        {u"--site"_s, site});
        m_process.waitForStarted();
    }
    // The process is killed rather than asked to stop, then reaped, so each part ends with
    // examlink gone.
    ~Service()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    qint64 pid() const { return m_process.processId(); }
    // Rereads the log from m_logStart on each pass and counts occurrences of text, for up to 30 s.
    // For example, waiting for "listening on" with count 5 succeeds once all five TCP analysers
    // have logged it.
    bool waitFor(const QString &text, int count = 1)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 30000) {
            QFile log(m_log);
            if (log.open(QIODevice::ReadOnly) && log.seek(m_logStart) &&
                QString::fromUtf8(log.readAll()).count(text) >= count)
                return true;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        return false;
    }

private:
    QString m_log;
    qint64 m_logStart = 0;
    QProcess m_process;
};

// Keeps the event loop running while waiting, so sockets, link timers and the pace timer keep
// working, which a sleep would stop.
void wait(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// Part 1.
void sustainedInput(ExamDatabase &db, const QString &site, const QList<int> &ports, int seconds)
{
    constexpr int resultsPerMessage = 5;
    constexpr int resultsPerMinute = 10000;
    // With five ports this is 10000 / 60 / 5 / 5 ≈ 6.67 messages a second for each analyser.
    const double messagesPerSecondEach = resultsPerMinute / 60.0 / resultsPerMessage / ports.size();
    Service service(site);
    if (!service.waitFor(u"listening on"_s, int(ports.size()))) {
        print(u"examlink did not start"_s);
        return;
    }
    std::vector<std::unique_ptr<Analyser>> analysers;
    for (const int port : ports)
        analysers.push_back(std::make_unique<Analyser>(port));
    // Rows are watched from a thread of their own, on a connection of its own, so that
    // polling never delays the analysers.
    QHash<QString, double> lastBytes;
    QHash<QString, double> committed; // specimen → when its last row was seen
    qint64 stored = 0;
    std::atomic<bool> watching = true;
    std::thread watcher([&] {
        ExamDatabase own;
        if (!own.open(db.settings()))
            return;
        // Starting after the current largest ID keeps rows from earlier runs out of the counts.
        qint64 lastId = own.scalar(u"SELECT coalesce(max(ID), 0) FROM 仪器结果"_s).toLongLong();
        QHash<QString, int> rows;
        while (watching) {
            // The time is taken before the query, so a specimen counts as committed at the start
            // of the poll that first showed its last row.
            const double seen = nowMs();
            for (const QSqlRecord &r : own.records(
                     u"SELECT ID, 标本编号 FROM 仪器结果 WHERE ID > ? ORDER BY ID"_s, {lastId})) {
                lastId = r.value(0).toLongLong();
                ++stored;
                const QString specimen = r.value(1).toString();
                // Testing for equality records a specimen only once, when its fifth row appears.
                if (++rows[specimen] == resultsPerMessage)
                    committed[specimen] = seen;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    const double cpuBefore = bench::cpuSeconds(service.pid());
    const double start = nowMs();
    int sent = 0;
    // Each analyser has at most one message whose last byte is still unknown. A new message is
    // sent only after the previous one's time was recorded.
    QList<QString> pending(analysers.size());
    QTimer pace;
    QObject::connect(&pace, &QTimer::timeout, [&] {
        const double elapsed = (nowMs() - start) / 1000.0;
        for (size_t i = 0; i < analysers.size(); ++i) {
            // The last byte of the message before is known once its frame went out.
            if (!pending[i].isEmpty() && analysers[i]->lastByte > 0) {
                lastBytes[pending[i]] = analysers[i]->lastByte;
                pending[i].clear();
            }
            const int due = int(elapsed * messagesPerSecondEach);
            // sent counts messages from all analysers, so sent / count is about how many each has
            // sent. At 3 s, due = int(3 × 6.67) = 20, and an analyser sends while that share is
            // below 20. Specimen names stay unique because sent never repeats.
            if (pending[i].isEmpty() && sent / int(analysers.size()) < due && elapsed < seconds) {
                const QString specimen = u"A%1-%2"_s.arg(i).arg(sent);
                // Reset before sending, so a non-zero value afterwards belongs to this message.
                analysers[i]->lastByte = 0;
                analysers[i]->send(message(specimen, resultsPerMessage));
                pending[i] = specimen;
                ++sent;
            }
        }
    });
    pace.start(5);
    while (nowMs() - start < seconds * 1000.0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    // Pacing goes on for three more seconds without new sends (elapsed ≥ seconds). This lets the
    // last messages commit and their last bytes be recorded before the watcher stops.
    wait(3000);
    pace.stop();
    watching = false;
    watcher.join();
    // Wall time includes those three seconds, and the CPU share is taken over the same span.
    const double wall = (nowMs() - start) / 1000.0;
    const double cpu = bench::cpuSeconds(service.pid()) - cpuBefore;
    QList<double> latencies;
    // Only specimens with both a recorded last byte and all five rows committed give a latency.
    // Others are left out of the percentiles but still counted in stored.
    for (auto it = committed.cbegin(); it != committed.cend(); ++it) {
        if (lastBytes.contains(it.key()))
            latencies << it.value() - lastBytes.value(it.key());
    }
    print(u"sustained input: %1 analysers, %2 messages of %3 results sent in %4 s (%5 results a "
          u"minute), "
          "%6 results stored"_s.arg(analysers.size())
              .arg(sent)
              .arg(resultsPerMessage)
              .arg(seconds)
              .arg(qint64(sent * resultsPerMessage * 60.0 / seconds))
              .arg(stored));
    print(u"  last byte of a message to its rows committed: "_s + percentiles(latencies));
    print(u"  examlink: %1 % of a core, %2 MB resident (%3 MB at most)"_s
              .arg(100.0 * cpu / wall, 0, 'f', 1)
              .arg(bench::residentMb(service.pid()), 0, 'f', 1)
              .arg(bench::residentMb(service.pid(), "VmHWM:"), 0, 'f', 1));
}

// Part 2.
void serialLine(ExamDatabase &db, const QString &site, const test::PtyPair &pty, int seconds)
{
    Service service(site);
    if (!service.waitFor(u"connected: serial"_s)) {
        print(u"examlink did not open the serial line"_s);
        return;
    }
    QSerialPort port;
    // examlink holds side a of the pseudo-terminal pair, and the bench writes into side b.
    port.setPortName(pty.b());
    if (!port.open(QIODevice::WriteOnly) || !port.setBaudRate(115200)) {
        print(u"cannot open "_s + pty.b());
        return;
    }
    constexpr int results = 10;
    // Rows from earlier runs under the same analyser name are subtracted out.
    const qint64 before =
        db.scalar(u"SELECT count(*) FROM 仪器结果 WHERE 仪器名称 = ?"_s, {u"Line"_s}).toLongLong();
    QByteArray stream;
    // Whole messages are added until at least 11 520 bytes per second of sending are reached, e.g.
    // 115 200 bytes or more for 10 s.
    for (int i = 0; stream.size() < 11520LL * seconds; ++i)
        stream += message(u"L-%1"_s.arg(i), results);
    // Each message holds exactly one header record, so counting "H|" counts the messages.
    const qint64 messages = stream.count("H|");
    // 11 520 bytes a second: 115 200 baud, ten bits a byte; 1 152 bytes every 100 ms.
    const double start = nowMs();
    for (qsizetype at = 0; at < stream.size(); at += 1152) {
        port.write(stream.mid(at, 1152));
        port.waitForBytesWritten(1000);
        // Chunk k may not be followed by the next before (k + 1) × 100 ms from the start. For
        // example, the chunk at byte 2304 is k = 2 and holds until 300 ms. This paces a
        // pseudo-terminal that has no real baud rate.
        while (nowMs() - start < (at / 1152 + 1) * 100.0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    const double sending = (nowMs() - start) / 1000.0;
    QElapsedTimer t;
    t.start();
    qint64 stored = 0;
    // Polls every 100 ms for up to 30 s, stopping early once every result sent is stored.
    while (t.elapsed() < 30000) {
        stored = db.scalar(u"SELECT count(*) FROM 仪器结果 WHERE 仪器名称 = ?"_s, {u"Line"_s})
                     .toLongLong() -
                 before;
        if (stored >= messages * results)
            break;
        wait(100);
    }
    qint64 journal = 0;
    // The journal figure sums every Line_*.dat file in the journal folder. "lost" is the bytes
    // sent minus those bytes.
    for (const QFileInfo &f : QDir(QDir(site).filePath(LinkService::journalFolderName()))
                                  .entryInfoList({u"Line_*.dat"_s}))
        journal += f.size();
    print(u"serial at 115 200 baud: %1 bytes sent in %2 s (%3 bytes/s), %4 bytes in the journal "
          "(%5 lost); %6 of %7 results stored"_s.arg(stream.size())
              .arg(sending, 0, 'f', 1)
              .arg(qint64(stream.size() / sending))
              .arg(journal)
              .arg(stream.size() - journal)
              .arg(stored)
              .arg(messages * results));
}

// Part 3.
void hostQueries(ExamDatabase &db, const QString &site, int port, int queries)
{
    // The specimen numbers of laboratory requests, as labels carry them.
    print(u"numbering the laboratory requests' specimens…"_s);
    // Only laboratory requests without a specimen number get 'B' followed by their ID. Numbers set
    // by an earlier run on a kept database stay as they are.
    db.exec(u"UPDATE 病人资料子表 SET 标本编号 = 'B' || ID WHERE 检查大项 = ? "
            "AND (标本编号 IS NULL OR 标本编号 = '')"_s,
            {u"检验类"_s});
    // Re-analysing after the mass update keeps the planner's picture of the table current for the
    // lookups that follow.
    db.exec(u"VACUUM ANALYZE 病人资料子表"_s);
    // Up to 5000 of the newest unsaved laboratory requests are candidates, and each query picks
    // one of them at random.
    const QList<QSqlRecord> specimens = db.records(
        u"SELECT 标本编号 FROM 病人资料子表 WHERE 检查大项 = ? AND 保存标志 = ? ORDER BY ID DESC LIMIT 5000"_s,
        {u"检验类"_s, false});
    if (specimens.isEmpty()) {
        print(u"no unsaved laboratory requests to ask about"_s);
        return;
    }
    AnalyserStore store(db);
    QList<double> direct;
    for (int i = 0; i < queries; ++i) {
        const QString specimen =
            specimens.at(QRandomGenerator::global()->bounded(int(specimens.size())))
                .value(0)
                .toString();
        QList<Astm::QueryAnswer> found;
        const double t0 = nowMs();
        // Calls the store's lookup in this process with one query for the specimen, without
        // examlink or a socket. The answers are discarded and only the time is kept.
        store.answerQueries(u"Query"_s, {{specimen, {}, false}}, &found);
        direct << nowMs() - t0;
    }
    print(u"host query, the lookup alone: "_s + percentiles(direct));

    Service service(site);
    if (!service.waitFor(u"listening on"_s)) {
        print(u"examlink did not start"_s);
        return;
    }
    double answered = 0;
    int known = 0;
    // Any received message stamps the answer time. Answers with an order record count as naming
    // tests.
    Analyser analyser(port, [&](const LinkMessage &m) {
        answered = nowMs();
        known += m.text.contains("\rO|") ? 1 : 0;
    });
    QList<double> times;
    // The loop stops early if the connection to examlink drops.
    for (int i = 0; i < queries && analyser.isConnected(); ++i) {
        const QString specimen =
            specimens.at(QRandomGenerator::global()->bounded(int(specimens.size())))
                .value(0)
                .toString();
        answered = 0;
        analyser.lastByte = 0;
        // A minimal query transmission: header, a query record for the specimen, terminator.
        // lastByte is stamped when its final frame and EOT are written.
        analyser.send("H|\\^&|||BenchAnalyser|||||||P|LIS2-A2\rQ|1|^" + specimen.toLatin1() +
                      "||^^^ALL||||||||O\rL|1|N\r");
        QElapsedTimer t;
        t.start();
        // Each answer is awaited for up to 20 s. Queries with no answer are left out of times but
        // still used up one of the queries.
        while (answered == 0 && t.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        if (answered > 0)
            times << answered - analyser.lastByte;
    }
    print(u"host query through examlink, last byte of the query (EOT) to the answer received: "_s +
          percentiles(times) + u"; %1 answers named tests"_s.arg(known));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    clock_.start();
    int seconds = 60;
    int serialSeconds = 10;
    qint64 queryVisits = 0;
    int queries = 200;
    QString keep;
    const QStringList args = app.arguments();
    // Arguments are read in pairs. An unknown flag skips its value too, and a flag without a value
    // at the end is ignored.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == u"--seconds"_s)
            seconds = args.at(i + 1).toInt();
        else if (args.at(i) == u"--serial-seconds"_s)
            serialSeconds = args.at(i + 1).toInt();
        else if (args.at(i) == u"--query-visits"_s)
            queryVisits = args.at(i + 1).toLongLong();
        else if (args.at(i) == u"--queries"_s)
            queries = args.at(i + 1).toInt();
        else if (args.at(i) == u"--keep"_s)
            keep = args.at(i + 1);
    }
    if (!test::postgresConfigured()) {
        print(u"usage: EXAM_TEST_PG_PORT=port bench_link [--seconds 60] [--serial-seconds 10] "
              "[--query-visits N] [--queries 200] [--keep DATABASE]"_s);
        return 2;
    }
    QTemporaryDir tmp;
    const QString site = tmp.filePath(u"site"_s);
    // Without --keep, the process ID makes the database name unique to this run.
    const QString database =
        keep.isEmpty() ? u"exam_bench_link_%1"_s.arg(app.applicationPid()) : keep;
    bench::Scratch scratch(database);
    // Marked as kept right away, so the named database survives this run however it ends.
    if (!keep.isEmpty())
        scratch.keep();
    SiteOptions options = bench::postgresSite(database);
    options.siteDir = site;
    options.adminPassword = u"bench"_s;
    const ConnectionSettings settings = test::postgresServer(database);
    ExamDatabase db;
    // A kept database counts as filled once its main visit table exists. The connection is closed
    // either way and reopened below.
    const bool reuse = !keep.isEmpty() && db.open(settings) && db.tableExists(u"病人资料主表"_s);
    db.close();
    Provisioner provisioner;
    if (reuse) {
        // A new site folder whose settings name the kept database.
        QDir().mkpath(site);
        // Only the connection values are written into the new folder's server settings, with the
        // default cipher keys and host and port joined as "host:port". init and demo are skipped
        // in this case.
        ServerConfig config(site);
        SiteConnection::writeSqlValues(config, CipherKeys::defaults(),
                                       {settings.host + u':' + QString::number(settings.port),
                                        settings.database, settings.user, settings.password});
        print(u"reusing the database "_s + database);
    } else if (!provisioner.init(options) || !provisioner.demo(site)) {
        print(u"set-up failed: "_s + provisioner.errorString());
        return 1;
    }
    if (!db.open(settings)) {
        print(u"connection failed: "_s + db.lastError().message);
        return 1;
    }
    AnalyserStore store(db);
    QList<int> ports;
    // Each analyser is removed before being added, so a rerun on a kept database does not fail on
    // existing names. The ports collected here are what the analysers connect to.
    for (int i = 0; i < 5; ++i) {
        AnalyserConfig a;
        a.name = u"Tcp%1"_s.arg(i);
        a.connection = AnalyserConfig::Connection::TcpListen;
        a.host = u"127.0.0.1"_s;
        a.tcpPort = freePort();
        store.removeAnalyser(a.name);
        store.addAnalyser(a);
        ports << a.tcpPort;
    }
    if (seconds > 0)
        sustainedInput(db, site, ports, seconds);
    // The TCP analysers are removed before the later parts, so the examlink started for those
    // parts does not listen on them.
    for (int i = 0; i < 5; ++i)
        store.removeAnalyser(u"Tcp%1"_s.arg(i));

    if (serialSeconds > 0) {
        // The pseudo-terminal pair lives in the temporary folder. Its side a becomes the port of
        // the unframed Line analyser at 115 200 baud.
        test::PtyPair pty(tmp.path(), u"line"_s);
        AnalyserConfig line;
        line.name = u"Line"_s;
        line.port = pty.a();
        line.baudRate = 115200;
        line.framed = false;
        store.removeAnalyser(line.name);
        if (!pty.isValid() || !store.addAnalyser(line))
            print(u"no serial line: "_s + store.errorString());
        else
            serialLine(db, site, pty, serialSeconds);
        store.removeAnalyser(line.name);
    }

    if (queryVisits > 0) {
        const qint64 have = db.scalar(u"SELECT count(*) FROM 病人资料主表"_s).toLongLong();
        // Only the shortfall is added to the existing visits, using the site folder written above.
        if (have < queryVisits) {
            print(u"filling %1 visits…"_s.arg(queryVisits - have));
            provisioner.setProgress([](qint64 done, qint64 total) {
                if (done % 100000 == 0)
                    print(u"  %1 / %2 visits"_s.arg(done).arg(total));
            });
            if (!provisioner.scale(site, queryVisits - have)) {
                print(u"filling failed: "_s + provisioner.errorString());
                return 1;
            }
        }
        print(u"%1 visits, %2 requests"_s
                  .arg(db.scalar(u"SELECT count(*) FROM 病人资料主表"_s).toLongLong())
                  .arg(db.scalar(u"SELECT count(*) FROM 病人资料子表"_s).toLongLong()));
        AnalyserConfig query;
        query.name = u"Query"_s;
        query.connection = AnalyserConfig::Connection::TcpListen;
        query.host = u"127.0.0.1"_s;
        // A fresh port is chosen for the Query analyser because the earlier analysers' ports may
        // no longer be free.
        query.tcpPort = freePort();
        store.removeAnalyser(query.name);
        store.addAnalyser(query);
        // Every laboratory item's sub-items map to codes of this analyser.
        for (const QSqlRecord &r : db.records(u"SELECT 项目名称 FROM 项目"_s))
            store.setMapping({query.name, u"T1"_s, r.value(0).toString(), 1, {}, {}});
        // The Query analyser is removed afterwards, whether or not hostQueries stopped early.
        hostQueries(db, site, query.tcpPort, queries);
        store.removeAnalyser(query.name);
    }
    return 0;
}
