/*
 * Tests how PriceText converts between a stored price and the text in the price box, and tests the
 * new, save, delete, layout, failure and spreadsheet-exchange paths of ItemCatalogueWindow. Each
 * window test first builds a scratch database, a ScriptedPrompter that records the messages the
 * window shows, and a ContextFixture over that database. It then constructs the window, drives it
 * through named controls, and checks the rows through ItemCatalogue or plain SQL. Sub-item boxes
 * are reached through box by number, in blocks of fifteen per kind of field.
 */
#include "schema/schema.h"
#include "support/testsupport.h"
#include "support/widgets.h"
#include "support/workstationcontextfixture.h"
#include "ui/prompter.h"
#include "workstation/core/pricetext.h"
#include "workstation/core/sessioncontext.h"
#include "workstation/results/itemcatalogue.h"
#include "workstation/results/itemcataloguewindow.h"

#include "workstation/dictionaries/spreadsheetexchange.h"
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

using test::child;
using test::click;

QLineEdit *box(QWidget &w, int k)
{
    // k is the number in the control's name, so k = 106 finds 编辑框106.
    return child<QLineEdit>(w, u"编辑框%1"_s.arg(k));
}

} // namespace

class TestItemCatalogue : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls init before each test function.
    void init() { test::failOnWarnings(); }

    void priceText_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        // The shown price drops the fraction without rounding: 12.5 shows as 12元 and 18.9元 as 18元.
        // Text that is not a number shows as 0元, and an empty price stays empty.
        QTest::newRow("fraction") << u"12.5"_s << u"12元"_s;
        QTest::newRow("whole") << u"30"_s << u"30元"_s;
        QTest::newRow("with suffix") << u"18.9元"_s << u"18元"_s;
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("not a number") << u"免费"_s << u"0元"_s;
    }
    void priceText()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QCOMPARE(PriceText::display(stored), shown);
        // A box that still shows the stored price keeps it, fraction and all.
        if (!stored.isEmpty())
            QCOMPARE(PriceText::toStore(shown, stored), stored);
    }

    void priceToStore_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("written");
        // toStore writes the box text without 元 only when it differs from what the stored price
        // displays as. For example, 15元 against a stored 12.5 (shown as 12元) writes 15, and an
        // emptied box writes empty.
        QTest::newRow("retyped with suffix") << u"15元"_s << u"12.5"_s << u"15"_s;
        QTest::newRow("retyped plain") << u"15.5"_s << u"12.5"_s << u"15.5"_s;
        QTest::newRow("new item") << u"20元"_s << QString() << u"20"_s;
        QTest::newRow("emptied") << QString() << u"12"_s << QString();
    }
    void priceToStore()
    {
        QFETCH(QString, box);
        QFETCH(QString, stored);
        QFETCH(QString, written);
        QCOMPARE(PriceText::toStore(box, stored), written);
    }

    // 新增 keeps category and name, empties the rest; 保存 writes a new row, unused
    // sub-items stay empty, and the same name may be stored twice.
    void newItems_data() { test::addEngineRows(); }
    // newItems_data adds one row per engine, so this test runs once for each engine.
    void newItems()
    {
        EXAM_SCRATCH_TABLES(scratch);
        ExamDatabase &db = scratch.db();
        ScriptedPrompter prompter;
        test::ContextFixture context(db);
        ItemCatalogueWindow w(context);
        QCOMPARE(child<QTableWidget>(w, u"高级表格检查项目"_s)->rowCount(), 0);
        child<QLineEdit>(w, u"编辑框项目大类"_s)->setText(u"生化"_s);
        child<QLineEdit>(w, u"编辑框项目名称"_s)->setText(u"肝功能"_s);
        click(w, u"按钮新增"_s);
        QCOMPARE(child<QLineEdit>(w, u"编辑框项目名称"_s)->text(), u"肝功能"_s);
        child<QLineEdit>(w, u"编辑框项目单价"_s)->setText(u"35.5元"_s);
        const QStringList names{u"ALT"_s, u"AST"_s, u"TBIL"_s};
        // For sub-item k, the offsets 15, 30, 45, 75 and 90 reach the other boxes of the same
        // sub-item. The checks below read back the unit, normal and abnormal values under the
        // matching numeral.
        for (int k = 1; k <= 3; ++k) {
            box(w, k)->setText(names.at(k - 1));
            box(w, 15 + k)->setText(u"U/L"_s);
            box(w, 30 + k)->setText(u"0"_s);
            box(w, 45 + k)->setText(u"40"_s);
            box(w, 75 + k)->setText(u"阴性"_s);
            box(w, 90 + k)->setText(u"阳性"_s);
        }
        box(w, 106)->setText(u"20%"_s); // the delta limit of sub-item 1
        click(w, u"按钮保存"_s);
        // After a save the list is read again with no row chosen.
        QCOMPARE(child<QTableWidget>(w, u"高级表格检查项目"_s)->currentRow(), -1);
        click(w, u"按钮新增"_s); // the same name again
        // 新增 after a save empties the sub-item boxes, so the second row has an empty 项目一.
        QVERIFY(box(w, 1)->text().isEmpty());
        click(w, u"按钮保存"_s);
        // With no row chosen this save writes nothing, so the count stays at two and no prompt is
        // shown.
        click(w, u"按钮保存"_s); // nothing chosen: nothing written
        QVERIFY(prompter.shown.isEmpty());

        ItemCatalogue catalogue(db);
        QVERIFY(catalogue.reload());
        QCOMPARE(catalogue.count(), 2);
        const QStringList fields = ItemCatalogue::fields();
        const QStringList first = catalogue.values(0);
        // The price was typed as 35.5元 and is stored without 元.
        QCOMPARE(first.at(fields.indexOf(u"单价"_s)), u"35.5"_s);
        QCOMPARE(first.at(fields.indexOf(u"项目三"_s)), u"TBIL"_s);
        QCOMPARE(first.at(fields.indexOf(u"单位三"_s)), u"U/L"_s);
        QCOMPARE(first.at(fields.indexOf(u"正常范围值二"_s)), u"阴性"_s);
        QCOMPARE(first.at(fields.indexOf(u"异常范围值一"_s)), u"阳性"_s);
        QCOMPARE(first.at(fields.indexOf(u"差值限一"_s)), u"20%"_s);
        QVERIFY(first.at(fields.indexOf(u"差值限二"_s)).isEmpty());
        // Only sub-items one to three were filled, so every numeral from the fourth on, taken by
        // mid(3), must be empty for these stems.
        for (const QString &stem : {u"项目"_s, u"单位"_s, u"下限"_s, u"异常范围值"_s}) {
            for (const QString &k : Schema::chineseNumerals().mid(3))
                QVERIFY(first.at(fields.indexOf(stem + k)).isEmpty());
        }
        // Row 1 is the second save: the same name with no sub-items.
        QCOMPARE(catalogue.name(1), u"肝功能"_s);
        QCOMPARE(catalogue.values(1).at(fields.indexOf(u"项目一"_s)), QString());
        QCOMPARE(child<QTableWidget>(w, u"高级表格检查项目"_s)->rowCount(), 2);
    }

    // Choosing a row shows the price as a whole number with 元; saving it unchanged keeps
    // the stored price; 删除 removes the chosen row.
    void editAndDelete()
    {
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        ExamDatabase &db = scratch.db();
        // Three items, all priced 12.5, each with 项目一 set to its name plus 1.
        for (const QString &name : {u"血常规"_s, u"肝功能"_s, u"血糖"_s})
            QVERIFY(db.exec(
                u"INSERT INTO 项目 (项目大类, 项目名称, 单价, 项目一) VALUES (?, ?, ?, ?)"_s,
                {u"检验"_s, name, u"12.5"_s, name + u"1"_s}));
        ScriptedPrompter prompter;
        test::ContextFixture context(db);
        ItemCatalogueWindow w(context);
        QTableWidget *grid = child<QTableWidget>(w, u"高级表格检查项目"_s);
        QCOMPARE(grid->rowCount(), 3);
        // Column 0 shows the 1-based row number and column 2 the name.
        QCOMPARE(grid->item(1, 0)->text(), u"2"_s);
        QCOMPARE(grid->item(1, 2)->text(), u"肝功能"_s);
        grid->setCurrentCell(1, 2);
        QCOMPARE(child<QLineEdit>(w, u"编辑框项目单价"_s)->text(), u"12元"_s);
        QCOMPARE(box(w, 1)->text(), u"肝功能1"_s);

        box(w, 2)->setText(u"ALB"_s);
        // The price box still shows 12元, which is what the stored 12.5 displays as, so the price
        // is kept and only 项目二 becomes ALB.
        click(w, u"按钮保存"_s);
        QCOMPARE(db.scalar(u"SELECT 单价 FROM 项目 WHERE 项目名称 = ?"_s, {u"肝功能"_s}).toString(),
                 u"12.5"_s);
        QCOMPARE(
            db.scalar(u"SELECT 项目二 FROM 项目 WHERE 项目名称 = ?"_s, {u"肝功能"_s}).toString(),
            u"ALB"_s);
        // The save updated the chosen row in place and added none.
        QCOMPARE(db.scalar(u"SELECT count(*) FROM 项目"_s).toInt(), 3);
        // The list is read again with no row chosen: a second 保存 writes nowhere.
        QCOMPARE(grid->currentRow(), -1);
        box(w, 2)->setText(u"GLB"_s);
        click(w, u"按钮保存"_s);
        QCOMPARE(
            db.scalar(u"SELECT 项目二 FROM 项目 WHERE 项目名称 = ?"_s, {u"肝功能"_s}).toString(),
            u"ALB"_s);

        grid->setCurrentCell(0, 2);
        child<QLineEdit>(w, u"编辑框项目单价"_s)->setText(u"15元"_s);
        // A retyped price is written without 元, so 15元 becomes 15.
        click(w, u"按钮保存"_s);
        QCOMPARE(db.scalar(u"SELECT 单价 FROM 项目 WHERE 项目名称 = ?"_s, {u"血常规"_s}).toString(),
                 u"15"_s);

        // After the reload, row 1 still holds 肝功能, as the count after the delete confirms.
        grid->setCurrentCell(1, 2);
        click(w, u"按钮删除"_s);
        QCOMPARE(grid->rowCount(), 2);
        QCOMPARE(
            db.scalar(u"SELECT count(*) FROM 项目 WHERE 项目名称 = ?"_s, {u"肝功能"_s}).toInt(), 0);
        // Deleting also empties the edit boxes.
        QVERIFY(child<QLineEdit>(w, u"编辑框项目单价"_s)->text().isEmpty());
        QVERIFY(box(w, 1)->text().isEmpty());
        // Nothing chosen: 删除 and 保存 change nothing.
        click(w, u"按钮删除"_s);
        click(w, u"按钮保存"_s);
        QCOMPARE(db.scalar(u"SELECT count(*) FROM 项目"_s).toInt(), 2);
        QVERIFY(prompter.shown.isEmpty());
    }

    // The heading stands under the caption picture, and each sub-item's range value on the
    // tabs stands beside its other fields.
    void layout()
    {
        QTemporaryDir site;
        // The temporary folder becomes the site folder, and the window takes its caption picture
        // from 图片/横_典雅1.bmp under it.
        const test::ScopedSiteDir siteDir(site.path());
        QVERIFY(QDir(site.path()).mkpath(u"图片"_s));
        QPixmap picture(200, 20);
        picture.fill(Qt::darkBlue);
        QVERIFY(picture.save(site.filePath(u"图片/横_典雅1.bmp"_s)));

        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        test::ContextFixture context(scratch.db());
        ItemCatalogueWindow w(context);
        QVERIFY(!child<QLabel>(w, u"图片框项目"_s)->pixmap().isNull());
        bool heading = false;
        // Any label carrying the heading text counts.
        for (const QLabel *label : w.findChildren<QLabel *>())
            heading = heading || label->text() == u"检查项目编辑"_s;
        QVERIFY(heading);

        // On tab t the range boxes are numbered 75 + 15t + k, and each must stand level with name
        // box k. For example, tab 1 with k = 8 compares box 98 with box 8.
        for (int tab : {0, 1, 2}) {
            child<QTabWidget>(w, u"选择夹1"_s)->setCurrentIndex(tab);
            w.grab(); // lays the window out
            for (int k : {1, 8, 15})
                QCOMPARE(box(w, 75 + tab * 15 + k)->mapTo(&w, QPoint()).y(),
                         box(w, k)->mapTo(&w, QPoint()).y());
        }
    }

    void failedSaveIsReported()
    {
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        ExamDatabase &db = scratch.db();
        ScriptedPrompter prompter;
        test::ContextFixture context(db);
        ItemCatalogueWindow w(context);
        click(w, u"按钮新增"_s);
        // Dropping the table after 新增 makes the next save fail inside the database.
        QVERIFY(db.exec(u"DROP TABLE 项目"_s));
        click(w, u"按钮保存"_s);
        QCOMPARE(prompter.shown.size(), 1);
        QVERIFY(prompter.lastText().startsWith(u"保存失败！"_s));
    }

    // Another workstation deleted the chosen item: 保存 says so, the list is read again and
    // no other item takes the chosen one's place.
    void itemDeletedMeanwhile()
    {
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        ExamDatabase &db = scratch.db();
        for (const QString &name : {u"血常规"_s, u"肝功能"_s})
            QVERIFY(db.exec(u"INSERT INTO 项目 (项目大类, 项目名称) VALUES (?, ?)"_s,
                            {u"检验"_s, name}));
        ScriptedPrompter prompter;
        test::ContextFixture context(db);
        ItemCatalogueWindow w(context);
        QTableWidget *grid = child<QTableWidget>(w, u"高级表格检查项目"_s);
        grid->setCurrentCell(0, 2);
        // The chosen row is deleted behind the window's back, as another workstation would do it.
        QVERIFY(db.exec(u"DELETE FROM 项目 WHERE 项目名称 = ?"_s, {u"血常规"_s}));
        box(w, 1)->setText(u"WBC"_s);
        click(w, u"按钮保存"_s);
        QCOMPARE(prompter.texts(), QStringList{u"保存失败！\n该记录已被其他工作站删除或修改"_s});
        // The list was read again, so only 肝功能 remains, in row 0.
        QCOMPARE(grid->rowCount(), 1);
        QCOMPARE(grid->item(0, 2)->text(), u"肝功能"_s);
        // After the reload no row is chosen, so this save must not write WBC into 肝功能.
        click(w, u"按钮保存"_s);
        QVERIFY(db.scalar(u"SELECT 项目一 FROM 项目 WHERE 项目名称 = ?"_s, {u"肝功能"_s})
                    .toString()
                    .isEmpty());
    }
    // 导出 and 导入 exchange the whole catalogue through the window: the workbook gives back
    // the same items, the list shows them, and a damaged workbook changes nothing.
    void exchange()
    {
        test::ScratchDatabase scratch(Engine::Sqlite);
        ExamDatabase &db = scratch.db();
        // This test builds the shared tables itself with Schema::create.
        QVERIFY(Schema::create(db, Schema::sharedTables()));
        for (const QString &name : {u"血常规"_s, u"肝功能"_s})
            QVERIFY(db.exec(
                u"INSERT INTO 项目 (项目大类, 项目名称, 单价, 项目一, 异常范围值十五) VALUES (?, ?, ?, ?, ?)"_s,
                {u"检验"_s, name, u"12.5"_s, name + u"1"_s, u"阳性"_s}));
        const QString select = u"SELECT * FROM 项目 ORDER BY 项目名称"_s;
        // rows gives each row as strings, ordered by 项目名称, leaving out the hiddenRowKey() column
        // from the comparison.
        const auto rows = [&db, &select] {
            QList<QStringList> out;
            for (const QSqlRecord &r : db.records(select)) {
                QStringList row;
                for (int i = 0; i < r.count(); ++i) {
                    if (r.fieldName(i) != hiddenRowKey())
                        row << r.value(i).toString();
                }
                out << row;
            }
            return out;
        };
        const QList<QStringList> before = rows();
        QTemporaryDir dir;
        const QString path = dir.filePath(u"项目.xlsx"_s);
        const QString damaged = dir.filePath(u"坏的.xlsx"_s);
        QFile file(damaged);
        // A file that is not a workbook, used for the failed import.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("not a workbook") > 0);
        file.close();

        ScriptedPrompter prompter;
        test::ContextFixture context(db);
        ItemCatalogueWindow w(context);
        auto *exchange = w.findChild<SpreadsheetExchange *>(u"电子表格交换"_s);
        QVERIFY(exchange);
        QTableWidget *grid = child<QTableWidget>(w, u"高级表格检查项目"_s);
        // run answers the next file dialog with chosen, clicks the button, and waits up to 60
        // seconds for finished. It returns false if the signal does not come in time.
        const auto run = [&](const QString &button, const QString &chosen) {
            prompter.answerFile(chosen);
            QSignalSpy done(exchange, &SpreadsheetExchange::finished);
            click(w, button);
            return done.wait(60000);
        };
        QVERIFY(run(u"按钮导出"_s, path));
        // The export names its target path with native separators.
        QCOMPARE(prompter.lastText(), u"保存转换文件到：\r\n"_s + QDir::toNativeSeparators(path));

        // The table is changed after the export, so a later good import must undo both changes.
        QVERIFY(db.exec(u"DELETE FROM 项目 WHERE 项目名称 = ?"_s, {u"血常规"_s}));
        QVERIFY(db.exec(u"INSERT INTO 项目 (项目名称) VALUES (?)"_s, {u"导出后新增"_s}));
        QVERIFY(run(u"按钮导入"_s, damaged));
        QVERIFY(prompter.lastText().startsWith(u"导入失败！"_s));
        // The damaged import fails and leaves the two current rows untouched.
        QCOMPARE(db.scalar(u"SELECT count(*) FROM 项目"_s).toInt(), 2);

        QVERIFY(run(u"按钮导入"_s, path));
        QCOMPARE(prompter.lastText(), u"恢复文件成功："_s);
        // The good import restores exactly the exported rows: 导出后新增 is gone and 血常规 is back.
        QCOMPARE(rows(), before);
        QCOMPARE(grid->rowCount(), 2);
        QCOMPARE(grid->item(1, 2)->text(), u"肝功能"_s);
        // The import button is usable again once the exchange has finished.
        QVERIFY(child<QPushButton>(w, u"按钮导入"_s)->isEnabled());
    }
};

QTEST_MAIN(TestItemCatalogue)
#include "tst_itemcatalogue.moc"
