/*
 * Runs a failover test against real PostgreSQL servers: it makes a site with the examsetup tool on
 * a primary, copies it to a streaming standby, points the site and a joined workstation at both
 * servers, then starts examserver and a MainWindow. A timer keeps registering visits through the
 * window's own connection while the primary is stopped and the standby promoted. Results are then
 * read straight from the promoted server. The steps must run in this order: the standby is made
 * only after init has filled the primary, and the server list is rewritten before the join file is
 * exported.
 */
#include "common/cipherkeys.h"
#include "common/site.h"
#include "common/siteconfig.h"
#include "support/testsupport.h"
#include "ui/prompter.h"
#include "workstation/core/mainwindow.h"
#include "workstation/core/sessioncontext.h"
#include "workstation/core/windowregistry.h"
#include "workstation/registration/registrationstore.h"

#include <QDir>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

// Runs the examsetup binary and waits up to two minutes; returns -1 if it timed out or crashed,
// otherwise its exit code, and only then fills err with its standard error.
int examsetup(const QStringList &arguments, QString *err)
{
    QProcess process;
    process.start(test::binaryPath(u"bin/examsetup"_s), arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    *err = QString::fromUtf8(process.readAllStandardError());
    return process.exitCode();
}

// Reads the site's cipher keys from the key file in the site folder; reading and writing the
// site's SQL values both need them.
CipherKeys keysOf(const QString &site)
{
    return CipherKeys::fromFile(QDir(site).filePath(Site::keysIniName()));
}

} // namespace

// The database server is lost and its streaming standby is promoted (docs/standby.md):
// a site made by examsetup on a primary, a standby made from it by pg_basebackup -R, both
// named in the programs' server setting. examserver and a logged-in workstation that keeps
// registering visits carry on with the promoted standby; every visit whose registration
// succeeded is there, and the online list has the workstation's one row.
class TestStandbyTakeover : public QObject
{
    Q_OBJECT
private slots:
    void init() { test::failOnWarnings(); }

    void programsCarryOnAfterAPromotion()
    {
        if (!test::postgresConfigured() || !test::OwnPostgres::available())
            QSKIP("no PostgreSQL for the tests");
        test::OwnPostgres primary;
        QVERIFY2(primary.isRunning(), qPrintable(primary.error()));
        QTemporaryDir tmp;
        const QString server = tmp.filePath(u"server"_s);
        const QString station = tmp.filePath(u"station"_s);
        const QString joinFile = tmp.filePath(u"join.ini"_s);
        QString err;
        // The certificate goes into the primary's data folder, which the standby copies.
        QCOMPARE(
            examsetup({u"init"_s, u"--site"_s, server, u"--engine"_s, u"postgresql"_s, u"--host"_s,
                       u"127.0.0.1"_s, u"--port"_s, QString::number(primary.port()), u"--user"_s,
                       u"postgres"_s, u"--admin-password"_s, u"pw"_s},
                      &err),
            0);
        // Made from the running primary, so it starts with the database and files that init just
        // wrote.
        test::OwnPostgres standby(&primary);
        QVERIFY2(standby.isRunning(), qPrintable(standby.error()));

        const QString both = u"127.0.0.1:%1,127.0.0.1:%2"_s.arg(primary.port()).arg(standby.port());
        ServerConfig config(server);
        SqlValues values = SiteConnection::readSqlValues(config, keysOf(server));
        // Only the server field is replaced; the other SQL values are written back as they were
        // read.
        values.server = both;
        QVERIFY(SiteConnection::writeSqlValues(config, keysOf(server), values));
        // The join file carries both hosts, so the station joined from it gets the two-server list
        // checked below.
        QCOMPARE(examsetup({u"export-join"_s, u"--site"_s, server, u"--output"_s, joinFile,
                            u"--host"_s, both},
                           &err),
                 0);
        QCOMPARE(examsetup({u"join"_s, u"--site"_s, station, u"--from"_s, joinFile}, &err), 0);
        const ConnectionSettings settings =
            SiteConnection::workstation(WorkstationConfig(station), keysOf(station));
        QCOMPARE(settings.servers().size(), 2);
        // Full verification must still pass after promotion, which depends on the standby serving
        // the certificate copied from the primary.
        QCOMPARE(settings.tls, TlsMode::VerifyFull);

        QProcess serverProgram;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Offscreen platform and a private config home keep examserver from needing a display or
        // reading the user's settings.
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        env.insert(u"XDG_CONFIG_HOME"_s, tmp.filePath(u"config"_s));
        serverProgram.setProcessEnvironment(env);
        serverProgram.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        serverProgram.start(test::binaryPath(u"bin/examserver"_s), {u"--site"_s, server});
        QVERIFY(serverProgram.waitForStarted());
        ExamDatabase watch;
        // Reopens the watch connection whenever a ping fails, so the lambda keeps working after
        // the primary is gone and the settings lead it to the standby.
        const auto stamp = [&] {
            if (!watch.ping())
                watch.open(settings);
            return watch.scalar(u"SELECT AABB FROM 检测在线"_s).toString();
        };
        // A non-empty value shows examserver has started writing its stamp.
        QTRY_VERIFY_WITH_TIMEOUT(!stamp().isEmpty(), 20000);

        Site::setDir(station);
        // The session singleton is reset before the operator is set, so nothing from an earlier
        // test leaks into the window.
        SessionContext::instance() = SessionContext{};
        SessionContext::instance().operatorName = u"系统管理员"_s;
        WindowRegistry registry;
        ScriptedPrompter prompter;
        QPointer<MainWindow> main = new MainWindow(settings, registry, prompter);
        // A one-second presence interval lets the online row be refreshed many times within the
        // timeouts below.
        main->setPresenceInterval(1000);
        QVERIFY(main->open());
        main->show();

        // Visits are registered all along, through the workstation's own connection.
        RegistrationStore store(main->context().db());
        QStringList registered;
        QTimer writer;
        writer.setInterval(200);
        // Only registrations that report success are recorded; failures while the servers switch
        // are dropped, not retried.
        connect(&writer, &QTimer::timeout, this, [&] {
            Visit visit;
            visit.name = u"王五"_s;
            visit.sex = u"男"_s;
            visit.department = u"综合科"_s;
            visit.doctor = u"张三"_s;
            if (store.registerVisit(visit, QDateTime::currentDateTime()))
                registered << visit.runningNumber;
        });
        writer.start();
        // Five successes before the stop show the workstation writes through the primary.
        QTRY_VERIFY_WITH_TIMEOUT(registered.size() >= 5, 20000);

        QVERIFY2(primary.stop(), qPrintable(primary.error()));
        QVERIFY2(standby.promote(), qPrintable(standby.error()));
        const qsizetype before = registered.size();
        // Five more successes after promotion show the workstation's connection moved to the
        // standby.
        QTRY_VERIFY_WITH_TIMEOUT(registered.size() >= before + 5, 40000);
        const QString promotedStamp = stamp();
        // The stamp changing after promotion shows examserver is writing to the promoted server
        // too.
        QTRY_VERIFY_WITH_TIMEOUT(stamp() != promotedStamp, 10000);
        // Stopped here so the registered list no longer grows while it is checked.
        writer.stop();

        QVERIFY(main);
        QVERIFY(main->isVisible());
        QVERIFY(main->balloonText().isEmpty());
        QTRY_VERIFY(main->connectionText().isEmpty());
        QCOMPARE(serverProgram.state(), QProcess::Running);

        ExamDatabase promoted;
        // Connects straight to the standby's database rather than through the two-server list, so
        // the checks read from that server.
        QVERIFY(promoted.open(standby.settings(u"EXAMSYSTEM"_s)));
        QCOMPARE(promoted.scalar(u"SELECT pg_is_in_recovery()"_s).toBool(), false);
        QSet<QString> stored;
        for (const QSqlRecord &row : promoted.records(u"SELECT 流水号 FROM 病人资料主表"_s))
            stored << row.value(0).toString();
        // Every recorded number must be present; extra rows, such as a commit whose reply was
        // lost, are allowed.
        for (const QString &number : std::as_const(registered))
            QVERIFY2(stored.contains(number), qPrintable(number));
        // Exactly one online row, and the second query shows it belongs to this workstation's
        // address.
        QCOMPARE(promoted.scalar(u"SELECT count(*) FROM 在线列表"_s).toInt(), 1);
        QCOMPARE(promoted
                     .scalar(u"SELECT count(*) FROM 在线列表 WHERE IP地址 = ?"_s,
                             {SessionContext::instance().ip()})
                     .toInt(),
                 1);

        // The window is deleted before examserver is killed and the connections closed.
        delete main.data();
        serverProgram.kill();
        serverProgram.waitForFinished();
        watch.close();
        promoted.close();
    }
};

QTEST_MAIN(TestStandbyTakeover)
#include "tst_standbytakeover.moc"
