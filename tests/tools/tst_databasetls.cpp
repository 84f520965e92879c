#include "common/cipherkeys.h"
#include "common/site.h"
#include "common/siteconfig.h"
#include "presence/presence.h"
#include "provisioning/sitetls.h"
#include "support/testsupport.h"
#include "ui/prompter.h"
#include "workstation/core/loginwindow.h"
#include "workstation/core/mainwindow.h"
#include "workstation/core/sessioncontext.h"
#include "workstation/core/windowregistry.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

Run examsetup(const QStringList &arguments)
{
    QProcess process;
    process.start(test::binaryPath(u"bin/examsetup"_s), arguments);
    Run r;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = process.exitCode();
    r.out = QString::fromUtf8(process.readAllStandardOutput());
    r.err = QString::fromUtf8(process.readAllStandardError());
    return r;
}

CipherKeys keysOf(const QString &site)
{
    return CipherKeys::fromFile(QDir(site).filePath(Site::keysIniName()));
}

ConnectionSettings stationSettings(const QString &station)
{
    return SiteConnection::workstation(WorkstationConfig(station), keysOf(station));
}

} // namespace

// The database on the LAN is reached encrypted. A PostgreSQL of the test's own gets its
// certificate from examsetup init (made by the site's CA, ssl = on); a workstation joined
// from the join file logs in over verified, encrypted connections. Another CA, a server
// without TLS, or an address the certificate does not name are refused with a clear
// message; TLS off is a setting, and then the connection is in the clear.
class TestDatabaseTls : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::OwnPostgres> m_pg;
    QTemporaryDir m_tmp;
    QString m_server;
    QString m_station;

    ExamDatabase m_admin; // the tests' own view of the server

    ExamDatabase &admin()
    {
        if (!m_admin.isOpen())
            m_admin.open(m_pg->settings());
        return m_admin;
    }

    // Turns the server's TLS on or off and waits until new connections see it.
    void setServerTls(bool on)
    {
        QVERIFY(admin().exec(u"ALTER SYSTEM SET ssl = "_s + (on ? u"on"_s : u"off"_s)));
        QVERIFY(admin().exec(u"SELECT pg_reload_conf()"_s));
        QTRY_COMPARE_WITH_TIMEOUT(
            [this] {
                ExamDatabase db;
                return db.open(m_pg->settings()) && db.scalar(u"SHOW ssl"_s).toString() == u"on"_s;
            }(),
            on, 10000);
    }

    // Who is connected to the site's database, and over TLS.
    std::pair<int, int> encryptedConnections()
    {
        const auto rows =
            admin().records(u"SELECT count(*) FILTER (WHERE s.ssl), count(*) FROM pg_stat_ssl s "
                            u"JOIN pg_stat_activity a "
                            "USING (pid) WHERE a.datname = ? AND a.pid <> pg_backend_pid()"_s,
                            {u"EXAMSYSTEM"_s});
        return rows.isEmpty()
                   ? std::pair{-1, -1}
                   : std::pair{rows.first().value(0).toInt(), rows.first().value(1).toInt()};
    }

private slots:
    void initTestCase()
    {
        if (!test::postgresConfigured() || !test::OwnPostgres::available())
            QSKIP("no PostgreSQL for the tests");
        m_pg = std::make_unique<test::OwnPostgres>();
        QVERIFY2(m_pg->isRunning(), qPrintable(m_pg->error()));
        m_server = m_tmp.filePath(u"server"_s);
        m_station = m_tmp.filePath(u"station"_s);
        const QString joinFile = m_tmp.filePath(u"join.ini"_s);
        Run r = examsetup({u"init"_s, u"--site"_s, m_server, u"--engine"_s, u"postgresql"_s,
                           u"--host"_s, u"127.0.0.1"_s, u"--port"_s, QString::number(m_pg->port()),
                           u"--user"_s, u"postgres"_s, u"--admin-password"_s, u"秘密1"_s});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains(u"now offers TLS"_s), qPrintable(r.out));
        QCOMPARE(admin().scalar(u"SHOW ssl"_s).toString(), u"on"_s);
        r = examsetup({u"export-join"_s, u"--site"_s, m_server, u"--output"_s, joinFile,
                       u"--host"_s, u"127.0.0.1"_s});
        QVERIFY2(r.exitCode == 0 && !r.out.contains(u"WARNING"_s), qPrintable(r.out + r.err));
        r = examsetup({u"join"_s, u"--site"_s, m_station, u"--from"_s, joinFile});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(WorkstationConfig(m_station).read(u"TLS"_s, u"sslmode"_s), u"verify-full"_s);
    }

    void init()
    {
        test::failOnWarnings();
        Site::setDir(m_station);
        SessionContext::instance() = SessionContext{};
    }

    void cleanupTestCase()
    {
        m_admin.close();
        m_pg.reset();
    }

    // The server program and a workstation that logs in reach the database over verified
    // TLS, and the server lists their connections as encrypted.
    void joinedWorkstationConnectsEncrypted()
    {
        const ConnectionSettings server =
            SiteConnection::server(ServerConfig(m_server), keysOf(m_server));
        QCOMPARE(server.tls, TlsMode::VerifyFull);
        ExamDatabase serverDb;
        QVERIFY2(serverDb.open(server), qPrintable(serverDb.lastError().message));
        HeartbeatWriter heartbeat(serverDb, keysOf(m_server));
        QVERIFY(heartbeat.start() && heartbeat.tick());

        WindowRegistry registry;
        ScriptedPrompter prompter;
        LoginWindow login(registry, prompter);
        QCOMPARE(login.start(), LoginWindow::StartResult::Ready);
        login.findChild<QComboBox *>(u"组合框1"_s)->setCurrentText(u"系统管理员"_s);
        login.findChild<QLineEdit *>(u"编辑框密码"_s)->setText(u"秘密1"_s);
        login.login();
        QVERIFY2(prompter.texts().isEmpty(), qPrintable(prompter.texts().join(u' ')));
        QPointer<MainWindow> main = login.mainWindow();
        QVERIFY(main && main->isVisible());
        QCOMPARE(main->context()
                     .db()
                     .scalar(u"SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()"_s)
                     .toBool(),
                 true);
        const auto [encrypted, all] = encryptedConnections();
        QVERIFY2(all >= 2 && encrypted == all, qPrintable(u"%1 of %2"_s.arg(encrypted).arg(all)));
        delete main.data();
        QVERIFY(heartbeat.stop());
    }

    // A workstation whose CA is not the site's is refused before it logs in, and says why.
    void otherCaIsRefused()
    {
        const QString caFile = QDir(m_station).filePath(Site::caCertificateName());
        QFile::rename(caFile, caFile + u".site"_s);
        QString error;
        const auto other = SiteTls::makeCa(u"其他CA"_s, &error);
        QVERIFY2(other && SiteTls::writeFile(caFile, other->certificate, false, &error),
                 qPrintable(error));

        WindowRegistry registry;
        ScriptedPrompter prompter;
        {
            LoginWindow login(registry, prompter);
            QCOMPARE(login.start(), LoginWindow::StartResult::SettingsOpened);
        }
        QCOMPARE(prompter.texts().size(), 1);
        const QString text = prompter.texts().first();
        QVERIFY2(text.startsWith(u"没有连接SQL数据库\n"_s) && text.contains(u"不是本站CA签发的"_s),
                 qPrintable(text));
        for (QWidget *w : QApplication::topLevelWidgets())
            w->close();
        QFile::remove(caFile);
        QFile::rename(caFile + u".site"_s, caFile);
        ExamDatabase db;
        QVERIFY2(db.open(stationSettings(m_station)), qPrintable(db.lastError().message));
    }

    // A server that offers no TLS is refused while TLS is required; a site that turns TLS
    // off on purpose connects in the clear.
    void serverWithoutTlsIsRefusedUnlessTlsIsOff()
    {
        setServerTls(false);
        ExamDatabase db;
        QVERIFY(!db.open(stationSettings(m_station)));
        QVERIFY(db.lastError().isTlsRefusal());
        QVERIFY2(db.lastError().message.contains(u"不提供加密连接"_s),
                 qPrintable(db.lastError().message));

        WorkstationConfig ini(m_station);
        QVERIFY(SiteConnection::writeTlsMode(ini, TlsMode::Disable));
        const bool inTheClear =
            db.open(stationSettings(m_station)) &&
            !db.scalar(u"SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()"_s).toBool();
        db.close();
        QVERIFY(SiteConnection::writeTlsMode(ini, TlsMode::VerifyFull));
        setServerTls(true);
        QVERIFY(inTheClear);
    }

    // A certificate without the address the programs use: verify-full is refused with the
    // names it has; the settings and the join file say verify-ca, with a warning, and that
    // connects encrypted.
    void addressNotInTheCertificateIsCheckedAgainstTheCaOnly()
    {
        Run r =
            examsetup({u"certificate"_s, u"--site"_s, m_server, u"--tls-names"_s, u"db.invalid"_s});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains(u"WARNING"_s) && r.out.contains(u"verify-ca"_s), qPrintable(r.out));
        QCOMPARE(ServerConfig(m_server).read(u"TLS"_s, u"sslmode"_s), u"verify-ca"_s);
        ExamDatabase db;
        QTRY_VERIFY_WITH_TIMEOUT(
            !db.open(stationSettings(m_station)) && db.lastError().isTlsRefusal(), 10000);
        QVERIFY2(db.lastError().message.contains(u"不是为地址 127.0.0.1 签发的"_s) &&
                     db.lastError().message.contains(u"db.invalid"_s),
                 qPrintable(db.lastError().message));

        const QString joinFile = m_tmp.filePath(u"join-ca.ini"_s);
        const QString station = m_tmp.filePath(u"station-ca"_s);
        r = examsetup({u"export-join"_s, u"--site"_s, m_server, u"--output"_s, joinFile,
                       u"--host"_s, u"127.0.0.1"_s});
        QVERIFY2(r.exitCode == 0 && r.out.contains(u"WARNING"_s), qPrintable(r.out + r.err));
        r = examsetup({u"join"_s, u"--site"_s, station, u"--from"_s, joinFile});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(stationSettings(station).tls, TlsMode::VerifyCa);
        QVERIFY2(db.open(stationSettings(station)), qPrintable(db.lastError().message));
        QVERIFY(db.scalar(u"SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()"_s).toBool());
        db.close();

        r = examsetup({u"certificate"_s, u"--site"_s, m_server});
        QVERIFY2(r.exitCode == 0 && !r.out.contains(u"WARNING"_s), qPrintable(r.out + r.err));
        QTRY_VERIFY_WITH_TIMEOUT(db.open(stationSettings(m_station)), 10000);
    }
};

QTEST_MAIN(TestDatabaseTls)
#include "tst_databasetls.moc"
