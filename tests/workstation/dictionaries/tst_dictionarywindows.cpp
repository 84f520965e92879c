/*
 * Drives the word-list, hospital-info and price-list windows through their controls against
 * scratch databases, then checks both what the grids show and what the tables hold. Controls are
 * found by object name, the session singleton sets which operator and department a window is made
 * for, and a ScriptedPrompter records every message or file dialog and gives back queued answers.
 * A window reads its rows when it is made, so rows are inserted and the operator set first.
 * Changes made through the test's own connection behind an open window show how the windows handle
 * records deleted or changed elsewhere.
 */
#include "schema/schema.h"
#include "support/testsupport.h"
#include "support/workstationcontextfixture.h"
#include "ui/prompter.h"
#include "workstation/dictionaries/hospitalinfowindow.h"
#include "workstation/dictionaries/pricelistwindow.h"
#include "workstation/dictionaries/spreadsheetexchange.h"
#include "workstation/dictionaries/wordlistwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

using Rows = QList<QStringList>;

// Aborts the whole run with qFatal instead of failing one case, so a renamed control is reported
// by name at once.
template<typename T> T *child(QWidget &w, const QString &name)
{
    T *c = w.findChild<T *>(name);
    if (!c)
        qFatal("no control %s", qPrintable(name));
    return c;
}

void click(QWidget &w, const QString &name)
{
    child<QPushButton>(w, name)->click();
}

QLineEdit *edit(QWidget &w, const QString &name)
{
    return child<QLineEdit>(w, name);
}

// Each row comes back as strings, so a NULL value reads as an empty QString; a failed query ends
// the run.
Rows rowsOf(ExamDatabase &db, const QString &sql, const QVariantList &values = {})
{
    bool ok = false;
    QSqlQuery q = db.query(sql, values, &ok);
    if (!ok)
        qFatal("%s", qPrintable(db.lastError().message));
    Rows rows;
    while (q.next()) {
        QStringList r;
        for (int i = 0; i < q.record().count(); ++i)
            r << q.value(i).toString();
        rows << r;
    }
    return rows;
}

// The grid's rows as texts.
Rows gridRows(QTableView *grid)
{
    // Reads the model rather than the widget, so it serves both QTableWidget and QTableView, and
    // every column is included, the running number too.
    const QAbstractItemModel *model = grid->model();
    Rows rows;
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < model->columnCount(); ++c)
            row << model->index(r, c).data().toString();
        rows << row;
    }
    return rows;
}

void choose(QTableView *grid, int row)
{
    // Column 1 is the first column after the running number; setting the current index is what
    // makes the window load that row into its edit boxes.
    grid->setCurrentIndex(grid->model()->index(row, 1));
}

// Writes the session singleton; a window made afterwards follows these values, so call it before
// constructing one.
void setOperator(const QString &name, const QString &department)
{
    SessionContext::instance().operatorName = name;
    SessionContext::instance().department = department;
}

// 项目大类, 项目名称, 单价 of 检查项目 in table order, of one category or of all.
Rows prices(ExamDatabase &db, const QString &category = {})
{
    if (category.isEmpty())
        return rowsOf(db, u"SELECT 项目大类, 项目名称, 单价 FROM 检查项目 ORDER BY ID"_s);
    return rowsOf(db,
                  u"SELECT 项目大类, 项目名称, 单价 FROM 检查项目 WHERE 项目大类 = ? ORDER BY ID"_s,
                  {category});
}

// The two 放射类 rows sit at indices 0 and 2, so a 放射科 listing has two rows and each other category
// one.
const Rows kPrices = {
    {u"放射类"_s, u"胸部正位片"_s, u"45"_s},
    {u"B超类"_s, u"肝胆脾B超"_s, u"80"_s},
    {u"放射类"_s, u"腰椎侧位片"_s, u"50.5"_s},
    {u"心电图类"_s, u"常规心电图"_s, u"25"_s},
};

// A failed QVERIFY here returns only from this helper; the calling test goes on.
void addPrices(ExamDatabase &db, const Rows &rows)
{
    for (const QStringList &r : rows)
        QVERIFY(db.exec(u"INSERT INTO 检查项目 (项目大类, 项目名称, 单价) VALUES (?, ?, ?)"_s,
                        {r.at(0), r.at(1), r.at(2)}));
}

// The listing the grid shows for rows: running number, name, price.
Rows listing(const Rows &rows)
{
    // Numbers rows by position: the 放射类 rows of kPrices become {1, 胸部正位片, 45} and {2, 腰椎侧位片,
    // 50.5}.
    Rows out;
    for (const QStringList &r : rows)
        out << QStringList{QString::number(out.size() + 1), r.at(1), r.at(2)};
    return out;
}

// True at once when no exchange is running, e.g. after a cancelled dialog; false if the window has
// no exchange object or finished does not arrive within a minute.
bool waitForExchange(QWidget &w)
{
    auto *exchange = w.findChild<SpreadsheetExchange *>(u"电子表格交换"_s);
    if (!exchange)
        return false;
    if (!exchange->isRunning())
        return true;
    QSignalSpy done(exchange, &SpreadsheetExchange::finished);
    return done.wait(60000);
}

struct Scratch
{
    // created stays false when the scratch database could not be made, so each test checks it
    // before going on.
    explicit Scratch(Engine engine)
        : scratch(engine)
    {
        if (scratch.isValid())
            created = Schema::create(scratch.db(), Schema::sharedTables());
    }
    test::ScratchDatabase scratch;
    bool created = false;
    ExamDatabase &db() { return scratch.db(); }
};

} // namespace

class TestDictionaryWindows : public QObject
{
    Q_OBJECT
private slots:
    // Any warning fails, except the offscreen platform's note on a shown window's size
    // hints.
    void init() { test::failOnWarnings(u"^(?!This plugin does not support propagateSizeHints)"_s); }

    // 新增 + 保存 appends with the next running number (Enter in the box saves as well);
    // 保存 after choosing a row renames it; 删除 removes the chosen row without a question.
    void wordLists_data()
    {
        // Four rows in all: each engine with each of the two forms.
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("form");
        for (const Engine engine : {Engine::Sqlite, Engine::PostgreSql}) {
            for (const QString &form : {u"检查标本"_s, u"结果方式"_s})
                QTest::addRow("%s %s", qPrintable(test::engineName(engine)), qPrintable(form))
                    << int(engine) << form;
        }
    }
    void wordLists()
    {
        QFETCH(QString, form);
        EXAM_FETCH_ENGINE(theEngine);
        Scratch s(theEngine);
        QVERIFY(s.created);
        const WordListForm f =
            form == u"检查标本"_s ? WordListForm::specimenTypes() : WordListForm::resultMethods();
        // Each table is ordered by its own key, so words come back in insertion order.
        const QString select = u"SELECT %1 FROM %2 ORDER BY %3"_s.arg(
            f.field, f.table, f.table == u"标本类型"_s ? u"编号"_s : u"结果ID"_s);
        for (const QString &word : {u"血清"_s, u"尿液"_s})
            QVERIFY(s.db().exec(u"INSERT INTO %1 (%2) VALUES (?)"_s.arg(f.table, f.field), {word}));
        ScriptedPrompter prompter;
        test::ContextFixture context(s.db());
        WordListWindow w(context, f);
        auto *grid = child<QTableWidget>(w, f.gridName);
        QLineEdit *box = edit(w, f.editName);
        // The grid numbers rows 1, 2, ... by position, not by the stored key.
        QCOMPARE(gridRows(grid), (Rows{{u"1"_s, u"血清"_s}, {u"2"_s, u"尿液"_s}}));

        click(w, u"按钮新增"_s);
        box->setText(u"脑脊液"_s);
        click(w, u"按钮保存"_s);
        click(w, u"按钮新增"_s);
        // 新增 empties the box before a new word is typed.
        QVERIFY(box->text().isEmpty());
        box->insert(u"分泌物"_s);
        // Return in the box saves just as 保存 does, giving the fourth row.
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(gridRows(grid), (Rows{{u"1"_s, u"血清"_s},
                                       {u"2"_s, u"尿液"_s},
                                       {u"3"_s, u"脑脊液"_s},
                                       {u"4"_s, u"分泌物"_s}}));

        grid->setCurrentCell(0, 1);
        // Choosing a row copies its word into the box.
        QCOMPARE(box->text(), u"血清"_s);
        box->setText(u"血浆"_s);
        click(w, u"按钮保存"_s);
        // The renamed word keeps its place, so the first row was updated rather than a new one
        // added.
        QCOMPARE(rowsOf(s.db(), select),
                 (Rows{{u"血浆"_s}, {u"尿液"_s}, {u"脑脊液"_s}, {u"分泌物"_s}}));

        grid->setCurrentCell(1, 1);
        click(w, u"按钮删除"_s);
        // Deleting empties the box and the remaining rows are numbered again from 1.
        QVERIFY(box->text().isEmpty());
        QCOMPARE(gridRows(grid),
                 (Rows{{u"1"_s, u"血浆"_s}, {u"2"_s, u"脑脊液"_s}, {u"3"_s, u"分泌物"_s}}));
        // Neither 新增 nor a chosen row: 保存 has no record to change.
        box->setText(u"全血"_s);
        // Neither 新增 nor a chosen row is active after the deletion, so nothing is written.
        click(w, u"按钮保存"_s);
        QCOMPARE(rowsOf(s.db(), select), (Rows{{u"血浆"_s}, {u"脑脊液"_s}, {u"分泌物"_s}}));
        // No message at all over the whole sequence, including the deletion.
        QCOMPARE(prompter.shown.size(), 0);
    }

    // Another workstation deleted the chosen record: 保存 says so, the list is read again
    // and no other record takes the chosen one's place.
    void wordDeletedMeanwhile()
    {
        Scratch s(Engine::Sqlite);
        QVERIFY(s.created);
        for (const QString &word : {u"血清"_s, u"尿液"_s})
            QVERIFY(s.db().exec(u"INSERT INTO 标本类型 (标本类型) VALUES (?)"_s, {word}));
        ScriptedPrompter prompter;
        test::ContextFixture context(s.db());
        const WordListForm f = WordListForm::specimenTypes();
        WordListWindow w(context, f);
        auto *grid = child<QTableWidget>(w, f.gridName);
        grid->setCurrentCell(0, 1);
        // Deleted through the test's own connection after the row was chosen in the window.
        QVERIFY(s.db().exec(u"DELETE FROM 标本类型 WHERE 标本类型 = ?"_s, {u"血清"_s}));
        edit(w, f.editName)->setText(u"血浆"_s);
        click(w, u"按钮保存"_s);
        QCOMPARE(prompter.texts(), QStringList{u"保存失败！\n该记录已被其他工作站删除或修改"_s});
        // The grid has been read again, so only the remaining word is listed.
        QCOMPARE(gridRows(grid), (Rows{{u"1"_s, u"尿液"_s}}));
        // A second 保存 must not write the pending text onto the row that is left.
        click(w, u"按钮保存"_s);
        QCOMPARE(rowsOf(s.db(), u"SELECT 标本类型 FROM 标本类型"_s), Rows{{u"尿液"_s}});
    }

    // The logo's file name inside 医院标志 is stored and shown again; a picture from
    // elsewhere, in any format Qt reads, is copied into the folder first.
    void hospitalInfo_data() { test::addEngineRows(); }
    // Two rows in 使用设置 show that only the first, by 编号, is edited and the second is left as it
    // was.
    void hospitalInfo()
    {
        EXAM_SCRATCH(scratch);
        ExamDatabase &db = scratch.db();
        QVERIFY(Schema::create(db, Schema::sharedTables()));
        QVERIFY(db.exec(u"INSERT INTO 使用设置 (单位名称) VALUES (?)"_s, {u"旧医院"_s}));
        QVERIFY(db.exec(u"INSERT INTO 使用设置 (单位名称) VALUES (?)"_s, {u"第二行"_s}));
        QVERIFY(db.exec(u"INSERT INTO 咨询信息 (咨询信息, 医院信息) VALUES (?, ?)"_s,
                        {u"旧咨询"_s, u"旧信息"_s}));
        QTemporaryDir site;
        // The site folder gets a 医院标志 folder holding a BMP, while a PNG is put in another
        // temporary folder.
        QVERIFY(QDir(site.path()).mkpath(u"医院标志"_s));
        QImage logo(64, 48, QImage::Format_RGB32);
        logo.fill(Qt::darkCyan);
        const QString bmp = site.filePath(u"医院标志/标志.bmp"_s);
        QVERIFY(logo.save(bmp, "BMP"));
        QTemporaryDir elsewhere;
        const QString png = elsewhere.filePath(u"新标志.png"_s);
        QVERIFY(logo.save(png, "PNG"));

        ScriptedPrompter prompter;
        test::ContextFixture context(db, site.path());
        {
            HospitalInfoWindow w(context);
            w.show();
            QCOMPARE(edit(w, u"编辑框医院名称"_s)->text(), u"旧医院"_s);
            QCOMPARE(edit(w, u"编辑框咨询信息1"_s)->text(), u"旧咨询"_s);
            QCOMPARE(edit(w, u"编辑框咨询信息2"_s)->text(), u"旧信息"_s);
            QVERIFY(child<QLabel>(w, u"图片框1"_s)->pixmap().isNull());
            // No file answer is queued, so the dialog returns nothing and counts as cancelled.
            click(w, u"按钮医院信息选择"_s); // cancelled
            QVERIFY(edit(w, u"编辑框被选择文件"_s)->text().isEmpty());
            prompter.answerFile(bmp);
            click(w, u"按钮医院信息选择"_s);
            QCOMPARE(prompter.shown.last().title, u"请选择图标："_s);
            // A file already inside 医院标志 is stored by its bare file name.
            QCOMPARE(edit(w, u"编辑框被选择文件"_s)->text(), u"标志.bmp"_s);
            QVERIFY(!child<QLabel>(w, u"图片框1"_s)->pixmap().isNull());
            edit(w, u"编辑框医院名称"_s)->setText(u"人民医院"_s);
            edit(w, u"编辑框咨询信息1"_s)->setText(u"咨询电话 1234"_s);
            edit(w, u"编辑框咨询信息2"_s)->setText(u"地址：人民路 1 号"_s);
            click(w, u"按钮医院信息保存"_s);
            QCOMPARE(prompter.lastText(), u"保存成功！"_s);
            QCOMPARE(prompter.shown.last().title, u"提示："_s);
            // A successful save closes the window.
            QVERIFY(!w.isVisible());
        }
        QCOMPARE(rowsOf(db, u"SELECT 单位名称, 医院标志 FROM 使用设置 ORDER BY 编号"_s),
                 (Rows{{u"人民医院"_s, u"标志.bmp"_s}, {u"第二行"_s, QString()}}));
        QCOMPARE(rowsOf(db, u"SELECT 咨询信息, 医院信息 FROM 咨询信息"_s),
                 (Rows{{u"咨询电话 1234"_s, u"地址：人民路 1 号"_s}}));
        {
            HospitalInfoWindow w(context);
            QCOMPARE(edit(w, u"编辑框被选择文件"_s)->text(), u"标志.bmp"_s);
            QCOMPARE(edit(w, u"编辑框医院名称"_s)->text(), u"人民医院"_s);
            QVERIFY(!child<QLabel>(w, u"图片框1"_s)->pixmap().isNull());
            // The PNG from the other folder is copied into 医院标志 and stored by file name.
            prompter.answerFile(png);
            click(w, u"按钮医院信息选择"_s);
            QCOMPARE(edit(w, u"编辑框被选择文件"_s)->text(), u"新标志.png"_s);
            QVERIFY(QFile::exists(site.filePath(u"医院标志/新标志.png"_s)));
            QVERIFY(!child<QLabel>(w, u"图片框1"_s)->pixmap().isNull());
            click(w, u"按钮医院信息保存"_s);
        }
        // scalar takes the first row, the one the window edits.
        QCOMPARE(db.scalar(u"SELECT 医院标志 FROM 使用设置 ORDER BY 编号"_s).toString(),
                 u"新标志.png"_s);
    }

    // "报告需审核" is the administrator's: another operator sees it and cannot change it,
    // and a save of the other fields leaves it as it was.
    void reviewSwitch_data() { test::addEngineRows(); }
    void reviewSwitch()
    {
        EXAM_SCRATCH_TABLES(scratch);
        ExamDatabase &db = scratch.db();
        QTemporaryDir site;
        ScriptedPrompter prompter;
        test::ContextFixture context(db, site.path());
        // toYesNo turns the stored 是否审核 value into a bool that both engines agree on.
        const auto stored = [&db] {
            return toYesNo(db.scalar(u"SELECT 是否审核 FROM 使用设置 ORDER BY 编号"_s));
        };
        // Operator and department 系统管理员 make the switch editable.
        setOperator(u"系统管理员"_s, u"系统管理员"_s);
        {
            HospitalInfoWindow w(context);
            QCheckBox *box = child<QCheckBox>(w, u"复选框报告需审核"_s);
            QCOMPARE(box->text(), u"报告需审核"_s);
            QVERIFY(box->isEnabled());
            QVERIFY(!box->isChecked());
            box->setChecked(true);
            click(w, u"按钮医院信息保存"_s);
        }
        QVERIFY(stored());
        setOperator(u"刘洋"_s, u"检验室"_s);
        {
            HospitalInfoWindow w(context);
            QCheckBox *box = child<QCheckBox>(w, u"复选框报告需审核"_s);
            // A non-administrator sees the stored value but cannot change it.
            QVERIFY(box->isChecked());
            QVERIFY(!box->isEnabled());
            // Turned off meanwhile by the administrator elsewhere: this save keeps that.
            QVERIFY(db.exec(u"UPDATE 使用设置 SET 是否审核 = ?"_s, {false}));
            edit(w, u"编辑框医院名称"_s)->setText(u"人民医院"_s);
            click(w, u"按钮医院信息保存"_s);
        }
        QVERIFY(!stored());
        // Both saves report success, the second although the switch was left out.
        QCOMPARE(prompter.texts(), (QStringList{u"保存成功！"_s, u"保存成功！"_s}));
    }

    // Tables without their row get one on 保存.
    void hospitalInfoIntoEmptyTables()
    {
        // No rows are inserted first, so both tables are empty when 保存 is clicked.
        Scratch s(Engine::Sqlite);
        QVERIFY(s.created);
        QTemporaryDir site;
        ScriptedPrompter prompter;
        test::ContextFixture context(s.db(), site.path());
        HospitalInfoWindow w(context);
        edit(w, u"编辑框医院名称"_s)->setText(u"人民医院"_s);
        edit(w, u"编辑框咨询信息2"_s)->setText(u"地址"_s);
        click(w, u"按钮医院信息保存"_s);
        QCOMPARE(prompter.texts(), QStringList{u"保存成功！"_s});
        QCOMPARE(rowsOf(s.db(), u"SELECT 单位名称 FROM 使用设置"_s), Rows{{u"人民医院"_s}});
        QCOMPARE(rowsOf(s.db(), u"SELECT 医院信息 FROM 咨询信息"_s), Rows{{u"地址"_s}});
    }

    // The listing follows the department; only the administrator chooses the category.
    void priceListing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("department");
        QTest::addColumn<QString>("category");
        // Each department maps to one category; 检验室 has none, and the administrator starts with no
        // category, so both of those rows expect an empty category.
        QTest::newRow("放射科") << u"李医生"_s << u"放射科"_s << u"放射类"_s;
        QTest::newRow("B超室") << u"李医生"_s << u"B超室"_s << u"B超类"_s;
        QTest::newRow("心电图室") << u"李医生"_s << u"心电图室"_s << u"心电图类"_s;
        QTest::newRow("检验室") << u"李医生"_s << u"检验室"_s << QString();
        QTest::newRow("系统管理员") << u"系统管理员"_s << u"系统管理员"_s << QString();
    }
    void priceListing()
    {
        QFETCH(QString, name);
        QFETCH(QString, department);
        QFETCH(QString, category);
        Scratch s(Engine::Sqlite);
        QVERIFY(s.created);
        addPrices(s.db(), kPrices);
        setOperator(name, department);
        ScriptedPrompter prompter;
        test::ContextFixture context(s.db());
        PriceListWindow w(context);
        w.show();
        // An empty category makes prices return every row, the listing expected for 检验室 and the
        // administrator.
        QCOMPARE(gridRows(child<QTableView>(w, u"高级表格1"_s)), listing(prices(s.db(), category)));
        const bool administrator = name == u"系统管理员"_s;
        // isVisible is meaningful only because the window was shown above.
        QCOMPARE(child<QComboBox>(w, u"组合框项目大类"_s)->isVisible(), administrator);
        QCOMPARE(child<QLabel>(w, u"标签项目大类"_s)->isVisible(), administrator);
        QCOMPARE(child<QComboBox>(w, u"组合框项目大类"_s)->currentText(), category);
        // Name, price and 保存 stay disabled until 新增 is clicked or a row is chosen.
        QVERIFY(!edit(w, u"编辑框项目名称"_s)->isEnabled());
        QVERIFY(!edit(w, u"编辑框单价"_s)->isEnabled());
        QVERIFY(!child<QPushButton>(w, u"按钮放射保存"_s)->isEnabled());
        QCOMPARE(prompter.shown.size(), 0);
    }

    // 新增 with Enter moves, the two refusals of 保存, renaming a chosen row and 删除; 新增
    // and a deletion disable 删除 until the window is opened again.
    void priceEditing()
    {
        Scratch s(Engine::Sqlite);
        QVERIFY(s.created);
        addPrices(s.db(), kPrices);
        setOperator(u"李医生"_s, u"检验室"_s);
        ScriptedPrompter prompter;
        test::ContextFixture context(s.db());
        {
            // A department without a category adds nothing.
            PriceListWindow w(context);
            click(w, u"按钮放射新增"_s);
            edit(w, u"编辑框项目名称"_s)->setText(u"头颅CT"_s);
            click(w, u"按钮放射保存"_s);
            // 检验室 has no category, so even with a name typed the save is refused.
            QCOMPARE(prompter.texts(), QStringList{u"项目大类不能为空！"_s});
            QCOMPARE(prompter.shown.last().title, u"请选择！"_s);
        }
        prompter.clear();
        setOperator(u"李医生"_s, u"放射科"_s);
        PriceListWindow w(context);
        w.show();
        // The window must be active for the focus checks to see focus moving.
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto *grid = child<QTableView>(w, u"高级表格1"_s);
        QLineEdit *name = edit(w, u"编辑框项目名称"_s);
        QLineEdit *price = edit(w, u"编辑框单价"_s);
        auto *newButton = child<QPushButton>(w, u"按钮放射新增"_s);
        auto *saveButton = child<QPushButton>(w, u"按钮放射保存"_s);
        auto *deleteButton = child<QPushButton>(w, u"按钮放射删除"_s);

        click(w, u"按钮放射新增"_s);
        QVERIFY(!newButton->isEnabled() && !deleteButton->isEnabled() && saveButton->isEnabled());
        QVERIFY(name->isEnabled() && price->isEnabled());
        QCOMPARE(QApplication::focusWidget(), name);
        // Return in the name box only moves to the price box; Return in the price box then tries
        // to save and is refused because the name is empty.
        QTest::keyClick(name, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), price);
        QTest::keyClick(price, Qt::Key_Return);
        QCOMPARE(prompter.texts(), QStringList{u"项目名称不能为空！"_s});
        QCOMPARE(prompter.shown.last().title, u"请填写！"_s);
        name->insert(u"头颅CT"_s);
        QTest::keyClick(name, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), price);
        // The price is kept as typed text; "180元" is stored and listed unchanged.
        price->insert(u"180元"_s);
        QTest::keyClick(price, Qt::Key_Return);
        // Still one message, so the second attempt saved without a prompt and 新增 is available
        // again.
        QCOMPARE(prompter.shown.size(), 1);
        QVERIFY(newButton->isEnabled() && !saveButton->isEnabled());
        QCOMPARE(prices(s.db(), u"放射类"_s).last(),
                 (QStringList{u"放射类"_s, u"头颅CT"_s, u"180元"_s}));
        // The new row is third in the 放射类 listing, after the two from kPrices.
        QCOMPARE(gridRows(grid).last(), (QStringList{u"3"_s, u"头颅CT"_s, u"180元"_s}));

        choose(grid, 0);
        QCOMPARE(name->text(), u"胸部正位片"_s);
        QVERIFY(saveButton->isEnabled());
        // 删除 stays disabled in this window after 新增, even with a row chosen.
        QVERIFY(!deleteButton->isEnabled());
        price->setText(u"48"_s);
        click(w, u"按钮放射保存"_s);
        QCOMPARE(prices(s.db(), u"放射类"_s).first(),
                 (QStringList{u"放射类"_s, u"胸部正位片"_s, u"48"_s}));
        QCOMPARE(prompter.shown.size(), 1);

        // A window made again starts with 删除 enabled.
        PriceListWindow reopened(context);
        auto *deleteAgain = child<QPushButton>(reopened, u"按钮放射删除"_s);
        QVERIFY(deleteAgain->isEnabled());
        choose(child<QTableView>(reopened, u"高级表格1"_s), 1);
        // Row 1 is 腰椎侧位片, so 胸部正位片 and 头颅CT are left, and the five rows become four.
        click(reopened, u"按钮放射删除"_s);
        QCOMPARE(prices(s.db(), u"放射类"_s), (Rows{{u"放射类"_s, u"胸部正位片"_s, u"48"_s},
                                                    {u"放射类"_s, u"头颅CT"_s, u"180元"_s}}));
        QCOMPARE(prices(s.db()).size(), 4);
        QVERIFY(!deleteAgain->isEnabled());
        choose(child<QTableView>(reopened, u"高级表格1"_s), 0);
        // After a deletion 删除 stays disabled whichever row is chosen.
        QVERIFY(!deleteAgain->isEnabled());
        QCOMPARE(prompter.shown.size(), 1);
    }

    // Another workstation deleted the chosen row: 保存 says so, the list is read again and
    // no other row takes the chosen one's place.
    void priceRowDeletedMeanwhile()
    {
        Scratch s(Engine::Sqlite);
        QVERIFY(s.created);
        addPrices(s.db(), kPrices);
        setOperator(u"李医生"_s, u"放射科"_s);
        ScriptedPrompter prompter;
        test::ContextFixture context(s.db());
        PriceListWindow w(context);
        auto *grid = child<QTableView>(w, u"高级表格1"_s);
        choose(grid, 0);
        QVERIFY(s.db().exec(u"DELETE FROM 检查项目 WHERE 项目名称 = ?"_s, {u"胸部正位片"_s}));
        edit(w, u"编辑框单价"_s)->setText(u"48"_s);
        // The chosen row was deleted behind the window, so the save is refused with the same
        // message as for word lists.
        click(w, u"按钮放射保存"_s);
        QCOMPARE(prompter.texts(), QStringList{u"保存失败！\n该记录已被其他工作站删除或修改"_s});
        QCOMPARE(gridRows(grid), listing(prices(s.db(), u"放射类"_s)));
        // After the list is read again no row is chosen, so 保存 is disabled and the click below
        // changes nothing.
        QVERIFY(!child<QPushButton>(w, u"按钮放射保存"_s)->isEnabled());
        click(w, u"按钮放射保存"_s);
        // Only 腰椎侧位片 is left of 放射类, with its price unchanged.
        QCOMPARE(prices(s.db(), u"放射类"_s), (Rows{kPrices.at(2)}));
    }

    // 清空 asks first: Cancel keeps every row, OK empties all three categories.
    void priceClear()
    {
        Scratch s(Engine::Sqlite);
        QVERIFY(s.created);
        addPrices(s.db(), kPrices);
        setOperator(u"李医生"_s, u"放射科"_s);
        ScriptedPrompter prompter;
        test::ContextFixture context(s.db());
        PriceListWindow w(context);
        prompter.answer(Prompter::Answer::Cancel);
        // 按钮1 is the clear button; the first click is answered with Cancel.
        click(w, u"按钮1"_s);
        QCOMPARE(prompter.shown.size(), 1);
        QCOMPARE(prompter.shown.last().buttons, Prompter::Buttons::OkCancel);
        QCOMPARE(prices(s.db()), kPrices);
        prompter.answer(Prompter::Answer::Ok);
        click(w, u"按钮1"_s);
        // OK removes rows of every category, not just the operator's 放射类.
        QVERIFY(prices(s.db()).isEmpty());
        QCOMPARE(child<QTableView>(w, u"高级表格1"_s)->model()->rowCount(), 0);
    }

    // 导出 then 导入 through the window gives back the listed rows, leaves the other
    // categories alone and lists the imported rows; the progress bar shows meanwhile, and
    // nothing of the form takes an edit.
    void priceExchange_data() { test::addEngineRows(); }
    void priceExchange()
    {
        EXAM_FETCH_ENGINE(theEngine);
        Scratch s(theEngine);
        QVERIFY(s.created);
        addPrices(s.db(), kPrices);
        setOperator(u"李医生"_s, u"放射科"_s);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"放射项目.xlsx"_s);
        ScriptedPrompter prompter;
        test::ContextFixture context(s.db());
        PriceListWindow w(context);
        w.show();
        auto *progress = child<QProgressBar>(w, u"进度条导入导出"_s);
        auto *grid = child<QTableView>(w, u"高级表格1"_s);
        // Snapshot of the 放射类 rows before export, which the import must bring back exactly.
        const Rows exported = prices(s.db(), u"放射类"_s);

        QLineEdit *price = edit(w, u"编辑框单价"_s);
        choose(grid, 0);
        // The queued path answers the save dialog, which is the first prompt shown.
        prompter.answerFile(path);
        click(w, u"按钮放射导出"_s);
        QCOMPARE(prompter.shown.first().kind, u"save"_s);
        // Right after the click the exchange is still running: the progress bar shows and the
        // listed controls are disabled.
        QVERIFY(progress->isVisible());
        for (QWidget *control : std::initializer_list<QWidget *>{
                 child<QPushButton>(w, u"按钮放射导入"_s), price, edit(w, u"编辑框项目名称"_s),
                 child<QComboBox>(w, u"组合框项目大类"_s), grid})
            QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
        QVERIFY(waitForExchange(w));
        QVERIFY(!progress->isVisible());
        QVERIFY(child<QPushButton>(w, u"按钮放射导入"_s)->isEnabled());
        QVERIFY(price->isEnabled());
        QCOMPARE(prompter.lastText(), u"保存转换文件到：\r\n"_s + QDir::toNativeSeparators(path));
        QCOMPARE(prompter.shown.last().title, u"转换完成"_s);
        // Export also writes an .ini file beside the workbook.
        QVERIFY(QFile::exists(dir.filePath(u"放射项目.ini"_s)));

        // The category is changed after the export; the import must bring back the deleted row and
        // drop the added one.
        QVERIFY(s.db().exec(u"DELETE FROM 检查项目 WHERE 项目名称 = ?"_s, {u"胸部正位片"_s}));
        addPrices(s.db(), {{u"放射类"_s, u"导出后新增"_s, u"1"_s}});
        prompter.answerFile(path);
        click(w, u"按钮放射导入"_s);
        QVERIFY(waitForExchange(w));
        QCOMPARE(prompter.lastText(), u"恢复文件成功："_s);
        QCOMPARE(prompter.shown.last().title, u"恢复文件"_s);
        QCOMPARE(prices(s.db(), u"放射类"_s), exported);
        // Rows of the other categories are untouched by the import.
        QCOMPARE(prices(s.db(), u"B超类"_s), (Rows{kPrices.at(1)}));
        QCOMPARE(prices(s.db(), u"心电图类"_s), (Rows{kPrices.at(3)}));
        QCOMPARE(gridRows(grid), listing(exported));
    }

    // A damaged workbook and a cancelled dialog change nothing.
    void priceExchangeChangesNothing_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QByteArray>("workbook"); // empty: the dialog is cancelled
        QTest::newRow("damaged workbook")
            << u"按钮放射导入"_s << QByteArray("PK\x03\x04 not a zip");
        QTest::newRow("import cancelled") << u"按钮放射导入"_s << QByteArray();
        QTest::newRow("export cancelled") << u"按钮放射导出"_s << QByteArray();
    }
    void priceExchangeChangesNothing()
    {
        QFETCH(QString, button);
        QFETCH(QByteArray, workbook);
        Scratch s(Engine::Sqlite);
        QVERIFY(s.created);
        addPrices(s.db(), kPrices);
        setOperator(u"李医生"_s, u"放射科"_s);
        QTemporaryDir dir;
        ScriptedPrompter prompter;
        test::ContextFixture context(s.db());
        PriceListWindow w(context);
        const Rows shown = gridRows(child<QTableView>(w, u"高级表格1"_s));
        // With an empty workbook no file answer is queued, so the dialog is cancelled.
        if (!workbook.isEmpty()) {
            QFile file(dir.filePath(u"坏的.xlsx"_s));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(workbook);
            file.close();
            prompter.answerFile(file.fileName());
        }
        click(w, button);
        QVERIFY(waitForExchange(w));
        QCOMPARE(prices(s.db()), kPrices);
        QCOMPARE(gridRows(child<QTableView>(w, u"高级表格1"_s)), shown);
        // A cancelled dialog writes nothing to the folder; with the damaged workbook only that
        // file is there.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), workbook.isEmpty() ? 0 : 1);
        if (workbook.isEmpty()) {
            // Only the file dialog was shown.
            QCOMPARE(prompter.shown.size(), 1); // the dialog only
        } else {
            // The file dialog plus a warning that starts with 导入失败！.
            QCOMPARE(prompter.shown.size(), 2);
            QVERIFY(prompter.lastText().startsWith(u"导入失败！"_s));
            QCOMPARE(prompter.shown.last().icon, Prompter::Icon::Warning);
        }
    }
};

QTEST_MAIN(TestDictionaryWindows)
#include "tst_dictionarywindows.moc"
