// Times backup and restore of the server's 20 tables on a large PostgreSQL database filled
// by "examsetup scale", side by side with pg_dump -Fc and pg_restore of the same tables:
// the time ratios of backup and restore and the size ratio of the files.
// Needs EXAM_TEST_PG_PORT (and EXAM_TEST_PG_HOST, EXAM_TEST_PG_USER,
// EXAM_TEST_PG_PASSWORD as needed) and pg_dump / pg_restore of the server's version.
// Usage: bench_backup [visits] [--fresh]   (default 100000)
// The scaled database (exam_bench_backup_<visits>) and its site folder are kept for the
// next run; --fresh makes them again.

#include "backup/backupengine.h"
#include "benchsupport.h"
#include "common/site.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

using namespace Qt::StringLiterals;
using namespace exam;
using exam::bench::print;

namespace {

// Finds the tool in the newest version folder under /usr/lib/postgresql that has it, falling back
// to a search of PATH. That search returns an empty string when nothing is found, which main
// treats as a missing tool.
QString pgTool(const QString &name)
{
    // The newest installed version's tools, as the test script's server.
    const QDir lib(u"/usr/lib/postgresql"_s);
    // QDir::Name sorts as text, so "10" would come before "9". The resort by toInt puts the
    // folders in numeric order, and any folder whose name is not a number counts as 0, so it is
    // tried last.
    QStringList versions = lib.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    std::sort(versions.begin(), versions.end(),
              [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
    for (auto it = versions.crbegin(); it != versions.crend(); ++it) {
        const QString path = lib.filePath(*it + u"/bin/"_s + name);
        if (QFileInfo(path).isExecutable())
            return path;
    }
    return QStandardPaths::findExecutable(name);
}

// The database name is left out because each caller adds it in its own way: last for pg_dump,
// after -d for pg_restore. The password goes through the environment in run().
QStringList connectionArguments(const ConnectionSettings &s)
{
    return {u"-h"_s, s.host, u"-p"_s, QString::number(s.port), u"-U"_s, s.user};
}

// Seconds the command took, or -1 when it failed.
double run(const QString &program, const QStringList &arguments)
{
    // The password comes from EXAM_TEST_PG_PASSWORD rather than from the settings, and is passed
    // to the tool as PGPASSWORD only when it is set.
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString password = qEnvironmentVariable("EXAM_TEST_PG_PASSWORD");
    if (!password.isEmpty())
        env.insert(u"PGPASSWORD"_s, password);
    process.setProcessEnvironment(env);
    // The timer starts before start(), so the figure includes launching the process as well as its
    // work.
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    // The wait has no time limit. A crash, a non-zero exit code or a failed wait all count as
    // failure, and the tool's stderr is printed.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        print(u"%1 failed: %2"_s.arg(program,
                                     QString::fromLocal8Bit(process.readAllStandardError())));
        return -1;
    }
    return timer.nsecsElapsed() / 1e9;
}

QString megabytes(const QString &path)
{
    // Megabytes here are decimal (1e6 bytes). A file that does not exist has size 0 and shows as
    // "0.0 MB".
    return QString::number(QFileInfo(path).size() / 1e6, 'f', 1) + u" MB"_s;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    qint64 visits = 100000;
    bool fresh = false;
    // Any argument other than --fresh is read as the visit count. Text that is not a number gives
    // 0, which falls through to the usage message.
    for (const QString &arg : app.arguments().mid(1)) {
        if (arg == u"--fresh"_s)
            fresh = true;
        else
            visits = arg.toLongLong();
    }
    const int port = qEnvironmentVariableIntValue("EXAM_TEST_PG_PORT");
    const QString pgDump = pgTool(u"pg_dump"_s);
    const QString pgRestore = pgTool(u"pg_restore"_s);
    if (port <= 0 || visits <= 0 || pgDump.isEmpty() || pgRestore.isEmpty()) {
        print(
            u"usage: EXAM_TEST_PG_PORT=port bench_backup [visits] [--fresh]  (needs pg_dump and pg_restore)"_s);
        return 2;
    }

    // Because the visit count is part of the name, runs of different sizes keep separate databases
    // and site folders.
    const QString name = u"exam_bench_backup_%1"_s.arg(visits);
    const QString site = QDir(QDir::tempPath()).filePath(name);
    const ConnectionSettings server = test::postgresServer();
    ConnectionSettings settings = test::postgresServer(name);
    // Kept for the next run once the figures are out; a failure removes it.
    bench::Scratch scratch(name, site);

    Provisioner provisioner;
    ExamDatabase db;
    // Reuse is possible only if the site's server ini exists, the database opens and it holds at
    // least the requested visits. The && chain skips the connection entirely when the ini file is
    // missing.
    const bool reuse = !fresh && QFileInfo::exists(QDir(site).filePath(Site::serverIniName())) &&
                       db.open(settings) &&
                       db.scalar(u"SELECT count(*) FROM 病人资料主表"_s).toLongLong() >= visits;
    if (!reuse) {
        db.close();
        // The old site folder is removed first so that init with force starts from an empty
        // folder.
        QDir(site).removeRecursively();
        SiteOptions options = bench::postgresSite(name);
        options.siteDir = site;
        options.adminPassword = u"bench"_s;
        options.force = true;
        if (!provisioner.init(options) || !provisioner.demo(site)) {
            print(u"cannot make the site: "_s + provisioner.errorString());
            return 1;
        }
        print(u"Filling %1 visits (examsetup scale)…"_s.arg(visits));
        QElapsedTimer timer;
        timer.start();
        if (!provisioner.scale(site, visits)) {
            print(u"cannot scale: "_s + provisioner.errorString());
            return 1;
        }
        print(u"  %1 s"_s.arg(timer.elapsed() / 1000.0, 0, 'f', 1));
        if (!db.open(settings)) {
            print(u"cannot open %1"_s.arg(name));
            return 1;
        }
        // Fresh planner statistics after the bulk fill, so the timed backup and pg_dump both work
        // on an analysed database.
        db.exec(u"VACUUM ANALYZE"_s);
    }

    BackupEngine engine(CopySet::Server);
    qint64 rows = 0;
    // The row count covers exactly the tables the engine copies and is the divisor for the
    // rows-a-second figures.
    for (const CopyTable &t : engine.tables())
        rows += db.scalar(u"SELECT count(*) FROM "_s + t.name).toLongLong();
    print(u"Database %1: %2 visits, %3 rows in the 20 tables of the server's backup"_s.arg(name)
              .arg(visits)
              .arg(rows));

    const QString work = QDir(site).filePath(u"备份"_s);
    QDir().mkpath(work);
    const QString dump = QDir(work).filePath(u"bench.dump"_s);
    const QString file = QDir(work).filePath(u"bench.bak"_s);

    QStringList dumpArguments = connectionArguments(settings);
    dumpArguments << u"-Fc"_s << u"-f"_s << dump;
    // One -t per table limits pg_dump to the same tables the engine backs up, so the comparison
    // covers the same data.
    for (const CopyTable &t : engine.tables())
        dumpArguments << u"-t"_s << t.name;
    dumpArguments << name;
    const double dumpSeconds = run(pgDump, dumpArguments);

    QElapsedTimer timer;
    timer.start();
    // Only the engine's backup call is timed. It writes to file using the site's backup template.
    CopyOutcome out = engine.backup(db, QDir(site).filePath(Site::backupTemplateName()), file);
    const double backupSeconds = timer.nsecsElapsed() / 1e9;
    if (!out.ok()) {
        print(u"backup failed: "_s + out.error);
        return 1;
    }

    // pg_restore into a new database: the tables, their rows, then their indexes.
    const QString restored = name + u"_restored"_s;
    double pgRestoreSeconds = 0;
    {
        const bench::Scratch restoredScratch(restored);
        ExamDatabase admin;
        admin.open(server);
        // Dropping and then creating gives pg_restore an empty database to fill. The dump is
        // restored with -d rather than recreating the source database.
        admin.exec(admin.dialect().dropDatabase(restored));
        admin.exec(admin.dialect().createDatabase(restored));
        QStringList restoreArguments = connectionArguments(settings);
        restoreArguments << u"-d"_s << restored << dump;
        pgRestoreSeconds = run(pgRestore, restoreArguments);
    }

    timer.restart();
    // The engine restores its file into the source database itself, not into the separate database
    // pg_restore used.
    out = engine.restore(db, file);
    const double restoreSeconds = timer.nsecsElapsed() / 1e9;
    if (!out.ok()) {
        print(u"restore failed: "_s + out.error);
        return 1;
    }

    // rows/s divides the total row count by our seconds. The ratio is ours over theirs, e.g. 12 s
    // against 6 s prints 2.00. When the tool failed (-1) the ratio prints 0.
    const auto line = [&](const QString &what, double ours, double theirs, const QString &tool) {
        print(u"%1: %2 s (%3 rows/s)   %4: %5 s   ratio %6"_s.arg(what)
                  .arg(ours, 0, 'f', 2)
                  .arg(qint64(rows / ours))
                  .arg(tool)
                  .arg(theirs, 0, 'f', 2)
                  .arg(theirs > 0 ? ours / theirs : 0.0, 0, 'f', 2));
    };
    line(u"backup "_s, backupSeconds, dumpSeconds, u"pg_dump -Fc"_s);
    line(u"restore"_s, restoreSeconds, pgRestoreSeconds, u"pg_restore "_s);
    // The size ratio is backup bytes over dump bytes. A missing or empty dump gives 0 instead of a
    // division by zero.
    const double dumpBytes = double(QFileInfo(dump).size());
    print(u"files: backup %1, dump %2   size ratio %3"_s.arg(megabytes(file), megabytes(dump))
              .arg(dumpBytes > 0 ? QFileInfo(file).size() / dumpBytes : 0.0, 0, 'f', 2));
    QFile::remove(dump);
    QFile::remove(file);
    // This is reached only after every step succeeded; each earlier failure returns before it.
    scratch.keep();
    return 0;
}
