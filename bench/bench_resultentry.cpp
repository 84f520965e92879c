// Times the result entry window on a large PostgreSQL database filled by "examsetup
// scale": opening the window as a 检验室 operator (its worklist: the visits of the last
// seven days with unprinted laboratory requests), the same worklist statement through
// psql, choosing a patient and choosing a request. Needs EXAM_TEST_PG_PORT (and
// EXAM_TEST_PG_HOST, EXAM_TEST_PG_USER, EXAM_TEST_PG_PASSWORD as needed).
// Usage: bench_resultentry [visits] [--keep DATABASE]   (default 1000000)
// --keep fills DATABASE when it does not exist and leaves it for the next run, which uses it
// as it is.

#include "benchsupport.h"
#include "support/workstationcontextfixture.h"
#include "ui/prompter.h"
#include "workstation/core/sessioncontext.h"
#include "workstation/results/resultentrywindow.h"
#include "workstation/results/worklist.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>

#include <time.h>

using namespace Qt::StringLiterals;
using namespace exam;
using exam::bench::print;

namespace {

// Milliseconds of CPU the calling thread has used: what the window costs without the
// waits for the server and for the other programs on the machine.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

template<typename Step> QList<double> timeRuns(int runs, Step step)
{
    QList<double> out;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        step(i);
        out << timer.nsecsElapsed() / 1e6;
    }
    return out;
}

double median(QList<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return ms.isEmpty() ? 0 : ms.at(ms.size() / 2);
}

void report(const QString &label, const QList<double> &ms)
{
    QList<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    print(u"%1: first %2 ms, median %3 ms, max %4 ms (%5 runs)"_s.arg(label)
              .arg(ms.first(), 0, 'f', 1)
              .arg(median(ms), 0, 'f', 1)
              .arg(sorted.last(), 0, 'f', 1)
              .arg(ms.size()));
}

QString literal(const QString &text)
{
    QString quoted = text;
    quoted.replace(u'\'', u"''"_s);
    return u'\'' + quoted + u'\'';
}

// The worklist statement with its values written in, as psql runs it.
QString worklistSql(const WorklistScope &scope)
{
    QString sql = Worklist::visitsSql(scope, Dialect::forEngine(Engine::PostgreSql));
    const QString since = Worklist::since(QDate::currentDate()).toString(u"yyyy-MM-dd HH:mm:ss"_s);
    sql.replace(sql.indexOf(u'?'), 1, literal(since));
    if (scope.kind == WorklistScope::Kind::Category)
        sql.replace(sql.indexOf(u'?'), 1, literal(scope.category));
    return sql;
}

// Runs the statement `runs` times in one psql session with \timing; the times psql reports.
QList<double> psqlTimes(const ConnectionSettings &db, const QString &sql, int runs, QString *plan)
{
    QString script = u"\\timing on\n\\o /dev/null\n"_s;
    for (int i = 0; i < runs; ++i)
        script += sql + u";\n"_s;
    script += u"\\o\n\\timing off\nEXPLAIN (ANALYZE, COSTS OFF) "_s + sql + u";\n"_s;
    QProcess psql;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!db.password.isEmpty())
        env.insert(u"PGPASSWORD"_s, db.password);
    psql.setProcessEnvironment(env);
    psql.start(u"psql"_s, {u"-X"_s, u"-q"_s, u"-h"_s, db.host, u"-p"_s, QString::number(db.port),
                           u"-U"_s, db.user, u"-d"_s, db.database});
    psql.write(script.toUtf8());
    psql.closeWriteChannel();
    QList<double> times;
    if (!psql.waitForFinished(600000))
        return times;
    const QString out = QString::fromUtf8(psql.readAllStandardOutput());
    static const QRegularExpression timeLine(u"^Time: ([0-9.]+) ms"_s,
                                             QRegularExpression::MultilineOption);
    for (auto it = timeLine.globalMatch(out); it.hasNext();)
        times << it.next().captured(1).toDouble();
    if (plan)
        *plan = out.mid(out.indexOf(u"QUERY PLAN"_s)).trimmed();
    return times;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    qint64 visits = 1000000;
    QString keep;
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == u"--keep"_s && i + 1 < args.size())
            keep = args.at(++i);
        else
            visits = args.at(i).toLongLong();
    }
    const int port = qEnvironmentVariableIntValue("EXAM_TEST_PG_PORT");
    if (port <= 0 || visits <= 0) {
        print(u"usage: EXAM_TEST_PG_PORT=port bench_resultentry [visits] [--keep DATABASE]"_s);
        return 2;
    }

    QTemporaryDir tmp;
    const QString databaseName =
        keep.isEmpty() ? u"exam_bench_results_%1"_s.arg(QCoreApplication::applicationPid()) : keep;
    SiteOptions options = bench::postgresSite(databaseName);
    bench::Scratch scratch(databaseName);
    options.siteDir = tmp.filePath(u"site"_s);
    options.adminPassword = u"bench"_s;
    ConnectionSettings settings = test::postgresServer(databaseName);

    ExamDatabase db;
    // A kept database is used as it is, whatever its size; it is never replaced.
    const bool reuse = !keep.isEmpty() && db.open(settings) && db.tableExists(u"病人资料主表"_s);
    db.close();
    if (reuse) {
        print(u"reusing the database %1"_s.arg(databaseName));
    } else {
        Provisioner provisioner;
        QElapsedTimer fill;
        fill.start();
        provisioner.setProgress([](qint64 done, qint64 total) {
            if (done % 100000 == 0)
                print(u"  %1 / %2 visits"_s.arg(done).arg(total));
        });
        if (!provisioner.init(options) || !provisioner.demo(options.siteDir) ||
            !provisioner.scale(options.siteDir, visits)) {
            print(u"filling failed: "_s + provisioner.errorString());
            return 1;
        }
        print(u"filled %1 visits, %2 requests in %3 s"_s.arg(provisioner.lastScale().visits)
                  .arg(provisioner.lastScale().requests)
                  .arg(fill.elapsed() / 1000.0, 0, 'f', 1));
    }
    // A filled database stays when asked to; a failed filling goes.
    if (!keep.isEmpty())
        scratch.keep();

    int status = 0;
    {
        if (!db.open(settings)) {
            print(u"connection failed: "_s + db.lastError().message);
            return 1;
        }
        // As autovacuum leaves a site's tables: statistics, and a visibility map that lets
        // the worklist read its index alone.
        for (const QString &table : {u"病人资料主表"_s, u"病人资料子表"_s})
            db.exec(u"VACUUM ANALYZE "_s + table);
        print(u"%1 visits, %2 requests in the database"_s
                  .arg(db.scalar(u"SELECT count(*) FROM 病人资料主表"_s).toLongLong())
                  .arg(db.scalar(u"SELECT count(*) FROM 病人资料子表"_s).toLongLong()));
        SessionContext &session = SessionContext::instance();
        session.operatorName = u"刘洋"_s;
        session.department = u"检验室"_s;
        ScriptedPrompter prompter;
        QTemporaryDir site;
        test::ContextFixture context(db, site.path());
        constexpr int runs = 9;

        const WorklistScope scope = WorklistScope::forDepartment(departmentOf(session.department));
        Worklist worklist(db);
        qsizetype listed = 0;
        QList<double> statementCpu;
        report(u"worklist statement through the program (检验室)"_s, timeRuns(runs, [&](int) {
                   const double cpu = threadCpuMs();
                   listed = worklist.visits(scope, QDate::currentDate())
                                .value_or(QList<WorklistVisit>())
                                .size();
                   statementCpu << threadCpuMs() - cpu;
               }));
        report(u"  the same, CPU time of the program's thread"_s, statementCpu);
        print(u"  %1 visits on the worklist"_s.arg(listed));
        QString plan;
        const QList<double> psql = psqlTimes(settings, worklistSql(scope), runs, &plan);
        if (psql.isEmpty()) {
            print(u"psql did not run"_s);
            status = 1;
        } else {
            report(u"worklist statement through psql"_s, psql);
        }

        QList<double> openCpu;
        const QList<double> open = timeRuns(runs, [&](int) {
            const double cpu = threadCpuMs();
            ResultEntryWindow w(context);
            w.show();
            QCoreApplication::processEvents();
            openCpu << threadCpuMs() - cpu;
        });
        report(u"open the result entry window (检验室), worklist shown"_s, open);
        report(u"  the same, CPU time of the window's thread"_s, openCpu);
        if (!psql.isEmpty())
            print(u"  window / psql (medians): %1"_s.arg(median(open) / median(psql), 0, 'f', 2));

        ResultEntryWindow w(context);
        w.show();
        QCoreApplication::processEvents();
        auto *visitsGrid = w.findChild<QTableView *>(u"高级表格结果编辑表"_s);
        auto *requestsGrid = w.findChild<QTableView *>(u"高级表格子表"_s);
        const int rows = visitsGrid->model()->rowCount();
        if (rows < 2) {
            print(u"the worklist is empty"_s);
            return 1;
        }
        report(u"choose a patient"_s, timeRuns(runs, [&](int i) {
                   visitsGrid->setCurrentIndex(visitsGrid->model()->index((i * 37) % rows, 1));
                   QCoreApplication::processEvents();
               }));
        // The first request of a patient just chosen.
        QList<double> choose;
        for (int i = 0; i < runs; ++i) {
            visitsGrid->setCurrentIndex(visitsGrid->model()->index((i * 71 + 2) % rows, 1));
            QCoreApplication::processEvents();
            QElapsedTimer t;
            t.start();
            requestsGrid->setCurrentIndex(requestsGrid->model()->index(0, 0));
            QCoreApplication::processEvents();
            choose << t.nsecsElapsed() / 1e6;
        }
        report(u"choose a laboratory request"_s, choose);
        if (!prompter.texts().isEmpty()) {
            print(u"messages: "_s + prompter.texts().join(u" / "_s));
            status = 1;
        }
        print(u"plan of the worklist statement:\n"_s + plan);
    }
    db.close();
    return status;
}
