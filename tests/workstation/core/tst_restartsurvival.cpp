/*
 * Runs an integration test against a real PostgreSQL server, an examserver child process and an
 * open MainWindow. The test waits for the server's heartbeat in 检测在线, then restarts PostgreSQL
 * with pg_ctl. Afterwards it checks that the heartbeat changes again, the window is still alive
 * and shows no warnings, a visit can be registered through the window's own connection, and 在线列表
 * holds exactly one row for this workstation's IP.
 */
#include "corefixture.h"
#include "workstation/core/mainwindow.h"
#include "workstation/core/windowregistry.h"
#include "workstation/registration/registrationstore.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace exam;

// PostgreSQL restarts (pg_ctl restart on the test server, EXAM_TEST_PG_DIR) under a
// running examserver and a logged-in workstation: the workstation stays open, registers
// the next visit, and its online row is the only one.
class TestRestartSurvival : public QObject
{
    Q_OBJECT
private slots:
    void init() { test::failOnWarnings(); }

    void workstationSurvivesARestart()
    {
        const QString pgDir = qEnvironmentVariable("EXAM_TEST_PG_DIR");
        // The test is skipped when the PostgreSQL test setup is missing or the environment
        // variable does not give the server's directory.
        if (!test::postgresConfigured() || pgDir.isEmpty())
            QSKIP("no PostgreSQL server of the tests to restart (EXAM_TEST_PG_DIR)");
        test::ScratchDatabase scratch(Engine::PostgreSql);
        QVERIFY2(scratch.isValid(), qPrintable(scratch.error()));
        ExamDatabase &db = scratch.db();
        test::prepareSite(scratch.dir(), db, scratch.settings());
        test::addOperator(db, u"张三"_s, u"pw"_s, u"综合科"_s, {u"病人信息录入"_s});

        // The real server on a site of its own, with the same (built-in) keys.
        QTemporaryDir serverSite;
        // The server gets its own site and its own XDG_CONFIG_HOME. Its configuration then lives
        // under serverSite, apart from the workstation site in scratch.dir().
        ServerConfig config(serverSite.path());
        const ConnectionSettings s = scratch.settings();
        QVERIFY(test::writeServerSettings(config, s, CipherKeys::defaults()));
        QProcess server;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the server process run with no display.
        // ForwardedErrorChannel sends its stderr into the test output.
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        env.insert(u"XDG_CONFIG_HOME"_s, serverSite.filePath(u"config"_s));
        server.setProcessEnvironment(env);
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.start(test::binaryPath(u"bin/examserver"_s), {u"--site"_s, serverSite.path()});
        QVERIFY(server.waitForStarted());
        // stamp reconnects before every query so it keeps working across the restart. It returns
        // the heartbeat value that the server writes.
        const auto stamp = [&db] {
            db.reconnect();
            return db.scalar(u"SELECT AABB FROM 检测在线"_s).toString();
        };
        // The test waits up to 10 s for the first heartbeat, which shows the server has connected
        // to the scratch database.
        QTRY_VERIFY_WITH_TIMEOUT(!stamp().isEmpty(), 10000);

        SessionContext::instance().operatorName = u"张三"_s;
        WindowRegistry registry;
        QPointer<MainWindow> main =
            new MainWindow(scratch.settings(), registry, test::installedPrompter());
        // A shorter presence interval lets the fixed waits below span several of the window's
        // presence checks.
        main->setPresenceInterval(1000);
        QVERIFY(main->open());
        main->show();
        QTest::qWait(2500);
        QVERIFY(main->balloonText().isEmpty());

        QProcess restart;
        // pg_ctl is found under the first versioned directory in /usr/lib/postgresql.
        const QString bin =
            QDir(u"/usr/lib/postgresql"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot).value(0);
        const QString pgCtl = u"/usr/lib/postgresql/%1/bin/pg_ctl"_s.arg(bin);
        // -m fast ends open sessions at once, and -w blocks until the restart has finished.
        QStringList args{u"-D"_s, pgDir + u"/data"_s, u"-l"_s, pgDir + u"/log"_s,
                         u"-m"_s, u"fast"_s,          u"-w"_s, u"restart"_s};
        // pg_ctl does not run as root, so as root it is started through runuser as the postgres
        // user.
        if (geteuid() == 0)
            restart.start(u"runuser"_s, QStringList{u"-u"_s, u"postgres"_s, u"--"_s, pgCtl} + args);
        else
            restart.start(pgCtl, args);
        QVERIFY(restart.waitForFinished(60000));
        QCOMPARE(restart.exitCode(), 0);

        // The server writes its heartbeat again; the workstation keeps checking it.
        const QString before = stamp();
        // A changed stamp means the server has reconnected and written again. The extra 3 s gives
        // the workstation time to run its own checks after that.
        QTRY_VERIFY_WITH_TIMEOUT(stamp() != before, 15000);
        QTest::qWait(3000);
        // The QPointer becomes null if the window was destroyed, so this checks that the window
        // survived the restart.
        QVERIFY(main);
        QVERIFY(main->isVisible());
        QVERIFY(main->balloonText().isEmpty());
        QTRY_VERIFY(main->connectionText().isEmpty());

        // The visit is registered through the window's own database handle, which shows that
        // connection works after the restart.
        RegistrationStore store(main->context().db());
        Visit visit;
        visit.name = u"王五"_s;
        visit.sex = u"男"_s;
        visit.department = u"综合科"_s;
        visit.doctor = u"张三"_s;
        QVERIFY2(store.registerVisit(visit, QDateTime::currentDateTime()),
                 qPrintable(store.errorString()));
        QCOMPARE(db.scalar(u"SELECT count(*) FROM 病人资料主表"_s).toInt(), 1);
        // Exactly one online row, and it carries this workstation's IP, so reconnecting added no
        // second row.
        QCOMPARE(db.scalar(u"SELECT count(*) FROM 在线列表"_s).toInt(), 1);
        QCOMPARE(db.scalar(u"SELECT count(*) FROM 在线列表 WHERE IP地址 = ?"_s,
                           {SessionContext::instance().ip()})
                     .toInt(),
                 1);

        // The window is deleted first, and the server is stopped before the test's own connection
        // closes.
        delete main.data();
        server.kill();
        server.waitForFinished();
        db.close();
    }
};

QTEST_MAIN(TestRestartSurvival)
#include "tst_restartsurvival.moc"
