// The statistics and the log browser on a large PostgreSQL database filled by "examsetup
// scale" (its requests spread over the years before today) and an operation log of as many
// rows: a month's and a year's statistics by department, by item and by day, and the log
// browser's first page unfiltered and filtered (an operator, an action, last month), each
// timed through the program's own code and as the same statement run through psql beside
// it (the statistics: one statement per month, as the program runs them).
// Needs EXAM_TEST_PG_PORT (and EXAM_TEST_PG_HOST, EXAM_TEST_PG_USER, EXAM_TEST_PG_PASSWORD
// as needed).
// Usage: bench_administration [visits] [--keep NAME]
//   visits: 1000000 by default; the log gets as many rows. --keep NAME fills the database
//   NAME once and keeps it for later runs.

#include "benchsupport.h"
#include "workstation/administration/logbrowser.h"
#include "workstation/administration/statistics.h"
#include "workstation/reports/reportstore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace exam;
using exam::bench::print;

namespace {

constexpr int kRuns = 11;

double median(QList<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return ms.at(ms.size() / 2);
}

template<typename Step> double timeRuns(Step step)
{
    QList<double> out;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        step();
        out << timer.nsecsElapsed() / 1e6;
    }
    return median(out);
}

// The statement with its values written in, for psql.
QString literalSql(QString sql, const QVariantList &values)
{
    for (const QVariant &v : values) {
        QString text = v.toString();
        text.replace(u'\'', u"''"_s);
        sql.replace(sql.indexOf(u'?'), 1, u'\'' + text + u'\'');
    }
    return sql;
}

// The median of the milliseconds psql reports (\timing) for kRuns runs of the statements,
// all of them counted together per run.
double psqlMedian(const ConnectionSettings &s, const QStringList &statements)
{
    QStringList args{u"-X"_s, u"-q"_s, u"-h"_s, s.host,     u"-p"_s, QString::number(s.port),
                     u"-U"_s, s.user,  u"-d"_s, s.database, u"-c"_s, u"\\timing on"_s};
    for (int i = 0; i < kRuns; ++i) {
        for (const QString &sql : statements)
            args << u"-c"_s << sql;
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!s.password.isEmpty())
        env.insert(u"PGPASSWORD"_s, s.password);
    p.setProcessEnvironment(env);
    p.start(u"psql"_s, args);
    p.waitForFinished(900000);
    QList<double> times;
    static const QRegularExpression time(u"^Time: ([0-9.]+) ms"_s,
                                         QRegularExpression::MultilineOption);
    auto it = time.globalMatch(QString::fromUtf8(p.readAllStandardOutput()));
    while (it.hasNext())
        times << it.next().captured(1).toDouble();
    if (times.size() != kRuns * statements.size())
        return -1;
    QList<double> runs;
    for (int i = 0; i < kRuns; ++i) {
        double sum = 0;
        for (int j = 0; j < statements.size(); ++j)
            sum += times.at(i * statements.size() + j);
        runs << sum;
    }
    return median(runs);
}

QString row(const QString &what, double program, double psql)
{
    return u"  %1 %2 ms   psql %3 ms"_s.arg(what, -44).arg(program, 8, 'f', 1).arg(psql, 8, 'f', 1);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    QString keep;
    if (const auto i = args.indexOf(u"--keep"_s); i >= 0 && i + 1 < args.size()) {
        keep = args.at(i + 1);
        args.remove(i, 2);
    }
    const qint64 visits = args.isEmpty() ? 1000000 : args.first().toLongLong();
    const int port = qEnvironmentVariableIntValue("EXAM_TEST_PG_PORT");
    if (port <= 0 || visits <= 0) {
        print(u"usage: EXAM_TEST_PG_PORT=port bench_administration [visits] [--keep NAME]"_s);
        return 2;
    }

    QTemporaryDir tmp;
    SiteOptions options = bench::postgresSite(
        keep.isEmpty() ? u"exam_bench_admin_%1"_s.arg(QCoreApplication::applicationPid()) : keep);
    bench::Scratch scratch(options.database);
    options.siteDir = tmp.filePath(u"site"_s);
    options.adminPassword = u"bench"_s;
    ConnectionSettings settings;
    settings.engine = Engine::PostgreSql;
    settings.host = options.host;
    settings.port = options.port;
    settings.user = options.user;
    settings.password = options.password;
    settings.database = options.database;

    ExamDatabase db;
    qint64 present = 0;
    if (!keep.isEmpty() && db.open(settings) && db.tableExists(u"病人资料主表"_s))
        present = db.scalar(u"SELECT count(*) FROM 病人资料主表"_s).toLongLong();
    if (present < visits) {
        db.close();
        options.force = true;
        Provisioner provisioner;
        provisioner.setProgress([](qint64 done, qint64 total) {
            if (done % 100000 == 0)
                print(u"  %1 of %2 visits"_s.arg(done).arg(total));
        });
        if (!provisioner.init(options) || !provisioner.demo(options.siteDir) ||
            !provisioner.scale(options.siteDir, visits)) {
            print(u"filling failed: "_s + provisioner.errorString());
            return 1;
        }
        if (!db.open(settings)) {
            print(u"connection failed: "_s + db.lastError().message);
            return 1;
        }
    } else {
        print(u"reusing %1 with %2 visits"_s.arg(settings.database).arg(present));
    }
    if (!keep.isEmpty())
        scratch.keep();
    // One log row per visit beside the site's own: ten operators, four workstations, logins
    // and logouts, one every 95 s back from now (some three years).
    if (db.scalar(u"SELECT count(*) FROM 系统日志"_s).toLongLong() < visits) {
        const SqlResult log =
            db.exec(u"INSERT INTO 系统日志(自动编号, 用户名, 操作方式, IP, 使用日期时间) "
                    "SELECT 'AX-' || (n + 100000000), '操作员' || (n % 10), "
                    "CASE WHEN n % 2 = 0 THEN '登录' ELSE '退出' END, '192.168.1.' || (n % 4), "
                    "localtimestamp - make_interval(secs => (?::int - n) * 95.0) "
                    "FROM generate_series(1, ?::int) n"_s,
                    {int(visits), int(visits)});
        if (!log.ok) {
            print(u"filling the log failed: "_s + log.error.message);
            return 1;
        }
        db.exec(u"ANALYZE"_s);
    }

    const qint64 requests = db.scalar(u"SELECT count(*) FROM 病人资料子表"_s).toLongLong();
    const qint64 logRows = db.scalar(u"SELECT count(*) FROM 系统日志"_s).toLongLong();
    print(u"%1 visits, %2 requests, %3 log rows (median of %4 runs)"_s.arg(visits)
              .arg(requests)
              .arg(logRows)
              .arg(kRuns));

    // The month before this one, and the last whole year.
    const QDate today = QDate::currentDate();
    const QDate monthStart = QDate(today.year(), today.month(), 1).addMonths(-1);
    const QDate monthEnd = monthStart.addMonths(1).addDays(-1);
    const QDate yearStart(today.year() - 1, 1, 1);
    const QDate yearEnd(today.year() - 1, 12, 31);
    Statistics statistics(db);
    const PromptSymbols symbols = ReportStore(db).promptSymbols().value_or(PromptSymbols());
    print(u"statistics (program: every month's statements and the sums; psql: the same "
          "statements)"_s);
    for (const auto &[name, from, to] : {std::tuple{u"month"_s, monthStart, monthEnd},
                                         std::tuple{u"year"_s, yearStart, yearEnd}}) {
        for (const Statistics::Grouping g :
             {Statistics::Grouping::Department, Statistics::Grouping::Item,
              Statistics::Grouping::RequestingDoctor, Statistics::Grouping::Day}) {
            Statistics::Result result;
            const double program = timeRuns([&] { result = statistics.compute({from, to, g}); });
            QStringList statements;
            for (const auto &[sql, values] : statistics.statements({from, to, g}))
                statements << literalSql(sql, values);
            for (const auto &[sql, values] :
                 statistics.flagStatements({from, to, g}, symbols.numericHigh, symbols.numericLow))
                statements << literalSql(sql, values);
            print(row(u"%1 by %2 (%3 requests)"_s.arg(name, Statistics::caption(g))
                          .arg(result.total.requests),
                      program, psqlMedian(settings, statements)));
        }
    }

    print(u"log browser, first page of %1 rows"_s.arg(LogBrowserModel::pageSize));
    LogFilter lastMonth;
    lastMonth.from = monthStart;
    lastMonth.to = monthEnd;
    LogFilter oneOperator;
    oneOperator.operatorName = u"操作员3"_s;
    LogFilter oneAction;
    oneAction.action = u"退出"_s;
    LogFilter oldWeek;
    oldWeek.from = yearStart.addDays(100);
    oldWeek.to = yearStart.addDays(106);
    oldWeek.workstation = u"192.168.1.2"_s;
    for (const auto &[name, filter] :
         {std::pair{u"everything"_s, LogFilter{}}, std::pair{u"last month"_s, lastMonth},
          std::pair{u"one operator"_s, oneOperator}, std::pair{u"one action"_s, oneAction},
          std::pair{u"a week a year back, one workstation"_s, oldWeek}}) {
        bool ok = false;
        const double program =
            timeRuns([&] { LogBrowser::page(db, filter, 0, LogBrowserModel::pageSize, &ok); });
        const auto [sql, values] =
            LogBrowser::pageStatement(db, filter, 0, LogBrowserModel::pageSize);
        print(row(name, program, psqlMedian(settings, {literalSql(sql, values)})));
    }
    return 0;
}
