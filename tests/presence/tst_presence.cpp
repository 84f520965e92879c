/*
 * Tests of the server's heartbeat and the workstations' presence checks, run against scratch
 * databases of each engine. A HeartbeatWriter keeps one row in 检测在线 whose AA and BB hold the stamp
 * encoded with the two heartbeat keys, and checkHeartbeat reads that row at start-up and maps it
 * to a state and a message. A PresenceClient records an online row in 在线列表 and a 系统日志 row at
 * login. On each tick it compares the stamp with the last one it saw, counting seconds on its
 * steady clock while the stamp stands still. Hand-moved clocks let each test move wall time and
 * steady time apart, so writer and client ticks happen in exactly the order each test calls them.
 */
#include "common/textcipher.h"
#include "presence/presence.h"
#include "support/testsupport.h"

#include <QAtomicInt>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

// A clock the test moves by hand.
struct ManualClock
{
    // The start moment stamps as 202433879, the value the writer test later finds in the decoded
    // AA and BB.
    QDateTime now{QDate(2024, 3, 3), QTime(8, 7, 9)};
    Clock clock()
    {
        // The callable captures this, so the ManualClock must outlive its holder; setting now
        // afterwards changes what every later call returns.
        return [this] { return now; };
    }
};

// The workstation's steady clock, moved by hand (milliseconds).
struct ManualSteady
{
    // Tests add the check interval here before each client tick; nothing else moves it.
    qint64 ms = 0;
    SteadyClock clock()
    {
        // Same capture rule as ManualClock: the struct must outlive the SteadyClock it hands out.
        return [this] { return ms; };
    }
};

// Takes the first column of the first result row as a number, so it serves both count(*) and a
// single ID.
qlonglong count(ExamDatabase &db, const QString &sql, const QVariantList &values = {})
{
    return db.scalar(sql, values).toLongLong();
}

// The workstation IP whose online rows the tests count and delete.
const QString kIp = u"192.168.1.20"_s;

} // namespace

class TestPresence : public QObject
{
    Q_OBJECT
private slots:
    void init() { test::failOnWarnings(); }

    // Each field is written without leading zeros and joined: 2024|3|3|8|7|9 gives 202433879,
    // 2025|10|1|0|0|0 gives 2025101000.
    void stampHasNoLeadingZeros_data()
    {
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<QString>("stamp");
        QTest::addColumn<QString>("display");
        QTest::newRow("single digits") << QDateTime(QDate(2024, 3, 3), QTime(8, 7, 9))
                                       << u"202433879"_s << u"2024-3-3  8:7:9"_s;
        QTest::newRow("widest") << QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59))
                                << u"20241231235959"_s << u"2024-12-31  23:59:59"_s;
        QTest::newRow("midnight") << QDateTime(QDate(2025, 10, 1), QTime(0, 0, 0))
                                  << u"2025101000"_s << u"2025-10-1  0:0:0"_s;
    }
    void stampHasNoLeadingZeros()
    {
        QFETCH(QDateTime, moment);
        QFETCH(QString, stamp);
        QFETCH(QString, display);
        QCOMPARE(Heartbeat::stamp(moment), stamp);
        // Four year digits plus five two-digit fields make 14, the longest a stamp can be, as the
        // "widest" row shows.
        QVERIFY(stamp.size() <= 14);
        QCOMPARE(Heartbeat::displayText(moment), display);
    }

    void intervalsComeFromTheIniFile_data()
    {
        QTest::addColumn<QString>("heartbeat");
        QTest::addColumn<QString>("presence");
        QTest::addColumn<int>("heartbeatMs");
        QTest::addColumn<int>("presenceMs");
        QTest::newRow("absent") << QString() << QString() << 1000 << 5000;
        QTest::newRow("set") << u"200"_s << u"1500"_s << 200 << 1500;
        // A non-numeric and a negative value both fall back to the same 1000 and 5000 ms as an
        // absent key.
        QTest::newRow("invalid") << u"abc"_s << u"-5"_s << 1000 << 5000;
    }
    void intervalsComeFromTheIniFile()
    {
        QFETCH(QString, heartbeat);
        QFETCH(QString, presence);
        QTemporaryDir dir;
        // Section JG holds the intervals: key XT for the heartbeat, ZX for the presence checks.
        IniFile ini(dir.filePath(u"服务器配置.ini"_s));
        if (!heartbeat.isEmpty())
            ini.write(u"JG"_s, u"XT"_s, heartbeat);
        if (!presence.isEmpty())
            ini.write(u"JG"_s, u"ZX"_s, presence);
        const PresenceIntervals intervals = PresenceIntervals::fromIni(ini);
        QTEST(intervals.heartbeatMs, "heartbeatMs");
        QTEST(intervals.presenceMs, "presenceMs");
    }

    void writerKeepsExactlyOneRow_data() { test::addEngineRows(); }
    void writerKeepsExactlyOneRow()
    {
        EXAM_SCRATCH_TABLES(scratch);
        ExamDatabase &db = scratch.db();
        ManualClock clock;
        const CipherKeys keys = CipherKeys::defaults();
        HeartbeatWriter writer(db, keys, clock.clock());
        // A row left behind by an earlier server is replaced, not joined.
        QVERIFY(db.exec(u"INSERT INTO 检测在线(ID, AA) VALUES(?, ?)"_s, {7, u"old"_s}));
        QVERIFY(writer.start());
        QCOMPARE(count(db, u"SELECT count(*) FROM 检测在线"_s), 1);
        QCOMPARE(count(db, u"SELECT ID FROM 检测在线"_s), 1);
        // A row whose AA and BB are still empty reads as Running, matching the "empty values" case
        // of the start-up check.
        QCOMPARE(checkHeartbeat(db, keys), HeartbeatState::Running); // AA and BB still empty
        QVERIFY(writer.tick());
        QVERIFY(writer.start()); // a reconnection starts again
        QVERIFY(writer.tick());
        QCOMPARE(count(db, u"SELECT count(*) FROM 检测在线"_s), 1);
        QSqlQuery q = db.query(u"SELECT AA, BB, AABB, CCDD FROM 检测在线"_s);
        QVERIFY(q.next());
        // AA and BB each decode with their own key to the plain stamp; AABB holds it unencoded and
        // CCDD stays empty.
        QCOMPARE(TextCipher::decode(q.value(0).toString(), keys.heartbeatA), u"202433879"_s);
        QCOMPARE(TextCipher::decode(q.value(1).toString(), keys.heartbeatB), u"202433879"_s);
        QCOMPARE(q.value(2).toString(), u"202433879"_s);
        QCOMPARE(q.value(3).toString(), QString());
        // Releases the open query before stop() deletes the row.
        q = QSqlQuery();
        QVERIFY(writer.stop());
        // stop() leaves the table empty, which checkHeartbeat treats like a missing server.
        QCOMPARE(count(db, u"SELECT count(*) FROM 检测在线"_s), 0);
    }

    void startUpCheck_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<QStringList>("rows"); // AA|BB per row, plain texts
        QTest::addColumn<bool>("encode");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("message");
        for (const Engine engine : {Engine::Sqlite, Engine::PostgreSql}) {
            // Each row is named by engine and case, so every case runs once per engine.
            const auto row = [engine](const char *name) -> QTestData & {
                return QTest::newRow(
                           qPrintable(test::engineName(engine) + u'/' + QString::fromLatin1(name)))
                       << int(engine);
            };
            row("no row") << QStringList() << true << int(HeartbeatState::NotRunning)
                          << u"服务器程序未打开！1568"_s;
            // Both rows get ID 1; two rows read as not running, just like none.
            row("two rows") << QStringList{u"1|1"_s, u"1|1"_s} << true
                            << int(HeartbeatState::NotRunning) << u"服务器程序未打开！1568"_s;
            // encode is false here: the empty strings go in as they are, not encoded.
            row("empty values") << QStringList{u"|"_s} << false << int(HeartbeatState::Running)
                                << QString();
            row("running") << QStringList{u"202433879|202433879"_s} << true
                           << int(HeartbeatState::Running) << QString();
            // 21 bytes: ten Chinese characters and a digit.
            row("too long") << QStringList{u"服务器程序出错了吗是1|x"_s} << true
                            << int(HeartbeatState::ServerError) << u"服务器程序出错！1168"_s;
            // Twenty ASCII digits are still Running, so 20 bytes is the limit; the 21-byte row
            // above is a server error.
            row("20 bytes") << QStringList{u"12345678901234567890|12345678901234567890"_s} << true
                            << int(HeartbeatState::Running) << QString();
            // AA and BB decoding to different stamps is a verification error, not a stopped
            // server.
            row("mismatch") << QStringList{u"202433879|202433880"_s} << true
                            << int(HeartbeatState::VerificationError) << u"验证信息出错！1268"_s;
        }
    }
    void startUpCheck()
    {
        EXAM_SCRATCH_TABLES(scratch);
        QFETCH(QStringList, rows);
        QFETCH(bool, encode);
        ExamDatabase &db = scratch.db();
        const CipherKeys keys = CipherKeys::defaults();
        for (const QString &row : rows) {
            const QStringList parts = row.split(u'|');
            // Each half is encoded with its own key, as the writer stores it.
            const QString aa =
                encode ? TextCipher::encode(parts.at(0), keys.heartbeatA) : parts.at(0);
            const QString bb =
                encode ? TextCipher::encode(parts.at(1), keys.heartbeatB) : parts.at(1);
            QVERIFY(db.exec(u"INSERT INTO 检测在线(ID, AA, BB) VALUES(1, ?, ?)"_s, {aa, bb}));
        }
        QFETCH(int, state);
        QFETCH(QString, message);
        const HeartbeatState found = checkHeartbeat(db, keys);
        QCOMPARE(int(found), state);
        QCOMPARE(heartbeatMessage(found), message);
    }

    // The workstation counts 5 … 50 while the stamp stands still, closes at the tenth
    // unchanged tick (its online row deleted, no log row) and starts again from 0 when
    // the stamp moves.
    void countdownClosesAtTheTenthUnchangedTick_data() { test::addEngineRows(); }
    void countdownClosesAtTheTenthUnchangedTick()
    {
        EXAM_SCRATCH_TABLES(scratch);
        ExamDatabase &db = scratch.db();
        ManualClock clock;
        HeartbeatWriter writer(db, CipherKeys::defaults(), clock.clock());
        QVERIFY(writer.start());
        QVERIFY(writer.tick());

        // The workstation gets its own connection to the same scratch database, as a separate
        // machine would.
        auto station = scratch.connectAgain();
        ManualSteady steady;
        // The client's count follows only steady.ms; the wall clock matters to it only through the
        // stamp the writer stores.
        PresenceClient client(*station, kIp, u"ws20"_s, u"张医生"_s, steady.clock());
        QVERIFY(client.recordLogin());
        QCOMPARE(count(db, u"SELECT count(*) FROM 在线列表 WHERE IP地址 = ?"_s, {kIp}), 1);
        QCOMPARE(count(db, u"SELECT count(*) FROM 系统日志"_s), 1);

        // One 5000 ms step per tick, so each unchanged tick adds 5 to the counter.
        steady.ms += 5000;
        PresenceClient::Tick t = client.tick();
        QCOMPARE(t.kind, PresenceClient::Tick::Alive); // the first tick sees a new value
        QCOMPARE(t.counter, 0);

        // The stamp stands still for four ticks, then moves: the count-down starts over.
        for (int i = 1; i <= 4; ++i) {
            steady.ms += 5000;
            QCOMPARE(client.tick().counter, 5 * i);
        }
        // One second later the stamp becomes 2024338710, so the next client tick sees a change.
        clock.now = clock.now.addSecs(1);
        QVERIFY(writer.tick());
        steady.ms += 5000;
        t = client.tick();
        QCOMPARE(t.kind, PresenceClient::Tick::Alive);
        QCOMPARE(t.counter, 0);
        QVERIFY(t.balloonText.isEmpty());

        // The server stops through its confirmation: the row goes away.
        QVERIFY(writer.stop());
        for (int i = 1; i <= 9; ++i) {
            steady.ms += 5000;
            t = client.tick();
            QCOMPARE(t.kind, PresenceClient::Tick::CountingDown);
            QCOMPARE(t.counter, 5 * i);
            QCOMPARE(t.balloonText,
                     u"服务器程序停止运行了，软件将在50秒后强行关闭！【%1】秒"_s.arg(5 * i));
            // While counting down the workstation's online row stays in place.
            QCOMPARE(count(db, u"SELECT count(*) FROM 在线列表 WHERE IP地址 = ?"_s, {kIp}), 1);
        }
        // The tenth step brings the counter to 9 × 5 + 5 = 50, the limit.
        steady.ms += 5000;
        t = client.tick();
        QCOMPARE(t.kind, PresenceClient::Tick::ForcedClose);
        QCOMPARE(t.counter, 50);
        QCOMPARE(t.balloonText, u"服务器程序停止运行了，软件将在50秒后强行关闭！【50】秒"_s);
        QCOMPARE(count(db, u"SELECT count(*) FROM 在线列表 WHERE IP地址 = ?"_s, {kIp}), 0);
        QCOMPARE(count(db, u"SELECT count(*) FROM 系统日志"_s), 1);
    }

    void disconnectIsSeenOnTheNextTick_data() { test::addEngineRows(); }
    void disconnectIsSeenOnTheNextTick()
    {
        EXAM_SCRATCH_TABLES(scratch);
        ExamDatabase &db = scratch.db();
        ManualClock clock;
        HeartbeatWriter writer(db, CipherKeys::defaults(), clock.clock());
        QVERIFY(writer.start());
        QVERIFY(writer.tick());
        auto station = scratch.connectAgain();
        ManualSteady steady;
        PresenceClient client(*station, kIp, u"ws20"_s, u"张医生"_s, steady.clock());
        QVERIFY(client.recordLogin());
        QCOMPARE(client.tick().kind, PresenceClient::Tick::Alive);

        // The workstation's own online row vanishes while the stamp still moves; the next tick
        // reports Disconnected and writes no 退出 row.
        QVERIFY(db.exec(u"DELETE FROM 在线列表 WHERE IP地址 = ?"_s, {kIp}));
        clock.now = clock.now.addSecs(1);
        QVERIFY(writer.tick());
        QCOMPARE(client.tick().kind, PresenceClient::Tick::Disconnected);
        QVERIFY(!PresenceClient::disconnectedText().isEmpty());
        QCOMPARE(count(db, u"SELECT count(*) FROM 系统日志 WHERE 操作方式 = ?"_s, {u"退出"_s}), 0);

        // A check that finds the stamp standing still and the row gone has counted first:
        // it reports the disconnection with the count-down text.
        PresenceClient again(*station, kIp, u"ws20"_s, u"张医生"_s, steady.clock());
        QVERIFY(again.recordLogin());
        QCOMPARE(again.tick().kind, PresenceClient::Tick::Alive);
        QVERIFY(db.exec(u"DELETE FROM 在线列表 WHERE IP地址 = ?"_s, {kIp}));
        // Steady time moves 5 s but the wall clock does not, so the stamp is unchanged and the
        // check counts 5 before finding the row gone.
        steady.ms += 5000;
        const PresenceClient::Tick t = again.tick();
        QCOMPARE(t.kind, PresenceClient::Tick::Disconnected);
        QCOMPARE(t.counter, 5);
        QCOMPARE(t.balloonText, u"服务器程序停止运行了，软件将在50秒后强行关闭！【5】秒"_s);
    }

    // The count-down counts seconds, whatever the interval of the checks: checks faster
    // than the heartbeat never see a running server as stopped, slower ones close 50 s
    // after the heartbeat was last seen changing; a check that cannot read counts nothing.
    void countdownCountsSeconds_data()
    {
        QTest::addColumn<int>("presenceMs");
        QTest::addColumn<QList<int>>("counters"); // after each check, the heartbeat stopped
        // The counters are whole seconds since the stamp last changed; at 20 s the third check
        // already passes 50 and closes, so the counter can go beyond 50.
        QTest::newRow("500 ms") << 500 << QList<int>{0, 0, 0, 0, 0, 3, 4, 4, 5};
        QTest::newRow("5 s") << 5000 << QList<int>{5, 10, 15, 20, 25, 30, 35, 40, 45, 50};
        QTest::newRow("20 s") << 20000 << QList<int>{20, 40, 60};
    }
    void countdownCountsSeconds()
    {
        QFETCH(int, presenceMs);
        QFETCH(QList<int>, counters);
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        QVERIFY(scratch.isValid());
        ExamDatabase &db = scratch.db();
        ManualClock clock;
        HeartbeatWriter writer(db, CipherKeys::defaults(), clock.clock());
        QVERIFY(writer.start() && writer.tick());
        ManualSteady steady;
        PresenceClient client(db, kIp, u"ws20"_s, u"张医生"_s, steady.clock(), 1000);
        QVERIFY(client.recordLogin());

        // A running server: the stamp moves every second.
        for (int i = 0; i < 30; ++i) {
            steady.ms += presenceMs;
            clock.now = clock.now.addMSecs(presenceMs);
            QVERIFY(writer.tick());
            const PresenceClient::Tick t = client.tick();
            QCOMPARE(t.kind, PresenceClient::Tick::Alive);
            QVERIFY(t.balloonText.isEmpty());
        }
        // The database cannot be read for a minute: nothing is counted.
        QVERIFY(db.exec(u"ALTER TABLE 检测在线 RENAME TO 检测在线2"_s));
        for (int i = 0; i < 60000 / presenceMs; ++i) {
            steady.ms += presenceMs;
            QCOMPARE(client.tick().kind, PresenceClient::Tick::Unreachable);
        }
        // Restored, the table holds the stamp the writer last wrote, so the following checks find
        // it standing still.
        QVERIFY(db.exec(u"ALTER TABLE 检测在线2 RENAME TO 检测在线"_s));
        // The server stops: its stamp stands still.
        for (int i = 0; i < counters.size(); ++i) {
            steady.ms += presenceMs;
            const PresenceClient::Tick t = client.tick();
            QCOMPARE(t.counter, counters.at(i));
            // A counter of 50 or more must be ForcedClose, the last listed check, with every
            // online row removed.
            const bool last = t.counter >= 50;
            QCOMPARE(t.kind, last            ? PresenceClient::Tick::ForcedClose
                             : t.counter > 0 ? PresenceClient::Tick::CountingDown
                                             : PresenceClient::Tick::Alive);
            if (last) {
                QCOMPARE(i, counters.size() - 1);
                QCOMPARE(count(db, u"SELECT count(*) FROM 在线列表"_s), 0);
            }
        }
    }

    // Two workstations that write log rows at the same moment never get the same number.
    void logNumbersStayUnique_data() { test::addEngineRows(); }
    void logNumbersStayUnique()
    {
        EXAM_SCRATCH_TABLES(scratch);
        const ConnectionSettings settings = scratch.settings();
        QAtomicInt failures;
        const auto workstation = [&settings, &failures](int n) {
            // Each thread opens its own connection from the shared settings and writes 40 rows, 80
            // in all.
            return QThread::create([&settings, &failures, n] {
                ExamDatabase db;
                if (!db.open(settings)) {
                    // A failed open counts as a failure so that the check against 0 below catches
                    // it.
                    failures.ref();
                    return;
                }
                for (int i = 0; i < 40; ++i) {
                    if (!writeLogRow(db, u"操作员%1"_s.arg(n), u"登录"_s, u"10.0.0.%1"_s.arg(n)))
                        failures.ref();
                }
            });
        };
        std::unique_ptr<QThread> first(workstation(1));
        std::unique_ptr<QThread> second(workstation(2));
        first->start();
        second->start();
        QVERIFY(first->wait(60000) && second->wait(60000));
        QCOMPARE(failures.loadRelaxed(), 0);
        ExamDatabase &db = scratch.db();
        QCOMPARE(count(db, u"SELECT count(*) FROM 系统日志"_s), 80);
        // The distinct count equals the row count only when no number was handed out twice.
        QCOMPARE(count(db, u"SELECT count(DISTINCT 自动编号) FROM 系统日志"_s), 80);
        QCOMPARE(highestLogNumber(db), 80);

        // The highest number counts, not the rows: after a gap the numbers go on above it.
        QVERIFY(db.exec(u"DELETE FROM 系统日志 WHERE 自动编号 IN ('AX-3', 'AX-9', 'AX-10')"_s));
        QVERIFY(writeLogRow(db, u"张医生"_s, u"退出"_s, kIp));
        QCOMPARE(count(db, u"SELECT count(*) FROM 系统日志 WHERE 自动编号 = 'AX-81'"_s), 1);
    }

    // Logout writes one "退出" row and removes every online row of the IP, also one left
    // behind by an earlier session; other workstations keep theirs. After the log is
    // emptied the numbering starts again at AX-1.
    void logoutAndLogNumbering_data() { test::addEngineRows(); }
    void logoutAndLogNumbering()
    {
        EXAM_SCRATCH_TABLES(scratch);
        ExamDatabase &db = scratch.db();
        // An earlier session's row for the same IP, left behind; three logins in all write AX-1 to
        // AX-3.
        PresenceClient earlier(db, kIp, u"ws20"_s, u"李医生"_s);
        QVERIFY(earlier.recordLogin());
        PresenceClient other(db, u"192.168.1.21"_s, u"ws21"_s, u"王医生"_s);
        QVERIFY(other.recordLogin());
        PresenceClient client(db, kIp, u"ws20"_s, u"张医生"_s);
        QVERIFY(client.recordLogin());
        // The earlier session's row and the current one share the IP; the other workstation's row
        // is not counted.
        QCOMPARE(count(db, u"SELECT count(*) FROM 在线列表 WHERE IP地址 = ?"_s, {kIp}), 2);

        QVERIFY(client.logout());
        QCOMPARE(count(db, u"SELECT count(*) FROM 在线列表 WHERE IP地址 = ?"_s, {kIp}), 0);
        QCOMPARE(count(db, u"SELECT count(*) FROM 在线列表"_s), 1);
        QSqlQuery q = db.query(u"SELECT 自动编号, 用户名, 操作方式, IP, 使用日期时间 FROM 系统日志 "
                               "WHERE 操作方式 = ?"_s,
                               {u"退出"_s});
        QVERIFY(q.next());
        // The three login rows come first, so the logout row takes the fourth number.
        QCOMPARE(q.value(0).toString(), u"AX-4"_s);
        QCOMPARE(q.value(1).toString(), u"张医生"_s);
        QCOMPARE(q.value(3).toString(), kIp);
        QVERIFY(toDateTime(q.value(4)).isValid());
        QVERIFY(!q.next());
        // Releases the query before the log table is emptied.
        q = QSqlQuery();

        QVERIFY(db.exec(u"DELETE FROM 系统日志"_s));
        QVERIFY(writeLogRow(db, u"张医生"_s, u"登录"_s, kIp));
        // With no rows left there is no highest number, so numbering begins again at 1.
        QCOMPARE(db.scalar(u"SELECT 自动编号 FROM 系统日志"_s).toString(), u"AX-1"_s);
    }
};

QTEST_GUILESS_MAIN(TestPresence)
#include "tst_presence.moc"
