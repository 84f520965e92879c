/*
 * Tests the result query window and the visit list underneath it, mostly against scratch databases
 * on both SQLite and PostgreSQL. Filters are checked over a fixed calendar of visits, along with
 * paging and the ordering of patient numbers longer than a day's first 999. The window tests cover
 * the request view, reprinting with prompt symbols read from the current catalogue, archiving,
 * review states and amendment history, department restrictions, keyboard navigation and the
 * picture button. The widgets are found by object name through child(), which aborts the run if a
 * name is missing. Two pieces of shared state matter: init() resets the SessionContext singleton
 * before each test, and pictures() clears the static picture-window opener it installs.
 */
#include "common/siteconfig.h"
#include "reportfixture.h"
#include "support/testsupport.h"
#include "support/workstationcontextfixture.h"
#include "ui/prompter.h"
#include "workstation/core/sessioncontext.h"
#include "workstation/reports/amendmentstore.h"
#include "workstation/reports/queryvisitmodel.h"
#include "workstation/reports/resultquerywindow.h"
#include "workstation/reports/reviewstore.h"
#include "workstation/reports/visitfilter.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

// The fields that vary between test visits; addVisit fixes every other column.
struct VisitRow
{
    QString number;
    QString name;
    QString doctor;
    QDateTime registered;
};

// Inserts one visit into 病人资料主表 with fixed sex, age, category and department. 流水号 is derived as
// "LS-" plus the number, and only the exec result's ok flag is returned.
bool addVisit(ExamDatabase &db, const VisitRow &v)
{
    return db
        .exec(u"INSERT INTO 病人资料主表 (病人单号, 流水号, 姓名, 性别, 年龄, 病人类别, 初复诊, "
              u"送检科室, "
              "送检医生, 登记日期) VALUES (?, ?, ?, '女', '36', '门诊', '初诊', '内科', ?, ?)"_s,
              {v.number, u"LS-"_s + v.number, v.name, v.doctor, v.registered})
        .ok;
}

// Times default to midnight, so at(2024, 2, 1) is the first second of that day.
QDateTime at(int y, int m, int d, int h = 0, int min = 0, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s));
}

// Visits around 15 February 2024 (a leap year's February): the edges of the year, the
// month, the day and the last ten days.
const QList<VisitRow> &calendarVisits()
{
    // Built once and shared; lists_data refers to visits by their 1-based position in this order,
    // so reordering it changes every expected list.
    static const QList<VisitRow> visits{
        {u"20231231001"_s, u"王一"_s, u"李医生"_s, at(2023, 12, 31, 23, 59, 59)},
        {u"20240101001"_s, u"李二"_s, u"李医生"_s, at(2024, 1, 1)},
        {u"20240131001"_s, u"张三"_s, u"李医生"_s, at(2024, 1, 31, 23, 59, 59)},
        {u"20240201001"_s, u"王四"_s, u"陈静"_s, at(2024, 2, 1)},
        {u"20240204001"_s, u"刘五"_s, u"陈静"_s, at(2024, 2, 4, 23, 59, 59)},
        {u"20240205001"_s, u"陈六"_s, u"陈静"_s, at(2024, 2, 5)},
        {u"20240214001"_s, u"杨七"_s, u"李医生"_s, at(2024, 2, 14, 23, 59, 59)},
        {u"20240215001"_s, u"赵王八"_s, u"陈静"_s, at(2024, 2, 15)},
        {u"20240215002"_s, u"黄九"_s, u"李医生"_s, at(2024, 2, 15, 23, 59, 59)},
        {u"20240216001"_s, u"周十"_s, u"陈静"_s, at(2024, 2, 16)},
        {u"20240229001"_s, u"吴王"_s, u"李医生"_s, at(2024, 2, 29, 23, 59, 59)},
        {u"20240301001"_s, u"徐一"_s, u"陈静2"_s, at(2024, 3, 1)},
    };
    return visits;
}

// The patient numbers a model lists, in its order.
QStringList numbers(const QueryVisitModel &model)
{
    QStringList out;
    // Relies on visit(r) returning a record for every row below rowCount().
    for (int r = 0; r < model.rowCount(); ++r)
        out << model.visit(r)->patientNumber;
    return out;
}

// Maps 1-based positions in calendarVisits to patient numbers: {8, 9} gives 20240215001 and
// 20240215002.
QStringList visitsNumbered(std::initializer_list<int> positions)
{
    QStringList out;
    for (int p : positions)
        out << calendarVisits().at(p - 1).number;
    return out;
}

// qFatal stops the whole run when a widget's object name changes, instead of failing later on a
// null pointer.
template<typename T> T *child(QWidget &w, const QString &name)
{
    T *c = w.findChild<T *>(name);
    if (!c)
        qFatal("no child %s", qPrintable(name));
    return c;
}

QString text(QWidget &w, const QString &name)
{
    return child<QLineEdit>(w, name)->text();
}

// 打印标志 of every request, in table order.
QList<int> printFlags(ExamDatabase &db)
{
    QList<int> out;
    // Ordered by ID so the flags follow the order in which addRequest inserted the requests.
    QSqlQuery q = db.query(u"SELECT 打印标志 FROM 病人资料子表 ORDER BY ID"_s);
    while (q.next())
        out << q.value(0).toInt();
    return out;
}

// A site for the window: templates, site texts, the prompt symbols and the liver-function
// item with limits.
bool prepareSite(test::ReportSite &site, ExamDatabase &db)
{
    // The && chain stops at the first failed step. The 提示符 row supplies the prompt symbols, and
    // the 肝功能 item carries two sub-items with numeric limits (60-70 and 35-55) that the window
    // compares results against.
    return site.prepare(db) &&
           db.exec(
               u"INSERT INTO 提示符 (数字类提示符1, 数字类提示符2, 数字类提示符3, 文字类提示符1, "
               "文字类提示符2, 符号类提示符1, 符号类提示符2) VALUES ('↓', '↑', '', '', '*', '+', '++')"_s) &&
           db.exec(u"INSERT INTO 项目 (项目名称, 项目一, 单位一, 参考范围一, 下限一, 上限一, "
                   u"项目二, 单位二, "
                   "参考范围二, 下限二, 上限二) VALUES ('肝功能', '总蛋白', 'g/L', '60-70', '60', "
                   "'70', "
                   "'白蛋白', 'g/L', '35-55', '35', '55')"_s);
}

// Inserts a request with 打印标志 0, a fixed exam date, examiner, reviewer, findings and specimen.
// Each entry of results adds a column: {"72.5", "40"} adds 结果1 and 结果2. The statement comes from
// the database dialect so one call works on both engines.
bool addRequest(ExamDatabase &db, const QString &number, const QString &category,
                const QString &item, bool saved, const QStringList &results = {})
{
    QStringList columns{u"病人单号"_s, u"流水号"_s,   u"检查大项"_s, u"检查项目"_s, u"保存标志"_s,
                        u"打印标志"_s, u"检查日期"_s, u"检查者"_s,   u"审核者"_s,   u"影像所示"_s,
                        u"意见"_s,     u"建议"_s,     u"标本类型"_s};
    QVariantList values{number,
                        u"LS-"_s + number,
                        category,
                        item,
                        saved,
                        0,
                        QDateTime(QDate(2024, 2, 16), QTime(10, 0)),
                        u"刘洋"_s,
                        u"赵审核"_s,
                        u"肺纹理清晰"_s,
                        u"未见异常"_s,
                        u"随访"_s,
                        u"血清"_s};
    for (int k = 0; k < results.size(); ++k) {
        columns << u"结果"_s + QString::number(k + 1);
        values << results.at(k);
    }
    return db.exec(db.dialect().insert(u"病人资料子表"_s, columns), values).ok;
}

} // namespace

class TestResultQuery : public QObject
{
    Q_OBJECT
private slots:
    // Resets the session singleton before each test, because departmentSeesItsCategory changes the
    // operator and department and that state would otherwise carry into later tests.
    void init()
    {
        test::failOnWarnings();
        SessionContext &session = SessionContext::instance();
        session.operatorName = u"系统管理员"_s;
        session.department = u"系统管理员"_s;
        session.productTitle = u"医技科室检查管理系统"_s;
        session.productVersion = u"V1.0"_s;
    }

    // Every list of the window on 15 February 2024: month and day run from midnight to
    // midnight, so their first and last seconds count and the next ones do not; the
    // initial lists follow the operator; a name search finds one character anywhere; a
    // number search takes the operator's wildcards.
    void lists_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QStringList>("expected");
        // Worked cases with today 2024-02-15: 当月 spans visits 4-11, from Feb 1 00:00:00 to Feb 29
        // 23:59:59, and excludes Jan 31 23:59:59 and Mar 1 00:00. 当日 keeps only visits 8 and 9.
        // The administrator's initial list starts at Jan 1. The other two operators start at Feb
        // 5, ten days back; the one with a doctor's name (陈静) keeps only that doctor's visits,
        // which drops 陈静2. "2024021%" matches visits 7-10, while "20240215" without a wildcard
        // matches none. With a name and a number both given, the result equals the name search
        // alone.
        const QList<std::pair<QString, QStringList>> cases{
            {u"全部"_s, visitsNumbered({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})},
            {u"当月"_s, visitsNumbered({4, 5, 6, 7, 8, 9, 10, 11})},
            {u"当日"_s, visitsNumbered({8, 9})},
            {u"系统管理员"_s, visitsNumbered({2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})},
            {u"综合科"_s, visitsNumbered({6, 8, 10})},
            {u"放射科"_s, visitsNumbered({6, 7, 8, 9, 10, 11, 12})},
            {u"姓名:王"_s, visitsNumbered({1, 4, 8, 11})},
            {u"单号:2024021%"_s, visitsNumbered({7, 8, 9, 10})},
            {u"单号:20240215001"_s, visitsNumbered({8})},
            {u"单号:20240215"_s, {}},
            {u"姓名与单号:王|20240301001"_s, visitsNumbered({1, 4, 8, 11})},
        };
        // Every case runs on both engines; the row name carries the engine and the case label.
        for (Engine engine : {Engine::Sqlite, Engine::PostgreSql}) {
            for (const auto &[list, expected] : cases)
                QTest::addRow("%s, %s", qPrintable(test::engineName(engine)), qPrintable(list))
                    << int(engine) << list << expected;
        }
    }
    void lists()
    {
        EXAM_SCRATCH(scratch);
        QFETCH(QString, list);
        QFETCH(QStringList, expected);
        ExamDatabase &db = scratch.db();
        QVERIFY(Schema::create(db, Schema::sharedTables()));
        for (const VisitRow &v : calendarVisits())
            QVERIFY(addVisit(db, v));

        const QDate today(2024, 2, 15);
        std::optional<VisitFilter> filter;
        // Maps each row label to a filter: fixed lists, the initial list for an operator and
        // department, or a search. The final branch parses "姓名与单号:<name>|<number>".
        if (list == u"全部"_s)
            filter = VisitFilter::all();
        else if (list == u"当月"_s)
            filter = VisitFilter::month(today);
        else if (list == u"当日"_s)
            filter = VisitFilter::day(today);
        else if (list == u"系统管理员"_s)
            filter = VisitFilter::initial(u"系统管理员"_s, u"系统管理员"_s, today);
        else if (list == u"综合科"_s)
            filter = VisitFilter::initial(u"陈静"_s, u"综合科"_s, today);
        else if (list == u"放射科"_s)
            filter = VisitFilter::initial(u"李明"_s, u"放射科"_s, today);
        else if (list.startsWith(u"姓名:"_s))
            filter = VisitFilter::search(list.mid(3), {});
        else if (list.startsWith(u"单号:"_s))
            filter = VisitFilter::search({}, list.mid(3));
        else
            filter = VisitFilter::search(list.section(u':', 1).section(u'|', 0, 0),
                                         list.section(u'|', 1));
        // Each branch must have produced a filter before the list is shown.
        QVERIFY(filter);

        QueryVisitModel model(db);
        // The tester checks the model's signals and indexes for consistency while show() fills it,
        // reporting problems as QtTest failures.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY2(model.show(*filter), qPrintable(model.errorString()));
        QCOMPARE(numbers(model), expected);
    }

    // A day with more than 999 visits: its numbers of four digits list after those of
    // three, as they were registered, although as text "202402151000" comes before
    // "20240215999"; each number is found as typed.
    void numbersPastTheThousandthOfADay_data() { test::addEngineRows(); }
    void numbersPastTheThousandthOfADay()
    {
        EXAM_SCRATCH(scratch);
        ExamDatabase &db = scratch.db();
        QVERIFY(Schema::create(db, Schema::sharedTables()));
        // Registered an hour apart in this order; two 12-digit numbers follow the 11-digit ones,
        // so text order and registration order disagree.
        const QStringList registered{u"20240215100"_s, u"20240215998"_s, u"20240215999"_s,
                                     u"202402151000"_s, u"202402151001"_s};
        for (int i = 0; i < registered.size(); ++i)
            QVERIFY(addVisit(db, {registered.at(i), u"某"_s, u"李医生"_s, at(2024, 2, 15, 8 + i)}));
        // A failed show yields the marker "failed", so the comparison output shows the failure
        // instead of an empty list.
        const auto listed = [&db](const VisitFilter &filter) {
            QueryVisitModel model(db);
            return model.show(filter) ? numbers(model) : QStringList{u"failed"_s};
        };
        // A prefix search and the day list both return registration order. The exact searches show
        // that an 11-digit number does not also match the longer number that begins with it.
        QCOMPARE(listed(*VisitFilter::search({}, u"20240215%"_s)), registered);
        QCOMPARE(listed(VisitFilter::day(QDate(2024, 2, 15))), registered);
        QCOMPARE(listed(*VisitFilter::search({}, u"202402151000"_s)),
                 QStringList{u"202402151000"_s});
        QCOMPARE(listed(*VisitFilter::search({}, u"20240215999"_s)), QStringList{u"20240215999"_s});
    }

    // Lists come a page at a time, each page after the last, whatever the order: every
    // visit once, in order, also where registration times tie.
    void pagesFollowEachOther_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("list");
        for (Engine engine : {Engine::Sqlite, Engine::PostgreSql}) {
            for (const QString &list : {u"全部"_s, u"当月"_s, u"单号"_s})
                QTest::addRow("%s, %s", qPrintable(test::engineName(engine)), qPrintable(list))
                    << int(engine) << list;
        }
    }
    void pagesFollowEachOther()
    {
        EXAM_SCRATCH(scratch);
        QFETCH(QString, list);
        ExamDatabase &db = scratch.db();
        QVERIFY(Schema::create(db, Schema::sharedTables()));
        // Two full pages plus 50 rows, so listing needs two fetches and the last page is partial.
        const int total = QueryVisitModel::pageSize * 2 + 50;
        QStringList expected;
        {
            // Registered in groups of three at the same moment, numbers descending with
            // the registration time, so that the three orders differ.
            Transaction t(db);
            for (int i = 0; i < total; ++i) {
                // Numbers count down with the row: the first row is "N" plus total zero-padded to
                // five digits, the last row is N00001.
                const QString number = u"N%1"_s.arg(total - i, 5, 10, QChar(u'0'));
                // Three rows share each moment, with groups 1.5 s apart. For 当月 the group grows as
                // the row index falls, so later rows are registered earlier; otherwise time rises
                // with the row.
                const int group = list == u"当月"_s ? (total - i) / 3 : i / 3;
                QVERIFY(addVisit(
                    db, {number, u"某"_s, u"李医生"_s, at(2024, 2, 15, 8).addMSecs(group * 1500)}));
                expected << number;
            }
            // All rows are committed together before anything is listed.
            QVERIFY(t.commit());
        }
        std::optional<VisitFilter> filter;
        if (list == u"全部"_s) {
            filter = VisitFilter::all();
        } else if (list == u"当月"_s) {
            filter = VisitFilter::month(QDate(2024, 2, 15));
            // Later rows were registered earlier; ties keep table order.
            QStringList byTime;
            // Rebuilds the expected 当月 order: groups in ascending time, and within a group the
            // rows in table order. Group 0 holds only the last two rows (total - i of 1 and 2), so
            // they come first.
            for (int g = 0; g <= total / 3; ++g) {
                for (int i = 0; i < total; ++i) {
                    if ((total - i) / 3 == g)
                        byTime << expected.at(i);
                }
            }
            expected = byTime;
        } else {
            // In registration order: as text the numbers run the other way.
            filter = VisitFilter::numberLike(u"N%"_s);
        }

        QueryVisitModel model(db);
        QVERIFY(model.show(*filter));
        // show() loads exactly one page and reports more to fetch; the loop fetches until nothing
        // is left.
        QCOMPARE(model.rowCount(), QueryVisitModel::pageSize);
        QVERIFY(model.canFetchMore({}));
        while (model.canFetchMore({}))
            model.fetchMore({});
        QCOMPARE(numbers(model), expected);
        // Column 0 of the last row holds total, so that column numbers rows from 1 across pages.
        QCOMPARE(model.index(total - 1, 0).data().toInt(), total);
    }

    // A laboratory request shows its stored results with the prompt symbols of the
    // catalogue as it is now; a reprint renders what is shown, keeps the print flags as
    // they were and lands in the archive, whose menu opens it. An unsaved request cannot
    // be printed.
    void requestViewAndReprint_data() { test::addEngineRows(); }
    void requestViewAndReprint()
    {
        EXAM_SCRATCH_TABLES(scratch);
        ExamDatabase &db = scratch.db();
        test::ReportSite site;
        QVERIFY(prepareSite(site, db));
        const QString number = u"20240216007"_s;
        // Registered now, so the initial list shows the visit and 送检日期 is today.
        QVERIFY(addVisit(db, {number, u"张三丰"_s, u"李医生"_s, QDateTime::currentDateTime()}));
        // An unsaved radiology request and a saved laboratory request carrying two results.
        QVERIFY(addRequest(db, number, u"放射类"_s, u"胸部正位片"_s, false));
        QVERIFY(addRequest(db, number, u"检验类"_s, u"肝功能"_s, true, {u"72.5"_s, u"40"_s}));
        ScriptedPrompter prompter;
        // PDFs are written under the site's "out" folder, which must exist before printing.
        test::PdfTestOutput output(site.path(u"out"_s));
        QDir().mkpath(site.path(u"out"_s));
        QStringList opened;

        test::ContextFixture context(db, site.dir.path());
        ResultQueryWindow w(context);
        w.setReportOutput(&output);
        // Records the path instead of opening a viewer, so the archive menu action can be checked.
        w.setFileOpener([&opened](const QString &path) {
            opened << path;
            return true;
        });
        auto *visits = child<QTableView>(w, u"高级表格结果编辑表查询"_s);
        auto *requests = child<QTableView>(w, u"高级表格子表查询"_s);
        auto *print = child<QPushButton>(w, u"按钮结果编辑打印"_s);
        auto *archive = child<QPushButton>(w, u"按钮存档报告"_s);
        QCOMPARE(visits->model()->rowCount(), 1);
        QVERIFY(child<QGroupBox>(w, u"分组框1"_s)->isVisibleTo(&w));

        visits->setCurrentIndex(visits->model()->index(0, 1));
        QCOMPARE(text(w, u"编辑框结果编辑病人单号"_s), number);
        QCOMPARE(text(w, u"编辑框结果编辑姓名"_s), u"张三丰"_s);
        // 送检日期 shows the visit's registration date as yyyy-MM-dd.
        QCOMPARE(text(w, u"编辑框送检日期"_s), QDate::currentDate().toString(u"yyyy-MM-dd"_s));
        QCOMPARE(requests->model()->rowCount(), 2);
        // Column 1's check state mirrors 保存标志: the unsaved request is unchecked, the saved one
        // checked.
        QCOMPARE(requests->model()->index(0, 1).data(Qt::CheckStateRole).toInt(),
                 int(Qt::Unchecked));
        QCOMPARE(requests->model()->index(1, 1).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        // Printing stays off until a saved request is selected.
        QVERIFY(!print->isEnabled());

        // Unsaved radiology: its findings, no printing.
        requests->setCurrentIndex(requests->model()->index(0, 0));
        QVERIFY(child<QGroupBox>(w, u"分组框放射科"_s)->isVisibleTo(&w));
        QCOMPARE(child<QPlainTextEdit>(w, u"编辑框放射影像所示"_s)->toPlainText(), u"肺纹理清晰"_s);
        QVERIFY(!print->isEnabled());

        // Saved laboratory request: 72.5 is above 70, 40 within 35-55.
        requests->setCurrentIndex(requests->model()->index(1, 0));
        QVERIFY(child<QGroupBox>(w, u"分组框检验科"_s)->isVisibleTo(&w));
        QVERIFY(!child<QGroupBox>(w, u"分组框放射科"_s)->isVisibleTo(&w));
        // Worked symbols: 72.5 is above the upper limit 70, so the high symbol ↑ shows; 40 lies
        // within 35-55, so the second prompt stays empty.
        QCOMPARE(child<QComboBox>(w, u"组合框结果1"_s)->currentText(), u"72.5"_s);
        QCOMPARE(text(w, u"编辑框项目1"_s), u"总蛋白"_s);
        QCOMPARE(text(w, u"编辑框参考值1"_s), u"60-70"_s);
        QCOMPARE(text(w, u"编辑框标本类型"_s), u"血清"_s);
        QCOMPARE(text(w, u"编辑框提示1"_s), u"↑"_s);
        QCOMPARE(text(w, u"编辑框提示2"_s), QString());
        QVERIFY(print->isEnabled());
        // Nothing has been archived yet, so the archive button is disabled.
        QVERIFY(!archive->isEnabled());

        // The catalogue changes: the symbols follow it, on screen and on paper.
        QVERIFY(
            db.exec(u"UPDATE 项目 SET 上限一 = '80', 下限二 = '45' WHERE 项目名称 = '肝功能'"_s));
        // Selecting the other request and then returning makes the window read the request and the
        // catalogue again.
        requests->setCurrentIndex(requests->model()->index(0, 0));
        requests->setCurrentIndex(requests->model()->index(1, 0));
        QCOMPARE(text(w, u"编辑框提示1"_s), QString());
        QCOMPARE(text(w, u"编辑框提示2"_s), u"↓"_s);
        print->click();
        // A successful reprint shows no prompt and writes exactly one PDF.
        QCOMPARE(prompter.texts(), QStringList());
        QCOMPARE(output.files.size(), 1);
        const QString pdf = test::pdfText(output.files.first());
        for (const QString &expected :
             {u"张三丰"_s, u"72.5"_s, u"↓"_s, u"示范人民医院"_s, u"g/L"_s})
            QVERIFY2(pdf.contains(expected), qPrintable(expected + u'\n' + pdf));
        // The old ↑ must not appear on paper, showing the reprint used the current catalogue.
        QVERIFY(!pdf.contains(u"↑"_s));
        // A reprint leaves 打印标志 at 0 for both requests.
        QCOMPARE(printFlags(db), (QList<int>{0, 0}));

        // The archive now holds the report; its menu opens it.
        QCOMPARE(site.archived().size(), 1);
        QVERIFY(archive->isEnabled());
        const QList<QAction *> actions = archive->menu()->actions();
        QCOMPARE(actions.size(), 1);
        // Triggering the single archive entry hands the archived path to the file opener.
        actions.first()->trigger();
        QCOMPARE(opened, site.archived());
    }

    // While reviews are asked, a result waiting for one is listed as such and not
    // reprinted (the refusal names who may review it); once released the paper names the
    // reviewer and says it was changed, each reprint is counted, and 修改记录 shows what the
    // change replaced, read-only.
    void reviewStateHistoryAndReprints_data() { test::addEngineRows(); }
    void reviewStateHistoryAndReprints()
    {
        EXAM_SCRATCH_TABLES(scratch);
        ExamDatabase &db = scratch.db();
        test::ReportSite site;
        QVERIFY(prepareSite(site, db));
        const QString number = u"20240216008"_s;
        QVERIFY(addVisit(db, {number, u"张三丰"_s, u"李医生"_s, QDateTime::currentDateTime()}));
        QVERIFY(addRequest(db, number, u"检验类"_s, u"肝功能"_s, true, {u"72.5"_s, u"40"_s}));
        // The id of the only request, needed for the review and amendment calls.
        const qint64 id = db.scalar(u"SELECT ID FROM 病人资料子表"_s).toLongLong();
        // An operator allowed to review; the refusal text must name this person.
        QVERIFY(db.exec(u"INSERT INTO 权限表 (操作员, 所属科室, 是否审核) VALUES (?, ?, ?)"_s,
                        {u"王芳"_s, u"检验室"_s, true}));
        // Marks the request pending and clears its reviewer, then review.setReviewRequired(true)
        // turns the review requirement on for the site.
        QVERIFY(db.exec(u"UPDATE 病人资料子表 SET 审核状态 = ?, 审核者 = '' WHERE ID = ?"_s,
                        {ReviewStates::pending(), id}));
        ReviewStore review(db);
        QVERIFY(review.setReviewRequired(true));
        ScriptedPrompter prompter;
        test::PdfTestOutput output(site.path(u"out"_s));
        QDir().mkpath(site.path(u"out"_s));
        test::ContextFixture context(db, site.dir.path());
        ResultQueryWindow w(context);
        w.setReportOutput(&output);
        auto *visits = child<QTableView>(w, u"高级表格结果编辑表查询"_s);
        auto *requests = child<QTableView>(w, u"高级表格子表查询"_s);
        auto *history = child<QPushButton>(w, u"按钮修改记录"_s);
        visits->setCurrentIndex(visits->model()->index(0, 1));
        // Column 2 shows the review state.
        QCOMPARE(requests->model()->index(0, 2).data().toString(), u"待审核"_s);
        requests->setCurrentIndex(requests->model()->index(0, 0));
        // Printing a result that awaits review shows one prompt naming the missing review and the
        // reviewer, and writes no file.
        child<QPushButton>(w, u"按钮结果编辑打印"_s)->click();
        QCOMPARE(prompter.texts().size(), 1);
        QVERIFY2(prompter.texts().first().contains(u"尚未审核"_s) &&
                     prompter.texts().first().contains(u"王芳"_s),
                 qPrintable(prompter.texts().first()));
        QCOMPARE(output.files.size(), 0);

        // Changed after a release, then released again by 王芳.
        QVERIFY(AmendmentStore(db).keep(id, u"刘洋"_s, u"复查"_s));
        QVERIFY(
            db.exec(u"UPDATE 病人资料子表 SET 结果1 = '80', 修改次数 = '1' WHERE ID = ?"_s, {id}));
        // Releases the first pending laboratory review with its id and stamp.
        const PendingReview shown = review.pending(u"检验类"_s)->value(0);
        QVERIFY(review.release(shown.id, shown.stamp, u"王芳"_s));
        // Clearing the current visit and selecting it again makes the window reload the request
        // list, which now shows the released state.
        visits->setCurrentIndex(visits->model()->index(-1, -1));
        visits->setCurrentIndex(visits->model()->index(0, 1));
        QCOMPARE(requests->model()->index(0, 2).data().toString(), u"已审核"_s);
        requests->setCurrentIndex(requests->model()->index(0, 0));
        prompter.clear();
        child<QPushButton>(w, u"按钮结果编辑打印"_s)->click();
        QCOMPARE(prompter.texts(), QStringList());
        QCOMPARE(output.files.size(), 1);
        const QString pdf = test::pdfText(output.files.first());
        for (const QString &expected : {u"王芳"_s, u"修改报告"_s, u"80"_s})
            QVERIFY2(pdf.contains(expected), qPrintable(expected + u'\n' + pdf));
        // A reprint of a released result counts one in 重打印次数.
        QCOMPARE(db.scalar(u"SELECT 重打印次数 FROM 病人资料子表"_s).toString(), u"1"_s);

        QVERIFY(history->isEnabled());
        // The offscreen platform's note when the dialog shows.
        QTest::ignoreMessage(QtWarningMsg, "This plugin does not support propagateSizeHints()");
        history->click();
        auto *dialog = child<QDialog>(w, u"修改记录"_s);
        auto *table = child<QTableWidget>(*dialog, u"高级表格修改记录"_s);
        QCOMPARE(table->rowCount(), 1);
        QCOMPARE(table->item(0, 1)->text(), u"刘洋"_s);
        QCOMPARE(table->item(0, 2)->text(), u"复查"_s);
        // Column 6 keeps the review state at the time of the amendment, and column 7 the results
        // it replaced.
        QCOMPARE(table->item(0, 6)->text(), u"待审核"_s);
        QVERIFY2(table->item(0, 7)->text().contains(u"总蛋白 72.5"_s),
                 qPrintable(table->item(0, 7)->text()));
        // The history table takes no edits.
        QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
        dialog->close();
    }

    // An operator of a department sees the visit's requests of its category only, in its
    // panel.
    void departmentSeesItsCategory()
    {
        // SQLite only; this case does not vary with the engine.
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        ExamDatabase &db = scratch.db();
        test::ReportSite site;
        QVERIFY(prepareSite(site, db));
        QVERIFY(addVisit(db, {u"1"_s, u"甲"_s, u"李医生"_s, QDateTime::currentDateTime()}));
        QVERIFY(addRequest(db, u"1"_s, u"放射类"_s, u"胸部正位片"_s, true));
        QVERIFY(addRequest(db, u"1"_s, u"检验类"_s, u"肝功能"_s, true));
        QVERIFY(addRequest(db, u"1"_s, u"检验类"_s, u"血常规"_s, false));
        // The operator belongs to 检验室, so only 检验类 requests are expected.
        SessionContext::instance().operatorName = u"刘洋"_s;
        SessionContext::instance().department = u"检验室"_s;
        ScriptedPrompter prompter;
        test::ContextFixture context(db, site.dir.path());
        ResultQueryWindow w(context);
        auto *visits = child<QTableView>(w, u"高级表格结果编辑表查询"_s);
        visits->setCurrentIndex(visits->model()->index(0, 0));
        QVERIFY(child<QGroupBox>(w, u"分组框检验科"_s)->isVisibleTo(&w));
        QAbstractItemModel *requests = child<QTableView>(w, u"高级表格子表查询"_s)->model();
        // Both laboratory requests list, saved and unsaved, in insertion order; the radiology
        // request is hidden.
        QCOMPARE(requests->rowCount(), 2);
        QCOMPARE(requests->index(0, 0).data().toString(), u"肝功能"_s);
        QCOMPARE(requests->index(1, 0).data().toString(), u"血常规"_s);
        QCOMPARE(prompter.texts(), QStringList());
    }

    // The buttons list by the window's date; moving through the patient grid with the
    // keyboard shows each visit; a search with both boxes empty leaves the list; a list
    // that cannot be read says so.
    void buttonsAndKeyboard()
    {
        // A context with no site folder; these lists need no templates.
        test::ScratchDatabase scratch(Engine::Sqlite);
        ExamDatabase &db = scratch.db();
        QVERIFY(Schema::create(db, Schema::sharedTables()));
        const QDateTime now = QDateTime::currentDateTime();
        const QDate today = now.date();
        // A1 at today's midnight, A2 one minute later, A3 forty days ago and A4 two years ago.
        QVERIFY(addVisit(db, {u"A1"_s, u"王甲"_s, u"李医生"_s, today.startOfDay()}));
        QVERIFY(addVisit(db, {u"A2"_s, u"李乙"_s, u"李医生"_s, today.startOfDay().addSecs(60)}));
        QVERIFY(addVisit(db, {u"A3"_s, u"王丙"_s, u"李医生"_s, now.addDays(-40)}));
        QVERIFY(addVisit(db, {u"A4"_s, u"赵丁"_s, u"李医生"_s, now.addYears(-2)}));
        ScriptedPrompter prompter;
        test::ContextFixture context(db);
        ResultQueryWindow w(context);
        auto *visits = child<QTableView>(w, u"高级表格结果编辑表查询"_s);
        const auto listed = [visits] {
            QStringList out;
            for (int r = 0; r < visits->model()->rowCount(); ++r)
                out << visits->model()->index(r, 1).data().toString();
            return out;
        };
        // The initial list holds this year's visits. A3 drops out when forty days ago falls in the
        // previous year: run in January, two visits are listed instead of three.
        QCOMPARE(listed().size(), 3 - (now.addDays(-40).date().year() != today.year() ? 1 : 0));
        child<QPushButton>(w, u"按钮全部"_s)->click();
        QCOMPARE(listed(), (QStringList{u"A1"_s, u"A2"_s, u"A3"_s, u"A4"_s}));
        child<QPushButton>(w, u"按钮当日"_s)->click();
        QCOMPARE(listed(), (QStringList{u"A1"_s, u"A2"_s}));
        child<QLineEdit>(w, u"编辑框姓名查找"_s)->setText(u"王"_s);
        child<QPushButton>(w, u"按钮查询"_s)->click();
        QCOMPARE(listed(), (QStringList{u"A1"_s, u"A3"_s}));
        child<QLineEdit>(w, u"编辑框姓名查找"_s)->clear();
        child<QPushButton>(w, u"按钮查询"_s)->click();
        // With both search boxes empty, the query leaves the previous list unchanged.
        QCOMPARE(listed(), (QStringList{u"A1"_s, u"A3"_s}));
        child<QLineEdit>(w, u"编辑框按病人单号"_s)->setText(u"A%"_s);
        // Return in the number box runs the search without the button.
        QTest::keyClick(child<QLineEdit>(w, u"编辑框按病人单号"_s), Qt::Key_Return);
        // Numbers in the order of registration.
        QCOMPARE(listed(), (QStringList{u"A4"_s, u"A3"_s, u"A1"_s, u"A2"_s}));

        // Selecting a row fills the edit fields. Down moves to the next visit, and Ctrl+End jumps
        // to the last one, each updating the fields.
        visits->setCurrentIndex(visits->model()->index(0, 1));
        QCOMPARE(text(w, u"编辑框结果编辑姓名"_s), u"赵丁"_s);
        QTest::keyClick(visits, Qt::Key_Down);
        QCOMPARE(text(w, u"编辑框结果编辑姓名"_s), u"王丙"_s);
        QTest::keyClick(visits, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(text(w, u"编辑框结果编辑姓名"_s), u"李乙"_s);
        QCOMPARE(prompter.texts(), QStringList());

        // Dropping the visit table makes the next query fail.
        QVERIFY(db.exec(u"DROP TABLE 病人资料主表"_s));
        child<QPushButton>(w, u"按钮当月"_s)->click();
        // A failed query shows one prompt starting "查询失败！", empties the list and clears the
        // fields.
        QCOMPARE(prompter.shown.size(), 1);
        QVERIFY2(prompter.lastText().startsWith(u"查询失败！"_s), qPrintable(prompter.lastText()));
        QCOMPARE(listed(), QStringList());
        QCOMPARE(text(w, u"编辑框结果编辑姓名"_s), QString());
    }

    // 查看图片 shows for a request with pictures once an image window is installed; it
    // opens that window for the request and names the request in vozod.ini (CXUGWW).
    void pictures()
    {
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        ExamDatabase &db = scratch.db();
        test::ReportSite site;
        QVERIFY(prepareSite(site, db));
        QVERIFY(addVisit(db, {u"P1"_s, u"甲"_s, u"李医生"_s, QDateTime::currentDateTime()}));
        QVERIFY(addRequest(db, u"P1"_s, u"放射类"_s, u"胸部正位片"_s, true));
        QVERIFY(addRequest(db, u"P1"_s, u"B超类"_s, u"肝胆脾胰B超"_s, true));
        // Only the radiology request has a stored picture.
        QVERIFY(db.exec(
            u"INSERT INTO 病人图片 (病人单号, 检查项目, 图像) VALUES ('P1', '胸部正位片', ?)"_s,
            {QByteArray("BM")}));
        ScriptedPrompter prompter;
        test::ContextFixture context(db, site.dir.path());
        int openedFor = 0;
        // The opener is static, shared by every window. Its checks show it gets the selected
        // request and that the window has already written the request to the ini before calling
        // it.
        ResultQueryWindow::setPictureWindowOpener(
            [&](const WorkstationContext &, const ImageRequest &request, QWidget *) {
                ++openedFor;
                QCOMPARE(request.patientNumber, u"P1"_s);
                QCOMPARE(request.item, u"胸部正位片"_s);
                const WorkstationConfig ini(site.dir.path());
                QCOMPARE(ini.read(u"CXUGWW"_s, u"CXUG"_s), u"P1"_s);
                QCOMPARE(ini.read(u"CXUGWW"_s, u"CXUGXM"_s), u"胸部正位片"_s);
            });
        {
            ResultQueryWindow w(context);
            auto *visits = child<QTableView>(w, u"高级表格结果编辑表查询"_s);
            auto *requests = child<QTableView>(w, u"高级表格子表查询"_s);
            auto *button = child<QPushButton>(w, u"按钮查看图片"_s);
            visits->setCurrentIndex(visits->model()->index(0, 0));
            // The ultrasound request has no picture, so the button is hidden; the radiology
            // request shows it.
            requests->setCurrentIndex(requests->model()->index(1, 0));
            QVERIFY(!button->isVisibleTo(&w));
            requests->setCurrentIndex(requests->model()->index(0, 0));
            QVERIFY(button->isVisibleTo(&w));
            button->click();
            QCOMPARE(openedFor, 1);
        }
        // Clearing the opener leaves no image window, so the button stays hidden even for a
        // request with a picture, and later windows do not call the lambda above.
        ResultQueryWindow::setPictureWindowOpener({});
        ResultQueryWindow w(context);
        auto *visits = child<QTableView>(w, u"高级表格结果编辑表查询"_s);
        visits->setCurrentIndex(visits->model()->index(0, 0));
        auto *requests = child<QTableView>(w, u"高级表格子表查询"_s);
        requests->setCurrentIndex(requests->model()->index(0, 0));
        QVERIFY(!child<QPushButton>(w, u"按钮查看图片"_s)->isVisibleTo(&w));
        QCOMPARE(prompter.texts(), QStringList());
    }
};

// Generates main(), which runs every private slot of the class.
QTEST_MAIN(TestResultQuery)
#include "tst_resultquery.moc"
