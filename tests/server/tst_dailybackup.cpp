/*
 * Tests the daily backup. DailyBackup::plan reads the hour and the number of files to keep from
 * the server's settings, falling back to the workstation's hour when the server sets none. due
 * decides from the plan, the time, the backup folder and the last day run, and prune deletes the
 * oldest daily files. DailyBackupService combines these on a scratch database of each engine with
 * an injected clock: it writes the file, prunes old ones and logs success or failure in 系统日志.
 */
#include "backup/backupengine.h"
#include "backup/dailybackup.h"
#include "common/site.h"
#include "common/siteconfig.h"
#include "schema/schema.h"
#include "server/dailybackupservice.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

// Creates or truncates an empty file; returns true when it could be opened for writing.
bool touch(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly);
}

} // namespace

class TestDailyBackup : public QObject
{
    Q_OBJECT
private slots:
    void init() { test::failOnWarnings(); }

    void planReadsTheHourAndTheFilesToKeep_data()
    {
        QTest::addColumn<QString>("serverHour");
        QTest::addColumn<QString>("stationHour");
        QTest::addColumn<QString>("keep");
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("kept");
        // The server's hour 2 wins over the workstation's 5.
        QTest::newRow("server's hour") << u"2"_s << u"5"_s << u"3"_s << 2 << 3;
        QTest::newRow("personal settings' hour") << QString() << u"23"_s << QString() << 23 << 7;
        // Defaults apply when a value is missing or invalid: hour -1 means no backup, keep 7. A
        // keep of 0 also gives 7, and hour 24 is rejected.
        QTest::newRow("no hour") << QString() << QString() << u"0"_s << -1 << 7;
        QTest::newRow("not an hour") << u"24"_s << QString() << u"x"_s << -1 << 7;
        // An unreadable server hour gives -1 rather than falling back to the workstation's 3.
        QTest::newRow("words") << u"两点"_s << u"3"_s << QString() << -1 << 7;
    }
    void planReadsTheHourAndTheFilesToKeep()
    {
        QFETCH(QString, serverHour);
        QFETCH(QString, stationHour);
        QFETCH(QString, keep);
        QFETCH(int, hour);
        QFETCH(int, kept);
        QTemporaryDir dir;
        ServerConfig server(dir.path());
        WorkstationConfig station(dir.path());
        if (!serverHour.isEmpty())
            server.write(DailyBackup::section(), DailyBackup::hourKey(), serverHour);
        if (!stationHour.isEmpty())
            station.write(DailyBackup::section(), DailyBackup::hourKey(), stationHour);
        if (!keep.isEmpty())
            server.write(DailyBackup::section(), DailyBackup::keepKey(), keep);
        const DailyBackup::Plan plan = DailyBackup::plan(server, station);
        QCOMPARE(plan.hour, hour);
        QCOMPARE(plan.keep, kept);
    }

    void dueOnceADayFromItsHour()
    {
        QTemporaryDir dir;
        const DailyBackup::Plan plan{2, 7};
        const QDate day(2024, 3, 5);
        // Not due before 2:00 and due from 2:00 onwards. Not due when the last run day is today,
        // never due with a default plan, and not due once today's file exists in the folder.
        QVERIFY(!DailyBackup::due(plan, QDateTime(day, QTime(1, 59)), dir.path(), {}));
        QVERIFY(DailyBackup::due(plan, QDateTime(day, QTime(2, 0)), dir.path(), {}));
        QVERIFY(DailyBackup::due(plan, QDateTime(day, QTime(15, 0)), dir.path(), {}));
        QVERIFY(!DailyBackup::due(plan, QDateTime(day, QTime(15, 0)), dir.path(), day));
        QVERIFY(!DailyBackup::due({}, QDateTime(day, QTime(15, 0)), dir.path(), {}));
        // The file name carries the date as yyyyMMdd.
        QCOMPARE(DailyBackup::fileName(day), u"自动备份20240305.bak"_s);
        QVERIFY(touch(QDir(dir.path()).filePath(DailyBackup::fileName(day))));
        QVERIFY(!DailyBackup::due(plan, QDateTime(day, QTime(15, 0)), dir.path(), {}));
    }

    void pruneKeepsTheNewestDailyFiles()
    {
        QTemporaryDir dir;
        const QDate first(2024, 2, 25);
        // Ten daily files from 2024-02-25 to 2024-03-05 (February 2024 has 29 days), plus one file
        // not named as a daily backup.
        for (int i = 0; i < 10; ++i)
            QVERIFY(touch(QDir(dir.path()).filePath(DailyBackup::fileName(first.addDays(i)))));
        QVERIFY(touch(QDir(dir.path()).filePath(u"备份数据202435.bak"_s)));
        // Keeping 3 removes 7 files. The other-named file is neither counted nor deleted, and the
        // three newest dates remain.
        const QStringList removed = DailyBackup::prune(dir.path(), 3);
        QCOMPARE(removed.size(), 7);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files, QDir::Name),
                 (QStringList{u"备份数据202435.bak"_s, u"自动备份20240303.bak"_s,
                              u"自动备份20240304.bak"_s, u"自动备份20240305.bak"_s}));
    }

    void serviceBacksUpAndLogs_data() { test::addEngineRows(); }
    void serviceBacksUpAndLogs()
    {
        EXAM_SCRATCH(scratch);
        QVERIFY(Schema::create(scratch.db(), Schema::sharedTables()));
        QTemporaryDir site;
        Site::setDir(site.path());
        {
            ExamDatabase templateDb;
            // The backup template is an SQLite file holding the backup tables; removing it later
            // makes the run fail.
            QVERIFY(templateDb.openSqlite(Site::path(Site::backupTemplateName()), true));
            QVERIFY(Schema::create(templateDb, Schema::backupTables()));
        }
        ServerConfig config(site.path());
        config.write(DailyBackup::section(), DailyBackup::hourKey(), u"3"_s);
        config.write(DailyBackup::section(), DailyBackup::keepKey(), u"2"_s);
        const QString folder = Site::path(u"备份"_s);
        QVERIFY(QDir().mkpath(folder));
        const QDate today(2024, 3, 5);
        // Three earlier daily files exist. With keep 2, the run must leave only yesterday's and
        // today's files.
        for (int i = 1; i <= 3; ++i)
            QVERIFY(touch(QDir(folder).filePath(DailyBackup::fileName(today.addDays(-i)))));

        QDateTime now(today, QTime(2, 30));
        // The clock is a lambda that reads now by reference, so assigning now moves the service's
        // time.
        DailyBackupService service(scratch.db(), config, false, [&now] { return now; });
        QSignalSpy finished(&service, &DailyBackupService::finished);
        QVERIFY(!service.check()); // before its hour
        now = QDateTime(today, QTime(3, 0));
        QVERIFY(service.check());
        QVERIFY(!service.check()); // running
        QVERIFY(finished.wait(30000));
        // finished carries success, the file path and an error text as arguments 0, 1 and 2.
        QVERIFY2(finished.first().at(0).toBool(), qPrintable(finished.first().at(2).toString()));
        const QString file = QDir(folder).filePath(DailyBackup::fileName(today));
        QCOMPARE(finished.first().at(1).toString(), file);
        // The written file must pass BackupEngine's check for the server copy set.
        QVERIFY(BackupEngine(CopySet::Server).check(file).ok());
        QCOMPARE(
            QDir(folder).entryList(QDir::Files, QDir::Name),
            (QStringList{DailyBackup::fileName(today.addDays(-1)), DailyBackup::fileName(today)}));
        // The service logs under its own logUser, with doneAction as 操作方式.
        QCOMPARE(scratch.db()
                     .scalar(u"SELECT 操作方式 FROM 系统日志 WHERE 用户名 = ?"_s,
                             {DailyBackupService::logUser()})
                     .toString(),
                 DailyBackupService::doneAction());
        now = QDateTime(today, QTime(23, 0));
        QVERIFY(!service.check()); // once a day

        // A failed run is logged, and not tried again that day.
        QVERIFY(QFile::remove(Site::path(Site::backupTemplateName())));
        now = QDateTime(today.addDays(1), QTime(4, 0));
        QVERIFY(service.check());
        QVERIFY(finished.wait(30000));
        // finished.last() is the second run. It failed, no file exists for that day, and exactly
        // one failedAction row is logged.
        QVERIFY(!finished.last().at(0).toBool());
        QVERIFY(!QFile::exists(QDir(folder).filePath(DailyBackup::fileName(today.addDays(1)))));
        QCOMPARE(scratch.db()
                     .scalar(u"SELECT count(*) FROM 系统日志 WHERE 操作方式 = ?"_s,
                             {DailyBackupService::failedAction()})
                     .toInt(),
                 1);
        QVERIFY(!service.check());
    }
};

QTEST_GUILESS_MAIN(TestDailyBackup)
#include "tst_dailybackup.moc"
