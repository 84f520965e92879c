// Times the registration and request windows on a large PostgreSQL database just filled
// by "examsetup scale" (analysed as scale leaves it, not vacuumed): the whole open of the
// registration window as the administrator and as an operator (until the grid shows, and
// until the counters show), saving a registration, and opening the request window, each
// beside the time of the raw SQL the step runs. Needs EXAM_TEST_PG_PORT (and
// EXAM_TEST_PG_HOST, EXAM_TEST_PG_USER, EXAM_TEST_PG_PASSWORD as needed).
// Usage: bench_registration [visits] [runs]   (default 100000 visits, 7 runs of each step)

#include "benchsupport.h"
#include "provisioning/provisioning.h"
#include "support/widgets.h"
#include "support/workstationcontextfixture.h"
#include "ui/prompter.h"
#include "workstation/core/sessioncontext.h"
#include "workstation/registration/registrationstore.h"
#include "workstation/registration/registrationwindow.h"
#include "workstation/registration/requestwindow.h"
#include "workstation/registration/visitlistmodel.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;
using namespace exam;
using exam::bench::print;

namespace {

// Not const: main replaces it with the second argument, at least 1.
int kRuns = 7;

// Samples in milliseconds, kept in run order so the first run can be reported apart from the
// median and the maximum.
struct Figures
{
    QList<double> ms;
    void add(double value) { ms << value; }
    QString text() const
    {
        // With kRuns at least 1 the list is never empty; with 7 runs the median is sorted[3].
        QList<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return u"first %1 ms, median %2 ms, max %3 ms"_s.arg(ms.first(), 0, 'f', 1)
            .arg(sorted.at(sorted.size() / 2), 0, 'f', 1)
            .arg(sorted.last(), 0, 'f', 1);
    }
};

double msSince(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e6;
}

Figures timeRuns(const std::function<void()> &step)
{
    Figures f;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        step();
        f.add(msSince(timer));
    }
    return f;
}

// Opens the registration window as the current operator: until its grid shows (the
// window built, shown and painted), and until its counters show.
void timeRegistrationOpen(const QString &who, const WorkstationContext &context)
{
    Figures grid, counters;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        RegistrationWindow w(context);
        w.show();
        QCoreApplication::processEvents();
        grid.add(msSince(timer));
        const QLabel *total = test::child<QLabel>(w, u"状态条1_2"_s);
        while (total->text().isEmpty() && timer.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        counters.add(msSince(timer));
    }
    print(u"open registration window (%1), grid shown: %2"_s.arg(who, grid.text()));
    print(u"open registration window (%1), counters shown: %2"_s.arg(who, counters.text()));
}

// The statements of the open without any window: the first page of the grid and the
// three counters.
void timeRawOpen(const QString &who, ExamDatabase &db, const QString &operatorName)
{
    // The visits this operator may see today, which the window's grid also uses.
    const VisitScope scope = RegistrationRules::visibleVisits(operatorName, QDate::currentDate());
    // The grid's first page through the statement the connection keeps prepared, and
    // through one prepared, run and freed each time.
    const auto [sql, values] = VisitListModel::pageQuery(db.dialect(), scope, -1);
    // db.records runs the statement the connection keeps prepared; the run below prepares, runs
    // and frees it each time, reading 15 columns of every row.
    const Figures page = timeRuns([&] { db.records(sql, values); });
    const Figures unprepared = timeRuns([&] {
        bool ok = false;
        QSqlQuery q = db.query(sql, values, &ok);
        QList<QVariantList> rows;
        while (ok && q.next()) {
            QVariantList row;
            for (int i = 0; i < 15; ++i)
                row << q.value(i);
            rows << row;
        }
    });
    RegistrationStore store(db);
    // Times the three counters through the store, then the whole-table count on its own for
    // comparison.
    const Figures counts = timeRuns([&] { store.counts(operatorName, QDate::currentDate()); });
    const Figures total = timeRuns([&] { db.scalar(u"SELECT count(*) FROM 病人资料主表"_s); });
    print(u"  raw SQL (%1): first page of %2 rows, kept prepared: %3; prepared each time: %4"_s
              .arg(who)
              .arg(VisitListModel::pageSize)
              .arg(page.text(), unprepared.text()));
    print(u"  raw SQL (%1): the three counters: %2; of them count(*) of all visits: %3"_s.arg(
        who, counts.text(), total.text()));
}

// The handler in place before quietPlatform was installed; every message that is not dropped goes
// to it.
QtMessageHandler standardHandler = nullptr;

// The offscreen platform notes on every window shown that it ignores size hints.
void quietPlatform(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // Drops only the offscreen platform's size-hint notes; everything else is passed on.
    if (!text.contains(u"propagateSizeHints"_s) && standardHandler)
        standardHandler(type, context, text);
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Installed before QApplication exists, so messages from its construction are filtered as
    // well.
    standardHandler = qInstallMessageHandler(quietPlatform);
    QApplication app(argc, argv);
    qint64 visits = 100000;
    if (argc > 1)
        visits = QString::fromLocal8Bit(argv[1]).toLongLong();
    if (argc > 2)
        kRuns = std::max(1, QString::fromLocal8Bit(argv[2]).toInt());
    const int port = qEnvironmentVariableIntValue("EXAM_TEST_PG_PORT");
    if (port <= 0 || visits <= 0) {
        print(u"usage: EXAM_TEST_PG_PORT=port bench_registration [visits] [runs]"_s);
        return 2;
    }

    QTemporaryDir tmp;
    SiteOptions options =
        bench::postgresSite(u"exam_bench_reg_%1"_s.arg(QCoreApplication::applicationPid()));
    // Never kept here: every run fills a new database named after the process id.
    const bench::Scratch scratch(options.database);
    options.siteDir = tmp.filePath(u"site"_s);
    options.adminPassword = u"bench"_s;

    int status = 0;
    {
        Provisioner provisioner;
        QElapsedTimer fill;
        fill.start();
        // Creates the site, adds the demo data, then scales it up to the requested number of
        // visits; a failure in any step ends the program.
        if (!provisioner.init(options) || !provisioner.demo(options.siteDir) ||
            !provisioner.scale(options.siteDir, visits)) {
            print(u"filling failed: "_s + provisioner.errorString());
            return 1;
        }
        print(u"filled %1 visits, %2 requests in %3 s (analysed by scale, not vacuumed)"_s
                  .arg(provisioner.lastScale().visits)
                  .arg(provisioner.lastScale().requests)
                  .arg(fill.elapsed() / 1000.0, 0, 'f', 1));

        ExamDatabase db;
        // The connection settings come from the test helper, with the database that was just
        // filled.
        ConnectionSettings settings = test::postgresServer(options.database);
        if (!db.open(settings)) {
            print(u"connection failed: "_s + db.lastError().message);
            return 1;
        }
        SessionContext &session = SessionContext::instance();
        session.operatorName = Provisioner::adminName();
        session.department = Provisioner::adminDepartment();
        ScriptedPrompter prompter;

        // The administrator context is timed first, through the window and then through the bare
        // statements.
        test::ContextFixture adminContext(db);
        timeRegistrationOpen(u"administrator"_s, adminContext);
        timeRawOpen(u"administrator"_s, db, session.operatorName);

        {
            // One window is kept for every save. Each run clicks new, takes the first entry of
            // each combo box, types fixed values and saves; a run counts as saved only when the
            // prompter's last text is 保存成功！, and all kRuns runs must succeed.
            RegistrationWindow w(adminContext);
            w.show();
            QCoreApplication::processEvents();
            int saved = 0;
            const Figures saves = timeRuns([&] {
                test::click(w, u"按钮申请新增"_s);
                auto *category = test::child<QComboBox>(w, u"组合框申请病人类别"_s);
                test::choose(category, category->itemText(0));
                test::typeInto(w, u"编辑框申请病人姓名"_s, u"测试"_s);
                test::choose(w, u"组合框申请性别"_s, u"男"_s);
                test::typeInto(w, u"编辑框申请年龄"_s, u"40"_s);
                auto *department = test::child<QComboBox>(w, u"组合框申请送检科室"_s);
                test::choose(department, department->itemText(0));
                auto *doctor = test::child<QComboBox>(w, u"组合框申请送检医生"_s);
                test::choose(doctor, doctor->itemText(0));
                test::typeInto(w, u"编辑框申请诊断"_s, u"发热"_s);
                test::typeInto(w, u"编辑框申请临床症状"_s, u"咳嗽"_s);
                test::click(w, u"按钮申请保存"_s);
                QCoreApplication::processEvents();
                saved += prompter.lastText() == u"保存成功！"_s ? 1 : 0;
            });
            print(u"new + save a registration (administrator's grid refilled): "_s + saves.text());
            if (saved != kRuns) {
                print(u"saving failed: "_s + prompter.lastText());
                status = 1;
            }
            RegistrationStore store(db);
            // Each run inserts a visit with only a name, then loads the first page through a new
            // model, so this block adds another kRuns visits.
            const Figures raw = timeRuns([&] {
                Visit visit;
                visit.name = u"测试"_s;
                store.registerVisit(visit, QDateTime::currentDateTime());
                VisitListModel model(db);
                model.show(VisitScope{});
            });
            print(u"  raw SQL: numbers, insert and the first page again: "_s + raw.text());
        }

        // A new request window is built, shown and destroyed in each run.
        print(u"open request window (administrator): "_s + timeRuns([&] {
                                                               RequestWindow r(adminContext);
                                                               r.show();
                                                               QCoreApplication::processEvents();
                                                           }).text());

        // The session's operator changes to the first demo operator before a second context is
        // built, and the open timings run again under that operator.
        session.operatorName = Provisioner::demoOperators().value(0).first;
        test::ContextFixture operatorContext(db);
        timeRegistrationOpen(session.operatorName, operatorContext);
        timeRawOpen(session.operatorName, db, session.operatorName);
    }
    return status;
}
