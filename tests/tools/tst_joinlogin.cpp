/*
 * Tests the join path on PostgreSQL. initTestCase builds both site folders once by running
 * examsetup init, export-join and join, and every slot relies on that order. The slots then work
 * in-process on the workstation folder. They point Site::setDir at that folder and talk to the
 * server database through ExamDatabase. cleanupTestCase drops the test database only if init
 * succeeded. Without a configured PostgreSQL server, initTestCase skips every slot.
 */
#include "backup/backupengine.h"
#include "backup/backupflow.h"
#include "backup/restorepassphrase.h"
#include "common/cipherkeys.h"
#include "common/site.h"
#include "common/siteconfig.h"
#include "presence/presence.h"
#include "support/testsupport.h"
#include "ui/prompter.h"
#include "workstation/core/loginwindow.h"
#include "workstation/core/mainwindow.h"
#include "workstation/core/sessioncontext.h"
#include "workstation/core/windowregistry.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

// Runs examsetup with nothing on standard input, stores standard error in err and returns the exit
// code. On a timeout or abnormal exit it returns -1 and leaves err unchanged. err must not be
// null.
int examsetup(const QStringList &arguments, QString *err)
{
    QProcess process;
    process.start(test::binaryPath(u"bin/examsetup"_s), arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    *err = QString::fromUtf8(process.readAllStandardError());
    return process.exitCode();
}

// Given at init, carried to the workstation by the join file, and later replaced on the
// workstation folder alone.
const QString kStationPassphrase = u"工作站口令"_s;

} // namespace

// The two set-ups of a site on one machine: the server's site on PostgreSQL made by
// examsetup init, and a workstation folder made from its join file, which logs in and
// restores a backup with the workstations' passphrase that the join file carried.
class TestJoinLogin : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!test::postgresConfigured())
            QSKIP("no PostgreSQL server configured");
        QVERIFY(m_tmp.isValid());
        const ConnectionSettings pg = test::postgresServer();
        // The process id in the database name keeps concurrent test runs from sharing one
        // database.
        m_database = u"exam_join_%1"_s.arg(QCoreApplication::applicationPid());
        m_server = m_tmp.filePath(u"server"_s);
        m_station = m_tmp.filePath(u"station"_s);
        const QString joinFile = m_tmp.filePath(u"join.ini"_s);
        QString err;
        QCOMPARE(
            examsetup({u"init"_s, u"--site"_s, m_server, u"--engine"_s, u"postgresql"_s,
                       u"--host"_s, pg.host, u"--port"_s, QString::number(pg.port), u"--user"_s,
                       pg.user, u"--database"_s, m_database, u"--admin-password"_s, u"秘密1"_s,
                       u"--no-tls"_s, u"--station-passphrase"_s, kStationPassphrase},
                      &err),
            0);
        // Set right after init succeeds, so cleanupTestCase drops the database even if export-join
        // or join fails. A failed QCOMPARE returns before this line, leaving it false.
        m_made = true;
        // --host sets the server address written into the join file.
        QCOMPARE(examsetup({u"export-join"_s, u"--site"_s, m_server, u"--output"_s, joinFile,
                            u"--host"_s, pg.host},
                           &err),
                 0);
        QCOMPARE(examsetup({u"join"_s, u"--site"_s, m_station, u"--from"_s, joinFile}, &err), 0);
    }
    void cleanupTestCase()
    {
        // Connects with the server settings from test::postgresServer, not with the site's, and
        // drops the database there.
        ExamDatabase admin;
        if (m_made && admin.open(test::postgresServer()))
            admin.exec(admin.dialect().dropDatabase(m_database));
    }
    void init() { test::failOnWarnings(); }

    void joinedWorkstationLogsIn()
    {
        // The server runs on its own site's keys.
        ExamDatabase serverDb;
        const CipherKeys serverKeys =
            CipherKeys::fromFile(QDir(m_server).filePath(Site::keysIniName()));
        QVERIFY(serverDb.open(SiteConnection::server(ServerConfig(m_server), serverKeys)));
        HeartbeatWriter heartbeat(serverDb, serverKeys);
        QVERIFY(heartbeat.start() && heartbeat.tick());

        // Points the process at the workstation folder and resets the session, so login reads the
        // joined configuration and starts from no earlier state.
        Site::setDir(m_station);
        SessionContext::instance() = SessionContext{};
        WindowRegistry registry;
        ScriptedPrompter prompter;
        LoginWindow login(registry, prompter);
        // The login must start without any prompt, which shows the join file gave the workstation
        // everything it needs.
        QCOMPARE(login.start(), LoginWindow::StartResult::Ready);
        QVERIFY(prompter.texts().isEmpty());
        // Widgets are found by object name: the operator list and the password field.
        login.findChild<QComboBox *>(u"组合框1"_s)->setCurrentText(u"系统管理员"_s);
        login.findChild<QLineEdit *>(u"编辑框密码"_s)->setText(u"秘密1"_s);
        login.login();
        QVERIFY2(prompter.texts().isEmpty(), qPrintable(prompter.texts().join(u' ')));
        QPointer<MainWindow> main = login.mainWindow();
        QVERIFY(main && main->isVisible());
        // A successful login registers one 在线列表 row for the operator, seen here through the
        // server's own connection.
        QCOMPARE(
            serverDb.scalar(u"SELECT count(*) FROM 在线列表 WHERE 操作员 = ?"_s, {u"系统管理员"_s})
                .toInt(),
            1);
        // The main window is deleted before the heartbeat stops.
        delete main.data();
        QVERIFY(heartbeat.stop());
    }

    // 数据恢复 on the joined workstation takes the site's passphrase for the workstations;
    // examsetup passphrase changes it on the workstation folder alone.
    void joinedWorkstationRestores()
    {
        Site::setDir(m_station);
        const CipherKeys keys = CipherKeys::fromFile(Site::path(Site::keysIniName()));
        ExamDatabase db;
        QVERIFY(db.open(SiteConnection::workstation(WorkstationConfig(m_station), keys)));
        // A 性别 row is added, backed up and deleted, so a successful restore brings it back.
        QVERIFY(db.exec(u"INSERT INTO 性别 (性别) VALUES (?)"_s, {u"未知"_s}));
        const QString file = Site::path(u"备份/工作站.bak"_s);
        QVERIFY(BackupEngine(CopySet::Workstation)
                    .backup(db, Site::path(Site::backupTemplateName()), file)
                    .ok());
        QVERIFY(db.exec(u"DELETE FROM 性别"_s));

        // Scripts the prompter with the passphrase and the backup file, opens the restore window
        // and waits up to 60000 ms for it to close. It returns the texts the prompter was shown.
        const auto restore = [&](const QString &passphrase) {
            ScriptedPrompter prompter;
            prompter.answerInput(passphrase);
            prompter.answerFile(file);
            QPointer<QWidget> window = openWorkstationRestore(db, prompter, nullptr);
            QTest::qWaitFor([&window] { return window.isNull(); }, 60000);
            return prompter.texts();
        };
        QStringList texts = restore(kStationPassphrase);
        QVERIFY2(texts.value(0).startsWith(u"还原成功"_s), qPrintable(texts.join(u' ')));
        QCOMPARE(db.column(u"SELECT 性别 FROM 性别 WHERE 性别 = ?"_s, {u"未知"_s}).size(), 1);

        QString err;
        // The server passphrase cannot be set on a workstation folder, and the command exits with
        // 1. The station passphrase can be set, and no server ini file appears in the folder.
        QCOMPARE(
            examsetup({u"passphrase"_s, u"--site"_s, m_station, u"--server-passphrase"_s, u"x"_s},
                      &err),
            1);
        QVERIFY2(err.contains(u"workstation folder"_s), qPrintable(err));
        QCOMPARE(examsetup({u"passphrase"_s, u"--site"_s, m_station, u"--station-passphrase"_s,
                            u"新的口令"_s},
                           &err),
                 0);
        QVERIFY(!QFileInfo::exists(QDir(m_station).filePath(Site::serverIniName())));
        // After the change, the old passphrase yields only the error text and nothing is restored.
        QCOMPARE(restore(kStationPassphrase), QStringList{u"口令输入错误！"_s});
        texts = restore(u"新的口令"_s);
        QVERIFY2(texts.value(0).startsWith(u"还原成功"_s), qPrintable(texts.join(u' ')));
        // The server's site keeps its own.
        QVERIFY(RestorePassphrase::verify(QDir(m_server).filePath(Site::keysIniName()),
                                          RestorePassphrase::Kind::Station, kStationPassphrase));
    }

private:
    QTemporaryDir m_tmp;
    QString m_database;
    QString m_server;
    QString m_station;
    bool m_made = false;
};

// Unlike the examsetup test, this one opens windows, so it needs a full GUI application.
QTEST_MAIN(TestJoinLogin)
#include "tst_joinlogin.moc"
