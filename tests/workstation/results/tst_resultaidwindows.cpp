// The common results editor and the template editor.

#include "resultwindowfixture.h"
#include "support/testsupport.h"
#include "ui/prompter.h"
#include "workstation/results/commonresultswindow.h"
#include "workstation/results/findingstemplates.h"
#include "workstation/results/resultentrywindow.h"
#include "workstation/results/templateeditorwindow.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace exam;
using test::child;

namespace {

// Reads the common-results grid, found by its object name, as one string per row: column 0 and
// column 1 joined by a space. A row numbered 1 holding 正常 reads "1 正常". Every row is expected to
// have items in both columns.
QStringList grid(QWidget &w)
{
    auto *g = child<QTableWidget>(w, u"高级表格常用结果121"_s);
    QStringList out;
    for (int r = 0; r < g->rowCount(); ++r)
        out << g->item(r, 0)->text() + u' ' + g->item(r, 1)->text();
    return out;
}

// Finds the k-th result box by appending k to the object name, so k = 15 finds 编辑框结果名称15, the box
// matching the 结果15 column that storedSets reads.
QLineEdit *resultBox(QWidget &w, int k)
{
    return child<QLineEdit>(w, u"编辑框结果名称%1"_s.arg(k));
}

// Finds a push button by object name and clicks it. The handlers connected to it in this thread
// run before the next line, so any prompt or database write can be checked at once.
void click(QWidget &w, const QString &name)
{
    child<QPushButton>(w, name)->click();
}

// Packs each 常见结果 row, in 记录顺序 order, as name|item|result 1|result 15. A row with no 结果15 ends in
// a bare bar, as in "正常|肝功能|70|".
QStringList storedSets(ExamDatabase &db)
{
    QStringList out;
    for (const QSqlRecord &r :
         db.records(u"SELECT 结果名称, 项目名称, 结果1, 结果15 FROM 常见结果 ORDER BY 记录顺序"_s))
        out << QStringList{r.value(0).toString(), r.value(1).toString(), r.value(2).toString(),
                           r.value(3).toString()}
                   .join(u'|');
    return out;
}

} // namespace

class TestResultAidWindows : public QObject
{
    Q_OBJECT
private slots:
    // Runs before each test function: warnings fail the test, and the current template file is
    // reset so a file chosen in one test does not carry into the next.
    void init()
    {
        test::failOnWarnings();
        FindingsTemplates::setCurrentFile({});
    }

    // A list that cannot be read says so when the window opens, rather than showing empty:
    // the common results of the result entry window, the items of the editor.
    void listReadFailuresAreShown_data()
    {
        // Each row names the table to drop, whether to open the common results editor or the
        // result entry window, and the first line of the warning expected.
        QTest::addColumn<QString>("table");
        QTest::addColumn<bool>("editor");
        QTest::addColumn<QString>("shown");
        QTest::newRow("common results, result entry")
            << u"常见结果"_s << false << u"常用结果读取失败！"_s;
        QTest::newRow("items, editor") << u"项目"_s << true << u"检查项目读取失败！"_s;
    }
    void listReadFailuresAreShown()
    {
        QFETCH(QString, table);
        QFETCH(bool, editor);
        QFETCH(QString, shown);
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        ExamDatabase &db = scratch.db();
        test::ResultSite site;
        QVERIFY(site.prepare(db));
        // Dropping the table after the site is prepared makes the window's own read of that list
        // fail.
        QVERIFY(db.exec(u"DROP TABLE "_s + table));
        ScriptedPrompter prompter;
        test::logIn(u"刘洋"_s, u"检验室"_s);
        test::ContextFixture context(db, site.path());
        std::unique_ptr<QWidget> w;
        // The prompt is checked right after construction, so the failure must be reported while
        // the window is being built.
        if (editor)
            w = std::make_unique<CommonResultsWindow>(context);
        else
            w = std::make_unique<ResultEntryWindow>(context);
        QCOMPARE(prompter.shown.size(), 1);
        // Only the start is fixed: the expected text and a newline. The full text is printed if
        // the check fails.
        QVERIFY2(prompter.lastText().startsWith(shown + u'\n'), qPrintable(prompter.lastText()));
        QCOMPARE(prompter.shown.last().icon, Prompter::Icon::Warning);
    }

    // 新增 and 保存 add a set, choosing and 保存 rewrite it, 删除 removes the chosen one;
    // the grid follows each change.
    void commonResultsEditor()
    {
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        ExamDatabase &db = scratch.db();
        test::ResultSite site;
        QVERIFY(site.prepare(db));
        // One stored set before the window opens, so the grid starts with the single row "1 正常".
        QVERIFY(db.exec(u"INSERT INTO 常见结果 (结果名称, 项目名称, 结果1) VALUES (?, ?, ?)"_s,
                        {u"正常"_s, u"肝功能"_s, u"70"_s}));
        ScriptedPrompter prompter;
        test::logIn(u"刘洋"_s, u"检验室"_s);
        test::ContextFixture context(db, site.path());
        CommonResultsWindow w(context);
        QCOMPARE(w.windowTitle(), u"编辑常用结果"_s);
        QCOMPARE(grid(w), QStringList{u"1 正常"_s});
        auto *item = child<QComboBox>(w, u"组合框项目名称"_s);
        QCOMPARE(item->count(), 2); // 肝功能, 血常规

        click(w, u"常用结果新增"_s);
        // The name box is looked up by its own object name, not through resultBox.
        child<QLineEdit>(w, u"编辑框结果名称112"_s)->setText(u"贫血"_s);
        item->setEditText(u"血常规"_s);
        resultBox(w, 1)->setText(u"3.1"_s);
        resultBox(w, 15)->setText(u"末项"_s);
        // After 新增, 保存 inserts a new set. storedSets shows it after the existing one, with blanks
        // only where no box was filled.
        click(w, u"常用结果保存"_s);
        QCOMPARE(prompter.texts(), QStringList{u"保存成功！"_s});
        QCOMPARE(prompter.shown.first().title, u"提示"_s);
        QCOMPARE(grid(w), (QStringList{u"1 正常"_s, u"2 贫血"_s}));
        QCOMPARE(storedSets(db), (QStringList{u"正常|肝功能|70|"_s, u"贫血|血常规|3.1|末项"_s}));

        // The saved set stays chosen: 保存 again rewrites it, not a new one.
        resultBox(w, 1)->setText(u"2.9"_s);
        click(w, u"常用结果保存"_s);
        QCOMPARE(storedSets(db), (QStringList{u"正常|肝功能|70|"_s, u"贫血|血常规|2.9|末项"_s}));

        // Choosing a cell of row 0 loads that set back into the fields: result 1 becomes 70,
        // result 15 is emptied, and the item combo shows 肝功能.
        child<QTableWidget>(w, u"高级表格常用结果121"_s)->setCurrentCell(0, 1);
        QCOMPARE(resultBox(w, 1)->text(), u"70"_s);
        QCOMPARE(resultBox(w, 15)->text(), QString());
        QCOMPARE(item->currentText(), u"肝功能"_s);
        // Cleared so the deletion message is compared alone.
        prompter.clear();
        click(w, u"常用结果删除"_s);
        QCOMPARE(prompter.texts(), QStringList{u"删除成功！"_s});
        // The remaining set is renumbered to row 1.
        QCOMPARE(grid(w), QStringList{u"1 贫血"_s});
        QCOMPARE(storedSets(db), QStringList{u"贫血|血常规|2.9|末项"_s});
        // Nothing chosen now: 删除 removes nothing.
        prompter.clear();
        click(w, u"常用结果删除"_s);
        QCOMPARE(prompter.texts(), QStringList());
        QCOMPARE(storedSets(db).size(), 1);
    }

    // An operator of 放射科 or B超室 edits the department's default file and cannot open
    // another; the administrator opens any file under 范本; other departments keep the
    // current file of the run.
    void templateEditor()
    {
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        test::ResultSite site;
        QVERIFY(site.prepare(scratch.db()));
        // Radiology's default file is written before any window opens, so the radiologist's editor
        // has text to load.
        const QString radiology =
            FindingsTemplates::defaultFile(site.path(), Department::Radiology);
        QString error;
        QVERIFY(FindingsTemplates::write(radiology, u"胸部正常。"_s, &error));
        ScriptedPrompter prompter;

        test::logIn(u"李明"_s, u"放射科"_s);
        test::ContextFixture radiologist(scratch.db(), site.path());
        {
            TemplateEditorWindow w(radiologist);
            QCOMPARE(w.windowTitle(), u"检查管理系统    范本编辑"_s);
            // For 放射科 the open button is hidden, so only the default file can be edited.
            QVERIFY(child<QPushButton>(w, u"按钮打开范本"_s)->isHidden());
            auto *text = child<QPlainTextEdit>(w, u"编辑框1"_s);
            QCOMPARE(text->toPlainText(), u"胸部正常。"_s);
            text->setPlainText(u"胸部正常。\n心影不大。"_s);
            click(w, u"按保存范本"_s);
            QCOMPARE(FindingsTemplates::read(radiology), u"胸部正常。\n心影不大。"_s);
            // A character GBK cannot store: refused, the file keeps its text.
            text->setPlainText(u"😀"_s);
            click(w, u"按保存范本"_s);
            // Exactly one prompt for the refused save; its wording is not checked.
            QCOMPARE(prompter.texts().size(), 1);
            QCOMPARE(FindingsTemplates::read(radiology), u"胸部正常。\n心影不大。"_s);
        }

        // The administrator starts with the current file of the run and may open another.
        prompter.clear();
        test::logIn(u"系统管理员"_s, u"系统管理员"_s);
        test::ContextFixture admin(scratch.db(), site.path());
        // A second file under 范本 for the administrator to open.
        const QString other = QDir(site.path()).filePath(u"范本/其它.txt"_s);
        QVERIFY(FindingsTemplates::write(other, u"其它范本"_s, &error));
        TemplateEditorWindow w(admin);
        auto *text = child<QPlainTextEdit>(w, u"编辑框1"_s);
        // The radiology text appears because the radiologist's window left that file as the run's
        // current file; init only clears it between test functions.
        QCOMPARE(text->toPlainText(), u"胸部正常。\n心影不大。"_s);
        auto *open = child<QPushButton>(w, u"按钮打开范本"_s);
        QVERIFY(!open->isHidden());
        // With no file answer scripted, the open dialog counts as cancelled and the current file
        // stays the radiology one. The last prompt carries the 范本 directory under the site path.
        open->click(); // cancelled
        QCOMPARE(FindingsTemplates::currentFile(), radiology);
        QCOMPARE(prompter.shown.last().text, QDir(site.path()).filePath(u"范本"_s));
        // Scripts the next file dialog to return the other file.
        prompter.answerFile(other);
        open->click();
        QCOMPARE(text->toPlainText(), u"其它范本"_s);
        text->setPlainText(u"改过"_s);
        click(w, u"按保存范本"_s);
        QCOMPARE(FindingsTemplates::read(other), u"改过"_s);
        // Saving after opening the other file writes only there; the radiology file keeps its
        // text.
        QCOMPARE(FindingsTemplates::read(radiology), u"胸部正常。\n心影不大。"_s);

        // No current file: an empty box, and 保存 writes nothing.
        FindingsTemplates::setCurrentFile({});
        test::logIn(u"赵强"_s, u"心电图室"_s);
        test::ContextFixture ecg(scratch.db(), site.path());
        TemplateEditorWindow none(ecg);
        QCOMPARE(child<QPlainTextEdit>(none, u"编辑框1"_s)->toPlainText(), QString());
        click(none, u"按保存范本"_s);
        // Saving with no file shows no prompt either.
        QCOMPARE(prompter.texts(), QStringList());
    }
};

// Supplies main and runs each private slot as a test, with init before each one.
QTEST_MAIN(TestResultAidWindows)
#include "tst_resultaidwindows.moc"
