/*
 * Drives ResultEntryWindow through its widgets, which are found by object name with test::child
 * and resultBox, against a scratch database filled by test::ResultSite. Each slot builds its own
 * database, site, ScriptedPrompter and Opened window, so no state carries from one test to the
 * next. Answers to the window's questions are queued on the prompter before the action that asks
 * them, and texts() and shown record every message in order. Checks read the widgets back through
 * the helpers below, read stored rows through test::ResultData, requestId and printFlags, and read
 * printed reports from test::PdfTestOutput with pdfText.
 */
#include "analysers/analyserstore.h"
#include "common/siteconfig.h"
#include "resultwindowfixture.h"
#include "support/testsupport.h"
#include "ui/prompter.h"
#include "workstation/reports/amendmentstore.h"
#include "workstation/reports/reviewstore.h"
#include "workstation/results/findingstemplates.h"
#include "workstation/results/resultentrywindow.h"

#include <QAbstractItemModelTester>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace exam;
using test::child;
using test::resultBox;

namespace {

// The window with its output to PDF files, opened for an operator on a prepared site.
struct Opened
{
    // The PDF output is built in the initialiser list, and the login runs first in the body, so
    // both exist before the context and the window are constructed.
    Opened(ExamDatabase &db, const test::ResultSite &site, const QString &operatorName,
           const QString &department)
        : output(site.path())
    {
        test::logIn(operatorName, department);
        context = std::make_unique<test::ContextFixture>(db, site.path());
        window = std::make_unique<ResultEntryWindow>(*context);
        // The window keeps only a pointer to output. Members are destroyed in reverse order
        // (window, then context, then output), so the window is gone before the output it points
        // to.
        window->setReportOutput(&output);
    }
    // Valid for as long as the Opened lives, because window is set in the constructor and never
    // reset.
    ResultEntryWindow &w() { return *window; }

    // Receives the files and jobs the window prints, rooted at the site's folder so each test's
    // reports stay apart.
    test::PdfTestOutput output;
    // Held by pointer so that it can be created in the body after test::logIn instead of in the
    // initialiser list.
    std::unique_ptr<test::ContextFixture> context;
    // Declared after context, so it is destroyed before the context it was built from.
    std::unique_ptr<ResultEntryWindow> window;
};

// isVisibleTo(&w) answers whether the widget would be visible together with the window, so the
// check works although the tests never show the window on screen.
bool shown(QWidget &w, const QString &name)
{
    return child<QWidget>(w, name)->isVisibleTo(&w);
}

// isEnabled is also false when a parent widget is disabled, so a button inside a disabled panel
// counts as disabled.
bool enabled(QWidget &w, const QString &name)
{
    return child<QWidget>(w, name)->isEnabled();
}

// "保存 修改 打印" as enabled (1) or not (0).
QString buttons(QWidget &w)
{
    // One character per button in the fixed order save, modify, print; for example "011" means
    // save disabled and modify and print enabled, and "100" means only save.
    QString out;
    for (const QString &name :
         {u"按钮结果编辑保存"_s, u"按钮结果编辑修改"_s, u"按钮结果编辑打印"_s})
        out += enabled(w, name) ? u'1' : u'0';
    return out;
}

// One line per row of the request grid: the texts of columns 0 and 1, then ✓ when column 2 is
// checked and - otherwise, for example "肝功能 30 ✓". An empty grid gives an empty list.
QStringList requestGrid(QWidget &w)
{
    auto *grid = child<QTableWidget>(w, u"高级表格子表"_s);
    QStringList out;
    for (int r = 0; r < grid->rowCount(); ++r)
        out << grid->item(r, 0)->text() + u' ' + grid->item(r, 1)->text() + u' ' +
                   (grid->item(r, 2)->checkState() == Qt::Checked ? u"✓"_s : u"-"_s);
    return out;
}

// Setting the edit text alone does not go through the window's Enter handling; the Return key that
// follows is what moves focus to the next row, or saves after the last row in use.
void enterResult(QWidget &w, int k, const QString &text)
{
    resultBox(w, k)->setEditText(text);
    QTest::keyClick(resultBox(w, k), Qt::Key_Return);
}

// The ID of the request row for one patient number and one examination item; the tests use it to
// read the stored row and the amendment history.
qint64 requestId(ExamDatabase &db, const QString &number, const QString &item)
{
    return db
        .scalar(u"SELECT ID FROM 病人资料子表 WHERE 病人单号 = ? AND 检查项目 = ?"_s,
                {number, item})
        .toLongLong();
}

// Lists every request row in ID order as "number/item=flag", so comparing against a full list also
// proves that no other row's print flag changed.
QStringList printFlags(ExamDatabase &db)
{
    QStringList out;
    for (const QSqlRecord &r :
         db.records(u"SELECT 病人单号, 检查项目, 打印标志 FROM 病人资料子表 ORDER BY ID"_s))
        out << u"%1/%2=%3"_s.arg(r.value(0).toString(), r.value(1).toString())
                   .arg(r.value(2).toInt());
    return out;
}

} // namespace

// Each private slot is one test case; slots ending in _data supply rows, and the matching test
// runs once per row.
class TestResultEntryWindow : public QObject
{
    Q_OBJECT
private slots:
    // Runs before every test, so any Qt warning emitted during a test makes that test fail.
    void init() { test::failOnWarnings(); }

    // Before a patient is chosen only the placeholder shows and nothing can be edited.
    void initialState()
    {
        // SQLite with the shared tables only; the tests that use EXAM_SCRATCH_TABLES instead run
        // once per engine row that test::addEngineRows adds.
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        test::ResultSite site;
        // The prepared site supplies the visits, requests and catalogue that the counts and texts
        // checked below depend on.
        QVERIFY(site.prepare(scratch.db()));
        // Created before the window so that every message the window shows goes through it; with
        // nothing queued, texts() stays empty unless something is shown.
        ScriptedPrompter prompter;
        Opened opened(scratch.db(), site, u"刘洋"_s, u"检验室"_s);
        ResultEntryWindow &w = opened.w();

        // The title ends with two spaces and no patient, because nothing has been chosen yet.
        QCOMPARE(w.windowTitle(), u"检查管理系统V1.0  "_s);
        QVERIFY(shown(w, u"分组框1"_s));
        for (const QString &panel :
             {u"分组框放射科"_s, u"分组框B超室"_s, u"分组框心电图室"_s, u"分组框检验科"_s,
              u"分组框5"_s, u"组合框标本类型"_s, u"编辑框检查日期"_s, u"按钮图片"_s,
              u"按钮写结果1"_s, u"按钮写结果2"_s, u"按钮2"_s, u"编辑框_连续接收2"_s})
            QVERIFY2(!shown(w, panel), qPrintable(panel));
        // All three buttons are off until a request is chosen.
        QCOMPARE(buttons(w), u"000"_s);
        QVERIFY(!enabled(w, u"按钮打开范本"_s));
        QVERIFY(!resultBox(w, 1)->isEnabled());
        // The worklist holds the laboratory department's two visits before any choice.
        QCOMPARE(child<QTableView>(w, u"高级表格结果编辑表"_s)->model()->rowCount(), 2);
        QCOMPARE(requestGrid(w), QStringList());
        QCOMPARE(prompter.texts(), QStringList());
    }

    // A laboratory request from choice to saving with Enter: the evaluation, the liver
    // autofill, the Enter chain, the saved tick and the lock when it is chosen again.
    void laboratoryEntry_data() { test::addEngineRows(); }
    void laboratoryEntry()
    {
        EXAM_SCRATCH_TABLES(scratch);
        ExamDatabase &db = scratch.db();
        test::ResultSite site;
        QVERIFY(site.prepare(db));
        ScriptedPrompter prompter;
        Opened opened(db, site, u"刘洋"_s, u"检验室"_s);
        ResultEntryWindow &w = opened.w();

        // Choosing the first visit swaps the placeholder group box for the laboratory panel and
        // fills the patient fields.
        test::chooseVisit(w, 0);
        QVERIFY(shown(w, u"分组框检验科"_s));
        QVERIFY(!shown(w, u"分组框1"_s));
        QVERIFY(!shown(w, u"按钮打开范本"_s));
        QCOMPARE(child<QLineEdit>(w, u"编辑框结果编辑姓名"_s)->text(), u"张三"_s);
        // The expected date is worked out from the current time less 3600 seconds, formatted as a
        // date only.
        QCOMPARE(child<QLineEdit>(w, u"编辑框送检日期"_s)->text(),
                 QDateTime::currentDateTime().addSecs(-3600).toString(u"yyyy-MM-dd"_s));
        // Both laboratory requests of the visit are listed at 30 and unticked, so none is saved
        // yet.
        QCOMPARE(requestGrid(w), (QStringList{u"肝功能 30 -"_s, u"血常规 30 -"_s}));
        QCOMPARE(buttons(w), u"000"_s);

        // Choosing the liver request fills the sub-item names and reference values row by row; row
        // 9 has no sub-item, which makes row 8 the last row the Enter chain visits.
        test::chooseRequest(w, 0);
        QVERIFY(shown(w, u"组合框标本类型"_s));
        QCOMPARE(child<QLineEdit>(w, u"编辑框结果编辑检查项目"_s)->text(), u"肝功能"_s);
        QCOMPARE(child<QLineEdit>(w, u"编辑框项目1"_s)->text(), u"总蛋白"_s);
        QCOMPARE(child<QLineEdit>(w, u"编辑框参考值8"_s)->text(), u"阴性"_s);
        QCOMPARE(child<QLineEdit>(w, u"编辑框项目9"_s)->text(), QString());
        QVERIFY(resultBox(w, 1)->isEnabled());
        // Unsaved: only save is enabled.
        QCOMPARE(buttons(w), u"100"_s);

        // Total protein and albumin give globulin and the ratio; Enter moves on through the
        // rows in use and saves after the last one (row 8, as row 9 has no sub-item).
        prompter.answer(Prompter::Answer::Ok);     // 保存成功！
        prompter.answer(Prompter::Answer::Cancel); // no print
        enterResult(w, 1, u"72.6"_s);
        // Return on row 1 moves focus to row 2's box.
        QCOMPARE(w.focusWidget(), resultBox(w, 2));
        enterResult(w, 2, u"45.8"_s);
        // Rows 3 and 4 are filled from rows 1 and 2 (72.6 and 45.8 give 27 and 1.6/1), so Return
        // alone carries them on with nothing typed.
        QCOMPARE(resultBox(w, 3)->currentText(), u"27"_s);
        QTest::keyClick(resultBox(w, 3), Qt::Key_Return);
        QCOMPARE(resultBox(w, 4)->currentText(), u"1.6/1"_s);
        QTest::keyClick(resultBox(w, 4), Qt::Key_Return);
        enterResult(w, 5, u"52"_s);
        enterResult(w, 6, u"8"_s);
        enterResult(w, 7, u"20.5"_s);
        // Nothing is asked before the last row in use gets its Return.
        QCOMPARE(prompter.texts(), QStringList());
        enterResult(w, 8, u"弱阳性"_s);
        // The save on row 8 shows the success message and then the print question, in that order.
        QCOMPARE(prompter.texts(),
                 (QStringList{u"保存成功！"_s, u"点击【确定】打印！点击【取消】退出打印！"_s}));
        QCOMPARE(prompter.shown.first().title, u"提示："_s);
        QCOMPARE(prompter.shown.last().title, u"是否打印！"_s);

        // Evaluated at the save: within, above, the text rule.
        QCOMPARE(test::promptText(w, 1), u"N"_s);
        QCOMPARE(test::promptText(w, 5), u"↑"_s);
        QCOMPARE(test::promptText(w, 7), u"↑"_s);
        QCOMPARE(test::promptText(w, 8), u"*"_s);
        QCOMPARE(requestGrid(w), (QStringList{u"肝功能 30 ✓"_s, u"血常规 30 -"_s}));
        // Once saved, the request is locked: the result boxes are disabled, save is off and modify
        // and print are on.
        QVERIFY(!resultBox(w, 1)->isEnabled());
        QCOMPARE(buttons(w), u"011"_s);
        QCOMPARE(opened.output.jobs.size(), 0);

        // The stored row shows the saved flag, the derived rows 3 and 4, the text result and the
        // logged-in operator as examiner.
        test::ResultData data(db);
        const QSqlRecord row = data.stored(requestId(db, u"20240620001"_s, u"肝功能"_s));
        QCOMPARE(toYesNo(row.value(u"保存标志"_s)), true);
        QCOMPARE(row.value(u"结果3"_s).toString(), u"27"_s);
        QCOMPARE(row.value(u"结果4"_s).toString(), u"1.6/1"_s);
        QCOMPARE(row.value(u"结果8"_s).toString(), u"弱阳性"_s);
        QCOMPARE(row.value(u"检查者"_s).toString(), u"刘洋"_s);

        // Chosen again, the request comes back saved and locked; choosing rows again and
        // again does not grow the lists.
        for (int round = 0; round < 2; ++round) {
            test::chooseVisit(w, 1);
            test::chooseRequest(w, 0);
            test::chooseVisit(w, 0);
            test::chooseRequest(w, 0);
        }
        QCOMPARE(resultBox(w, 8)->currentText(), u"弱阳性"_s);
        QVERIFY(!resultBox(w, 1)->isEnabled());
        QCOMPARE(buttons(w), u"011"_s);
        QCOMPARE(requestGrid(w), (QStringList{u"肝功能 30 ✓"_s, u"血常规 30 -"_s}));
        test::chooseRequest(w, 1);
        // The blood request's first box holds three entries and the specimen type combo two; both
        // counts would rise if each reload appended.
        QCOMPARE(resultBox(w, 1)->count(), 3);
        QCOMPARE(child<QComboBox>(w, u"组合框标本类型"_s)->count(), 2);
        QCOMPARE(buttons(w), u"100"_s);
    }

    // Typed entries stay through a click in another cell of the request's row; whatever
    // would replace them (another request, another patient, 刷新, closing the window) asks
    // first, and Cancel keeps them and the rows where they were.
    void unsavedEntriesAreKept_data()
    {
        // Operator, department and the action that would replace the typed entries.
        QTest::addColumn<QString>("operatorName");
        QTest::addColumn<QString>("department");
        QTest::addColumn<QString>("action");
        // One laboratory row per action, plus one radiology row that only checks 刷新 against the
        // findings text.
        for (const QString &action : {u"request"_s, u"patient"_s, u"refresh"_s, u"close"_s})
            QTest::addRow("results, %s", qPrintable(action)) << u"刘洋"_s << u"检验室"_s << action;
        QTest::newRow("findings, refresh") << u"李明"_s << u"放射科"_s << u"refresh"_s;
    }
    void unsavedEntriesAreKept()
    {
        QFETCH(QString, operatorName);
        QFETCH(QString, department);
        QFETCH(QString, action);
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        ExamDatabase &db = scratch.db();
        test::ResultSite site;
        QVERIFY(site.prepare(db));
        ScriptedPrompter prompter;
        Opened opened(db, site, operatorName, department);
        ResultEntryWindow &w = opened.w();
        // The department decides what typed() reads: three result boxes joined by '/', or the
        // radiology findings text.
        const bool laboratory = department == u"检验室"_s;
        auto *findings = child<QPlainTextEdit>(w, u"编辑框放射影像所示"_s);
        const auto typed = [&] {
            return laboratory
                       ? resultBox(w, 1)->currentText() + u'/' + resultBox(w, 2)->currentText() +
                             u'/' + resultBox(w, 3)->currentText()
                       : findings->toPlainText();
        };
        // In the laboratory case 85 and 45 are typed and the third box is filled with 40 from
        // them, giving "85/45/40".
        const QString entered = laboratory ? u"85/45/40"_s : u"右下肺见片状阴影。"_s;

        test::chooseVisit(w, 0);
        test::chooseRequest(w, 0);
        if (laboratory) {
            enterResult(w, 1, u"85"_s);
            enterResult(w, 2, u"45"_s); // 球蛋白 filled as 40
        } else {
            findings->setPlainText(entered);
        }
        auto *requests = child<QTableWidget>(w, u"高级表格子表"_s);
        // Moving inside row 0 of the request grid, to column 1 and then right and back left, keeps
        // the same request, so nothing is asked and the entries stay.
        requests->setCurrentCell(0, 1); // the 单价 cell of the same request
        QTest::keyClick(requests, Qt::Key_Right);
        QTest::keyClick(requests, Qt::Key_Left);
        QCOMPARE(prompter.texts(), QStringList());
        QCOMPARE(typed(), entered);

        // Performs the chosen action; for close it returns the result of close(), for the others
        // true.
        const auto replace = [&] {
            if (action == u"request"_s)
                test::chooseRequest(w, 1);
            else if (action == u"patient"_s)
                test::chooseVisit(w, 1);
            else if (action == u"refresh"_s)
                child<QPushButton>(w, u"按钮刷新"_s)->click();
            else
                return w.close();
            return true;
        };
        // Cancel answers the discard question the action is expected to ask.
        prompter.answer(Prompter::Answer::Cancel);
        // With Cancel, close() returns false and the other actions true; comparing against action
        // == "close" turns both into true (false != true, true != false).
        QVERIFY(replace() != (action == u"close"_s));
        QCOMPARE(prompter.texts(), QStringList{u"结果尚未保存，是否放弃？"_s});
        QCOMPARE(prompter.shown.last().buttons, Prompter::Buttons::OkCancel);
        QCOMPARE(typed(), entered);
        // Cancelling also keeps the current rows of both tables and the patient shown, not only
        // the typed text.
        QCOMPARE(requests->currentRow(), 0);
        QCOMPARE(child<QTableView>(w, u"高级表格结果编辑表"_s)->currentIndex().row(), 0);
        QCOMPARE(child<QLineEdit>(w, u"编辑框结果编辑姓名"_s)->text(), u"张三"_s);
        QCOMPARE(buttons(w), u"100"_s);

        // OK gives them up: the choice goes ahead and asks nothing more.
        prompter.clear();
        QVERIFY(replace());
        QCOMPARE(prompter.texts(), QStringList{u"结果尚未保存，是否放弃？"_s});
        // Close is left out because the window has already been closed; for the other actions,
        // choosing the first visit again asks nothing, as the entries were given up.
        if (action != u"close"_s) {
            prompter.clear();
            test::chooseVisit(w, 0);
            QCOMPARE(prompter.texts(), QStringList());
        }
        // The first request of the first visit in the department's category is still unsaved, so
        // giving up stored nothing.
        QVERIFY(!toYesNo(
            test::ResultData(db)
                .stored(
                    db.scalar(
                          u"SELECT min(ID) FROM 病人资料子表 WHERE 病人单号 = ? AND 检查大项 = ?"_s,
                          {u"20240620001"_s, laboratory ? u"检验类"_s : u"放射类"_s})
                        .toLongLong())
                .value(u"保存标志"_s)));
    }

    // The administrator sees every category and no result panel; only the buttons follow
    // the request's saved state. A department that examines nothing has no worklist.
    void administratorAndOtherDepartments()
    {
        // The administrator logs in as both operator and department.
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        test::ResultSite site;
        QVERIFY(site.prepare(scratch.db()));
        ScriptedPrompter prompter;
        Opened admin(scratch.db(), site, u"系统管理员"_s, u"系统管理员"_s);
        ResultEntryWindow &w = admin.w();
        // The administrator's worklist holds the same two visits.
        QCOMPARE(child<QTableView>(w, u"高级表格结果编辑表"_s)->model()->rowCount(), 2);
        test::chooseVisit(w, 1);
        // The second visit lists requests of every category, not only the laboratory ones.
        QCOMPARE(requestGrid(w),
                 (QStringList{u"血常规 30 -"_s, u"肝胆脾胰B超 30 -"_s, u"常规心电图 30 -"_s}));
        // Choosing a request shows none of the four result panels, yet the buttons still follow
        // its unsaved state.
        test::chooseRequest(w, 1);
        for (const QString &panel :
             {u"分组框放射科"_s, u"分组框B超室"_s, u"分组框心电图室"_s, u"分组框检验科"_s})
            QVERIFY2(!shown(w, panel), qPrintable(panel));
        QCOMPARE(buttons(w), u"100"_s);

        // A second window on the same database for a department that examines nothing; its
        // worklist is empty.
        Opened other(scratch.db(), site, u"陈静"_s, u"综合科"_s);
        QCOMPARE(child<QTableView>(other.w(), u"高级表格结果编辑表"_s)->model()->rowCount(), 0);
        QCOMPARE(prompter.texts(), QStringList());
    }

    // 修改 unlocks a saved request only for an operator with 修改报告 as 权限表 holds it at
    // the click; then 保存 stores it again and OK to the question prints it.
    void modify_data()
    {
        // An invalid QVariant in rightAtClick leaves 权限表 as the site prepared it; a bool is
        // written for the operator after login and before the click.
        QTest::addColumn<QString>("operatorName");
        QTest::addColumn<QVariant>("rightAtClick"); // 修改报告 changed after login, or not
        QTest::addColumn<bool>("allowed");
        QTest::newRow("with the right") << u"刘洋"_s << QVariant() << true;
        QTest::newRow("without the right") << u"赵六"_s << QVariant() << false;
        QTest::newRow("taken after login") << u"刘洋"_s << QVariant(false) << false;
        QTest::newRow("given after login") << u"赵六"_s << QVariant(true) << true;
    }
    void modify()
    {
        QFETCH(QString, operatorName);
        QFETCH(QVariant, rightAtClick);
        QFETCH(bool, allowed);
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        test::ResultSite site;
        QVERIFY(site.prepare(scratch.db()));
        // Marks the liver request as saved with 66 in row 1 before the window opens, so choosing
        // it shows it locked.
        QVERIFY(scratch.db().exec(
            u"UPDATE 病人资料子表 SET 保存标志 = 1, 结果1 = ? WHERE 检查项目 = ?"_s,
            {u"66"_s, u"肝功能"_s}));
        ScriptedPrompter prompter;
        Opened opened(scratch.db(), site, operatorName, u"检验室"_s);
        ResultEntryWindow &w = opened.w();
        test::chooseVisit(w, 0);
        test::chooseRequest(w, 0);
        QCOMPARE(buttons(w), u"011"_s);
        QVERIFY(!resultBox(w, 1)->isEnabled());
        // The symbol is already evaluated when the saved request is chosen, not only at a save.
        QCOMPARE(test::promptText(w, 1), u"N"_s); // evaluated when chosen

        // Changes the right in the table after login, so the check at the click must read the
        // table at that moment.
        if (rightAtClick.isValid())
            QVERIFY(scratch.db().exec(u"UPDATE 权限表 SET 修改报告 = ? WHERE 操作员 = ?"_s,
                                      {rightAtClick.toBool(), operatorName}));
        // Queued before the click; the reason is asked only when the right holds, so in the
        // refused cases the only text is the warning.
        prompter.answerInput(u"复查"_s); // the reason, asked once the right is there
        child<QPushButton>(w, u"按钮结果编辑修改"_s)->click();
        // The result boxes unlock exactly when the right holds at the click.
        QCOMPARE(resultBox(w, 1)->isEnabled(), allowed);
        if (!allowed) {
            QCOMPARE(prompter.texts(), QStringList{u"对不起！你无权操作！请联系管理员！"_s});
            QCOMPARE(prompter.shown.first().title, u"警告："_s);
            QCOMPARE(prompter.shown.first().buttons, Prompter::Buttons::Ok);
            QCOMPARE(buttons(w), u"011"_s);
            return;
        }
        QCOMPARE(prompter.texts(), QStringList());
        QCOMPARE(buttons(w), u"111"_s);
        // After unlocking, the first box holds three entries.
        QCOMPARE(resultBox(w, 1)->count(), 3);
        resultBox(w, 1)->setEditText(u"85"_s);
        // No answers are queued, so the success message and the print question pass without a
        // cancel, and the report is printed.
        child<QPushButton>(w, u"按钮结果编辑保存"_s)->click(); // OK to print
        QCOMPARE(prompter.texts().value(0), u"保存成功！"_s);
        // 85 lies above the range in which 66 gave N, so the save re-evaluates the symbol to ↑.
        QCOMPARE(test::promptText(w, 1), u"↑"_s);
        QCOMPARE(opened.output.files.size(), 1);
        QVERIFY(test::pdfText(opened.output.files.first()).contains(u"85"_s));
        // Printing sets the print flag of the modified request.
        QVERIFY(printFlags(scratch.db()).contains(u"20240620001/肝功能=1"_s));
        QCOMPARE(test::ResultData(scratch.db())
                     .stored(requestId(scratch.db(), u"20240620001"_s, u"肝功能"_s))
                     .value(u"结果1"_s)
                     .toString(),
                 u"85"_s);
        // What the save replaced is kept, with the reason typed at 修改.
        const auto kept = AmendmentStore(scratch.db())
                              .history(requestId(scratch.db(), u"20240620001"_s, u"肝功能"_s));
        QCOMPARE(kept->size(), 1);
        QCOMPARE(kept->first().results.value(0), u"66"_s);
        QCOMPARE(kept->first().reason, u"复查"_s);
        QCOMPARE(kept->first().operatorName, operatorName);
    }

    // With "报告需审核" a save leaves the result waiting: the grid says so, no print is
    // offered and 打印 says who may review; released by another operator it prints with the
    // reviewer; a change after the release waits again and is counted.
    void reviewBeforePrint_data() { test::addEngineRows(); }
    void reviewBeforePrint()
    {
        EXAM_SCRATCH_TABLES(scratch);
        ExamDatabase &db = scratch.db();
        test::ResultSite site;
        QVERIFY(site.prepare(db));
        // Gives a second operator the review right, so the message at 打印 can name that operator as
        // a reviewer.
        QVERIFY(db.exec(u"UPDATE 权限表 SET 是否审核 = ? WHERE 操作员 = '赵六'"_s, {true}));
        ReviewStore review(db);
        // Turns review on before the window opens, so the first save already leaves the result
        // waiting.
        QVERIFY(review.setReviewRequired(true));
        ScriptedPrompter prompter;
        Opened opened(db, site, u"刘洋"_s, u"检验室"_s);
        ResultEntryWindow &w = opened.w();
        auto *grid = child<QTableWidget>(w, u"高级表格子表"_s);
        test::chooseVisit(w, 0);
        test::chooseRequest(w, 0);
        resultBox(w, 1)->setEditText(u"85"_s);
        child<QPushButton>(w, u"按钮结果编辑保存"_s)->click();
        QCOMPARE(prompter.texts(), QStringList{u"保存成功！"_s}); // no print offered
        // Column 3 of the request grid shows the review state.
        QCOMPARE(grid->item(0, 3)->text(), u"待审核"_s);
        child<QPushButton>(w, u"按钮结果编辑打印"_s)->click();
        // 打印 adds one message, which says the result is not reviewed and names the operator who
        // may review it; no file is written.
        QCOMPARE(prompter.texts().size(), 2);
        QVERIFY2(prompter.texts().last().contains(u"尚未审核"_s) &&
                     prompter.texts().last().contains(u"赵六"_s),
                 qPrintable(prompter.texts().last()));
        QCOMPARE(opened.output.files.size(), 0);

        // Takes the first pending laboratory review and releases it with the stamp it was read
        // with, as the other operator.
        const PendingReview shown = review.pending(u"检验类"_s)->value(0);
        QVERIFY(review.release(shown.id, shown.stamp, u"赵六"_s));
        // Choosing another request and coming back reloads the review state from the database.
        test::chooseRequest(w, 1);
        test::chooseRequest(w, 0);
        QCOMPARE(grid->item(0, 3)->text(), u"已审核"_s);
        prompter.clear();
        child<QPushButton>(w, u"按钮结果编辑打印"_s)->click();
        QCOMPARE(prompter.texts(), QStringList());
        QCOMPARE(opened.output.files.size(), 1);
        // The released report carries the reviewer's name.
        QVERIFY(test::pdfText(opened.output.files.first()).contains(u"赵六"_s));

        // A modification after the release puts the result back to waiting, counts one change and
        // clears the reviewer.
        prompter.answerInput(u"复查"_s);
        child<QPushButton>(w, u"按钮结果编辑修改"_s)->click();
        resultBox(w, 1)->setEditText(u"79"_s);
        child<QPushButton>(w, u"按钮结果编辑保存"_s)->click();
        QCOMPARE(grid->item(0, 3)->text(), u"待审核"_s);
        const QSqlRecord row = test::ResultData(db).stored(shown.id);
        QCOMPARE(row.value(u"修改次数"_s).toString(), u"1"_s);
        QCOMPARE(row.value(u"审核者"_s).toString(), QString());
    }

    // Beside each result the patient's previous one, its date and the change as it is
    // typed, marked with the delta symbol beyond the sub-item's limit.
    void deltaBesideTheResults()
    {
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        ExamDatabase &db = scratch.db();
        test::ResultSite site;
        QVERIFY(site.prepare(db));
        test::ResultData data(db);
        // An earlier visit ten days before, with the same item saved with 70 and 40 in rows 1 and
        // 2.
        const QDateTime before = QDateTime::currentDateTime().addDays(-10);
        QVERIFY(data.visit(u"20240610001"_s, u"KXRD-000009"_s, before, u"张三"_s));
        const qint64 earlier =
            data.request(u"20240610001"_s, u"KXRD-000009"_s, u"检验类"_s, u"肝功能"_s, true, true);
        QVERIFY(db.exec(u"UPDATE 病人资料子表 SET 结果1 = '70', 结果2 = '40', 检查日期 = ? "
                        "WHERE ID = ?"_s,
                        {before, earlier}));
        // Sets the limit for the first sub-item only; row 2 has none.
        QVERIFY(db.exec(u"UPDATE 项目 SET 差值限一 = '10' WHERE 项目名称 = '肝功能'"_s));
        ScriptedPrompter prompter;
        Opened opened(db, site, u"刘洋"_s, u"检验室"_s);
        ResultEntryWindow &w = opened.w();
        test::chooseVisit(w, 0);
        test::chooseRequest(w, 0);
        const QString date = before.date().toString(u"yyyy-MM-dd"_s);
        const auto delta = [&w](int k) {
            return child<QLineEdit>(w, u"编辑框上次结果%1"_s.arg(k))->text();
        };
        // The previous result and its date are shown before anything is typed; row 3 had no
        // earlier result and stays empty.
        QCOMPARE(delta(1), u"70 (%1)"_s.arg(date));
        QCOMPARE(delta(3), QString());
        resultBox(w, 1)->setEditText(u"85"_s);
        // 85 − 70 gives +15, beyond the limit of 10, so the delta symbol is appended; 75 gives +5,
        // within the limit, and is not marked.
        QCOMPARE(delta(1), u"70 (%1) +15 △"_s.arg(date));
        resultBox(w, 1)->setEditText(u"75"_s);
        QCOMPARE(delta(1), u"70 (%1) +5"_s.arg(date));
        resultBox(w, 2)->setEditText(u"10"_s); // no limit: shown, not marked
        // 10 − 40 gives −30, shown without a symbol because row 2 has no limit.
        QCOMPARE(delta(2), u"40 (%1) -30"_s.arg(date));
        QCOMPARE(prompter.texts(), QStringList());
    }

    // Radiology: the item name as the position, the department's template beside it, the
    // required fields, the save, the stored position when chosen again, and 打印.
    void radiologySaveAndPrint_data() { test::addEngineRows(); }
    void radiologySaveAndPrint()
    {
        EXAM_SCRATCH_TABLES(scratch);
        ExamDatabase &db = scratch.db();
        test::ResultSite site;
        QVERIFY(site.prepare(db));
        QString error;
        // Writes the department's default template file before the window opens, so choosing the
        // request shows it beside the findings.
        QVERIFY(FindingsTemplates::write(
            FindingsTemplates::defaultFile(site.path(), Department::Radiology),
            u"两肺纹理清晰，心影不大。"_s, &error));
        ScriptedPrompter prompter;
        Opened opened(db, site, u"李明"_s, u"放射科"_s);
        ResultEntryWindow &w = opened.w();
        test::chooseVisit(w, 0);
        QVERIFY(shown(w, u"分组框放射科"_s));
        // The radiology operator sees only the visit's radiology request.
        QCOMPARE(requestGrid(w), QStringList{u"胸部正位片 30 -"_s});
        test::chooseRequest(w, 0);
        QVERIFY(shown(w, u"分组框5"_s));
        QCOMPARE(child<QPlainTextEdit>(w, u"编辑框结果范本"_s)->toPlainText(),
                 u"两肺纹理清晰，心影不大。"_s);
        QVERIFY(enabled(w, u"按钮打开范本"_s));
        QVERIFY(!shown(w, u"按钮图片"_s));
        auto *position = child<QLineEdit>(w, u"编辑框放射检查位置"_s);
        // The examination position is prefilled with the item name.
        QCOMPARE(position->text(), u"胸部正位片"_s);
        QCOMPARE(buttons(w), u"100"_s);

        auto *save = child<QPushButton>(w, u"按钮结果编辑保存"_s);
        // The findings are checked first: with them empty the save stops at that message, although
        // the position is filled.
        save->click();
        QCOMPARE(prompter.texts(), QStringList{u"【影像所示】编辑框不能为空！"_s});
        QCOMPARE(prompter.shown.first().title, u"提示："_s);
        // With the findings filled and the position cleared, the second save stops at the
        // position.
        position->clear();
        child<QPlainTextEdit>(w, u"编辑框放射影像所示"_s)->setPlainText(u"右下肺见片状阴影。"_s);
        save->click();
        QCOMPARE(prompter.lastText(), u"【检查位置】编辑框不能为空！"_s);
        // A save that fails validation leaves the request unticked and the position editable.
        QCOMPARE(requestGrid(w), QStringList{u"胸部正位片 30 -"_s});
        QVERIFY(position->isEnabled());

        position->setText(u"胸部"_s);
        child<QPlainTextEdit>(w, u"编辑框放射意见"_s)->setPlainText(u"右下肺炎。"_s);
        prompter.clear();
        // OK answers the success message and Cancel declines the print question.
        prompter.answer(Prompter::Answer::Ok);
        prompter.answer(Prompter::Answer::Cancel);
        save->click();
        QCOMPARE(prompter.texts(),
                 (QStringList{u"保存成功！"_s, u"点击【确定】打印！点击【取消】退出打印！"_s}));
        QCOMPARE(requestGrid(w), QStringList{u"胸部正位片 30 ✓"_s});
        // Once saved, the position field is locked.
        QVERIFY(!position->isEnabled());
        const QSqlRecord row =
            test::ResultData(db).stored(requestId(db, u"20240620001"_s, u"胸部正位片"_s));
        QCOMPARE(row.value(u"检查位置"_s).toString(), u"胸部"_s);
        QCOMPARE(row.value(u"意见"_s).toString(), u"右下肺炎。"_s);

        // Chosen again, the stored position comes back with the findings, locked.
        child<QPushButton>(w, u"按钮刷新"_s)->click();
        test::chooseVisit(w, 0);
        test::chooseRequest(w, 0);
        QCOMPARE(position->text(), u"胸部"_s);
        QCOMPARE(child<QPlainTextEdit>(w, u"编辑框放射影像所示"_s)->toPlainText(),
                 u"右下肺见片状阴影。"_s);
        QCOMPARE(buttons(w), u"011"_s);

        // 打印 prints what the window shows and flags the patient's radiology requests only.
        prompter.clear();
        // A saved request prints without any question.
        child<QPushButton>(w, u"按钮结果编辑打印"_s)->click();
        QCOMPARE(prompter.texts(), QStringList());
        QCOMPARE(opened.output.files.size(), 1);
        const QString text = test::pdfText(opened.output.files.first());
        for (const QString &expected :
             {u"示范人民医院"_s, u"张三"_s, u"右下肺见片状阴影。"_s, u"右下肺炎。"_s, u"李明"_s})
            QVERIFY2(text.contains(expected), qPrintable(expected + u'\n' + text));
        // Only the radiology request's flag becomes 1; the same patient's laboratory requests and
        // the other visit keep 0.
        QCOMPARE(printFlags(db),
                 (QStringList{u"20240620001/肝功能=0"_s, u"20240620001/血常规=0"_s,
                              u"20240620001/胸部正位片=1"_s, u"20240620002/血常规=0"_s,
                              u"20240620002/肝胆脾胰B超=0"_s, u"20240620002/常规心电图=0"_s}));
    }

    // A save that fails stores nothing, says why, never says "保存成功！", and leaves the
    // fields as typed to be saved again.
    // The analysers' results held for a request's specimen number fill its mapped rows at
    // one click (the newest for each row, after the mapping's factor); the save takes them,
    // all or none: a result discarded meanwhile stops the save, and what was taken is never
    // offered again. Results of another specimen or an unmapped code are not offered.
    void analyserResults_data() { test::addEngineRows(); }
    void analyserResults()
    {
        EXAM_SCRATCH_TABLES(scratch);
        ExamDatabase &db = scratch.db();
        test::ResultSite site;
        QVERIFY(site.prepare(db));
        // Gives the liver request the specimen number S1, which the held analyser results are
        // matched against.
        const qint64 liver = requestId(db, u"20240620001"_s, u"肝功能"_s);
        QVERIFY(db.exec(u"UPDATE 病人资料子表 SET 标本编号 = ? WHERE ID = ?"_s, {u"S1"_s, liver}));
        AnalyserStore store(db);
        AnalyserConfig chem;
        chem.name = u"ChemA"_s;
        chem.connection = AnalyserConfig::Connection::TcpListen;
        chem.tcpPort = 5000;
        QVERIFY(store.addAnalyser(chem));
        // TP goes to row 1 unchanged; ALT goes to row 5 with the factor 10, so 5.2 is offered as
        // 52.0.
        for (const TestMapping &m :
             {TestMapping{u"ChemA"_s, u"TP"_s, u"肝功能"_s, 1, {}, {}},
              TestMapping{u"ChemA"_s, u"ALT"_s, u"肝功能"_s, 5, u"10"_s, {}}})
            QVERIFY2(store.setMapping(m), qPrintable(store.errorString()));
        const QDateTime measured = QDateTime::currentDateTime().addSecs(-600);
        // Inserts a held analyser result for specimen and code, with measuring and receiving times
        // set `minutes` after the base time, and returns its new ID.
        const auto held = [&](const QString &specimen, const QString &code, const QString &value,
                              int minutes) {
            return db
                .scalar(db.dialect().insert(u"仪器结果"_s,
                                            {u"仪器名称"_s, u"标本编号"_s, u"仪器代码"_s, u"结果"_s,
                                             u"测定时间"_s, u"接收时间"_s, u"状态"_s},
                                            u"ID"_s),
                        {u"ChemA"_s, specimen, code, value, measured.addSecs(60 * minutes),
                         measured.addSecs(60 * minutes), AnalyserStore::held()})
                .toLongLong();
        };
        // Two TP results for S1: 65.0 at minute 0 and 70.1 at minute 1; the newer one fills row 1.
        // GLU has no mapping and S9 is another specimen, so neither is offered.
        const qint64 olderTp = held(u"S1"_s, u"TP"_s, u"65.0"_s, 0);
        const qint64 tp = held(u"S1"_s, u"TP"_s, u"70.1"_s, 1);
        const qint64 alt = held(u"S1"_s, u"ALT"_s, u"5.2"_s, 1);
        held(u"S1"_s, u"GLU"_s, u"5.6"_s, 1);
        held(u"S9"_s, u"TP"_s, u"80.0"_s, 1);

        ScriptedPrompter prompter;
        Opened opened(db, site, u"刘洋"_s, u"检验室"_s);
        ResultEntryWindow &w = opened.w();
        test::chooseVisit(w, 0);
        // The blood request has no held results, so the analyser button is off for it.
        test::chooseRequest(w, 1);
        QVERIFY(!enabled(w, u"按钮仪器结果"_s));
        test::chooseRequest(w, 0);
        QVERIFY(enabled(w, u"按钮仪器结果"_s));
        child<QPushButton>(w, u"按钮仪器结果"_s)->click();
        QCOMPARE(resultBox(w, 1)->currentText(), u"70.1"_s);
        QCOMPARE(resultBox(w, 5)->currentText(), u"52.0"_s);
        // Row 2 has no mapping and stays empty.
        QCOMPARE(resultBox(w, 2)->currentText(), QString());
        QVERIFY2(resultBox(w, 1)->toolTip().startsWith(u"ChemA "_s),
                 qPrintable(resultBox(w, 1)->toolTip()));
        // 52.0 is above row 5's range, so ↑ shows before any save.
        QCOMPARE(test::promptText(w, 5), u"↑"_s);

        // Another workstation discards one of them before the save.
        QVERIFY(store.discard({alt}, u"复查"_s, u"赵六"_s));
        child<QPushButton>(w, u"按钮结果编辑保存"_s)->click();
        QVERIFY2(prompter.lastText().startsWith(u"保存失败！"_s), qPrintable(prompter.lastText()));
        test::ResultData data(db);
        QCOMPARE(toYesNo(data.stored(liver).value(u"保存标志"_s)), false);
        QList<HeldResult> waiting;
        QVERIFY(store.results(AnalyserStore::held(), &waiting));
        // Of the five results inserted, one was discarded and none were taken, so four are still
        // held.
        QCOMPARE(waiting.size(), 4);

        test::chooseRequest(w, 1);
        test::chooseRequest(w, 0);
        // Reloading and fetching again no longer offers the discarded ALT, so row 5 stays empty.
        child<QPushButton>(w, u"按钮仪器结果"_s)->click();
        QCOMPARE(resultBox(w, 5)->currentText(), QString());
        prompter.answer(Prompter::Answer::Ok);     // 保存成功！
        prompter.answer(Prompter::Answer::Cancel); // no print
        child<QPushButton>(w, u"按钮结果编辑保存"_s)->click();
        QCOMPARE(data.stored(liver).value(u"结果1"_s).toString(), u"70.1"_s);
        QList<HeldResult> taken;
        QVERIFY(store.results(AnalyserStore::taken(), &taken));
        // Only the newest TP result is taken, linked to the liver request and to the operator who
        // saved it.
        QCOMPARE(taken.size(), 1);
        QCOMPARE(taken.first().id, tp);
        QCOMPARE(taken.first().requestId, liver);
        QCOMPARE(taken.first().handledBy, u"刘洋"_s);
        // After the save the analyser button is off for the request.
        QVERIFY(!enabled(w, u"按钮仪器结果"_s));

        // Saved, the request offers nothing, even when modified; the older result waits.
        test::chooseRequest(w, 1);
        test::chooseRequest(w, 0);
        prompter.answerInput(u"复查"_s);
        child<QPushButton>(w, u"按钮结果编辑修改"_s)->click();
        QVERIFY(resultBox(w, 1)->isEnabled());
        // Unlocking with 修改 enables the result boxes but not the analyser button, and the older TP
        // result stays held.
        QVERIFY(!enabled(w, u"按钮仪器结果"_s));
        QVERIFY(store.results(AnalyserStore::held(), &waiting));
        QCOMPARE(waiting.first().id, olderTp);
    }

    void failedSaveKeepsTheFields()
    {
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        test::ResultSite site;
        QVERIFY(site.prepare(scratch.db()));
        ScriptedPrompter prompter;
        Opened opened(scratch.db(), site, u"王芳"_s, u"B超室"_s);
        ResultEntryWindow &w = opened.w();
        test::chooseVisit(w, 0);
        test::chooseRequest(w, 0);
        QVERIFY(shown(w, u"分组框B超室"_s));
        QCOMPARE(child<QLineEdit>(w, u"编辑框B超部位"_s)->text(), u"肝胆脾胰B超"_s);
        child<QPlainTextEdit>(w, u"编辑框B超所示"_s)->setPlainText(u"肝脏大小正常。"_s);
        // Another workstation deletes the request meanwhile.
        QVERIFY(scratch.db().exec(u"DELETE FROM 病人资料子表 WHERE 检查项目 = ?"_s,
                                  {u"肝胆脾胰B超"_s}));
        child<QPushButton>(w, u"按钮结果编辑保存"_s)->click();
        // Only the failure message is shown, with a warning icon, and no success message.
        QCOMPARE(prompter.texts().size(), 1);
        QVERIFY2(prompter.lastText().startsWith(u"保存失败！"_s), qPrintable(prompter.lastText()));
        QCOMPARE(prompter.shown.last().icon, Prompter::Icon::Warning);
        // The grid stays unticked, the findings field stays editable with its text, and only save
        // is enabled.
        QCOMPARE(requestGrid(w), (QStringList{u"肝胆脾胰B超 30 -"_s}));
        QVERIFY(enabled(w, u"编辑框B超所示"_s));
        QCOMPARE(child<QPlainTextEdit>(w, u"编辑框B超所示"_s)->toPlainText(), u"肝脏大小正常。"_s);
        QCOMPARE(buttons(w), u"100"_s);
    }

    // An ECG save stores nothing but ticks the row and asks to print, which prints nothing.
    void ecgSave()
    {
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        test::ResultSite site;
        QVERIFY(site.prepare(scratch.db()));
        ScriptedPrompter prompter;
        Opened opened(scratch.db(), site, u"赵强"_s, u"心电图室"_s);
        ResultEntryWindow &w = opened.w();
        test::chooseVisit(w, 0);
        QVERIFY(shown(w, u"分组框心电图室"_s));
        QVERIFY(shown(w, u"按钮打开范本"_s));
        test::chooseRequest(w, 0);
        // No answers are queued; the only message is the print question, no job is written and the
        // stored saved flag stays false, while the grid row is ticked.
        child<QPushButton>(w, u"按钮结果编辑保存"_s)->click();
        QCOMPARE(prompter.texts(), QStringList{u"点击【确定】打印！点击【取消】退出打印！"_s});
        QCOMPARE(requestGrid(w), QStringList{u"常规心电图 30 ✓"_s});
        QCOMPARE(opened.output.jobs.size(), 0);
        QCOMPARE(toYesNo(test::ResultData(scratch.db())
                             .stored(requestId(scratch.db(), u"20240620002"_s, u"常规心电图"_s))
                             .value(u"保存标志"_s)),
                 false);
    }

    // 打开范本 asks for a file of the department's folder and shows it; 关闭范本 hides and
    // empties the panel; a cancelled dialog changes nothing.
    void templatePanel()
    {
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        test::ResultSite site;
        QVERIFY(site.prepare(scratch.db()));
        // A template file in the B-ultrasound department's own subfolder; the department has no
        // default file, so the panel starts empty.
        const QString other = QDir(site.path()).filePath(u"范本/B超/妇科.txt"_s);
        QString error;
        QVERIFY(FindingsTemplates::write(other, u"子宫大小正常。"_s, &error));
        ScriptedPrompter prompter;
        Opened opened(scratch.db(), site, u"王芳"_s, u"B超室"_s);
        ResultEntryWindow &w = opened.w();
        test::chooseVisit(w, 0);
        test::chooseRequest(w, 0);
        auto *toggle = child<QPushButton>(w, u"按钮打开范本"_s);
        auto *text = child<QPlainTextEdit>(w, u"编辑框结果范本"_s);
        QVERIFY(shown(w, u"分组框5"_s));
        QCOMPARE(text->toPlainText(), QString()); // no default file

        // With no file queued the dialog returns nothing and the toggle keeps its text.
        toggle->click(); // cancelled
        QCOMPARE(toggle->text(), u"打开范本"_s);
        prompter.answerFile(other);
        toggle->click();
        // The open dialog starts in the department's template folder.
        QCOMPARE(prompter.shown.last().kind, u"open"_s);
        QCOMPARE(prompter.shown.last().title, u"请选择文件："_s);
        QCOMPARE(prompter.shown.last().text,
                 QDir(site.path()).filePath(u"范本/B超"_s)); // where it starts
        QCOMPARE(text->toPlainText(), u"子宫大小正常。"_s);
        QCOMPARE(toggle->text(), u"关闭范本"_s);
        // Closing hides the panel, empties the text and turns the toggle back to 打开范本.
        toggle->click();
        QVERIFY(!shown(w, u"分组框5"_s));
        QCOMPARE(text->toPlainText(), QString());
        QCOMPARE(toggle->text(), u"打开范本"_s);
    }

    // The common results list: a choice replaces all 15 results; the right button saves the
    // shown results under a name after two confirmations.
    void commonResults()
    {
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        ExamDatabase &db = scratch.db();
        test::ResultSite site;
        QVERIFY(site.prepare(db));
        // One stored common result for the liver item, with values only in rows 1 and 2.
        QVERIFY(db.exec(
            u"INSERT INTO 常见结果 (结果名称, 项目名称, 结果1, 结果2) VALUES (?, ?, ?, ?)"_s,
            {u"正常"_s, u"肝功能"_s, u"70"_s, u"45"_s}));
        ScriptedPrompter prompter;
        Opened opened(db, site, u"刘洋"_s, u"检验室"_s);
        ResultEntryWindow &w = opened.w();
        auto *list = child<QComboBox>(w, u"组合框常用结果"_s);
        // The list is filled when the window opens, before any request is chosen.
        QCOMPARE(list->count(), 1);
        QCOMPARE(list->toolTip(), u"右键按下将进行常用结果保存！"_s);
        test::chooseVisit(w, 0);
        test::chooseRequest(w, 0);
        // Text typed in row 3 is cleared by the choice, as all 15 rows are replaced including
        // empty ones.
        resultBox(w, 3)->setEditText(u"typed"_s);
        list->setCurrentIndex(0);
        // setCurrentIndex does not emit activated, which Qt emits only for user interaction, so
        // the signal is emitted by hand.
        emit list->activated(0);
        QCOMPARE(resultBox(w, 1)->currentText(), u"70"_s);
        QCOMPARE(resultBox(w, 2)->currentText(), u"45"_s);
        QCOMPARE(resultBox(w, 3)->currentText(), QString());

        // Sends a right-button press straight to the list at point (5, 5).
        const auto rightClick = [&] {
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5),
                              list->mapToGlobal(QPointF(5, 5)), Qt::RightButton, Qt::RightButton,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(list, &press);
        };
        resultBox(w, 3)->setEditText(u"25"_s);
        // Cancelled at the second confirmation: nothing stored.
        prompter.answerInput(u"肝功能A"_s);
        prompter.answer(Prompter::Answer::Ok);
        prompter.answer(Prompter::Answer::Cancel);
        rightClick();
        QCOMPARE(prompter.texts(), (QStringList{u"点击【确定】保存！点击【取消】不保存！"_s,
                                                u"点击【确定】保存！点击【取消】不保存！"_s}));
        QCOMPARE(prompter.shown.at(1).title, u"是否保存为常用结果！"_s);
        QCOMPARE(prompter.shown.at(2).title, u"再次确认是否保存为常用结果！"_s);
        // Cancelling the second confirmation leaves only the one common result stored.
        QCOMPARE(db.scalar(u"SELECT count(*) FROM 常见结果"_s).toInt(), 1);

        prompter.clear();
        // Only the name is queued, so both confirmations go through.
        prompter.answerInput(u"肝功能A"_s);
        rightClick();
        QCOMPARE(prompter.lastText(), u"保存成功！"_s);
        // The new entry comes after the existing one in 记录顺序 and holds the shown values: 70 chosen
        // earlier in row 1, 25 typed in row 3, and an empty row 15.
        const auto rows = db.records(
            u"SELECT 结果名称, 项目名称, 结果1, 结果3, 结果15 FROM 常见结果 ORDER BY 记录顺序"_s);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(1).value(0).toString(), u"肝功能A"_s);
        QCOMPARE(rows.at(1).value(1).toString(), u"肝功能"_s);
        QCOMPARE(rows.at(1).value(2).toString(), u"70"_s);
        QCOMPARE(rows.at(1).value(3).toString(), u"25"_s);
        QCOMPARE(rows.at(1).value(4).toString(), QString());
    }

    // A saved request is locked: a common result is refused as an analyser's write is.
    // 打印 prints the request as it is stored; what the fields hold differently is saved
    // first, or nothing is printed.
    void printsWhatIsStored()
    {
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        ExamDatabase &db = scratch.db();
        test::ResultSite site;
        QVERIFY(site.prepare(db));
        // The liver request is saved with 66.6 and an examiner before the window opens.
        QVERIFY(db.exec(
            u"UPDATE 病人资料子表 SET 保存标志 = 1, 结果1 = ?, 检查者 = ? WHERE 检查项目 = ?"_s,
            {u"66.6"_s, u"刘洋"_s, u"肝功能"_s}));
        QVERIFY(db.exec(
            u"INSERT INTO 常见结果 (结果名称, 项目名称, 结果1, 结果2) VALUES (?, ?, ?, ?)"_s,
            {u"正常"_s, u"肝功能"_s, u"70"_s, u"45"_s}));
        ScriptedPrompter prompter;
        Opened opened(db, site, u"刘洋"_s, u"检验室"_s);
        ResultEntryWindow &w = opened.w();
        test::chooseVisit(w, 0);
        test::chooseRequest(w, 0);
        QCOMPARE(buttons(w), u"011"_s);

        auto *list = child<QComboBox>(w, u"组合框常用结果"_s);
        list->setCurrentIndex(0);
        emit list->activated(0);
        // The saved request refuses the common result with one message, keeps its values and
        // resets the list to no selection.
        QCOMPARE(prompter.texts(), QStringList{u"结果已保存，请先点击【修改】！"_s});
        QCOMPARE(resultBox(w, 1)->currentText(), u"66.6"_s);
        QCOMPARE(resultBox(w, 2)->currentText(), QString());
        QCOMPARE(list->currentIndex(), -1);

        // Another workstation stored another value meanwhile: the paper shows it, with the
        // prompt symbol it has.
        const qint64 id = requestId(db, u"20240620001"_s, u"肝功能"_s);
        // Another write changes the stored value while the window still shows 66.6; 打印 must print
        // 91.5 with its own symbol.
        QVERIFY(db.exec(u"UPDATE 病人资料子表 SET 结果1 = ? WHERE ID = ?"_s, {u"91.5"_s, id}));
        prompter.clear();
        child<QPushButton>(w, u"按钮结果编辑打印"_s)->click();
        QCOMPARE(prompter.texts(), QStringList());
        QCOMPARE(opened.output.files.size(), 1);
        QString text = test::pdfText(opened.output.files.first());
        QVERIFY2(text.contains(u"91.5"_s) && text.contains(u"↑"_s) && !text.contains(u"66.6"_s),
                 qPrintable(text));

        // 修改 and a value typed: Cancel to saving first prints nothing.
        prompter.answerInput(u"复查"_s);
        child<QPushButton>(w, u"按钮结果编辑修改"_s)->click();
        resultBox(w, 1)->setEditText(u"77.7"_s);
        // Cancel answers the question to save before printing: nothing is printed, the stored
        // value stays 91.5 and the field keeps 77.7.
        prompter.answer(Prompter::Answer::Cancel);
        child<QPushButton>(w, u"按钮结果编辑打印"_s)->click();
        QCOMPARE(prompter.texts(), QStringList{u"结果尚未保存，是否保存后打印？"_s});
        QCOMPARE(prompter.shown.last().buttons, Prompter::Buttons::OkCancel);
        QCOMPARE(opened.output.files.size(), 1);
        test::ResultData data(db);
        QCOMPARE(data.stored(id).value(u"结果1"_s).toString(), u"91.5"_s);
        QCOMPARE(resultBox(w, 1)->currentText(), u"77.7"_s);

        // OK saves, then prints what was saved.
        prompter.clear();
        child<QPushButton>(w, u"按钮结果编辑打印"_s)->click();
        QCOMPARE(prompter.texts(),
                 (QStringList{u"结果尚未保存，是否保存后打印？"_s, u"保存成功！"_s}));
        QCOMPARE(data.stored(id).value(u"结果1"_s).toString(), u"77.7"_s);
        QCOMPARE(opened.output.files.size(), 2);
        text = test::pdfText(opened.output.files.last());
        QVERIFY2(text.contains(u"77.7"_s) && !text.contains(u"91.5"_s), qPrintable(text));
        // After the save and print the request is locked again.
        QCOMPARE(buttons(w), u"011"_s);
    }

    // 打印 of a saved laboratory request: the report shows the window's values and prompt
    // symbols with the units of the catalogue; the patient's laboratory requests leave the
    // worklist at the next 刷新.
    void laboratoryPrint()
    {
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        ExamDatabase &db = scratch.db();
        test::ResultSite site;
        QVERIFY(site.prepare(db));
        // The second visit's blood request is saved with 85.5 and 40 before the window opens.
        QVERIFY(db.exec(
            u"UPDATE 病人资料子表 SET 保存标志 = 1, 结果1 = ?, 结果2 = ?, 检查者 = ? WHERE 检查项目 = ? AND 病人单号 = ?"_s,
            {u"85.5"_s, u"40"_s, u"刘洋"_s, u"血常规"_s, u"20240620002"_s}));
        ScriptedPrompter prompter;
        Opened opened(db, site, u"刘洋"_s, u"检验室"_s);
        ResultEntryWindow &w = opened.w();
        test::chooseVisit(w, 1);
        test::chooseRequest(w, 0);
        // 85.5 lies above row 1's range, so ↑ shows when it is chosen.
        QCOMPARE(test::promptText(w, 1), u"↑"_s);
        child<QPushButton>(w, u"按钮结果编辑打印"_s)->click();
        QCOMPARE(prompter.texts(), QStringList());
        QCOMPARE(opened.output.files.size(), 1);
        const QString text = test::pdfText(opened.output.files.first());
        // The report carries the sub-item name, the value, its symbol, the reference range and the
        // unit from the catalogue.
        for (const QString &expected : {u"示范人民医院"_s, u"李四"_s, u"白细胞计数"_s, u"85.5"_s,
                                        u"↑"_s, u"4.0-10.0"_s, u"g/L"_s})
            QVERIFY2(text.contains(expected), qPrintable(expected + u'\n' + text));
        QVERIFY(printFlags(db).contains(u"20240620002/血常规=1"_s));

        QAbstractItemModel *worklist = child<QTableView>(w, u"高级表格结果编辑表"_s)->model();
        // Checks the worklist model's consistency through the refresh that removes a row.
        QAbstractItemModelTester tester(worklist,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(worklist->rowCount(), 2);
        child<QPushButton>(w, u"按钮刷新"_s)->click();
        // After the print, 刷新 drops the second visit, leaving one row, an empty request grid and
        // all buttons off.
        QCOMPARE(worklist->rowCount(), 1);
        QCOMPARE(requestGrid(w), QStringList());
        QCOMPARE(buttons(w), u"000"_s);
    }

    // 图片 stays hidden until image capture is available; then it hands the request over
    // through "vozod.ini" and the signal.
    void imageCaptureHook()
    {
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        test::ResultSite site;
        QVERIFY(site.prepare(scratch.db()));
        ScriptedPrompter prompter;
        Opened opened(scratch.db(), site, u"李明"_s, u"放射科"_s);
        ResultEntryWindow &w = opened.w();
        // Image capture is made available before the request is chosen, so the 图片 button is shown
        // when it is.
        w.setImageCaptureAvailable(true);
        QSignalSpy requested(&w, &ResultEntryWindow::imageCaptureRequested);
        test::chooseVisit(w, 0);
        test::chooseRequest(w, 0);
        auto *image = child<QPushButton>(w, u"按钮图片"_s);
        QVERIFY(image->isVisibleTo(&w));
        image->click();
        QCOMPARE(requested.size(), 1);
        // The signal carries the patient number and the item name of the chosen request.
        QCOMPARE(requested.first(), (QVariantList{u"20240620001"_s, u"胸部正位片"_s}));
        // The same two values are written to the site's ini file under the keys read below.
        const WorkstationConfig ini(site.path());
        QCOMPARE(ini.read(u"CXUGWW"_s, u"CXUG"_s), u"20240620001"_s);
        QCOMPARE(ini.read(u"CXUGWW"_s, u"CXUGXM"_s), u"胸部正位片"_s);
    }
};

QTEST_MAIN(TestResultEntryWindow)
#include "tst_resultentrywindow.moc"
