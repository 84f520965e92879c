/*
 * Tests RequestWindow, which turns ticked items into requests stored in 病人资料子表, and RequestStore,
 * which writes them. prepare seeds one visit of today by 李医生, four 生化 items in 项目 that the window
 * lists under 检验类, and an imaging price list in 检查项目 across three categories. A test chooses the
 * visit in the grid, ticks items with tick and presses 按钮生成检查项目. It then compares storedRequests,
 * read from the database, with requestedItems and specimenColumn, read from the window's grid.
 * init logs in 李医生, the doctor the seeded visit names, before each test.
 */
#include "registrationfixture.h"
#include "support/testsupport.h"
#include "support/widgets.h"
#include "support/workstationcontextfixture.h"
#include "ui/prompter.h"
#include "workstation/registration/requeststore.h"
#include "workstation/registration/requestwindow.h"
#include "workstation/reports/reportfixture.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

using test::child;

// Each category has its own list widget, named 选择列表框 followed by the category, as in 选择列表框放射类.
void tick(RequestWindow &w, const QString &category, const QStringList &names)
{
    test::tick(child<QListWidget>(w, u"选择列表框"_s + category), names);
}

void choosePatient(RequestWindow &w, int row)
{
    test::selectRow(child<QTableView>(w, u"高级表格申请检查1"_s), row);
}

// Renders each grid row as its first three cells joined by spaces, for example 1 血常规 10.
QStringList requestedItems(RequestWindow &w)
{
    QTableWidget *grid = child<QTableWidget>(w, u"高级表格已申请项目"_s);
    QStringList out;
    for (int r = 0; r < grid->rowCount(); ++r)
        out << grid->item(r, 0)->text() + u' ' + grid->item(r, 1)->text() + u' ' +
                   grid->item(r, 2)->text();
    return out;
}

// A visit of today by 李医生, laboratory items and an imaging price list.
bool prepare(ExamDatabase &db, bool canDelete = true)
{
    // canDelete is passed on and decides whether 李医生 may delete requests; the operator list holds
    // only 李医生 of 综合科.
    if (!test::prepareRegistrationDatabase(db, {u"李医生:综合科"_s}, canDelete))
        return false;
    bool ok = bool(db.exec(
        u"INSERT INTO 病人资料主表 (流水号, 病人单号, 姓名, 年龄, 性别, 送检医生, 登记日期) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)"_s,
        {u"KXRD-000007"_s, u"20080101007"_s, u"张三"_s, u"30"_s, u"男"_s, u"李医生"_s,
         QDateTime::currentDateTime()}));
    const QList<std::pair<QString, QString>> lab{{u"血常规"_s, u"10"_s},
                                                 {u"肝功能"_s, u"35.5"_s},
                                                 {u"尿常规"_s, u"8"_s},
                                                 {u"血糖"_s, u"6"_s}};
    // ok && skips each later insert once one has failed, so the result is false if any step
    // failed.
    for (const auto &[name, price] : lab)
        ok = ok && db.exec(u"INSERT INTO 项目 (项目大类, 项目名称, 单价) VALUES (?, ?, ?)"_s,
                           {u"生化"_s, name, price});
    // The two 放射类 items cost 12.5 each. 肝 in B超类 and the single 心电图类 item cover the other cases
    // that generateEdgeCases checks.
    const QList<QStringList> imaging{{u"放射类"_s, u"胸片"_s, u"12.5"_s},
                                     {u"放射类"_s, u"腹平片"_s, u"12.5"_s},
                                     {u"B超类"_s, u"肝"_s, u"40"_s},
                                     {u"心电图类"_s, u"常规心电图"_s, u"20"_s}};
    for (const QStringList &row : imaging)
        ok = ok && db.exec(u"INSERT INTO 检查项目 (项目大类, 项目名称, 单价) VALUES (?, ?, ?)"_s,
                           {row.at(0), row.at(1), row.at(2)});
    return ok;
}

QStringList storedRequests(ExamDatabase &db)
{
    QStringList out;
    bool ok = false;
    // Ordered by ID, so the rows come in the order they were written. Each row becomes its seven
    // fields joined with |, and a failed query gives an empty list.
    QSqlQuery q = db.query(u"SELECT 流水号, 病人单号, 检查大项, 检查项目, 单价, 保存标志, 打印标志 "
                           "FROM 病人资料子表 ORDER BY ID"_s,
                           {}, &ok);
    while (ok && q.next()) {
        QStringList fields;
        for (int i = 0; i < 7; ++i)
            fields << q.value(i).toString();
        out << fields.join(u'|');
    }
    return out;
}

QStringList specimenColumn(RequestWindow &w)
{
    QTableWidget *grid = child<QTableWidget>(w, u"高级表格已申请项目"_s);
    QStringList out;
    for (int r = 0; r < grid->rowCount(); ++r)
        out << grid->item(r, 3)->text();
    return out;
}

} // namespace

class TestRequestWindow : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        test::failOnWarnings();
        test::logIn(u"李医生"_s, u"综合科"_s);
    }

    // One row per laboratory item and one per imaging category with the joined names and
    // the whole-number running sum; the total keeps the fractions.
    void generate_data() { test::addEngineRows(); }
    void generate()
    {
        EXAM_SCRATCH_TABLES(scratch);
        ExamDatabase &db = scratch.db();
        QVERIFY(prepare(db));
        ScriptedPrompter prompter;
        test::ContextFixture context_w(db);
        RequestWindow w(context_w);
        // The 检验类 list holds the four 生化 items of 项目, and the 放射类 list holds its two items of
        // 检查项目.
        QCOMPARE(child<QListWidget>(w, u"选择列表框检验类"_s)->count(), 4);
        QCOMPARE(child<QListWidget>(w, u"选择列表框放射类"_s)->count(), 2);
        // Generating needs a chosen patient.
        QVERIFY(!child<QPushButton>(w, u"按钮生成检查项目"_s)->isEnabled());
        choosePatient(w, 0);
        QCOMPARE(child<QLineEdit>(w, u"编辑框申请病人姓名"_s)->text(), u"张三"_s);
        tick(w, u"检验类"_s, {u"血常规"_s, u"肝功能"_s, u"血糖"_s});
        tick(w, u"放射类"_s, {u"胸片"_s, u"腹平片"_s});
        test::click(w, u"按钮生成检查项目"_s);
        QVERIFY(prompter.shown.isEmpty());

        const QString visit = u"KXRD-000007|20080101007|"_s;
        // The two 放射类 items at 12.5 each become one row, 胸片、腹平片, priced 24 rather than 25. The
        // last two fields, 保存标志 and 打印标志, start at 0.
        QCOMPARE(
            storedRequests(db),
            (QStringList{visit + u"检验类|血常规|10|0|0"_s, visit + u"检验类|肝功能|35.5|0|0"_s,
                         visit + u"检验类|血糖|6|0|0"_s, visit + u"放射类|胸片、腹平片|24|0|0"_s}));
        QCOMPARE(requestedItems(w), (QStringList{u"1 血常规 10"_s, u"2 肝功能 35.5"_s,
                                                 u"3 血糖 6"_s, u"4 胸片、腹平片 24"_s}));
        // 76.5 is 10 + 35.5 + 6 + 25: right after generating, the total adds the full prices,
        // halves included.
        QCOMPARE(child<QLineEdit>(w, u"编辑框总金额"_s)->text(), u"76.5"_s);
        // The button is disabled again after generating.
        QVERIFY(!child<QPushButton>(w, u"按钮生成检查项目"_s)->isEnabled());

        // Choosing the patient again lists every request, the total of them all.
        choosePatient(w, -1);
        choosePatient(w, 0);
        QCOMPARE(requestedItems(w).size(), 4);
        // Read back from the stored rows, the total is 10 + 35.5 + 6 + 24 = 75.5, one less than
        // right after generating.
        QCOMPARE(child<QLineEdit>(w, u"编辑框总金额"_s)->text(), u"75.5"_s);
        QVERIFY(child<QPushButton>(w, u"按钮生成检查项目"_s)->isEnabled());
    }

    // Each laboratory request gets a specimen number of its own when it is requested: the
    // request date and a daily counter, shown in the grid; the imaging row has none.
    // 打印标签 prints a label a laboratory request, whose barcode reads back as its number,
    // on the label size of the personal settings.
    void specimenNumbersAndLabels_data() { test::addEngineRows(); }
    void specimenNumbersAndLabels()
    {
        EXAM_SCRATCH_TABLES(scratch);
        ExamDatabase &db = scratch.db();
        QVERIFY(prepare(db));
        QTemporaryDir site;
        // Writes a label width of 60 under the key DYBQ into the site's WorkstationConfig; the
        // context below is built on the same directory.
        WorkstationConfig(site.path()).write(u"DYBQ"_s, u"宽"_s, u"60"_s);
        ScriptedPrompter prompter;
        test::ContextFixture context(db, site.path());
        RequestWindow w(context);
        test::PdfTestOutput output(site.path());
        // Labels are written as PDF files into the site directory through this output, and each
        // print adds one file to output.files.
        w.setReportOutput(&output);
        auto *labelButton = child<QPushButton>(w, u"按钮打印标签"_s);
        QCOMPARE(labelButton->text(), u"打印标签"_s);
        // 打印标签 is disabled until a patient is chosen.
        QVERIFY(!labelButton->isEnabled());
        choosePatient(w, 0);
        tick(w, u"检验类"_s, {u"血常规"_s, u"肝功能"_s});
        tick(w, u"放射类"_s, {u"胸片"_s});
        tick(w, u"心电图类"_s, {u"常规心电图"_s});
        test::click(w, u"按钮生成检查项目"_s);
        QVERIFY(prompter.shown.isEmpty());

        const QStringList stored = db.column(u"SELECT 标本编号 FROM 病人资料子表 ORDER BY ID"_s);
        const QString today = QDate::currentDate().toString(u"yyMMdd"_s);
        // Each laboratory request gets the request date as yyMMdd followed by a four-digit daily
        // counter, here 0001 and 0002. The 放射类 and 心电图类 rows get no number.
        QCOMPARE(stored, (QStringList{today + u"0001"_s, today + u"0002"_s, QString(), QString()}));
        QCOMPARE(specimenColumn(w), stored);
        // The rows without a number hold an empty value, not NULL.
        QCOMPARE(db.scalar(u"SELECT count(*) FROM 病人资料子表 WHERE 标本编号 IS NULL"_s).toInt(),
                 0);

        QVERIFY(labelButton->isEnabled());
        labelButton->click();
        QCOMPARE(prompter.texts(), QStringList());
        QCOMPARE(output.files.size(), 1);
        const QString pdf = output.files.first();
        // Two pages, one label for each laboratory request.
        QVERIFY2(test::programOutput(u"pdfinfo"_s, {pdf}).contains(u"Pages:           2"_s),
                 qPrintable(test::programOutput(u"pdfinfo"_s, {pdf})));
        // 60 × 25 mm in points.
        QVERIFY2(
            test::programOutput(u"pdfinfo"_s, {pdf}).contains(u"Page size:       170 x 71 pts"_s),
            qPrintable(test::programOutput(u"pdfinfo"_s, {pdf})));
        // The barcodes read back the two specimen numbers, in order.
        QCOMPARE(test::pdfBarcodes(pdf), stored.mid(0, 2));
        const QString text = test::pdfText(pdf);
        for (const QString &shown : {u"张三"_s, u"男"_s, u"血常规"_s, u"肝功能"_s,
                                     QDate::currentDate().toString(u"yyyy-MM-dd"_s)})
            QVERIFY2(text.contains(shown), qPrintable(text));

        // A patient without laboratory requests has no labels.
        QVERIFY(db.exec(u"DELETE FROM 病人资料子表 WHERE 检查大项 = ?"_s, {u"检验类"_s}));
        // With the laboratory requests deleted, 打印标签 only reports that the patient has none and
        // writes no new PDF.
        labelButton->click();
        QCOMPARE(prompter.texts(), QStringList{u"该病人没有检验申请！"_s});
        QCOMPARE(output.files.size(), 1);
    }

    void generateEdgeCases_data()
    {
        // total is RequestStore's total for the ticked items. 肝 is written as no row yet still
        // counted at 40, the lone 心电图类 item is stored at 20, and the two 12.5 items are stored
        // together at 24 while the total keeps 25.
        QTest::addColumn<QString>("category");
        QTest::addColumn<QStringList>("ticked");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<double>("total"); // every ticked item, written or not
        QTest::newRow("nothing ticked") << QString() << QStringList() << QStringList() << 0.0;
        QTest::newRow("one-character name")
            << u"B超类"_s << QStringList{u"肝"_s} << QStringList() << 40.0;
        QTest::newRow("single item") << u"心电图类"_s << QStringList{u"常规心电图"_s}
                                     << QStringList{u"心电图类|常规心电图|20"_s} << 20.0;
        QTest::newRow("halves cut") << u"放射类"_s << QStringList{u"胸片"_s, u"腹平片"_s}
                                    << QStringList{u"放射类|胸片、腹平片|24"_s} << 25.0;
    }
    void generateEdgeCases()
    {
        QFETCH(QString, category);
        QFETCH(QStringList, ticked);
        QFETCH(QStringList, stored);
        QFETCH(double, total);
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        ExamDatabase &db = scratch.db();
        QVERIFY(prepare(db));
        // Only the visit's two numbers are set, and the store is used without a window.
        Visit visit;
        visit.runningNumber = u"KXRD-000007"_s;
        visit.patientNumber = u"20080101007"_s;
        RequestStore store(db);
        RequestStore::Ticked choice;
        if (!category.isEmpty())
            choice.imaging.insert(category, ticked);
        // generate tests false on failure, and errorString then gives the reason.
        const auto generated = store.generate(visit, choice, QDateTime::currentDateTime());
        QVERIFY2(generated, qPrintable(store.errorString()));
        QCOMPARE(generated->lines.size(), stored.size());
        QStringList rows;
        for (const QString &row : storedRequests(db))
            rows << row.section(u'|', 2, 4);
        QCOMPARE(rows, stored);
        QCOMPARE(generated->total, total);
    }

    // The window's total counts the price of an imaging item whose row is not written.
    void totalCountsItemsNotWritten()
    {
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        ExamDatabase &db = scratch.db();
        QVERIFY(prepare(db));
        ScriptedPrompter prompter;
        test::ContextFixture context(db);
        RequestWindow w(context);
        choosePatient(w, 0);
        tick(w, u"检验类"_s, {u"血常规"_s});
        // The one-character 肝 is not written, so only 血常规 is listed, yet the total is 10 + 40 =
        // 50.
        tick(w, u"B超类"_s, {u"肝"_s});
        test::click(w, u"按钮生成检查项目"_s);
        QCOMPARE(requestedItems(w), QStringList{u"1 血常规 10"_s});
        QCOMPARE(storedRequests(db).size(), 1);
        QCOMPARE(test::textOf(w, u"编辑框总金额"_s), u"50"_s);
        QVERIFY(prompter.shown.isEmpty());
    }

    // New requests are listed above the earlier ones; 删除检查项目 removes the one selected.
    void deleteRemovesTheSelectedRequest()
    {
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        ExamDatabase &db = scratch.db();
        QVERIFY(prepare(db));
        // An earlier 尿常规 request, stored before the window opens.
        QVERIFY(db.exec(
            u"INSERT INTO 病人资料子表 (流水号, 病人单号, 检查大项, 检查项目, 单价) VALUES (?, ?, ?, ?, ?)"_s,
            {u"KXRD-000007"_s, u"20080101007"_s, u"检验类"_s, u"尿常规"_s, u"8"_s}));
        ScriptedPrompter prompter;
        test::ContextFixture context_w(db);
        RequestWindow w(context_w);
        choosePatient(w, 0);
        tick(w, u"检验类"_s, {u"血常规"_s, u"肝功能"_s});
        test::click(w, u"按钮生成检查项目"_s);
        // The new requests come first, numbered 1 and 2, and the earlier 尿常规 follows as 3.
        QCOMPARE(requestedItems(w),
                 (QStringList{u"1 血常规 10"_s, u"2 肝功能 35.5"_s, u"3 尿常规 8"_s}));

        for (const QString &gone : {u"肝功能"_s, u"尿常规"_s}) {
            QTableWidget *grid = child<QTableWidget>(w, u"高级表格已申请项目"_s);
            const auto rows = grid->findItems(gone, Qt::MatchExactly);
            QCOMPARE(rows.size(), 1);
            // The request that gets deleted is the one in the grid's current row. The prompter's
            // default answer lets each deletion go ahead after its question.
            grid->setCurrentCell(rows.first()->row(), 1);
            test::click(w, u"按钮删除检查项目"_s);
            QCOMPARE(db.scalar(u"SELECT count(*) FROM 病人资料子表 WHERE 检查项目 = ?"_s, {gone})
                         .toInt(),
                     0);
        }
        QCOMPARE(requestedItems(w), QStringList{u"1 血常规 10"_s});
        QCOMPARE(storedRequests(db).size(), 1);
        QCOMPARE(prompter.texts(), QStringList(2, u"点击【是】删除！点击【否】不删除！"_s));
    }

    void deleteRefused_data()
    {
        // Without the right, the refusal comes before any question. With the right but 保存标志 set,
        // the question is asked and the deletion is then refused.
        QTest::addColumn<bool>("right");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("no right") << false << false
                                  << QStringList{u"对不起！你无权操作！请联系管理员！"_s};
        QTest::newRow("result saved") << true << true
                                      << QStringList{u"点击【是】删除！点击【否】不删除！"_s,
                                                     u"对不起！该病人此项检查已做！不能删除！"_s};
    }
    void deleteRefused()
    {
        QFETCH(bool, right);
        QFETCH(bool, saved);
        QFETCH(QStringList, messages);
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        ExamDatabase &db = scratch.db();
        QVERIFY(prepare(db, right));
        // saved goes into 保存标志 of the single request.
        QVERIFY(db.exec(
            u"INSERT INTO 病人资料子表 (流水号, 病人单号, 检查项目, 保存标志) VALUES (?, ?, ?, ?)"_s,
            {u"KXRD-000007"_s, u"20080101007"_s, u"血常规"_s, saved}));
        ScriptedPrompter prompter;
        test::ContextFixture context_w(db);
        RequestWindow w(context_w);
        choosePatient(w, 0);
        // The only request is in row 0.
        child<QTableWidget>(w, u"高级表格已申请项目"_s)->setCurrentCell(0, 1);
        test::click(w, u"按钮删除检查项目"_s);
        QCOMPARE(prompter.texts(), messages);
        QCOMPARE(storedRequests(db).size(), 1);
        QCOMPARE(requestedItems(w).size(), 1);
    }

    void otherOperatorsSeeTheirOwnPatients()
    {
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        ExamDatabase &db = scratch.db();
        QVERIFY(prepare(db));
        test::logIn(u"王医生"_s, u"综合科"_s);
        test::ContextFixture context_w(db);
        RequestWindow w(context_w);
        // The seeded visit names 李医生 as doctor, so 王医生 of the same department sees no patients.
        QCOMPARE(child<QTableView>(w, u"高级表格申请检查1"_s)->model()->rowCount(), 0);
    }
};

// QTEST_MAIN creates the application object that the widgets need and runs each private slot as a
// test.
QTEST_MAIN(TestRequestWindow)
#include "tst_requestwindow.moc"
