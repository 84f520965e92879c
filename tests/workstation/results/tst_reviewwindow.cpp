/*
 * Tests the review window against a scratch database. A result fixture writes symbols, items,
 * visits, requests and saved results, and the window is then built on a context fixture and driven
 * through its named child widgets. The laboratory test covers the list and its order, result lines
 * with prompt symbols, release, return with a reason, refusal of a result saved again after it was
 * shown, refusal once the review right is taken away, and refusal of the reviewer's own result.
 * The radiology test checks that an imaging result shows read-only findings in place of the
 * results grid. Each test sets the operator and department on the SessionContext singleton before
 * it builds the context fixture and window.
 */
#include "resultfixture.h"
#include "support/testsupport.h"
#include "support/workstationcontextfixture.h"
#include "ui/prompter.h"
#include "workstation/core/sessioncontext.h"
#include "workstation/reports/reviewstore.h"
#include "workstation/results/resultstore.h"
#include "workstation/results/reviewwindow.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

// Aborts the whole run with qFatal when no child has that object name, so a renamed control fails
// at once instead of being dereferenced as null.
template<typename T> T *child(QWidget &w, const QString &name)
{
    T *c = w.findChild<T *>(name);
    if (!c)
        qFatal("no child %s", qPrintable(name));
    return c;
}

// A missing cell counts as an empty string, so the list always has one entry per row and compares
// position by position.
QStringList column(QTableWidget *grid, int c)
{
    QStringList out;
    for (int r = 0; r < grid->rowCount(); ++r)
        out << (grid->item(r, c) ? grid->item(r, c)->text() : QString());
    return out;
}

} // namespace

class TestReviewWindow : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls init before every test function.
    void init() { test::failOnWarnings(); }

    // 王芳 reviews what 刘洋 saved: the list of the laboratory, oldest first, each with its
    // results and prompt symbols; 审核 releases, 退回 asks the reason; a result 刘洋 saves
    // again meanwhile is refused and listed afresh; her own result she cannot release.
    void reviewAndReturn_data() { test::addEngineRows(); }
    void reviewAndReturn()
    {
        EXAM_SCRATCH_TABLES(scratch);
        ExamDatabase &db = scratch.db();
        test::ResultData data(db);
        QVERIFY(data.symbols());
        // The item has two lines, 总蛋白 and 白蛋白, whose ranges 60-80 and 35-55 appear later in column
        // 3 of the result grid.
        QVERIFY(data.item(u"肝功能"_s, {u"总蛋白:60:80:::60-80"_s, u"白蛋白:35:55:::35-55"_s}));
        QVERIFY(data.visit(u"20240620001"_s, u"KXRD-000001"_s, QDateTime::currentDateTime(),
                           u"王建国"_s));
        // Only 王芳 gets the review flag; 刘洋 only saves.
        for (const QString &name : {u"刘洋"_s, u"王芳"_s})
            QVERIFY(db.exec(
                u"INSERT INTO 权限表 (操作员, 所属科室, 是否审核) VALUES (?, '检验室', ?)"_s,
                {name, name == u"王芳"_s}));
        // Turned on before saving, so the saved results wait for review.
        QVERIFY(ReviewStore(db).setReviewRequired(true));
        ResultStore store(db);
        QList<qint64> ids;
        for (const QString &tp : {u"85"_s, u"70"_s, u"65"_s}) {
            ids << data.request(u"20240620001"_s, u"KXRD-000001"_s, u"检验类"_s, u"肝功能"_s);
            ResultSave save;
            save.requestId = ids.last();
            save.department = Department::Laboratory;
            save.operatorName = u"刘洋"_s;
            save.results = {tp, u"45"_s};
            QVERIFY(store.save(save));
            // The backdating grows with the loop: ids.size() 1, 2, 3 gives 3, 2 and 1 hours ago,
            // so ids[0] is the oldest and sits in row 0.
            QVERIFY(db.exec(
                u"UPDATE 病人资料子表 SET 检查日期 = ? WHERE ID = ?"_s,
                {QDateTime::currentDateTime().addSecs(-3600 * (4 - ids.size())), ids.last()}));
        }
        // A radiology result is not the laboratory's to review.
        data.request(u"20240620001"_s, u"KXRD-000001"_s, u"放射类"_s, u"胸片"_s);

        SessionContext::instance().operatorName = u"王芳"_s;
        SessionContext::instance().department = u"检验室"_s;
        ScriptedPrompter prompter;
        test::ContextFixture context(db);
        ReviewWindow w(context);
        auto *list = child<QTableWidget>(w, u"高级表格待审核"_s);
        auto *lines = child<QTableWidget>(w, u"高级表格审核结果"_s);
        auto *release = child<QPushButton>(w, u"按钮审核"_s);
        auto *giveBack = child<QPushButton>(w, u"按钮退回"_s);
        // Three rows, so the radiology request is left out.
        QCOMPARE(column(list, 1), (QStringList{u"王建国"_s, u"王建国"_s, u"王建国"_s}));
        QCOMPARE(column(list, 5), (QStringList{u"刘洋"_s, u"刘洋"_s, u"刘洋"_s}));
        // Release stays disabled until a row is chosen.
        QVERIFY(!release->isEnabled());

        list->setCurrentCell(0, 0);
        QCOMPARE(column(lines, 0), (QStringList{u"总蛋白"_s, u"白蛋白"_s}));
        QCOMPARE(column(lines, 1), (QStringList{u"85"_s, u"45"_s}));
        // 85 lies above 60-80 and gets ↑; 45 lies inside 35-55 and gets N.
        QCOMPARE(column(lines, 2), (QStringList{u"↑"_s, u"N"_s}));
        QCOMPARE(column(lines, 3), (QStringList{u"60-80"_s, u"35-55"_s}));
        release->click();
        // A successful release raises no prompt.
        QCOMPARE(prompter.texts(), QStringList());
        QCOMPARE(data.stored(ids.at(0)).value(u"审核者"_s).toString(), u"王芳"_s);
        QCOMPARE(data.stored(ids.at(0)).value(u"审核方式"_s).toString(), u"人工"_s);
        // The released row leaves the list, and ids[1] moves up to row 0.
        QCOMPARE(list->rowCount(), 2);

        // 退回: cancelled, then with a reason.
        list->setCurrentCell(0, 0);
        // No input answer is queued, so the reason prompt is cancelled and nothing is returned.
        giveBack->click();
        QCOMPARE(list->rowCount(), 2);
        prompter.answerInput(u"标本溶血"_s);
        giveBack->click();
        QCOMPARE(data.stored(ids.at(1)).value(u"审核状态"_s).toString(), u"已退回"_s);
        QCOMPARE(data.stored(ids.at(1)).value(u"退回原因"_s).toString(), u"标本溶血"_s);
        QCOMPARE(list->rowCount(), 1);

        // Saved again by 刘洋 after the list was shown.
        list->setCurrentCell(0, 0);
        ResultSave again;
        again.requestId = ids.at(2);
        again.department = Department::Laboratory;
        again.operatorName = u"刘洋"_s;
        again.results = {u"66"_s, u"45"_s};
        again.reason = u"复查"_s;
        // The new save comes after the row was selected, so the click acts on data that is no
        // longer current.
        QVERIFY(store.save(again));
        release->click();
        QCOMPARE(prompter.texts(), QStringList{ReviewStore::changedMeanwhileText()});
        // The refused result stays pending; choosing the row again reloads the new value 66.
        QCOMPARE(data.stored(ids.at(2)).value(u"审核状态"_s).toString(), u"待审核"_s);
        list->setCurrentCell(0, 0);
        QCOMPARE(column(lines, 1), (QStringList{u"66"_s, u"45"_s}));

        // The right is read at the click: taken since the window opened, it refuses.
        QVERIFY(db.exec(u"UPDATE 权限表 SET 是否审核 = ? WHERE 操作员 = '王芳'"_s, {false}));
        prompter.clear();
        release->click();
        // The right was withdrawn after the window opened, yet the release is still refused.
        QCOMPARE(prompter.texts(), QStringList{u"对不起！你无权操作！请联系管理员！"_s});
        QCOMPARE(data.stored(ids.at(2)).value(u"审核状态"_s).toString(), u"待审核"_s);

        // 刘洋 with the right to review cannot release his own result.
        QVERIFY(db.exec(u"UPDATE 权限表 SET 是否审核 = ? WHERE 操作员 = '刘洋'"_s, {true}));
        // The operator changes before a new fixture and window are built for 刘洋.
        SessionContext::instance().operatorName = u"刘洋"_s;
        test::ContextFixture own(db);
        ReviewWindow mine(own);
        prompter.clear();
        child<QTableWidget>(mine, u"高级表格待审核"_s)->setCurrentCell(0, 0);
        child<QPushButton>(mine, u"按钮审核"_s)->click();
        QCOMPARE(prompter.texts(), QStringList{ReviewStore::ownResultText()});
        // His own result is refused and stays in the list.
        QCOMPARE(child<QTableWidget>(mine, u"高级表格待审核"_s)->rowCount(), 1);
    }

    // A radiology reviewer sees the department's imaging results, with their findings.
    void imagingFindings()
    {
        // There is no _data function, so this test runs only on SQLite with shared tables.
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        ExamDatabase &db = scratch.db();
        test::ResultData data(db);
        QVERIFY(data.visit(u"20240620001"_s, u"KXRD-000001"_s, QDateTime::currentDateTime()));
        QVERIFY(ReviewStore(db).setReviewRequired(true));
        const qint64 film =
            data.request(u"20240620001"_s, u"KXRD-000001"_s, u"放射类"_s, u"胸部正位片"_s);
        const qint64 lab =
            data.request(u"20240620001"_s, u"KXRD-000001"_s, u"检验类"_s, u"血常规"_s);
        ResultStore store(db);
        ResultSave save;
        save.requestId = film;
        save.department = Department::Radiology;
        save.operatorName = u"李明"_s;
        save.position = u"胸部"_s;
        save.findings = u"两肺纹理清晰"_s;
        save.opinion = u"未见异常"_s;
        QVERIFY(store.save(save));
        // The same ResultSave is reused for the lab request, so it still carries the imaging
        // fields.
        save.requestId = lab;
        save.department = Department::Laboratory;
        save.operatorName = u"刘洋"_s;
        QVERIFY(store.save(save));

        SessionContext::instance().operatorName = u"王强"_s;
        SessionContext::instance().department = u"放射科"_s;
        ScriptedPrompter prompter;
        test::ContextFixture context(db);
        ReviewWindow w(context);
        auto *list = child<QTableWidget>(w, u"高级表格待审核"_s);
        // Only the film is listed for the radiology reviewer, not the lab result saved by 刘洋.
        QCOMPARE(column(list, 4), QStringList{u"胸部正位片"_s});
        list->setCurrentCell(0, 0);
        auto *findings = child<QPlainTextEdit>(w, u"编辑框审核所见"_s);
        // isVisibleTo tests visibility relative to w, which is never shown.
        QVERIFY(findings->isVisibleTo(&w));
        QVERIFY(!child<QTableWidget>(w, u"高级表格审核结果"_s)->isVisibleTo(&w));
        QVERIFY(findings->toPlainText().contains(u"两肺纹理清晰"_s));
        QVERIFY(findings->toPlainText().contains(u"未见异常"_s));
        QVERIFY(findings->isReadOnly());
    }
};

QTEST_MAIN(TestReviewWindow)
#include "tst_reviewwindow.moc"
