/*
 * Edits the laboratory item catalogue: items are listed in a grid, and the chosen item's category,
 * name, price and 120 sub-item boxes are shown beside it. The boxes follow ItemCatalogue::fields()
 * after its first three entries. Choosing a grid row loads the item through showItem(), which also
 * sets m_position. 新增 clears the boxes and sets m_isNew, and 保存 writes either a new row or the
 * chosen one, then reads the list again. 导入 and 导出 go through SpreadsheetExchange, which disables
 * the buttons and grid while it runs.
 */
#include "workstation/results/itemcataloguewindow.h"
#include "ui/windowparts.h"

#include "common/site.h"
#include "ui/prompter.h"
#include "workstation/core/pricetext.h"
#include "workstation/core/sessioncontext.h"
#include "workstation/dictionaries/exchangeprogress.h"
#include "workstation/dictionaries/spreadsheetexchange.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <memory>

#include "workstation/core/workstationcontext.h"

using namespace Qt::StringLiterals;

namespace exam {

ItemCatalogueWindow::ItemCatalogueWindow(const WorkstationContext &context, QWidget *parent)
    : QWidget(parent)
    , m_ctx(context)
    , m_catalogue(context.db())
{
    setWindowFlag(Qt::Window);
    setObjectName(u"检查项目"_s);
    setWindowTitle(m_ctx.session().productTitle);
    buildUi();
    fillList();
}

void ItemCatalogueWindow::buildUi()
{
    auto *layout = new QVBoxLayout(this);
    addCaptionStrip(layout, this, u"图片框项目"_s);
    auto *heading = headingLabel(u"检查项目编辑"_s, this);
    layout->addWidget(heading);

    m_grid = new QTableWidget(0, 3, this);
    m_grid->setObjectName(u"高级表格检查项目"_s);
    m_grid->setHorizontalHeaderLabels({u"序号"_s, u"项目大类"_s, u"项目名称"_s});
    setUpChoiceGrid(m_grid);
    m_grid->setColumnWidth(0, 40);
    m_grid->setColumnWidth(1, 70);
    m_grid->setColumnWidth(2, 130);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_grid->setMinimumWidth(260);
    m_grid->setMaximumWidth(280);

    auto makeEdit = [this](const QString &name) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(name);
        return edit;
    };
    m_category = makeEdit(u"编辑框项目大类"_s);
    m_name = makeEdit(u"编辑框项目名称"_s);
    m_price = makeEdit(u"编辑框项目单价"_s);
    // Boxes 1–75 form five columns of 15 (item, unit, lower, upper, reference), and boxes 76–120
    // go on the three tabs, in the order of subItemFields().
    for (int i = 1; i <= 120; ++i)
        m_subItems << makeEdit(u"编辑框%1"_s.arg(i));

    auto *head = new QHBoxLayout;
    head->addWidget(new QLabel(u"项目大类："_s, this));
    head->addWidget(m_category);
    head->addWidget(new QLabel(u"项目名称："_s, this));
    head->addWidget(m_name);
    head->addWidget(new QLabel(u"单价："_s, this));
    head->addWidget(m_price);

    // Sub-item k stands in row k: name, unit, lower and upper limit, reference text, and
    // the range value of the active tab.
    auto *rows = new QGridLayout;
    rows->setVerticalSpacing(2);
    const QStringList titles{u"项  目"_s, u"单位"_s, u"下限"_s, u"上限"_s, u"参考值"_s};
    for (int c = 0; c < titles.size(); ++c)
        rows->addWidget(new QLabel(titles.at(c), this), 0, c + 1, Qt::AlignCenter);
    for (int k = 0; k < 15; ++k) {
        rows->addWidget(new QLabel(QString::number(k + 1), this), k + 1, 0);
        for (int c = 0; c < 5; ++c) {
            // c*15+k matches the stem-major order of subItemFields(): the box for column c and
            // sub-item k is field c*15+k.
            QLineEdit *edit = m_subItems.at(c * 15 + k);
            edit->setFixedHeight(22);
            rows->addWidget(edit, k + 1, c + 1);
        }
    }
    auto *tabs = new QTabWidget(this);
    tabs->setObjectName(u"选择夹1"_s);
    // The third tab: the change from a patient's previous result beyond which the delta
    // check flags a result ("10" absolute, "20%" relative).
    for (int t = 0; t < 3; ++t) {
        auto *page = new QWidget(tabs);
        auto *pageLayout = new QVBoxLayout(page);
        pageLayout->setSpacing(2);
        pageLayout->setContentsMargins(2, 0, 2, 2);
        for (int k = 0; k < 15; ++k) {
            // Tab t takes stems six to eight of subItemFields(); setParent moves each box from the
            // window onto its tab page.
            QLineEdit *edit = m_subItems.at(75 + t * 15 + k);
            edit->setParent(page);
            edit->setFixedHeight(22);
            if (t == 2)
                edit->setToolTip(u"与该病人上次结果相比的变化限：数字为绝对变化（如 10），"
                                 "数字加 % 为相对变化（如 20%）；空为不限"_s);
            pageLayout->addWidget(edit);
        }
        pageLayout->addStretch();
        tabs->addTab(page, QStringList{u"正常值"_s, u"异常值"_s, u"差值限"_s}.at(t));
    }
    // The tabs span rows 0–16 of column 6, so that their 15 boxes can line up beside sub-item rows
    // 1–15.
    rows->addWidget(tabs, 0, 6, 17, 1);
    // The column titles stand as high as the tab bar, so that each range value stands
    // beside the other fields of its sub-item.
    rows->setRowMinimumHeight(0, tabs->tabBar()->sizeHint().height() - rows->verticalSpacing());
    rows->setRowStretch(16, 1); // what the tab needs beyond the rows goes below them

    auto makeButton = [this](const QString &name, const QString &caption) {
        auto *button = new QPushButton(caption, this);
        button->setObjectName(name);
        return button;
    };
    QPushButton *newButton = makeButton(u"按钮新增"_s, u"新增"_s);
    QPushButton *deleteButton = makeButton(u"按钮删除"_s, u"删除"_s);
    QPushButton *saveButton = makeButton(u"按钮保存"_s, u"保存"_s);
    QPushButton *importButton = makeButton(u"按钮导入"_s, u"导入"_s);
    QPushButton *exportButton = makeButton(u"按钮导出"_s, u"导出"_s);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {newButton, saveButton, deleteButton, importButton, exportButton})
        buttons->addWidget(b);
    buttons->addStretch();

    auto *editor = new QVBoxLayout;
    editor->addLayout(head);
    editor->addLayout(rows);
    editor->addLayout(buttons);
    editor->addStretch();
    auto *body = new QHBoxLayout;
    body->addWidget(m_grid);
    body->addLayout(editor, 1);
    layout->addLayout(body, 1);

    auto *status = new QStatusBar(this);
    status->setObjectName(u"状态条1"_s);
    status->setSizeGripEnabled(false);
    auto *hint = new QLabel(
        u"提示：项目编辑中的上限与下限是指数字值 的高低值；正常、异常范围值则可以为中文、英文及数字等组成的数据；"_s,
        status);
    hint->setObjectName(u"状态条1_0"_s);
    status->addWidget(hint, 1);
    layout->addWidget(status);

    // 导入 and 导出 exchange the whole catalogue with a workbook, off this window's thread.
    auto *exchange = new SpreadsheetExchange(m_ctx.db().settings(), this);
    exchange->setObjectName(u"电子表格交换"_s);
    auto *progress = new ExchangeProgress(exchange, status);
    progress->setObjectName(u"进度条导入导出"_s);
    status->addPermanentWidget(progress);
    // Shared between the handlers because started and finished arrive after the click handler has
    // returned. finished uses it to decide whether the list must be read again.
    auto importing = std::make_shared<bool>(false);
    connect(exportButton, &QPushButton::clicked, this, [this, exchange, importing] {
        *importing = false;
        ExchangeDialogs::askExport(*exchange, SheetView::itemCatalogue(), m_ctx.prompter(), this);
    });
    connect(importButton, &QPushButton::clicked, this, [this, exchange, importing] {
        *importing = true;
        ExchangeDialogs::askImport(*exchange, SheetView::itemCatalogue(), m_ctx.prompter(), this);
    });
    // The grid is locked as well, so that no item can be chosen or saved while the catalogue is
    // being replaced.
    const QList<QWidget *> locked{newButton,    saveButton,   deleteButton,
                                  importButton, exportButton, m_grid};
    connect(exchange, &SpreadsheetExchange::started, this, [this, locked] {
        for (QWidget *w : locked)
            w->setEnabled(false);
        setCursor(Qt::BusyCursor);
    });
    connect(exchange, &SpreadsheetExchange::finished, this, [this, exchange, importing, locked] {
        for (QWidget *w : locked)
            w->setEnabled(true);
        unsetCursor();
        ExchangeDialogs::showOutcome(exchange->outcome(), m_ctx.prompter(), this);
        if (!*importing)
            return;
        // The imported rows replace the listed ones; no old item stays chosen.
        m_isNew = false;
        fillList();
        clearSubItems();
    });
    resize(1100, 640);

    // Fires with the new row first. showList() blocks the grid's signals, so filling the list does
    // not load an item.
    connect(m_grid, &QTableWidget::currentCellChanged, this, [this](int row) { showItem(row); });
    connect(newButton, &QPushButton::clicked, this, &ItemCatalogueWindow::newItem);
    connect(saveButton, &QPushButton::clicked, this, &ItemCatalogueWindow::save);
    connect(deleteButton, &QPushButton::clicked, this, &ItemCatalogueWindow::remove);
}

void ItemCatalogueWindow::fillList()
{
    if (!m_catalogue.reload())
        m_ctx.prompter().message(this, m_catalogue.errorString(), u"警告："_s,
                                 Prompter::Icon::Warning);
    showList();
}

void ItemCatalogueWindow::showList()
{
    // No item is chosen after a refill, so 保存 and 删除 do nothing until a row is picked, unless 新增
    // was pressed.
    m_position = -1;
    const int n = m_catalogue.count();
    const QSignalBlocker blocker(m_grid);
    m_grid->setRowCount(n);
    for (int i = 0; i < n; ++i) {
        m_grid->setItem(i, 0, new QTableWidgetItem(QString::number(i + 1)));
        m_grid->setItem(i, 1, new QTableWidgetItem(m_catalogue.category(i)));
        m_grid->setItem(i, 2, new QTableWidgetItem(m_catalogue.name(i)));
    }
    m_grid->setCurrentCell(-1, -1);
}

void ItemCatalogueWindow::showItem(int row)
{
    const QStringList values = m_catalogue.values(row);
    // A row with no item, such as -1 when the current cell is cleared, leaves the boxes and
    // m_position as they were.
    if (values.isEmpty())
        return;
    m_position = row;
    m_category->setText(values.at(0));
    m_name->setText(values.at(1));
    // The stored price is kept beside its shown form and passed back to PriceText::toStore on
    // save.
    m_storedPrice = values.at(2);
    m_price->setText(PriceText::display(m_storedPrice));
    for (int i = 0; i < m_subItems.size(); ++i)
        m_subItems.at(i)->setText(values.at(3 + i));
}

// The category and name boxes are left as they are; only the price and the 120 sub-item boxes are
// emptied.
void ItemCatalogueWindow::clearSubItems()
{
    m_price->clear();
    m_storedPrice.clear();
    for (QLineEdit *edit : std::as_const(m_subItems))
        edit->clear();
}

void ItemCatalogueWindow::newItem()
{
    // m_position stays on any chosen row, but m_isNew makes save() write a new row instead.
    clearSubItems();
    m_isNew = true;
}

void ItemCatalogueWindow::save()
{
    // Silently does nothing when no row is chosen and 新增 was not pressed.
    if (!m_isNew && m_position < 0)
        return;
    QStringList values{m_category->text(), m_name->text(),
                       PriceText::toStore(m_price->text(), m_storedPrice)};
    for (const QLineEdit *edit : std::as_const(m_subItems))
        values << edit->text();
    // -1 tells ItemCatalogue::save to add a row.
    const int position = m_isNew ? -1 : m_position;
    if (!m_catalogue.save(position, values)) {
        // showList() redraws from the catalogue's recordset without opening it again and clears
        // the chosen row; m_isNew stays set, so a retry adds again.
        showList(); // read again: the chosen item may be gone
        m_ctx.prompter().message(this, u"保存失败！"_s + u'\n' + m_catalogue.errorString(),
                                 u"警告："_s, Prompter::Icon::Warning);
        return;
    }
    m_isNew = false;
    // The list is read again with no item chosen: the next 保存 needs a row chosen first.
    fillList();
}

void ItemCatalogueWindow::remove()
{
    if (m_position < 0)
        return;
    // Deletes the row at the chosen position in table order, which the grid row number matches
    // after each refill.
    if (!m_catalogue.remove(m_position)) {
        m_ctx.prompter().message(this, u"删除失败！"_s + u'\n' + m_catalogue.errorString(),
                                 u"警告："_s, Prompter::Icon::Warning);
        return;
    }
    // The list is read again and the boxes cleared, though the category and name boxes keep the
    // removed item's text.
    fillList();
    clearSubItems();
}

} // namespace exam
