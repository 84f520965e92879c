// The result query window's first screen on a large PostgreSQL database filled by
// "examsetup scale": opening the window as the administrator (this year's visits), then
// 全部, 当月, 当日, a one-character name search and two number searches (a day's numbers
// with a typed %, and one exact number), each timed as a click in the window and as the
// same statement with its values written in, run through psql beside it.
// Needs EXAM_TEST_PG_PORT (and EXAM_TEST_PG_HOST, EXAM_TEST_PG_USER, EXAM_TEST_PG_PASSWORD
// as needed).
// Usage: bench_query [visits] [--keep NAME]
//   visits: 1000000 by default. --keep NAME fills the database NAME once and keeps it, so
//   a later run with the same name starts at once.

#include "benchsupport.h"
#include "support/workstationcontextfixture.h"
#include "ui/prompter.h"
#include "workstation/core/sessioncontext.h"
#include "workstation/reports/queryvisitmodel.h"
#include "workstation/reports/resultquerywindow.h"
#include "workstation/reports/visitfilter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;
using namespace exam;
using exam::bench::print;

namespace {

// An odd count, so the median is a single middle sample, index 10 of 21.
constexpr int kRuns = 21;

// Takes the list by value, so the caller's order is untouched; with an even count it returns the
// upper of the two middle values.
double median(QList<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return ms.at(ms.size() / 2);
}

// Expects a non-empty list; psqlRuns always returns at least one value.
double best(const QList<double> &ms)
{
    return *std::min_element(ms.begin(), ms.end());
}

// "median / best" of the runs.
QString figure(const QList<double> &ms)
{
    // Each figure is padded to five characters with one decimal, so the columns line up.
    return u"%1 / %2"_s.arg(median(ms), 5, 'f', 1).arg(best(ms), 5, 'f', 1);
}

template<typename Step> QList<double> timeRuns(Step step)
{
    QList<double> out;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        step();
        out << timer.nsecsElapsed() / 1e6;
    }
    return out;
}

// The model's first-page statement with its values written in, for psql.
QString literalSql(const Dialect &dialect, const VisitFilter &filter)
{
    // Each ? is replaced in turn, from the left, by its value as a quoted literal; date-times are
    // written as yyyy-MM-dd HH:mm:ss, and single quotes are doubled, so O'Neil becomes 'O''Neil'.
    auto [sql, values] = QueryVisitModel::firstPageQuery(dialect, filter);
    for (const QVariant &v : std::as_const(values)) {
        QString text = v.metaType().id() == QMetaType::QDateTime
                           ? v.toDateTime().toString(u"yyyy-MM-dd HH:mm:ss"_s)
                           : v.toString();
        text.replace(u'\'', u"''"_s);
        sql.replace(sql.indexOf(u'?'), 1, u'\'' + text + u'\'');
    }
    return sql;
}

// Milliseconds psql reports (\timing) for each of kRuns runs of the statement.
QList<double> psqlRuns(const ConnectionSettings &s, const QString &sql)
{
    // -X skips the user's psql startup file and -q keeps the output to the timing lines; \timing
    // on comes first, then the same statement kRuns times, all in one psql session.
    QStringList args{u"-X"_s, u"-q"_s, u"-h"_s, s.host,     u"-p"_s, QString::number(s.port),
                     u"-U"_s, s.user,  u"-d"_s, s.database, u"-c"_s, u"\\timing on"_s};
    for (int i = 0; i < kRuns; ++i)
        args << u"-c"_s << sql;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The password reaches psql only through the environment, and only when one is set.
    if (!s.password.isEmpty())
        env.insert(u"PGPASSWORD"_s, s.password);
    p.setProcessEnvironment(env);
    p.start(u"psql"_s, args);
    // Waits up to ten minutes for all the runs.
    p.waitForFinished(600000);
    QList<double> out;
    static const QRegularExpression time(u"^Time: ([0-9.]+) ms"_s,
                                         QRegularExpression::MultilineOption);
    // Each "Time: N ms" line yields one value, so a statement that failed in some runs gives fewer
    // values.
    auto it = time.globalMatch(QString::fromUtf8(p.readAllStandardOutput()));
    while (it.hasNext())
        out << it.next().captured(1).toDouble();
    // With no timings (psql missing or failing), the single value -1 shows up in the psql column
    // and makes the ratios negative.
    if (out.isEmpty())
        out << -1;
    return out;
}

} // namespace

int main(int argc, char *argv[])
{
    // Must be set before QApplication is constructed for the platform choice to take effect.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    QString keep;
    // --keep and its name are removed, so the first remaining argument is the visit count. A
    // trailing --keep with no name stays, fails to parse as a number and leads to the usage
    // message.
    if (const auto i = args.indexOf(u"--keep"_s); i >= 0 && i + 1 < args.size()) {
        keep = args.at(i + 1);
        args.remove(i, 2);
    }
    const qint64 visits = args.isEmpty() ? 1000000 : args.first().toLongLong();
    const int port = qEnvironmentVariableIntValue("EXAM_TEST_PG_PORT");
    if (port <= 0 || visits <= 0) {
        print(u"usage: EXAM_TEST_PG_PORT=port bench_query [visits] [--keep NAME]"_s);
        return 2;
    }

    QTemporaryDir tmp;
    // Without --keep, each run gets a new database named after the process id.
    SiteOptions options = bench::postgresSite(
        keep.isEmpty() ? u"exam_bench_query_%1"_s.arg(QCoreApplication::applicationPid()) : keep);
    bench::Scratch scratch(options.database);
    options.siteDir = tmp.filePath(u"site"_s);
    options.adminPassword = u"bench"_s;
    // The same server and database, as settings for a direct connection.
    ConnectionSettings settings;
    settings.engine = Engine::PostgreSql;
    settings.host = options.host;
    settings.port = options.port;
    settings.user = options.user;
    settings.password = options.password;
    settings.database = options.database;

    int status = 0;
    {
        ExamDatabase db;
        qint64 present = 0;
        // Reuse needs --keep, a working connection and an existing visit table. A kept database
        // with 500000 visits is filled again when 1000000 are asked for, but reused as it is for
        // 200000.
        if (!keep.isEmpty() && db.open(settings) && db.tableExists(u"病人资料主表"_s))
            present = db.scalar(u"SELECT count(*) FROM 病人资料主表"_s).toLongLong();
        if (present < visits) {
            // The connection is closed before the forced fill and reopened after it.
            db.close();
            options.force = true;
            Provisioner provisioner;
            provisioner.setProgress([](qint64 done, qint64 total) {
                // Progress is printed only when the count done is an exact multiple of 100000.
                if (done % 100000 == 0)
                    print(u"  %1 of %2 visits"_s.arg(done).arg(total));
            });
            QElapsedTimer fill;
            fill.start();
            if (!provisioner.init(options) || !provisioner.demo(options.siteDir) ||
                !provisioner.scale(options.siteDir, visits)) {
                print(u"filling failed: "_s + provisioner.errorString());
                return 1;
            }
            print(u"filled %1 visits, %2 requests in %3 s"_s.arg(provisioner.lastScale().visits)
                      .arg(provisioner.lastScale().requests)
                      .arg(fill.elapsed() / 1000.0, 0, 'f', 1));
            if (!db.open(settings)) {
                print(u"connection failed: "_s + db.lastError().message);
                return 1;
            }
            // Fresh planner statistics for the filled tables before any timing.
            db.exec(u"ANALYZE"_s);
        } else {
            print(u"reusing %1 with %2 visits"_s.arg(settings.database).arg(present));
        }
        // A filled database stays when asked to; a failed filling goes.
        if (!keep.isEmpty())
            scratch.keep();

        SessionContext &session = SessionContext::instance();
        session.operatorName = Provisioner::adminName();
        session.department = Provisioner::adminDepartment();
        // Collects the texts the window reports, checked at the end.
        ScriptedPrompter prompter;
        test::ContextFixture context(db);

        const QDate today = QDate::currentDate();
        // A day about a year back (in the middle of a smaller table): its numbers lie
        // between others.
        const QString dayStem =
            today.addDays(-qMin<qint64>(365, visits / 600)).toString(u"yyyyMMdd"_s);
        // The highest visit number on that day, used as the exact-number search.
        const QString exact =
            db.scalar(u"SELECT max(病人单号) FROM 病人资料主表 WHERE 病人单号 LIKE ?"_s,
                      {dayStem + u'%'})
                .toString();

        print(u"first screen of the result query window, %1 visits (median / best of %2 runs; "
              "window = click to filled grid, model = the statement's rows in the grid's model, "
              "psql = the same "
              "statement's \\timing)"_s.arg(visits)
                  .arg(kRuns));
        // Each run builds, lays out and destroys a whole window.
        const QList<double> open = timeRuns([&] {
            ResultQueryWindow w(context);
            QCoreApplication::processEvents();
        });
        const QList<double> openPsql = psqlRuns(
            settings, literalSql(db.dialect(), VisitFilter::initial(session.operatorName,
                                                                    session.department, today)));
        // -31 left-aligns the label in 31 characters.
        print(u"  %1           window %2 ms                       psql %3 ms"_s
                  .arg(u"open (administrator: this year)"_s, -31)
                  .arg(figure(open), figure(openPsql)));

        // One shown window serves every case below; its controls are looked up by their object
        // names.
        ResultQueryWindow w(context);
        w.show();
        QCoreApplication::processEvents();
        auto *grid = w.findChild<QTableView *>(u"高级表格结果编辑表查询"_s);
        auto *name = w.findChild<QLineEdit *>(u"编辑框姓名查找"_s);
        auto *number = w.findChild<QLineEdit *>(u"编辑框按病人单号"_s);
        // prepare fills the search fields before the clicks (empty for the plain buttons); filter
        // is the query the click is expected to run, repeated through a bare model and through
        // psql.
        struct Case
        {
            QString label;
            std::function<void()> prepare;
            QString button;
            VisitFilter filter;
        };
        const QList<Case> cases{
            {u"全部"_s, {}, u"按钮全部"_s, VisitFilter::all()},
            {u"当月"_s, {}, u"按钮当月"_s, VisitFilter::month(today)},
            {u"当日"_s, {}, u"按钮当日"_s, VisitFilter::day(today)},
            {u"姓名 王"_s,
             [&] {
                 name->setText(u"王"_s);
                 number->clear();
             },
             u"按钮查询"_s, VisitFilter::nameContains(u"王"_s)},
            {u"单号 "_s + dayStem + u'%',
             [&] {
                 name->clear();
                 number->setText(dayStem + u'%');
             },
             u"按钮查询"_s, VisitFilter::numberLike(dayStem + u'%')},
            {u"单号 "_s + exact,
             [&] {
                 name->clear();
                 number->setText(exact);
             },
             u"按钮查询"_s, VisitFilter::numberLike(exact)},
        };
        // The fields are prepared once per case; each of the 21 runs then clicks and processes
        // events, and rows keeps the grid's row count after the last click.
        for (const Case &c : cases) {
            if (c.prepare)
                c.prepare();
            auto *button = w.findChild<QPushButton *>(c.button);
            int rows = 0;
            const QList<double> window = timeRuns([&] {
                button->click();
                QCoreApplication::processEvents();
                rows = grid->model()->rowCount();
            });
            // A fresh model per case, outside any window, times only the statement and the filling
            // of the model.
            QueryVisitModel model(db);
            const QList<double> statement = timeRuns([&] { model.show(c.filter); });
            const QList<double> psql = psqlRuns(settings, literalSql(db.dialect(), c.filter));
            // The last two figures divide the model's median by psql's median, and its best by
            // psql's best.
            print(u"  %1 %2 rows   window %3 ms   model %4 ms   psql %5 ms   model/psql %6 / %7"_s
                      .arg(c.label, -22)
                      .arg(rows, 4)
                      .arg(figure(window), figure(statement), figure(psql))
                      .arg(median(statement) / median(psql), 0, 'f', 2)
                      .arg(best(statement) / best(psql), 0, 'f', 2));
        }
        // Any text the window reported during the runs marks the run as failed.
        if (!prompter.texts().isEmpty()) {
            print(u"the window reported: "_s + prompter.texts().join(u" / "_s));
            status = 1;
        }
    }
    return status;
}
