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
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

int examsetup(const QStringList &arguments, QString *err)
{
    QProcess process;
    process.start(test::binaryPath(u"bin/examsetup"_s), arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    *err = QString::fromUtf8(process.readAllStandardError());
    return process.exitCode();
}

} // namespace

// The two set-ups of a site on one machine: the server's site on PostgreSQL made by
// examsetup init, and a workstation folder made from its join file, which logs in.
class TestJoinLogin : public QObject
{
    Q_OBJECT
private slots:
    void init() { test::failOnWarnings(); }

    void joinedWorkstationLogsIn()
    {
        if (!test::postgresConfigured())
            QSKIP("no PostgreSQL server configured");
        const ConnectionSettings pg = test::postgresServer();
        const QString database = u"exam_join_%1"_s.arg(QCoreApplication::applicationPid());
        QTemporaryDir tmp;
        const QString server = tmp.filePath(u"server"_s);
        const QString station = tmp.filePath(u"station"_s);
        const QString joinFile = tmp.filePath(u"join.ini"_s);
        QString err;
        QCOMPARE(
            examsetup({u"init"_s, u"--site"_s, server, u"--engine"_s, u"postgresql"_s, u"--host"_s,
                       pg.host, u"--port"_s, QString::number(pg.port), u"--user"_s, pg.user,
                       u"--database"_s, database, u"--admin-password"_s, u"秘密1"_s, u"--no-tls"_s},
                      &err),
            0);
        struct Drop
        {
            QString name;
            ~Drop()
            {
                ExamDatabase admin;
                if (admin.open(test::postgresServer()))
                    admin.exec(admin.dialect().dropDatabase(name));
            }
        } drop{database};
        QCOMPARE(examsetup({u"export-join"_s, u"--site"_s, server, u"--output"_s, joinFile,
                            u"--host"_s, pg.host},
                           &err),
                 0);
        QCOMPARE(examsetup({u"join"_s, u"--site"_s, station, u"--from"_s, joinFile}, &err), 0);

        // The server runs on its own site's keys.
        ExamDatabase serverDb;
        const CipherKeys serverKeys =
            CipherKeys::fromFile(QDir(server).filePath(Site::keysIniName()));
        QVERIFY(serverDb.open(SiteConnection::server(ServerConfig(server), serverKeys)));
        HeartbeatWriter heartbeat(serverDb, serverKeys);
        QVERIFY(heartbeat.start() && heartbeat.tick());

        Site::setDir(station);
        SessionContext::instance() = SessionContext{};
        WindowRegistry registry;
        ScriptedPrompter prompter;
        LoginWindow login(registry, prompter);
        QCOMPARE(login.start(), LoginWindow::StartResult::Ready);
        QVERIFY(prompter.texts().isEmpty());
        login.findChild<QComboBox *>(u"组合框1"_s)->setCurrentText(u"系统管理员"_s);
        login.findChild<QLineEdit *>(u"编辑框密码"_s)->setText(u"秘密1"_s);
        login.login();
        QVERIFY2(prompter.texts().isEmpty(), qPrintable(prompter.texts().join(u' ')));
        QPointer<MainWindow> main = login.mainWindow();
        QVERIFY(main && main->isVisible());
        QCOMPARE(
            serverDb.scalar(u"SELECT count(*) FROM 在线列表 WHERE 操作员 = ?"_s, {u"系统管理员"_s})
                .toInt(),
            1);
        delete main.data();
        QVERIFY(heartbeat.stop());
    }
};

QTEST_MAIN(TestJoinLogin)
#include "tst_joinlogin.moc"
