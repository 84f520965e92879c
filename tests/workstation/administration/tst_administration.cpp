/*
 * Tests the administration tools: the log browser and its export, the database check and its
 * window, the about window, statistics and flag shares, the reference lists, the help manual, the
 * period start that empties the database, and the printed statements. The helpers in the anonymous
 * namespace write a known set of log rows or requests. The expected answers are worked out here
 * from those rows, so each test checks the code under test against separate arithmetic. Tests with
 * an `addEngineRows` data slot use `EXAM_SCRATCH_TABLES`. The window tests open a shared-table
 * SQLite `ScratchDatabase` themselves and answer dialogs through `ScriptedPrompter`, whose queued
 * answers and recorded texts follow the order the window asks.
 */
#include "../core/corefixture.h"
#include "backup/backupengine.h"
#include "backup/restorepassphrase.h"
#include "support/widgets.h"
#include "support/workstationcontextfixture.h"
#include "workstation/administration/aboutwindow.h"
#include "workstation/administration/databasecheck.h"
#include "workstation/administration/databasecheckwindow.h"
#include "workstation/administration/helpmanual.h"
#include "workstation/administration/helpwindow.h"
#include "workstation/administration/logbrowser.h"
#include "workstation/administration/logbrowserwindow.h"
#include "workstation/administration/periodstart.h"
#include "workstation/administration/periodstartwindow.h"
#include "workstation/administration/referencelists.h"
#include "workstation/administration/referencelistswindow.h"
#include "workstation/administration/statementreport.h"
#include "workstation/administration/statementwindow.h"
#include "workstation/administration/statistics.h"
#include "workstation/administration/statisticswindow.h"
#include "workstation/dictionaries/queryexport.h"
#include "workstation/dictionaries/workbookreader.h"
#include "workstation/registration/registrationstore.h"

#include <QBarSeries>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace exam;
using namespace exam::test;

namespace {

// 450 log rows: row i by 操作员(i % 3) from 10.0.0.(i % 5), "登录" or "退出", at
// 2026-01-01 08:00 plus i hours; numbered AX-(i+1) in the order written.
void fillLog(ExamDatabase &db, int rows = 450)
{
    // All the inserts happen inside one transaction, and the commit is checked at the end. A
    // failed insert stops the helper with the failure recorded.
    Transaction t(db);
    // This start time must match the one in `expectedNumbers`. Both sides derive each row's time
    // as this time plus i hours.
    const QDateTime start(QDate(2026, 1, 1), QTime(8, 0));
    for (int i = 0; i < rows; ++i) {
        const SqlResult r = db.exec(
            u"INSERT INTO 系统日志(自动编号, 用户名, 操作方式, IP, 使用日期时间) VALUES(?, ?, ?, ?, ?)"_s,
            {u"AX-%1"_s.arg(i + 1), u"操作员%1"_s.arg(i % 3), i % 2 ? u"退出"_s : u"登录"_s,
             u"10.0.0.%1"_s.arg(i % 5), db.bindable(start.addSecs(3600LL * i))});
        // The driver's own message is shown if the insert fails, for example when a column name
        // does not exist on one engine.
        QVERIFY2(r.ok, qPrintable(r.error.message));
    }
    QVERIFY(t.commit());
}

// The numbers of every row a filter shows, page after page, as the grid fetches them.
QStringList allNumbers(ExamDatabase &db, const LogFilter &filter)
{
    // Collects numbers in the order the pages arrive, so the comparison also checks the order, not
    // just which rows come back.
    QStringList numbers;
    // A bound of 0 asks for the first page. After that, each request passes the key of the last
    // row received instead of an offset.
    qint64 before = 0;
    for (;;) {
        bool ok = false;
        const QList<LogRow> page = LogBrowser::page(db, filter, before, 100, &ok);
        // A failed page returns a one-element list. That list can never equal an expected list of
        // AX numbers or an empty one, so the case fails visibly.
        if (!ok)
            return {u"failed"_s};
        for (const LogRow &r : page)
            numbers << r.number;
        // A page shorter than the requested 100 rows is the last one. With 450 matching rows this
        // gives pages of 100, 100, 100, 100 and 50. With an exact multiple of 100, one extra empty
        // page ends the loop.
        if (page.size() < 100)
            return numbers;
        // The next page continues from the last row's key.
        before = page.last().key;
    }
}

// What the same filter should show, computed from the rows fillLog wrote, newest first.
QStringList expectedNumbers(const std::function<bool(int i, const QDateTime &at)> &keep)
{
    // Only valid for the default 450 rows of `fillLog`, because the loop bound is fixed.
    QStringList numbers;
    const QDateTime start(QDate(2026, 1, 1), QTime(8, 0));
    // Counts down from i = 449 because later rows are newer, which gives the newest-first order
    // the browser returns.
    for (int i = 449; i >= 0; --i) {
        if (keep(i, start.addSecs(3600LL * i)))
            numbers << u"AX-%1"_s.arg(i + 1);
    }
    return numbers;
}

// Two visits and their requests around the turn of a month:
//   visit 1 (送检科室 内科, 送检医生 王医生): 血常规 30 on 01-31, saved and printed by 刘洋;
//       肝功能 "45.5" on 02-01, saved by 刘洋; 胸片 "abc" (not a number) on 02-01 by 李明
//   visit 2 (外科, 张医生): 血常规 30 on 02-28 23:59, not saved; 胸片 80 on 03-01 (outside)
void fillRequests(ExamDatabase &db)
{
    // Each visit id is written as both 病人单号 and 流水号, so requests can be linked by either.
    const QList<QVariantList> visits = {{u"V1"_s, u"内科"_s, u"王医生"_s},
                                        {u"V2"_s, u"外科"_s, u"张医生"_s}};
    for (const QVariantList &v : visits)
        QVERIFY(
            db.exec(
                  u"INSERT INTO 病人资料主表(病人单号, 流水号, 送检科室, 送检医生) VALUES(?, ?, ?, ?)"_s,
                  {v[0], v[0], v[1], v[2]})
                .ok);
    // Prices are kept as text so that a non-numeric price ("abc") can be stored. The statistics
    // are expected to count it as 0.00.
    struct R
    {
        const char *visit, *category, *item, *price, *examiner;
        QDateTime at;
        bool saved, printed;
    };
    // Within 01-31…02-28, four requests count: 30 + 45.5 + 0 (abc) + 30 = 105.50, two saved and
    // one printed. The 03-01 胸片 falls outside the range.
    const QList<R> requests = {
        {"V1", "检验类", "血常规", "30", "刘洋", QDateTime(QDate(2026, 1, 31), QTime(9, 0)), true,
         true},
        {"V1", "检验类", "肝功能", "45.5", "刘洋", QDateTime(QDate(2026, 2, 1), QTime(0, 0)), true,
         false},
        {"V1", "放射类", "胸片", "abc", "李明", QDateTime(QDate(2026, 2, 1), QTime(10, 0)), false,
         false},
        {"V2", "检验类", "血常规", "30", "", QDateTime(QDate(2026, 2, 28), QTime(23, 59)), false,
         false},
        {"V2", "放射类", "胸片", "80", "李明", QDateTime(QDate(2026, 3, 1), QTime(0, 0)), true,
         true},
    };
    for (const R &r : requests) {
        // The adjacent string literals join into one before `_s` applies, so the whole statement
        // becomes a single QString.
        const SqlResult done = db.exec(u"INSERT INTO 病人资料子表(病人单号, 流水号, 检查大项, "
                                       u"检查项目, 单价, 检查者, 送检日期, "
                                       "保存标志, 打印标志) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)"_s,
                                       {QString::fromUtf8(r.visit), QString::fromUtf8(r.visit),
                                        QString::fromUtf8(r.category), QString::fromUtf8(r.item),
                                        QString::fromUtf8(r.price), QString::fromUtf8(r.examiner),
                                        db.bindable(r.at), r.saved, r.printed});
        // Reports the database's message if an insert fails.
        QVERIFY2(done.ok, qPrintable(done.error.message));
    }
}

// A result's rows as "group requests/saved/printed/amount".
QStringList summary(const Statistics::Result &result)
{
    // Each table row holds the group name, request count, saved count, printed count and amount.
    // Example: "检验类 3/2/1/105.50".
    QStringList lines;
    // This also includes the 合计 row that `Statistics::table` produces, so the totals are checked
    // along with the groups.
    for (const QStringList &row : Statistics::table(result))
        lines << u"%1 %2/%3/%4/%5"_s.arg(row[0], row[1], row[2], row[3], row[4]);
    return lines;
}

} // namespace

// Each private slot is a test. Slots with a matching `_data` slot run once per data row; the rest
// run once, on SQLite.
class TestAdministration : public QObject
{
    Q_OBJECT
private slots:
    // The offscreen platform says what it cannot do for a window; nothing else may warn.
    void init()
    {
        // The negative lookahead makes the pattern match every warning except those beginning with
        // the two offscreen-plugin notices about propagateSizeHints and raise. Any matching
        // warning fails the test.
        failOnWarnings(u"^(?!This plugin does not support (propagateSizeHints|raise))"_s);
    }
    void logPagesAndFilters_data() { addEngineRows(); }
    void logPagesAndFilters();
    void logExport_data() { addEngineRows(); }
    void logExport();
    void logBrowserWindow();
    void databaseCheck_data() { addEngineRows(); }
    void databaseCheck();
    void repairRefusedWhileOthersOnline();
    void aboutNamesTheDatabase();
    void statisticsGroups_data();
    void statisticsGroups();
    void statisticsWindow();
    void statisticsFlagShares_data() { addEngineRows(); }
    void statisticsFlagShares();
    void referenceLists_data() { addEngineRows(); }
    void referenceLists();
    void referenceListsWindow();
    void helpManual();
    void periodStart_data() { addEngineRows(); }
    void periodStart();
    void periodStartWindow();
    void statements_data() { addEngineRows(); }
    void statements();
    void statementPdf();
};

// `LogFilter` is filled positionally below in the order: from-date, to-date, operator,
// workstation, action.
void TestAdministration::logPagesAndFilters()
{
    // Runs on the engine chosen by the data row.
    EXAM_SCRATCH_TABLES(s);
    // Writes the default 450 rows, which `expectedNumbers` assumes.
    fillLog(s.db());
    struct Case
    {
        const char *name;
        LogFilter filter;
        std::function<bool(int, const QDateTime &)> keep;
    };
    // Jan 3 covers i = 40 (00:00) through i = 63 (23:00), which is 24 rows. This shows that the
    // end date counts as a whole day.
    const QDate day3(2026, 1, 3);
    // Each case pairs a filter with a predicate over the row index i and its time. The predicate
    // recomputes the expected rows from the `fillLog` pattern.
    const QList<Case> cases = {
        {"everything", {}, [](int, const QDateTime &) { return true; }},
        // Both ends of the range are whole days.
        {"one day",
         {day3, day3, {}, {}, {}},
         [&](int, const QDateTime &at) { return at.date() == day3; }},
        {"from a day on",
         {QDate(2026, 1, 18), {}, {}, {}, {}},
         [](int, const QDateTime &at) { return at.date() >= QDate(2026, 1, 18); }},
        {"operator",
         {{}, {}, u"操作员1"_s, {}, {}},
         [](int i, const QDateTime &) { return i % 3 == 1; }},
        {"workstation and action",
         {{}, {}, {}, u"10.0.0.2"_s, u"退出"_s},
         [](int i, const QDateTime &) { return i % 5 == 2 && i % 2 == 1; }},
        {"all at once",
         {QDate(2026, 1, 2), QDate(2026, 1, 10), u"操作员0"_s, u"10.0.0.4"_s, u"登录"_s},
         [](int i, const QDateTime &at) {
             // Operator 0, workstation .4 and 登录 together need i ≡ 24 (mod 30). Jan 2–10 covers i
             // = 24 up to i = 231, which keeps i = 24, 54, …, 204: 7 rows.
             return at.date() >= QDate(2026, 1, 2) && at.date() <= QDate(2026, 1, 10) &&
                    i % 3 == 0 && i % 5 == 4 && i % 2 == 0;
         }},
        {"nothing matches",
         {{}, {}, u"无此人"_s, {}, {}},
         [](int, const QDateTime &) { return false; }},
    };
    // Compares whole ordered lists, and the case name appears in the failure message.
    for (const Case &c : cases)
        QVERIFY2(allNumbers(s.db(), c.filter) == expectedNumbers(c.keep), c.name);
}

void TestAdministration::logExport()
{
    // Runs once per engine row.
    EXAM_SCRATCH_TABLES(s);
    fillLog(s.db());
    LogFilter filter;
    // Operator 2 means i % 3 == 2, which is 150 of the 450 rows. The newest of them is i = 449,
    // numbered AX-450.
    filter.operatorName = u"操作员2"_s;
    QueryExportJob job;
    job.titles = LogBrowser::titles();
    job.sql = LogBrowser::exportQuery(filter);
    // The count query reuses the same values, which only works because it uses the same `where()`
    // text and therefore the same placeholders.
    job.values = filter.values(s.db());
    job.countSql = u"SELECT count(*) FROM 系统日志 WHERE "_s + filter.where();
    job.countValues = job.values;
    // Column index 4 is the fifth column (E), the time. That is why E2 is compared below as
    // formatted text.
    job.dateTimeColumns = {4};
    const QString path = QDir(s.dir()).filePath(u"日志.xlsx"_s);
    QList<int> totals;
    const QueryExportResult r =
        QueryExport::write(s.db(), job, path, [&](int, int total) { totals << total; });
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.rows, 150);
    QVERIFY(!totals.isEmpty() && totals.first() == 150);
    WorkbookReader book;
    QVERIFY2(book.open(path), qPrintable(book.errorString()));
    // 151 rows: one title row plus 150 data rows.
    QCOMPARE(book.rowCount(), 151);
    QCOMPARE(book.text(u"A1"), u"编号"_s);
    // Newest first, the time as the grid shows it.
    QCOMPARE(book.text(u"A2"), u"AX-450"_s);
    QCOMPARE(book.text(u"B2"), u"操作员2"_s);
    // i = 449 is the newest row: 2026-01-01 08:00 plus 449 hours.
    QCOMPARE(book.text(u"E2"), QDateTime(QDate(2026, 1, 1), QTime(8, 0))
                                   .addSecs(3600LL * 449)
                                   .toString(u"yyyy-MM-dd HH:mm:ss"_s));

    // A cancelled export leaves no workbook.
    const QString other = QDir(s.dir()).filePath(u"取消.xlsx"_s);
    // The flag is already set when the export starts.
    std::atomic_bool cancel{true};
    const QueryExportResult stopped = QueryExport::write(s.db(), job, other, {}, &cancel);
    QVERIFY(stopped.cancelled && !stopped.ok);
    // No file may be left at the target path, not even a partial one.
    QVERIFY(!QFileInfo::exists(other));
}

void TestAdministration::logBrowserWindow()
{
    // The window tests run only on SQLite with shared tables.
    ScratchDatabase s(Engine::Sqlite, Tables::Shared);
    QVERIFY(s.isValid());
    fillLog(s.db());
    ContextFixture context(s.db(), s.dir());
    LogBrowserWindow window(context);
    window.show();
    auto *grid = child<QTableView>(window, u"表格日志"_s);
    // The first page, newest first; scrolling fetches the rest.
    QCOMPARE(grid->model()->rowCount(), LogBrowserModel::pageSize);
    QCOMPARE(grid->model()->index(0, 0).data().toString(), u"AX-450"_s);
    // Fetching repeatedly until `canFetchMore` is false loads every page, as scrolling to the end
    // would.
    while (grid->model()->canFetchMore({}))
        grid->model()->fetchMore({});
    QCOMPARE(grid->model()->rowCount(), 450);

    // Operator 1 with 登录 needs i % 3 == 1 and even i, that is i ≡ 4 (mod 6): 75 rows.
    typeInto(window, u"组合框操作员"_s, u"操作员1"_s);
    choose(window, u"组合框操作方式"_s, u"登录"_s);
    click(window, u"按钮查询"_s);
    QCOMPARE(grid->model()->rowCount(), 75);
    QCOMPARE(grid->model()->index(0, 1).data().toString(), u"操作员1"_s);
    QCOMPARE(grid->model()->index(0, 2).data().toString(), u"登录"_s);

    // The range's end before its start is refused; the grid keeps what it showed.
    ScriptedPrompter prompter;
    // The date range only applies while this box is ticked.
    child<QCheckBox>(window, u"复选框日期"_s)->setChecked(true);
    child<QDateEdit>(window, u"日期从"_s)->setDate(QDate(2026, 1, 10));
    child<QDateEdit>(window, u"日期到"_s)->setDate(QDate(2026, 1, 9));
    click(window, u"按钮查询"_s);
    // The refusal is shown through the prompter, which records the text instead of opening a
    // dialog.
    QCOMPARE(prompter.texts(), QStringList{u"结束日期不能早于开始日期。"_s});
    QCOMPARE(grid->model()->rowCount(), 75);

    // The export runs on its own thread and names the workbook when done.
    const QString path = QDir(s.dir()).filePath(u"导出.xlsx"_s);
    // The queued file answer is used when the export asks for a target path.
    prompter.answerFile(path);
    // With the end date now after the start, the query is accepted again before exporting.
    child<QDateEdit>(window, u"日期到"_s)->setDate(QDate(2026, 1, 19));
    click(window, u"按钮查询"_s);
    click(window, u"按钮导出"_s);
    // The export finishes on another thread, so the test polls. The first recorded text is the
    // earlier date refusal; the second is the export message.
    QTRY_VERIFY(prompter.texts().size() == 2);
    // The message must name the same row count the grid holds after this query.
    QVERIFY2(prompter.texts().last().startsWith(u"已导出 %1 行"_s.arg(grid->model()->rowCount())),
             qPrintable(prompter.texts().last()));
    QVERIFY(QFileInfo::exists(path));
}

void TestAdministration::databaseCheck()
{
    EXAM_SCRATCH_TABLES(s);
    // Thirty log rows give a known row count to find in the report.
    fillLog(s.db(), 30);
    QList<int> steps;
    int total = 0;
    DatabaseCheck::Options options;
    // Reindexing adds work to the check, so it is included in the steps that are counted.
    options.reindex = true;
    const DatabaseCheck::Report report =
        DatabaseCheck(s.db()).run(options, [&](int done, int all, const QString &) {
            steps << done;
            total = all;
        });
    QVERIFY2(report.ok, qPrintable(report.error));
    QVERIFY(report.problems.isEmpty());
    // The steps must rise and end exactly at the total.
    QVERIFY(!steps.isEmpty() && steps.last() == total);
    QVERIFY(std::is_sorted(steps.cbegin(), steps.cend()));
    const auto log = std::find_if(report.sizes.cbegin(), report.sizes.cend(),
                                  [](const auto &t) { return t.table == u"系统日志"_s; });
    QVERIFY(log != report.sizes.cend());
    QCOMPARE(log->rows, 30);
    // On PostgreSQL the table's own byte count is checked; on SQLite the check looks at the
    // database file's size instead.
    if (sEngine == Engine::PostgreSql)
        QVERIFY(log->bytes > 0);
    else
        QVERIFY(report.fileBytes > 0);
    const QString text = DatabaseCheck::reportText(report);
    QVERIFY2(text.startsWith(u"检查完成，没有发现问题。"_s), qPrintable(text));
    QVERIFY(text.contains(u"系统日志：30 行"_s));

    // A cancel after the first step stops there and says so.
    std::atomic_bool cancel{true};
    // Default options, no progress callback, and a cancel flag already set.
    const DatabaseCheck::Report stopped = DatabaseCheck(s.db()).run({}, {}, &cancel);
    QVERIFY(stopped.cancelled && !stopped.ok);
}

void TestAdministration::repairRefusedWhileOthersOnline()
{
    ScratchDatabase s(Engine::Sqlite, Tables::Shared);
    QVERIFY(s.isValid());
    SessionContext::instance().localAddresses = {u"10.0.0.1"_s};
    for (const auto &[ip, host] :
         {std::pair{u"10.0.0.1"_s, u"本机"_s}, std::pair{u"10.0.0.7"_s, u"检验室电脑"_s}})
        QVERIFY(s.db()
                    .exec(u"INSERT INTO 在线列表(IP地址, 主机名, 操作员) VALUES(?, ?, ?)"_s,
                          {ip, host, u"刘洋"_s})
                    .ok);
    ContextFixture context(s.db(), s.dir());
    DatabaseCheckWindow window(context);
    window.show();
    ScriptedPrompter prompter;
    click(window, u"按钮开始"_s);
    // The expected text names each other workstation as "host（IP）, operator", built by the same
    // function the window uses.
    QCOMPARE(prompter.texts(),
             QStringList{DatabaseCheck::othersOnlineText({u"检验室电脑（10.0.0.7）, 刘洋"_s})});
    // After the refusal, no check is left running.
    QVERIFY(!window.isRunning());

    // Once the other workstation has gone, the check runs and reports.
    QVERIFY(s.db().exec(u"DELETE FROM 在线列表 WHERE IP地址 = '10.0.0.7'"_s).ok);
    // The check completes asynchronously, so the test waits for its finished signal.
    QSignalSpy done(&window, &DatabaseCheckWindow::checkFinished);
    click(window, u"按钮开始"_s);
    // Waits up to 20 seconds, running the event loop meanwhile.
    QVERIFY(done.wait(20000));
    QVERIFY2(textOf(window, u"文本报告"_s).startsWith(u"检查完成，没有发现问题。"_s),
             qPrintable(textOf(window, u"文本报告"_s)));
    // Clears the shared singleton so that later tests do not see this address as local.
    SessionContext::instance().localAddresses.clear();
}

void TestAdministration::aboutNamesTheDatabase()
{
    ScratchDatabase s(Engine::Sqlite, Tables::Shared);
    QVERIFY(s.isValid());
    // Sets the product title and version on the shared singleton, which the window reads.
    SessionContext::instance().productTitle = u"医技检查管理系统"_s;
    SessionContext::instance().productVersion = u"V1.0"_s;
    ContextFixture context(s.db(), s.dir());
    AboutWindow window(context);
    QStringList shown;
    // Only labels whose object name starts with 标签关于 are collected, as "accessible name=text".
    for (const QLabel *label : window.findChildren<QLabel *>()) {
        if (label->objectName().startsWith(u"标签关于"_s))
            shown << label->accessibleName() + u'=' + label->text();
    }
    QVERIFY2(shown.contains(u"数据库版本=%1"_s.arg(Schema::currentVersion())),
             qPrintable(shown.join(u' ')));
    // The title and the version are joined with no space between them.
    QVERIFY(shown.contains(u"产品=医技检查管理系统V1.0"_s));
    QVERIFY(std::any_of(shown.cbegin(), shown.cend(),
                        [](const QString &l) { return l.startsWith(u"数据库=SQLite"_s); }));
    // The licence text must mention the xlsx-writing library the workbooks are built with.
    QVERIFY(textOf(window, u"文本许可证"_s).contains(u"libxlsxwriter"_s));
}

void TestAdministration::statisticsGroups_data()
{
    // Each row carries the engine, the grouping as an int, and the expected summary lines.
    QTest::addColumn<int>("engine");
    QTest::addColumn<int>("grouping");
    QTest::addColumn<QStringList>("expected");
    using G = Statistics::Grouping;
    // Worked example for Department: 检验类 holds 血常规 30 (saved, printed), 肝功能 45.5 (saved) and 血常规
    // 30 (unsaved), giving 3/2/1/105.50. 放射类 holds only the 胸片 priced "abc", counted as 0.00.
    const QList<std::pair<G, QStringList>> cases = {
        {G::Department, {u"放射类 1/0/0/0.00"_s, u"检验类 3/2/1/105.50"_s, u"合计 4/2/1/105.50"_s}},
        {G::Item,
         {u"肝功能 1/1/0/45.50"_s, u"胸片 1/0/0/0.00"_s, u"血常规 2/1/1/60.00"_s,
          u"合计 4/2/1/105.50"_s}},
        // A request nobody examined yet is its own group.
        {G::Examiner,
         {u"（未填） 1/0/0/30.00"_s, u"刘洋 2/2/1/75.50"_s, u"李明 1/0/0/0.00"_s,
          u"合计 4/2/1/105.50"_s}},
        {G::RequestingDepartment,
         {u"内科 3/2/1/75.50"_s, u"外科 1/0/0/30.00"_s, u"合计 4/2/1/105.50"_s}},
        {G::RequestingDoctor,
         {u"张医生 1/0/0/30.00"_s, u"王医生 3/2/1/75.50"_s, u"合计 4/2/1/105.50"_s}},
        {G::Day,
         {u"2026-01-31 1/1/1/30.00"_s, u"2026-02-01 2/1/0/45.50"_s, u"2026-02-28 1/0/0/30.00"_s,
          u"合计 4/2/1/105.50"_s}},
        {G::Month, {u"2026-01 1/1/1/30.00"_s, u"2026-02 3/1/0/75.50"_s, u"合计 4/2/1/105.50"_s}},
    };
    // Seven groupings on two engines make 14 rows, named by engine and the grouping's caption.
    for (const Engine engine : {Engine::Sqlite, Engine::PostgreSql}) {
        for (const auto &[grouping, expected] : cases)
            QTest::addRow("%s %s", qPrintable(engineName(engine)),
                          qPrintable(Statistics::caption(grouping)))
                << int(engine) << int(grouping) << expected;
    }
}

void TestAdministration::statisticsGroups()
{
    QFETCH(int, grouping);
    QFETCH(QStringList, expected);
    EXAM_SCRATCH_TABLES(s);
    fillRequests(s.db());
    // 01-31 … 02-28: two months, both ends whole days, 03-01 outside.
    QList<int> progress;
    // The range is given as from-date, to-date and grouping. The progress callback's second
    // argument is ignored.
    const Statistics::Result result = Statistics(s.db()).compute(
        {QDate(2026, 1, 31), QDate(2026, 2, 28), Statistics::Grouping(grouping)},
        [&](int done, int) { progress << done; });
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(summary(result), expected);
    // The computation must report exactly the progress values 0, 1 and 2, in that order.
    QCOMPARE(progress, (QList<int>{0, 1, 2}));
}

void TestAdministration::statisticsWindow()
{
    ScratchDatabase s(Engine::Sqlite, Tables::Shared);
    QVERIFY(s.isValid());
    fillRequests(s.db());
    ContextFixture context(s.db(), s.dir());
    StatisticsWindow window(context);
    window.show();
    // With 按月 selected, a single date picks the period. 2026-02-14 selects February.
    choose(window, u"组合框时段"_s, u"按月"_s);
    child<QDateEdit>(window, u"日期从"_s)->setDate(QDate(2026, 2, 14));
    choose(window, u"组合框分组"_s, u"按检查科室"_s);
    QSignalSpy computed(&window, &StatisticsWindow::computed);
    click(window, u"按钮统计"_s);
    QVERIFY(computed.wait(20000));
    auto *table = child<QTableWidget>(window, u"表格统计"_s);
    // Three rows: 放射类, 检验类 and the 合计 row.
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(table->item(1, 0)->text(), u"检验类"_s);
    // February holds 肝功能, 胸片 "abc" and the V2 血常规. The 01-31 血常规 is left out.
    QCOMPARE(table->item(2, 1)->text(), u"3"_s); // February only
    auto *chart = child<QChartView>(window, u"图表统计"_s);
    // Grouping by category gives a single bar series.
    QCOMPARE(chart->chart()->series().size(), 1);
    QVERIFY(qobject_cast<QBarSeries *>(chart->chart()->series().first()));

    // Over time: a line; a range ending before it starts is refused.
    choose(window, u"组合框分组"_s, u"按日期"_s);
    click(window, u"按钮统计"_s);
    QVERIFY(computed.wait(20000));
    // Grouping by date draws a line series instead.
    QVERIFY(qobject_cast<QLineSeries *>(chart->chart()->series().first()));
    ScriptedPrompter prompter;
    choose(window, u"组合框时段"_s, u"日期范围"_s);
    // The start date is still 2026-02-14, so an end date of 02-01 falls before it.
    child<QDateEdit>(window, u"日期到"_s)->setDate(QDate(2026, 2, 1));
    click(window, u"按钮统计"_s);
    QCOMPARE(prompter.texts(), QStringList{u"结束日期不能早于开始日期。"_s});

    // The table goes to a workbook.
    const QString path = QDir(s.dir()).filePath(u"统计.xlsx"_s);
    prompter.answerFile(path);
    // Exports the last table that was computed, by date for February. The refused query did not
    // replace it.
    click(window, u"按钮导出"_s);
    WorkbookReader book;
    QVERIFY2(book.open(path), qPrintable(book.errorString()));
    QCOMPARE(book.text(u"A1"), u"日期"_s);
    // A title row plus 2026-02-01, 2026-02-28 and 合计.
    QCOMPARE(book.rowCount(), 4);
}

// The share of laboratory results flagged high or low, per sub-item, from the prompt
// symbols kept with the results: results without a kept symbol (saved before they were
// kept) and empty results do not count; requests outside the range neither.
void TestAdministration::statisticsFlagShares()
{
    EXAM_SCRATCH_TABLES(s);
    ExamDatabase &db = s.db();
    // Stores the prompt symbols the statistics compare results against.
    QVERIFY(db.exec(u"INSERT INTO 提示符 (数字类提示符1, 数字类提示符2, 数字类提示符3) "
                    "VALUES ('↓', '↑', '')"_s));
    // Names the two sub-items of 血常规. 尿常规 has no row here, so its first sub-item appears as 第1项
    // below.
    QVERIFY(db.exec(u"INSERT INTO 项目 (项目名称, 项目一, 项目二) VALUES (?, ?, ?)"_s,
                    {u"血常规"_s, u"白细胞"_s, u"红细胞"_s}));
    struct R
    {
        const char *item;
        QDate at;
        QVariant result1, prompt1, result2, prompt2;
    };
    // A null value marks a prompt that was never kept. On insert it becomes an empty string, and
    // 提示标志 becomes false.
    const QVariant none;
    // For 白细胞, 02-01 (↑), 02-02 (↓) and 02-03 (no symbol) count: 3 results, ↑ 1 of 3 = 33.3%, ↓ 1
    // = 33.3%. The 02-04 row has no kept symbol and the 03-01 row is outside the range. For 红细胞,
    // 02-03's empty result is dropped, leaving 2 results with one ↓ = 50.0%.
    const QList<R> rows = {
        {"血常规", QDate(2026, 2, 1), u"12.5"_s, u"↑"_s, u"4.5"_s, u""_s},
        {"血常规", QDate(2026, 2, 2), u"2.1"_s, u"↓"_s, u"3.1"_s, u"↓"_s},
        {"血常规", QDate(2026, 2, 3), u"6"_s, u""_s, u""_s, u""_s},
        {"血常规", QDate(2026, 2, 4), u"20"_s, none, u"9"_s, none}, // saved before
        {"血常规", QDate(2026, 3, 1), u"30"_s, u"↑"_s, none, none}, // outside
        {"尿常规", QDate(2026, 1, 31), u"阳性"_s, u"*"_s, none, none},
    };
    // 提示标志 is true only when the first prompt was kept. This is what separates rows "saved before"
    // from rows with an empty symbol.
    for (const R &r : rows)
        QVERIFY(db.exec(u"INSERT INTO 病人资料子表 (病人单号, 检查大项, 检查项目, 送检日期, "
                        "结果1, 提示1, 结果2, 提示2, 提示标志) "
                        "VALUES ('V1', '检验类', ?, ?, ?, ?, ?, ?, ?)"_s,
                        {QString::fromUtf8(r.item), db.bindable(QDateTime(r.at, QTime(8, 0))),
                         r.result1, r.prompt1.isNull() ? QVariant(u""_s) : r.prompt1, r.result2,
                         r.prompt2.isNull() ? QVariant(u""_s) : r.prompt2, !r.prompt1.isNull()}));
    const Statistics::Result result = Statistics(db).compute(
        {QDate(2026, 1, 31), QDate(2026, 2, 28), Statistics::Grouping::Item});
    QVERIFY2(result.ok, qPrintable(result.error));
    // Each row lists item, sub-item, counted results, ↑ count and share, then ↓ count and share.
    // The 尿常规 result marked "*" counts as a result but under neither symbol.
    QCOMPARE(Statistics::flagTable(result),
             (QList<QStringList>{
                 {u"尿常规"_s, u"第1项"_s, u"1"_s, u"0"_s, u"0.0%"_s, u"0"_s, u"0.0%"_s},
                 {u"血常规"_s, u"白细胞"_s, u"3"_s, u"1"_s, u"33.3%"_s, u"1"_s, u"33.3%"_s},
                 {u"血常规"_s, u"红细胞"_s, u"2"_s, u"0"_s, u"0.0%"_s, u"1"_s, u"50.0%"_s},
             }));
}

void TestAdministration::referenceLists()
{
    EXAM_SCRATCH_TABLES(s);
    using L = ReferenceLists::List;
    ReferenceLists lists(s.db());
    RegistrationStore registration(s.db());
    // The entry fields are id, name, a second text (department type or a doctor's department) and
    // hidden. An id of 0 means a new entry.
    ReferenceLists::Entry medicine{0, u" 内科 "_s, u"临床"_s, false};
    QVERIFY2(lists.save(L::Departments, &medicine), qPrintable(lists.errorString()));
    // Saving trims the name and fills in the new id.
    QCOMPARE(medicine.name, u"内科"_s);
    QVERIFY(medicine.id > 0);
    // Refusals: the same name again, no name, a doctor without a department.
    ReferenceLists::Entry again{0, u"内科"_s, {}, false};
    QVERIFY(!lists.save(L::Departments, &again));
    // A duplicate name is refused with a message naming the list and the name.
    QCOMPARE(lists.errorString(), u"已有送检科室“内科”。"_s);
    ReferenceLists::Entry nameless{0, u"  "_s, {}, false};
    QVERIFY(!lists.save(L::Categories, &nameless));
    ReferenceLists::Entry nowhere{0, u"王医生"_s, {}, false};
    QVERIFY(!lists.save(L::Doctors, &nowhere));
    // Giving the doctor a department that exists is accepted.
    ReferenceLists::Entry doctor{0, u"王医生"_s, u"内科"_s, false};
    QVERIFY(lists.save(L::Doctors, &doctor));
    ReferenceLists::Entry category{0, u"医保"_s, {}, false};
    QVERIFY(lists.save(L::Categories, &category));

    // Registration offers them beside what 权限表 gives.
    QVERIFY(registration.requestingDepartments().contains(u"内科"_s));
    QCOMPARE(registration.doctorsOf(u"内科"_s), QStringList{u"王医生"_s});
    QVERIFY(registration.patientCategories().contains(u"医保"_s));

    // A department a visit holds is not deleted; hidden, it leaves registration's list and
    // the visit keeps it.
    QVERIFY(
        s.db()
            .exec(
                u"INSERT INTO 病人资料主表(病人单号, 流水号, 送检科室, 送检医生) VALUES('V1', 'V1', '内科', '王医生')"_s)
            .ok);
    // Deleting fails because one visit holds the department. The message gives the count of
    // visits.
    QVERIFY(!lists.remove(L::Departments, medicine.id));
    QVERIFY2(lists.errorString().startsWith(u"“内科”已有 1 个病人使用，不能删除"_s),
             qPrintable(lists.errorString()));
    // Hiding the entry is allowed even while it is in use.
    QVERIFY(lists.setHidden(L::Departments, medicine.id, true));
    QVERIFY(!registration.requestingDepartments().contains(u"内科"_s));
    // The visit still holds its department name.
    QCOMPARE(count(s.db(), u"SELECT count(*) FROM 病人资料主表 WHERE 送检科室 = '内科'"_s), 1);
    // Renamed: the visit keeps the name it was registered with.
    medicine.name = u"心内科"_s;
    medicine.hidden = false;
    // Saving with the same id renames the entry and clears the hidden flag.
    QVERIFY(lists.save(L::Departments, &medicine));
    QVERIFY(registration.requestingDepartments().contains(u"心内科"_s));
    // Renaming does not rewrite visits; the visit still holds 内科.
    QCOMPARE(count(s.db(), u"SELECT count(*) FROM 病人资料主表 WHERE 送检科室 = '内科'"_s), 1);
    // One nobody holds goes.
    QVERIFY(lists.remove(L::Categories, category.id));
    QList<ReferenceLists::Entry> left;
    QVERIFY(lists.entries(L::Categories, &left));
    QVERIFY(left.isEmpty());
}

void TestAdministration::referenceListsWindow()
{
    ScratchDatabase s(Engine::Sqlite, Tables::Shared);
    QVERIFY(s.isValid());
    ContextFixture context(s.db(), s.dir());
    ReferenceListsWindow window(context);
    window.show();
    // Each list has its own page, found by object name. The buttons are looked up inside that
    // page.
    auto *departments = child<QWidget>(window, u"页送检科室"_s);
    click(*departments, u"按钮新增"_s);
    typeInto(*departments, u"编辑框送检科室"_s, u"外科"_s);
    typeInto(*departments, u"组合框科室类型"_s, u"临床"_s);
    click(*departments, u"按钮保存"_s);
    auto *grid = child<QTableWidget>(*departments, u"表格送检科室"_s);
    QCOMPARE(grid->rowCount(), 1);
    QCOMPARE(grid->item(0, 0)->text(), u"外科"_s);
    // The doctors' page offers it as a department.
    auto *doctors = child<QWidget>(window, u"页送检医生"_s);
    // Switching to the doctors' tab must show the department saved on the other page.
    child<QTabWidget>(window, u"选项卡科室医生"_s)->setCurrentWidget(doctors);
    QCOMPARE(child<QComboBox>(*doctors, u"组合框科别"_s)->itemText(0), u"外科"_s);
    // An empty name is refused with a message; nothing is added.
    ScriptedPrompter prompter;
    // Saving a new entry with no name shows a message, and the table stays empty.
    click(*doctors, u"按钮新增"_s);
    click(*doctors, u"按钮保存"_s);
    QCOMPARE(prompter.texts(), QStringList{u"请输入送检医生。"_s});
    QCOMPARE(child<QTableWidget>(*doctors, u"表格送检医生"_s)->rowCount(), 0);
}

void TestAdministration::helpManual()
{
    // Every chapter is there with its heading.
    const QList<HelpManual::Chapter> chapters = HelpManual::chapters();
    // The manual must hold exactly 9 chapters, each with a title different from its file name and
    // with non-empty text.
    QCOMPARE(chapters.size(), 9);
    for (const HelpManual::Chapter &c : chapters)
        QVERIFY2(c.title != c.file && !HelpManual::text(c.file).isEmpty(), qPrintable(c.file));
    // Every word must be in the chapter.
    QCOMPARE(HelpManual::search(u"标本编号 仪器"_s),
             (QStringList{u"requests.md"_s, u"analysers.md"_s}));
    // A path that climbs out of the manual yields empty text.
    QVERIFY(HelpManual::text(u"../../etc/passwd"_s).isEmpty());
    // Every picture a chapter shows is built in beside it.
    static const QRegularExpression picture(u"\\]\\((images/[^)]+)\\)"_s);
    int pictures = 0;
    for (const HelpManual::Chapter &c : chapters) {
        for (const QRegularExpressionMatch &m : picture.globalMatch(HelpManual::text(c.file))) {
            ++pictures;
            QVERIFY2(!QImage(u":/manual/"_s + m.captured(1)).isNull(),
                     qPrintable(c.file + u": "_s + m.captured(1)));
        }
    }
    // Requires at least 11 picture links, so a manual with none cannot pass by accident.
    QVERIFY2(pictures >= 11, qPrintable(QString::number(pictures)));

    // F1 in a window opens its chapter; the search narrows the chapters.
    HelpWindow::installF1();
    ScratchDatabase s(Engine::Sqlite, Tables::Shared);
    QVERIFY(s.isValid());
    ContextFixture context(s.db(), s.dir());
    StatisticsWindow statistics(context);
    statistics.show();
    // F1 on a widget of the statistics window must open the reports chapter.
    QTest::keyClick(child<QWidget>(statistics, u"组合框分组"_s), Qt::Key_F1);
    HelpWindow *help = nullptr;
    // The help window is a new top-level widget, found by its type.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *h = qobject_cast<HelpWindow *>(w))
            help = h;
    }
    QVERIFY(help && help->isVisible());
    QCOMPARE(help->currentChapter(), u"reports.md"_s);
    typeInto(*help, u"编辑框搜索"_s, u"停用"_s);
    auto *list = child<QListWidget>(*help, u"列表章节"_s);
    QStringList shown;
    for (int i = 0; i < list->count(); ++i)
        shown << list->item(i)->text();
    // Searching for 停用 narrows the chapter list to these two titles.
    QCOMPARE(shown, (QStringList{u"病人登记"_s, u"字典与设置"_s}));
    // Closed so the top-level help window does not remain for later tests.
    help->close();
}

void TestAdministration::periodStart()
{
    EXAM_SCRATCH_TABLES(s);
    fillRequests(s.db());
    // Writes ten log rows, next to the two visits and five requests from `fillRequests`.
    fillLog(s.db(), 10);
    // A dictionary row, used to check that the period start keeps dictionaries.
    QVERIFY(s.db().exec(u"INSERT INTO 科室(科室, 科室类型) VALUES('内科', '临床')"_s).ok);
    PeriodStart period(s.db());
    PeriodStart::Counts counts;
    QVERIFY(period.count(&counts));
    QCOMPARE(counts.visits, 2);
    QCOMPARE(counts.requests, 5);
    QCOMPARE(counts.logRows, 10);
    // Empties the period and then counts again; every count must be zero.
    QVERIFY2(period.empty(), qPrintable(period.errorString()));
    QVERIFY(period.count(&counts));
    QCOMPARE(counts.visits + counts.requests + counts.pictures + counts.logRows, 0);
    // Dictionaries stay.
    QCOMPARE(count(s.db(), u"SELECT count(*) FROM 科室"_s), 1);
}

void TestAdministration::periodStartWindow()
{
    ScratchDatabase s(Engine::Sqlite, Tables::Shared);
    QVERIFY(s.isValid());
    // Points the site directory at the scratch directory, so the stored passphrase and the 备份
    // folder land there.
    ScopedSiteDir site(s.dir());
    fillRequests(s.db());
    // Stores the server restore passphrase that the window checks the typed one against.
    QVERIFY(RestorePassphrase::store(RestorePassphrase::sitePath(), RestorePassphrase::Kind::Server,
                                     u"server-pass"_s));
    ContextFixture context(s.db(), s.dir());
    PeriodStartWindow window(context);
    window.show();
    // The label counts the two visits and five requests before anything is emptied.
    QVERIFY(textOf(window, u"标签数量"_s).startsWith(u"现有 2 个病人、5 个检查申请"_s));

    ScriptedPrompter prompter;
    typeInto(window, u"编辑框恢复口令"_s, u"wrong"_s);
    click(window, u"按钮开始"_s);
    // A wrong passphrase is refused before any question is asked.
    QCOMPARE(prompter.texts(), QStringList{u"恢复口令不对！"_s});

    // The backup is made; the second question names it and the visits; Cancel keeps all.
    QSignalSpy finished(&window, &PeriodStartWindow::finished);
    typeInto(window, u"编辑框恢复口令"_s, u"server-pass"_s);
    // Answers are queued in the order the window asks: OK to the first question, Cancel to the
    // second.
    prompter.answer(Prompter::Answer::Ok);
    prompter.answer(Prompter::Answer::Cancel);
    click(window, u"按钮开始"_s);
    QVERIFY(finished.wait(20000));
    // The first argument of `finished` is false when nothing was emptied.
    QCOMPARE(finished.last().first().toBool(), false);
    // The recorded texts are the refusal, the first question and the second question, in that
    // order.
    QCOMPARE(prompter.texts().size(), 3);
    QCOMPARE(prompter.texts().at(1), PeriodStart::firstQuestion());
    const QString second = prompter.texts().at(2);
    QVERIFY2(second.contains(u"将清空 2 个病人的资料（5 个检查申请"_s), qPrintable(second));
    const QStringList backups =
        QDir(s.dir() + u"/备份"_s).entryList({u"初始化前备份*.bak"_s}, QDir::Files);
    // The backup is made before the second question, so it exists even though Cancel kept the
    // data.
    QCOMPARE(backups.size(), 1);
    QCOMPARE(count(s.db(), u"SELECT count(*) FROM 病人资料主表"_s), 2);

    // OK to both: emptied, and the backup still holds the visits.
    prompter.answer(Prompter::Answer::Ok);
    prompter.answer(Prompter::Answer::Ok);
    // Waits so the second backup gets a name differing from the first.
    QTest::qWait(1100); // a backup name of another second
    click(window, u"按钮开始"_s);
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.last().first().toBool(), true);
    QCOMPARE(count(s.db(), u"SELECT count(*) FROM 病人资料主表"_s), 0);
    QVERIFY(prompter.texts().last().startsWith(u"初始化完成。"_s));
    const QStringList now =
        QDir(s.dir() + u"/备份"_s).entryList({u"初始化前备份*.bak"_s}, QDir::Files, QDir::Name);
    QCOMPARE(now.size(), 2);
    const QString kept = s.dir() + u"/备份/"_s + now.last();
    // The backup taken before emptying must still list the visits table and pass the server copy
    // check.
    QVERIFY(BackupEngine::summarize(kept).tables.contains(u"病人资料主表"_s));
    const CopyOutcome check = BackupEngine(CopySet::Server).check(kept);
    QVERIFY2(check.ok(), qPrintable(check.error));
}

void TestAdministration::statements()
{
    EXAM_SCRATCH_TABLES(s);
    fillRequests(s.db());
    // The unit name is expected to appear in the report header.
    QVERIFY(s.db().exec(u"INSERT INTO 使用设置(单位名称) VALUES('第一医院')"_s).ok);
    StatementReport report(s.db(), s.dir());
    using K = StatementReport::Kind;
    struct Case
    {
        const char *name;
        StatementReport::Request request;
        QStringList shown, absent;
        QString total;
    };
    // Traces: 02-01 holds 肝功能 45.5 and 胸片 "abc" (0.00), giving 2 requests and 45.50. Restricted to
    // 检验类 only 肝功能 is left. February (from 02-14) holds 3 requests, none printed, 45.5 + 0 + 30 =
    // 75.50.
    const QList<Case> cases = {
        {"a day",
         {K::DailyRegister, QDate(2026, 2, 1), {}},
         {u"肝功能"_s, u"胸片"_s, u"第一医院"_s},
         {u"血常规"_s},
         u"2 个检查，金额 45.50"_s},
        {"a day of one department",
         {K::DailyRegister, QDate(2026, 2, 1), u"检验类"_s},
         {u"肝功能"_s},
         {u"胸片"_s},
         u"1 个检查，金额 45.50"_s},
        {"a month",
         {K::MonthlyWorkload, QDate(2026, 2, 14), {}},
         {u"按检查项目"_s, u"按检查者"_s, u"血常规"_s, u"李明"_s},
         {},
         u"3 个检查，已打印 0 个，金额 75.50"_s},
    };
    for (const Case &c : cases) {
        ReportJob job;
        QVERIFY2(report.build(c.request, &job), qPrintable(report.errorString()));
        for (const QString &text : c.shown)
            QVERIFY2(job.html.contains(text), c.name);
        for (const QString &text : c.absent)
            QVERIFY2(!job.html.contains(text), c.name);
        QVERIFY2(job.html.contains(u"合计："_s + c.total), c.name);
        // The rows marker must not remain in the built HTML.
        QVERIFY2(!job.html.contains(StatementReport::rowsMarker()), c.name);
    }
    // The built-in statement was written for the site to edit; an edited one prints.
    const QString path = s.dir() + u"/打印格式/日登记表.html"_s;
    QVERIFY(QFileInfo::exists(path));
    QFile edited(path);
    QVERIFY(edited.open(QIODevice::WriteOnly));
    // The edited template starts with a UTF-8 byte order mark and uses the {{日期}} placeholder. It
    // keeps only the <!--明细--> comment where the detail rows go.
    edited.write("\xEF\xBB\xBF<html><body><p>本院自制 {{日期}}</p><!--明细--></body></html>");
    edited.close();
    ReportJob job;
    QVERIFY(report.build(cases.first().request, &job));
    // The placeholder is replaced by the requested date, and the detail rows still appear.
    QVERIFY(job.html.contains(u"本院自制 2026-02-01"_s));
    QVERIFY(job.html.contains(u"肝功能"_s));
}

void TestAdministration::statementPdf()
{
    ScratchDatabase s(Engine::Sqlite, Tables::Shared);
    QVERIFY(s.isValid());
    fillRequests(s.db());
    ContextFixture context(s.db(), s.dir());
    StatementWindow window(context);
    // The daily statement date is 2026-02-01, the day of 肝功能 and 胸片.
    child<QDateEdit>(window, u"日期报表"_s)->setDate(QDate(2026, 2, 1));
    ScriptedPrompter prompter;
    const QString pdf = QDir(s.dir()).filePath(u"日报.pdf"_s);
    // The queued file answer is the target path for the PDF.
    prompter.answerFile(pdf);
    click(window, u"按钮PDF"_s);
    QCOMPARE(prompter.texts().size(), 1);
    QVERIFY2(prompter.texts().first().startsWith(u"已保存到："_s),
             qPrintable(prompter.texts().first()));
    QProcess text;
    // Needs the external `pdftotext` tool on the path. The "-" argument writes the text to
    // standard output.
    text.start(u"pdftotext"_s, {pdf, u"-"_s});
    QVERIFY(text.waitForFinished(30000));
    const QString shown = QString::fromUtf8(text.readAllStandardOutput());
    // The title and an item of that day must appear in the PDF's text.
    QVERIFY2(shown.contains(u"检查登记日报表"_s) && shown.contains(u"肝功能"_s), qPrintable(shown));
}

// `QTEST_MAIN` creates the application object the widget tests need and runs every private slot.
// The `.moc` include is needed because the `Q_OBJECT` class is declared in this `.cpp` file.
QTEST_MAIN(TestAdministration)
#include "tst_administration.moc"
