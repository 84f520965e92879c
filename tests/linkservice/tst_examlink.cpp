// examlink as a process on a site, with analysers played by its own simulator
// (examlink --simulate) over TCP, over a socat pseudo-terminal pair and over MLLP.

#include "analysers/analyserstore.h"
#include "common/siteconfig.h"
#include "linkservice/linkservice.h"
#include "ptypair.h"
#include "support/testsupport.h"
#include "workstation/instruments/serialjournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

// Same source-tree fixture folder as the protocol tests.
QString fixture(const QString &name)
{
    return QStringLiteral(EXAM_SOURCE_DIR "/tests/fixtures/link/") + name;
}

// A port nobody listens on now.
int freePort()
{
    // Listening without a port lets the system choose one; the probe closes on return, so the
    // number can go into an analyser's settings.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// A site whose server settings name a scratch database with the shared tables, and the
// examlink running on it.
class LinkSite
{
public:
    // Members are initialised in declaration order, so dir exists before the body writes settings
    // into it and scratch comes before store, which uses its database.
    explicit LinkSite(Engine engine)
        : scratch(engine, test::Tables::Shared)
        , store(scratch.db())
    {
        ServerConfig config(dir.path());
        const ConnectionSettings s = scratch.settings();
        // For SQLite the settings name only the database file; other engines get full server
        // settings through writeServerSettings.
        if (s.engine == Engine::Sqlite) {
            config.write(SiteConnection::fileModeSection(), SiteConnection::fileModeKey(),
                         SiteConnection::fileModeValue());
            config.write(u"ertr"_s, u"szgmc"_s, s.file);
        } else {
            test::writeServerSettings(config, s, CipherKeys::defaults());
        }
    }
    // Kills examlink in the destructor body, before the members and the site folder are destroyed.
    ~LinkSite() { stop(); }

    QString log() const
    {
        QFile file(QDir(dir.path()).filePath(u"日志/examlink.log"_s));
        // Returns an empty string while the log does not exist yet, so waitReady simply keeps
        // polling.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    void start()
    {
        // examlink's error output goes to the test's own, so its messages show in the test run.
        examlink.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        examlink.start(test::binaryPath(u"bin/examlink"_s), {u"--site"_s, dir.path()});
    }
    // The log says it is ready (listening, or its port open) once more than before.
    bool waitReady(int before = 0)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 20000) {
            if (log().count(u"listening on"_s) + log().count(u"connected: serial"_s) > before)
                return true;
            // qWait keeps the event loop running between polls, for up to 20 s.
            QTest::qWait(50);
        }
        return false;
    }
    void stop()
    {
        if (examlink.state() != QProcess::NotRunning) {
            // kill stops the process without letting it shut down, which journalSurvivesKill
            // relies on.
            examlink.kill();
            examlink.waitForFinished();
        }
    }

    qlonglong count(const QString &sql, const QVariantList &values = {})
    {
        return scratch.db().scalar(sql, values).toLongLong();
    }
    QStringList results()
    {
        QStringList out;
        for (const QSqlRecord &r : scratch.db().records(
                 u"SELECT 标本编号, 仪器代码, 结果, 标志 FROM 仪器结果 ORDER BY ID"_s))
            out << QStringList{r.value(0).toString(), r.value(1).toString(), r.value(2).toString(),
                               r.value(3).toString()}
                       .join(u' ');
        return out;
    }
    // An item with its first sub-item, requested for visit 20240601001 (男) with a
    // specimen number.
    bool request(const QString &item, const QString &subItem, const QString &specimen)
    {
        ExamDatabase &db = scratch.db();
        // The visit row is added only while the table is empty and an item only when its name is
        // new, so several calls can share them; the sub-table row is added on every call.
        if (count(u"SELECT count(*) FROM 病人资料主表"_s) == 0 &&
            !db.exec(
                u"INSERT INTO 病人资料主表 (病人单号, 流水号, 姓名, 性别) VALUES (?, ?, ?, ?)"_s,
                {u"20240601001"_s, u"KXRD-000001"_s, u"某某"_s, u"男"_s}))
            return false;
        if (count(u"SELECT count(*) FROM 项目 WHERE 项目名称 = ?"_s, {item}) == 0 &&
            !db.exec(u"INSERT INTO 项目 (项目名称, 项目一) VALUES (?, ?)"_s, {item, subItem}))
            return false;
        // The first failing insert makes the whole call return false.
        return bool(db.exec(u"INSERT INTO 病人资料子表 (病人单号, 检查大项, 检查项目, 标本编号) "
                            "VALUES (?, ?, ?, ?)"_s,
                            {u"20240601001"_s, u"检验类"_s, item, specimen}));
    }
    QString journalDir() const
    {
        return QDir(dir.path()).filePath(LinkService::journalFolderName());
    }

    QTemporaryDir dir;
    test::ScratchDatabase scratch;
    AnalyserStore store;
    QProcess examlink;
};

// Plays a transcript as the analyser; its exit code (0: every answer as written).
int simulate(const QString &transcript, const QString &to, QString *output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // Relative transcript names are looked up among the fixtures; absolute paths, like the one
    // messageTheDatabaseRefuses writes, are used as given.
    p.start(test::binaryPath(u"bin/examlink"_s),
            {u"--simulate"_s, QFileInfo(transcript).isAbsolute() ? transcript : fixture(transcript),
             u"--to"_s, to});
    // -1 means the simulator did not finish within 90 s; output is read only after it has
    // finished.
    if (!p.waitForFinished(90000))
        return -1;
    if (output)
        *output = QString::fromUtf8(p.readAll());
    return p.exitCode();
}

AnalyserConfig tcpAnalyser(const QString &name, int port)
{
    AnalyserConfig a;
    a.name = name;
    // The simulator reaches such an analyser with a tcp: target; reconnects turns it into
    // TcpConnect and uses listen: instead.
    a.connection = AnalyserConfig::Connection::TcpListen;
    a.host = u"127.0.0.1"_s;
    a.tcpPort = port;
    return a;
}

// The same five results the session transcript yields in the protocol tests.
const QStringList SessionResults{u"S0001 GLU 5.4 N"_s, u"S0001 ALT 72 H"_s, u"S0001 AST 18 N"_s,
                                 u"S0002 K 2.1 LL"_s, u"S0002 WBC 25.3 HH,A"_s};

} // namespace

class TestExamlink : public QObject
{
    Q_OBJECT
private slots:
    void init() { test::failOnWarnings(); }

    // Whole conversations through the real service into the database.
    void sessions_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("transport"); // tcp or serial
        QTest::addColumn<QString>("protocol");  // astm, astm-records or hl7
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<QStringList>("expected");
        // Rows of 仪器消息 whose 类型 is 拒收: 1 for HL7, whose transcript has a malformed segment, 0
        // otherwise.
        QTest::addColumn<int>("refused");
        QTest::newRow("ASTM over TCP, SQLite") << int(Engine::Sqlite) << u"tcp"_s << u"astm"_s
                                               << u"astm-session.txt"_s << SessionResults << 0;
        QTest::newRow("ASTM over TCP, PostgreSQL")
            << int(Engine::PostgreSql) << u"tcp"_s << u"astm"_s << u"astm-session.txt"_s
            << SessionResults << 0;
        QTest::newRow("ASTM over a serial line") << int(Engine::Sqlite) << u"serial"_s << u"astm"_s
                                                 << u"astm-session.txt"_s << SessionResults << 0;
        QTest::newRow("ASTM with a bad checksum over a serial line")
            << int(Engine::Sqlite) << u"serial"_s << u"astm"_s << u"astm-bad-checksum.txt"_s
            << QStringList{u"S0003 GLU 6.8 H"_s} << 0;
        QTest::newRow("ASTM records over TCP")
            << int(Engine::Sqlite) << u"tcp"_s << u"astm-records"_s << u"astm-records.txt"_s
            << QStringList{u"S0008 TSH 2.31 N"_s} << 0;
        QTest::newRow("HL7 over MLLP")
            << int(Engine::PostgreSql) << u"tcp"_s << u"hl7"_s << u"hl7-oru.txt"_s
            << QStringList{u"S0009 WBC 6.2 N"_s, u"S0009 HGB 98 L"_s, u"S0010 WBC 13.9 H"_s,
                           u"S0010 PLT 512 HH,A"_s}
            << 1;
    }
    void sessions()
    {
        EXAM_FETCH_ENGINE(e);
        QFETCH(QString, transport);
        QFETCH(QString, protocol);
        QFETCH(QString, transcript);
        QFETCH(QStringList, expected);
        QFETCH(int, refused);
        LinkSite site(e);
        QVERIFY2(site.scratch.isValid(), qPrintable(site.scratch.error()));
        // Declared outside the branch so the pseudo-terminal pair lives as long as examlink and
        // the simulator use it.
        std::unique_ptr<test::PtyPair> pty;
        AnalyserConfig a = tcpAnalyser(u"ChemA"_s, freePort());
        QString to = u"tcp:127.0.0.1:%1"_s.arg(a.tcpPort);
        if (transport == u"serial"_s) {
            pty = std::make_unique<test::PtyPair>(site.dir.path(), u"line"_s);
            QVERIFY(pty->isValid());
            // examlink opens one end of the pair and the simulator the other.
            a.connection = AnalyserConfig::Connection::Serial;
            a.port = pty->a();
            to = u"serial:"_s + pty->b();
        }
        a.protocol =
            protocol == u"hl7"_s ? LinkSettings::Protocol::Hl7 : LinkSettings::Protocol::Astm;
        // Only the astm-records protocol turns framing off.
        a.framed = protocol != u"astm-records"_s;
        QVERIFY2(site.store.addAnalyser(a), qPrintable(site.store.errorString()));
        // The request that a host query of the records transcript asks about.
        QVERIFY(site.request(u"甲状腺功能"_s, u"促甲状腺激素"_s, u"S0001"_s));
        QVERIFY(site.store.setMapping({u"ChemA"_s, u"TSH"_s, u"甲状腺功能"_s, 1, {}, {}}));
        site.start();
        // The simulator starts only after examlink is listening or has its port open, so its first
        // bytes are not lost.
        QVERIFY2(site.waitReady(), qPrintable(site.log()));
        QString output;
        QCOMPARE(simulate(transcript, to, &output), 0);
        // Storing happens in examlink after the simulator has exited, so the results are polled.
        QTRY_COMPARE_WITH_TIMEOUT(site.results(), expected, 10000);
        QTRY_COMPARE(site.count(u"SELECT count(*) FROM 仪器消息 WHERE 类型 = ?"_s, {u"拒收"_s}),
                     refused);
        QVERIFY(site.log().contains(u"analyser ChemA: message with"_s));
    }

    // The analyser asks for the tests of a barcode: answered from the requests that carry
    // it, in the analyser's codes; an unknown one gets "no information".
    void hostQuery()
    {
        LinkSite site(Engine::Sqlite);
        QVERIFY(site.scratch.isValid());
        QVERIFY(site.request(u"血糖"_s, u"空腹血糖"_s, u"S0001"_s));
        QVERIFY(site.request(u"肝功能"_s, u"谷丙转氨酶"_s, u"S0001"_s));
        const AnalyserConfig a = tcpAnalyser(u"ChemA"_s, freePort());
        QVERIFY(site.store.addAnalyser(a));
        QVERIFY(site.store.setMapping({u"ChemA"_s, u"GLU"_s, u"血糖"_s, 1, {}, {}}));
        QVERIFY(site.store.setMapping({u"ChemA"_s, u"ALT"_s, u"肝功能"_s, 1, {}, {}}));
        site.start();
        QVERIFY(site.waitReady());
        QString output;
        QCOMPARE(simulate(u"astm-host-query.txt"_s, u"tcp:127.0.0.1:%1"_s.arg(a.tcpPort), &output),
                 0);
        // Each of the transcript's two queries is stored as a message row.
        QTRY_COMPARE(site.count(u"SELECT count(*) FROM 仪器消息 WHERE 类型 = ?"_s, {u"查询"_s}), 2);
        QVERIFY(site.log().contains(u"host query answered: 1 of 1"_s));
        QVERIFY(site.log().contains(u"host query answered: 0 of 1"_s));
    }

    // examlink is killed after the analyser's message was acknowledged and before it was
    // stored (the database was locked): started again, it stores the message from its
    // journal, once. Killed after storing but before its journal marker moved: nothing is
    // stored twice.
    void journalSurvivesKill_data() { test::addEngineRows(); }
    void journalSurvivesKill()
    {
        EXAM_FETCH_ENGINE(e);
        LinkSite site(e);
        QVERIFY(site.scratch.isValid());
        const AnalyserConfig a = tcpAnalyser(u"ChemA"_s, freePort());
        QVERIFY(site.store.addAnalyser(a));
        const QString to = u"tcp:127.0.0.1:%1"_s.arg(a.tcpPort);
        {
            // Another connection holds the table: examlink cannot store.
            std::unique_ptr<ExamDatabase> locker = site.scratch.connectAgain();
            QVERIFY(locker);
            // The transaction holds the lock until the end of this block.
            Transaction lock(*locker);
            QVERIFY(lock.isActive());
            if (e == Engine::PostgreSql)
                QVERIFY(locker->exec(u"LOCK TABLE 仪器结果 IN EXCLUSIVE MODE"_s));
            else
                QVERIFY(locker->exec(u"UPDATE 仪器 SET 启用 = 启用"_s));
            site.start();
            QVERIFY(site.waitReady());
            // The simulator succeeds even though nothing could be stored.
            QCOMPARE(simulate(u"astm-bad-checksum.txt"_s, to), 0); // every frame acknowledged
            // examlink is killed while the lock is still held, so it never gets to store.
            site.stop();
        }
        QCOMPARE(site.count(u"SELECT count(*) FROM 仪器结果"_s), 0);
        // The received bytes sit in today's journal file for this analyser although the table is
        // empty.
        QVERIFY(QFile(QDir(site.journalDir())
                          .filePath(
                              u"ChemA_%1.dat"_s.arg(QDate::currentDate().toString(u"yyyyMMdd"_s))))
                    .size() > 100);

        site.start();
        // Restarted without the lock, examlink stores the message from its journal.
        QTRY_COMPARE_WITH_TIMEOUT(site.results(), QStringList{u"S0003 GLU 6.8 H"_s}, 15000);
        QVERIFY(site.waitReady());
        site.stop();

        // As if the kill came between storing and moving the journal's marker.
        QFile marker(QDir(site.journalDir()).filePath(u"ChemA.pos"_s));
        QVERIFY(marker.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Sets the marker back to the start of today's journal, so the restart reads the whole
        // journal again.
        marker.write(QDate::currentDate().toString(u"yyyyMMdd"_s).toLatin1() + " 0\n");
        marker.close();
        site.start();
        QVERIFY(site.waitReady());
        QTRY_VERIFY(site.log().contains(u"bytes back from the journal"_s));
        // One result and one message row after the replay prove nothing was stored twice.
        QCOMPARE(site.results(), QStringList{u"S0003 GLU 6.8 H"_s});
        QCOMPARE(site.count(u"SELECT count(*) FROM 仪器消息"_s), 1);
    }

    // A message the database refuses (here a trigger refuses its value) is kept as refused
    // and holds up nothing after it.
    void messageTheDatabaseRefuses()
    {
        LinkSite site(Engine::Sqlite);
        QVERIFY(site.scratch.isValid());
        // The trigger aborts any insert whose result is POISON; other values pass.
        QVERIFY(site.scratch.db().exec(
            u"CREATE TRIGGER refuse BEFORE INSERT ON 仪器结果 "
            "WHEN NEW.结果 = 'POISON' BEGIN SELECT RAISE(ABORT, 'refused'); END"_s));
        AnalyserConfig a = tcpAnalyser(u"ChemA"_s, freePort());
        a.framed = false;
        QVERIFY(site.store.addAnalyser(a));
        QFile transcript(site.dir.filePath(u"poison.txt"_s));
        QVERIFY(transcript.open(QIODevice::WriteOnly));
        transcript.write("protocol: astm-records\n"
                         "> H|\\^&<CR>O|1|S1<CR>R|1|^^^A|POISON<CR>L|1<CR>\n"
                         "> H|\\^&<CR>O|1|S2<CR>R|1|^^^A|5.0<CR>L|1<CR>\n");
        transcript.close();
        site.start();
        QVERIFY(site.waitReady());
        QCOMPARE(simulate(transcript.fileName(), u"tcp:127.0.0.1:%1"_s.arg(a.tcpPort)), 0);
        // The second message, S2, is stored even though the first was refused.
        QTRY_COMPARE(site.results(), QStringList{u"S2 A 5.0 "_s});
        QCOMPARE(site.count(u"SELECT count(*) FROM 仪器消息 WHERE 类型 = ? AND 说明 LIKE ?"_s,
                            {u"拒收"_s, u"cannot be stored%"_s}),
                 1);
    }

    // The links come back by themselves: examlink connects to an analyser again after it
    // closed, opens a serial line again after it went away, and stores again after its
    // database connection was cut.
    void reconnects()
    {
        // PostgreSQL is used when configured, so that the last part, cutting the database
        // connection, can run.
        const bool postgres = test::postgresConfigured();
        LinkSite site(postgres ? Engine::PostgreSql : Engine::Sqlite);
        QVERIFY(site.scratch.isValid());
        AnalyserConfig client = tcpAnalyser(u"Client"_s, freePort());
        // examlink connects out to this analyser, so the simulator is given a listen: target.
        client.connection = AnalyserConfig::Connection::TcpConnect;
        QVERIFY(site.store.addAnalyser(client));
        auto pty = std::make_unique<test::PtyPair>(site.dir.path(), u"line"_s);
        QVERIFY(pty->isValid());
        AnalyserConfig serial;
        serial.name = u"Serial"_s;
        serial.port = pty->a();
        QVERIFY(site.store.addAnalyser(serial));
        site.start();
        QVERIFY(site.waitReady());
        const QString listen = u"listen:127.0.0.1:%1"_s.arg(client.tcpPort);

        QCOMPARE(simulate(u"astm-bad-checksum.txt"_s, listen), 0);
        // This second run only passes if examlink connected again after the first one closed.
        QCOMPARE(simulate(u"astm-eot-mid-message.txt"_s, listen), 0); // connected again
        // One result from each of the two runs.
        QTRY_COMPARE(
            site.count(u"SELECT count(*) FROM 仪器结果 WHERE 仪器名称 = ?"_s, {u"Client"_s}), 2);

        // The serial line goes away and comes back under the same name.
        pty.reset();
        QTRY_VERIFY_WITH_TIMEOUT(
            site.log().contains(u"analyser Serial: the serial port went away"_s), 10000);
        pty = std::make_unique<test::PtyPair>(site.dir.path(), u"line"_s);
        // Before 1 makes this wait for a readiness line beyond the one the first start logged.
        QVERIFY(site.waitReady(1));
        QCOMPARE(simulate(u"astm-bad-checksum.txt"_s, u"serial:"_s + pty->b()), 0);
        QTRY_COMPARE(
            site.count(u"SELECT count(*) FROM 仪器结果 WHERE 仪器名称 = ?"_s, {u"Serial"_s}), 1);

        // The skip comes after the serial part, so SQLite runs still cover both earlier
        // reconnections.
        if (!postgres)
            QSKIP("the database connection is cut on PostgreSQL only");
        ExamDatabase admin;
        QVERIFY(admin.open(test::postgresServer()));
        // Ends every other backend on the scratch database, examlink's connection and the test's
        // own.
        QVERIFY(admin.exec(u"SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                           "WHERE datname = ? AND pid <> pg_backend_pid()"_s,
                           {site.scratch.settings().database}));
        // The test's connection was cut too and must reopen before count can be used.
        QVERIFY(site.scratch.db().reconnect());
        QCOMPARE(simulate(u"astm-bad-checksum.txt"_s, u"serial:"_s + pty->b()), 0);
        // The longer timeout allows for examlink noticing the cut connection and reconnecting
        // before it stores.
        QTRY_COMPARE_WITH_TIMEOUT(
            site.count(u"SELECT count(*) FROM 仪器结果 WHERE 仪器名称 = ?"_s, {u"Serial"_s}), 2,
            15000);
    }
};

QTEST_GUILESS_MAIN(TestExamlink)
#include "tst_examlink.moc"
