#include "common/siteconfig.h"
#include "presence/presence.h"
#include "server/heartbeatservice.h"
#include "support/testsupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace exam;

// The real examserver and a workstation's presence client as two processes on one
// PostgreSQL database.
class TestPresenceProcesses : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<test::ScratchDatabase> m_scratch;
    QTemporaryDir m_site;
    QProcess m_server;

    qlonglong count(const QString &sql, const QVariantList &values = {})
    {
        return m_scratch->db().scalar(sql, values).toLongLong();
    }
    QString stamp() { return m_scratch->db().scalar(u"SELECT AABB FROM 检测在线"_s).toString(); }

    void startServer()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        env.insert(u"XDG_CONFIG_HOME"_s, m_site.filePath(u"config"_s));
        m_server.setProcessEnvironment(env);
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server.start(test::binaryPath(u"bin/examserver"_s), {u"--site"_s, m_site.path()});
        QVERIFY2(m_server.waitForStarted(), qPrintable(m_server.errorString()));
        // The first stamp shows that the server is up.
        QTRY_VERIFY_WITH_TIMEOUT(!stamp().isEmpty(), 20000);
    }

private slots:
    void init()
    {
        test::failOnWarnings();
        if (!test::postgresConfigured())
            QSKIP("no PostgreSQL server configured");
        m_scratch =
            std::make_unique<test::ScratchDatabase>(Engine::PostgreSql, test::Tables::Shared);
        QVERIFY2(m_scratch->isValid(), qPrintable(m_scratch->error()));
        ServerConfig config(m_site.path());
        const ConnectionSettings s = m_scratch->settings();
        QVERIFY(test::writeServerSettings(config, s, CipherKeys::defaults()));
        config.write(u"JG"_s, u"XT"_s, u"100"_s);
    }

    void cleanup()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.kill();
            m_server.waitForFinished();
        }
        m_scratch.reset();
    }

    // The server dies without cleaning up: its last stamp stays, and the workstation
    // closes itself 50 s after it last saw the stamp change (whatever its check interval),
    // deleting its own online row.
    void clientEndsAfterTheServerIsKilled()
    {
        startServer();
        // Ticks further apart than a second each see a new stamp while the server runs.
        const int presenceMs = 1500;
        const ConnectionSettings s = m_scratch->settings();
        QProcess client;
        client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        client.start(test::binaryPath(u"tests/server/presence_client_helper"_s),
                     {u"--host"_s, s.host, u"--port"_s, QString::number(s.port), u"--database"_s,
                      s.database, u"--user"_s, s.user, u"--password"_s, s.password, u"--ip"_s,
                      u"10.1.1.1"_s, u"--interval"_s, QString::number(presenceMs), u"--limit"_s,
                      u"90"_s});
        QVERIFY(client.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(
            count(u"SELECT count(*) FROM 在线列表 WHERE IP地址 = ?"_s, {u"10.1.1.1"_s}), 1, 20000);
        // While the server runs, the client stays.
        QVERIFY(!client.waitForFinished(3 * presenceMs));
        QCOMPARE(client.state(), QProcess::Running);

        m_server.kill(); // SIGKILL: no close confirmation, the row stays behind
        QVERIFY(m_server.waitForFinished());
        QCOMPARE(count(u"SELECT count(*) FROM 检测在线"_s), 1);

        QElapsedTimer silence;
        silence.start();
        QVERIFY(client.waitForFinished(75000));
        QVERIFY(silence.elapsed() > 45000);
        const QString output = QString::fromUtf8(client.readAllStandardOutput());
        QCOMPARE(client.exitCode(), 3);
        QVERIFY2(output.contains(QRegularExpression(u"tick 2 5\\d"_s)), qPrintable(output));
        QCOMPARE(count(u"SELECT count(*) FROM 在线列表"_s), 0);
        QCOMPARE(count(u"SELECT count(*) FROM 系统日志 WHERE 操作方式 = ?"_s, {u"退出"_s}), 0);
    }

    // The database ends the server's connection: the heartbeat resumes by itself, with
    // exactly one row.
    void serverResumesAfterItsConnectionIsCut()
    {
        startServer();
        ExamDatabase admin;
        QVERIFY(admin.open(test::postgresServer()));
        QVERIFY(admin.exec(u"SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                           "WHERE datname = ? AND pid <> pg_backend_pid()"_s,
                           {m_scratch->settings().database}));
        QVERIFY(m_scratch->db().reconnect());
        const QString before = stamp();
        QTRY_VERIFY_WITH_TIMEOUT(stamp() != before, 15000);
        QCOMPARE(m_server.state(), QProcess::Running);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(count(u"SELECT count(*) FROM 检测在线"_s), 1);
            QTest::qWait(150);
        }
    }
};

QTEST_GUILESS_MAIN(TestPresenceProcesses)
#include "tst_presenceprocesses.moc"
