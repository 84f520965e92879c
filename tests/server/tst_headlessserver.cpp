#include "schema/schema.h"
#include "server/headlessrun.h"
#include "support/testsupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace exam;

// examserver --headless as a service runs it: no display, stopped by SIGTERM.
class TestHeadlessServer : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_siteDir; // a new one for each case
    std::unique_ptr<test::ScratchDatabase> m_scratch;
    QProcess m_server;

    QString site() const { return m_siteDir->path(); }

    // The site as examsetup makes it: the embedded SQLite database.
    bool initSqliteSite()
    {
        QProcess setup;
        setup.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        setup.start(test::binaryPath(u"bin/examsetup"_s),
                    {u"init"_s, u"--site"_s, site(), u"--admin-password-stdin"_s});
        setup.write("the admin's password\n");
        setup.closeWriteChannel();
        return setup.waitForFinished(120000) && setup.exitStatus() == QProcess::NormalExit &&
               setup.exitCode() == 0;
    }

    // A server's site on a scratch PostgreSQL database.
    bool initPostgresSite()
    {
        m_scratch =
            std::make_unique<test::ScratchDatabase>(Engine::PostgreSql, test::Tables::Shared);
        if (!m_scratch->isValid())
            return false;
        ServerConfig config(site());
        return test::writeServerSettings(config, m_scratch->settings(), CipherKeys::defaults());
    }

    void startServer(const QStringList &options = {u"--headless"_s})
    {
        m_server.setProcessEnvironment(test::withoutDisplay());
        m_server.start(test::binaryPath(u"bin/examserver"_s),
                       options + QStringList{u"--site"_s, site()});
        QVERIFY2(m_server.waitForStarted(), qPrintable(m_server.errorString()));
    }

    // Runs the server to its end; its exit code and what it wrote on standard error.
    int runToEnd(const QStringList &options, QString *errors)
    {
        startServer(options);
        if (!m_server.waitForFinished(60000))
            return -1;
        *errors = QString::fromUtf8(m_server.readAllStandardError());
        return m_server.exitStatus() == QProcess::NormalExit ? m_server.exitCode() : -1;
    }

private slots:
    void init()
    {
        test::failOnWarnings();
        m_siteDir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_siteDir->isValid());
    }

    void cleanup()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.kill();
            m_server.waitForFinished();
        }
        m_scratch.reset();
    }

    void beatsUntilTerminated_data() { test::addEngineRows(); }
    // The heartbeat runs without a window, and SIGTERM ends the server cleanly: its row
    // goes, the exit status is 0, and what happened is on standard error for the journal.
    void beatsUntilTerminated()
    {
        EXAM_FETCH_ENGINE(kind);
        QVERIFY(kind == Engine::Sqlite ? initSqliteSite() : initPostgresSite());
        startServer();

        ExamDatabase db;
        QVERIFY2(db.open(test::serverConnection(site())), qPrintable(db.lastError().message));
        QTRY_VERIFY_WITH_TIMEOUT(!test::heartbeatStamp(db).isEmpty(), 20000);
        const QString first = test::heartbeatStamp(db);
        // The stamp moves once a second.
        QTRY_VERIFY_WITH_TIMEOUT(test::heartbeatStamp(db) != first, 10000);
        QCOMPARE(m_server.state(), QProcess::Running);

        m_server.terminate();
        QVERIFY(m_server.waitForFinished(30000));
        const QString errors = QString::fromUtf8(m_server.readAllStandardError());
        QCOMPARE(m_server.exitStatus(), QProcess::NormalExit);
        QVERIFY2(m_server.exitCode() == 0, qPrintable(errors));
        int rows = -1;
        test::heartbeatStamp(db, &rows);
        QCOMPARE(rows, 0);
        QVERIFY2(errors.contains(u"heartbeat started"_s), qPrintable(errors));
        QVERIFY2(errors.contains(u"stopping on signal 15"_s), qPrintable(errors));
    }

    // What keeps the server from running: 1 where a later start may work (systemd starts it
    // again), 2 where a person must act first (systemd leaves it stopped).
    void refusesToStart_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("damage");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("said");
        const QStringList headless{u"--headless"_s};
        QTest::newRow("no site") << headless << u"none"_s << 2 << u"服务器配置.ini"_s;
        QTest::newRow("database file gone")
            << headless << u"file gone"_s << 1 << u"没有连接上ACCESS数据库"_s;
        QTest::newRow("other schema version")
            << headless << u"version"_s << 2 << u"examsetup upgrade"_s;
        QTest::newRow("damaged keys") << headless << u"keys"_s << 2 << u"密钥文件已损坏"_s;
        // The monitor window without a display says what to run instead.
        QTest::newRow("window without a display")
            << QStringList() << u"none"_s << 2 << u"examserver --headless"_s;
    }
    void refusesToStart()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, damage);
        QFETCH(int, code);
        QFETCH(QString, said);
        if (damage != u"none"_s)
            QVERIFY(initSqliteSite());
        const QDir dir(site());
        if (damage == u"file gone"_s)
            QVERIFY(QFile::remove(dir.filePath(Site::embeddedDatabaseName())));
        if (damage == u"version"_s) {
            ExamDatabase db;
            QVERIFY(db.open(test::serverConnection(site())));
            QVERIFY(db.exec(u"UPDATE "_s + Schema::versionTable() + u" SET 版本 = 版本 - 1"_s));
        }
        if (damage == u"keys"_s) {
            QFile keys(dir.filePath(Site::keysIniName()));
            QVERIFY(keys.open(QIODevice::WriteOnly | QIODevice::Truncate));
            keys.write("[damaged\nno keys here\n");
        }
        QString errors;
        QCOMPARE(runToEnd(options, &errors), code);
        QVERIFY2(errors.contains(said), qPrintable(errors));
    }

    // Under systemd standard error is the journal's stream: each line carries its priority
    // for "journalctl -p", not a time of its own.
    void logsToTheJournal()
    {
        QVERIFY(initSqliteSite());
        QFile keys(QDir(site()).filePath(Site::keysIniName()));
        QVERIFY(keys.open(QIODevice::WriteOnly | QIODevice::Truncate));
        keys.close();
        const QString journal = QDir(site()).filePath(u"journal.txt"_s);
        QFile stream(journal);
        QVERIFY(stream.open(QIODevice::WriteOnly));
        struct stat st = {};
        QVERIFY(::fstat(stream.handle(), &st) == 0);
        stream.close();
        QProcessEnvironment env = test::withoutDisplay();
        env.insert(u"JOURNAL_STREAM"_s, u"%1:%2"_s.arg(quint64(st.st_dev)).arg(quint64(st.st_ino)));
        m_server.setProcessEnvironment(env);
        m_server.setStandardErrorFile(journal, QIODevice::Append);
        m_server.start(test::binaryPath(u"bin/examserver"_s),
                       {u"--headless"_s, u"--site"_s, site()});
        QVERIFY(m_server.waitForFinished(30000));
        QCOMPARE(m_server.exitCode(), 2);
        QVERIFY(stream.open(QIODevice::ReadOnly));
        const QString lines = QString::fromUtf8(stream.readAll());
        QVERIFY2(lines.startsWith(u"<6>exam.setup: examserver started"_s), qPrintable(lines));
        QVERIFY2(lines.contains(u"\n<3>exam.setup: 密钥文件已损坏"_s), qPrintable(lines));
    }
};

QTEST_GUILESS_MAIN(TestHeadlessServer)
#include "tst_headlessserver.moc"
