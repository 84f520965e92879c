/*
 * Edits the common results in a window: a grid of names on the left, with the name, item and
 * result boxes on the right. m_rows mirrors the grid row for row. m_chosenId is the id of the set
 * the boxes belong to, and 0 means the boxes are a new set. Choosing a row copies it into the
 * boxes. save() adds or updates according to m_chosenId, then reloads the grid and selects the
 * saved row. remove() deletes, clears the boxes and reloads. The grid is always read again from
 * the store rather than patched.
 */
#include "workstation/results/commonresultswindow.h"

#include "ui/prompter.h"
#include "ui/windowparts.h"
#include "workstation/core/sessioncontext.h"
#include "workstation/reports/resultevaluation.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace exam {

CommonResultsWindow::CommonResultsWindow(const WorkstationContext &context, QWidget *parent)
    : QWidget(parent)
    , m_ctx(context)
    , m_store(context.db())
{
    setWindowFlag(Qt::Window);
    setObjectName(u"常用结果值"_s);
    setWindowTitle(u"编辑常用结果"_s);
    buildUi();
    // Item names are read once. On failure the combo box stays empty without a message. Index -1
    // leaves no item chosen.
    const auto items = m_store.itemNames();
    if (items)
        m_item->addItems(*items);
    m_item->setCurrentIndex(-1);
    // No id is passed, so no row is chosen and m_chosenId starts at 0: a first save adds a set.
    fillGrid();
}

void CommonResultsWindow::buildUi()
{
    auto *layout = new QVBoxLayout(this);
    addCaptionStrip(layout, this, u"图片框常用结果"_s);
    layout->addWidget(headingLabel(u"编辑常用结果"_s, this));

    m_grid = new QTableWidget(0, 2, this);
    m_grid->setObjectName(u"高级表格常用结果121"_s);
    m_grid->setHorizontalHeaderLabels({u"序号"_s, u"结果名称"_s});
    setUpChoiceGrid(m_grid);
    m_grid->setColumnWidth(0, 40);
    m_grid->setColumnWidth(1, 100);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_grid->setFixedWidth(230);

    auto *form = new QGridLayout;
    form->setVerticalSpacing(4);
    m_name = new QLineEdit(this);
    m_name->setObjectName(u"编辑框结果名称112"_s);
    m_item = new QComboBox(this);
    m_item->setObjectName(u"组合框项目名称"_s);
    m_item->setEditable(true);
    m_item->setInsertPolicy(QComboBox::NoInsert);
    form->addWidget(new QLabel(u"结果名称"_s, this), 0, 0);
    form->addWidget(m_name, 0, 1);
    form->addWidget(new QLabel(u"项目名称"_s, this), 0, 2);
    form->addWidget(m_item, 0, 3);
    // Results 1–8 in the left column, 9–15 in the right.
    for (int k = 1; k <= LabSubItemCount; ++k) {
        auto *box = new QLineEdit(this);
        box->setObjectName(u"编辑框结果名称%1"_s.arg(k));
        m_results << box;
        // Row 0 holds the name and item. Results 1–8 take rows 1–8 in columns 0/1, and results
        // 9–15 take rows 1–7 in columns 2/3. For example, result 9 has its label at row 1, column
        // 2 and its box at column 3.
        const int row = k <= 8 ? k : k - 8;
        const int column = k <= 8 ? 0 : 2;
        form->addWidget(new QLabel(u"结果%1："_s.arg(k), this), row, column);
        form->addWidget(box, row, column + 1);
    }
    form->setColumnStretch(1, 1);
    form->setColumnStretch(3, 1);

    auto *newButton = new QPushButton(u"新增"_s, this);
    newButton->setObjectName(u"常用结果新增"_s);
    auto *deleteButton = new QPushButton(u"删除"_s, this);
    deleteButton->setObjectName(u"常用结果删除"_s);
    auto *saveButton = new QPushButton(u"保存"_s, this);
    saveButton->setObjectName(u"常用结果保存"_s);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton *b : {newButton, saveButton, deleteButton})
        buttons->addWidget(b);

    auto *editor = new QVBoxLayout;
    editor->addLayout(form);
    editor->addStretch();
    editor->addLayout(buttons);
    auto *body = new QHBoxLayout;
    body->addWidget(m_grid);
    body->addLayout(editor, 1);
    layout->addLayout(body, 1);
    resize(760, 440);

    // Only the new row is taken from currentCellChanged. A row of -1 is ignored by showRow().
    connect(m_grid, &QTableWidget::currentCellChanged, this, [this](int row) { showRow(row); });
    connect(newButton, &QPushButton::clicked, this, &CommonResultsWindow::newRow);
    connect(saveButton, &QPushButton::clicked, this, &CommonResultsWindow::save);
    connect(deleteButton, &QPushButton::clicked, this, &CommonResultsWindow::remove);
}

void CommonResultsWindow::fillGrid(qint64 chosenId)
{
    const auto rows = m_store.all();
    // A failed read still warns and goes on with an empty list, so the grid empties and no row can
    // be chosen.
    if (!rows)
        m_ctx.prompter().message(this, u"常用结果读取失败！\n"_s + m_store.errorString(), u"提示"_s,
                                 Prompter::Icon::Warning);
    m_rows = rows.value_or(QList<CommonResult>());
    // Signals are blocked during the refill, so showRow() is not called and the boxes keep what
    // they show. After a save, they already hold the saved values.
    const QSignalBlocker blocker(m_grid);
    m_grid->setRowCount(int(m_rows.size()));
    int chosenRow = -1;
    for (int i = 0; i < m_rows.size(); ++i) {
        m_grid->setItem(i, 0, new QTableWidgetItem(QString::number(i + 1)));
        m_grid->setItem(i, 1, new QTableWidgetItem(m_rows.at(i).name));
        // An id of 0 never matches, because of the guard.
        if (chosenId != 0 && m_rows.at(i).id == chosenId)
            chosenRow = i;
    }
    m_grid->setCurrentCell(chosenRow, chosenRow < 0 ? -1 : 0);
    // When the chosen id is not among the reloaded rows, m_chosenId returns to 0, so the next save
    // adds a set instead of updating a missing row.
    m_chosenId = chosenRow < 0 ? 0 : chosenId;
}

void CommonResultsWindow::showRow(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    const CommonResult &r = m_rows.at(row);
    m_chosenId = r.id;
    for (int k = 0; k < LabSubItemCount; ++k)
        m_results.at(k)->setText(r.results.value(k));
    m_name->setText(r.name);
    // setEditText shows the stored item even when it is not one of the combo box's entries.
    m_item->setEditText(r.item);
}

void CommonResultsWindow::clearBoxes()
{
    for (QLineEdit *box : std::as_const(m_results))
        box->clear();
    m_name->clear();
    // Both the index and the edit text are reset, because the editable combo box keeps typed text
    // apart from its current index.
    m_item->setCurrentIndex(-1);
    m_item->setEditText(QString());
}

void CommonResultsWindow::newRow()
{
    clearBoxes();
    m_chosenId = 0;
    // The selection is cleared without a signal. The boxes were just cleared and m_chosenId set to
    // 0.
    const QSignalBlocker blocker(m_grid);
    m_grid->setCurrentCell(-1, -1);
}

void CommonResultsWindow::save()
{
    CommonResult r;
    r.id = m_chosenId;
    r.name = m_name->text();
    // currentText() of the editable combo box is whatever was typed, whether or not it is in the
    // list.
    r.item = m_item->currentText();
    for (const QLineEdit *box : std::as_const(m_results))
        r.results << box->text();
    // Nothing chosen (after 新增, or before any choice): the boxes become a new set.
    const bool stored = r.id == 0 ? (r.id = m_store.add(r)) != 0 : m_store.update(r);
    if (!stored) {
        m_ctx.prompter().message(this, u"保存失败！\n"_s + m_store.errorString(), u"提示"_s,
                                 Prompter::Icon::Warning);
        return;
    }
    m_ctx.prompter().message(this, u"保存成功！"_s, u"提示"_s);
    // Reloading selects the saved row again and sets m_chosenId to its id, so a further save
    // updates it.
    fillGrid(r.id);
}

void CommonResultsWindow::remove()
{
    // With nothing chosen, the delete button does nothing. No confirmation is asked before a
    // delete.
    if (m_chosenId == 0)
        return;
    if (!m_store.remove(m_chosenId)) {
        m_ctx.prompter().message(this, u"删除失败！\n"_s + m_store.errorString(), u"提示"_s,
                                 Prompter::Icon::Warning);
        return;
    }
    m_ctx.prompter().message(this, u"删除成功！"_s, u"提示"_s);
    // The boxes are cleared, and the grid is reloaded without a chosen row, so m_chosenId is back
    // to 0.
    clearBoxes();
    fillGrid();
}

} // namespace exam
