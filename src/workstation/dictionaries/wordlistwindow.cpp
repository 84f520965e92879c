/*
 * Builds the 检查标本 or 结果方式 window from a WordListForm and keeps its grid in step with a WordList.
 * fillList redraws the grid from the list and clears the chosen row. chooseRow copies the chosen
 * word into the edit box. save and remove write through WordList and then redraw. m_adding and
 * m_position together decide whether 保存 adds a row or changes the chosen one.
 */
#include "workstation/dictionaries/wordlistwindow.h"

#include "ui/windowparts.h"
#include "workstation/core/sessioncontext.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace exam {

WordListForm WordListForm::specimenTypes()
{
    // The values follow WordListForm's field order: heading, table, field, gridName, columnTitle,
    // editName, editLabel.
    return {u"检查标本"_s, u"标本类型"_s,       u"标本类型"_s, u"高级表格检查标本"_s,
            u"检查标本"_s, u"编辑框检查标本"_s, u"检查标本"_s};
}

WordListForm WordListForm::resultMethods()
{
    return {u"结果方式"_s, u"结果方式"_s,       u"结果"_s,      u"高级表格结果方式"_s,
            u"结果方式"_s, u"编辑框结果方式"_s, u"结果方式："_s};
}

WordListWindow::WordListWindow(const WorkstationContext &context, const WordListForm &form,
                               QWidget *parent)
    : QWidget(parent)
    , m_ctx(context)
    , m_words(context.db(), form.table, form.field)
{
    setWindowFlag(Qt::Window);
    setObjectName(form.heading);
    setWindowTitle(m_ctx.session().productTitle);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(headingLabel(form.heading, this));

    m_grid = new QTableWidget(0, 2, this);
    m_grid->setObjectName(form.gridName);
    m_grid->setHorizontalHeaderLabels({u"序号"_s, form.columnTitle});
    setUpChoiceGrid(m_grid);
    m_grid->setColumnWidth(0, 50);
    m_grid->setColumnWidth(1, 100);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(m_grid, 1);

    m_edit = new QLineEdit(this);
    m_edit->setObjectName(form.editName);
    auto *editRow = new QHBoxLayout;
    editRow->addWidget(new QLabel(form.editLabel, this));
    editRow->addWidget(m_edit, 1);
    layout->addLayout(editRow);

    auto makeButton = [this](const QString &name, const QString &caption) {
        auto *button = new QPushButton(caption, this);
        button->setObjectName(name);
        return button;
    };
    QPushButton *newButton = makeButton(u"按钮新增"_s, u"新增"_s);
    QPushButton *saveButton = makeButton(u"按钮保存"_s, u"保存"_s);
    QPushButton *deleteButton = makeButton(u"按钮删除"_s, u"删除"_s);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {newButton, saveButton, deleteButton})
        buttons->addWidget(b);
    layout->addLayout(buttons);
    resize(300, 420);

    // currentCellChanged passes the new current row first; the lambda takes only that row and
    // ignores the column and the previous cell.
    connect(m_grid, &QTableWidget::currentCellChanged, this, [this](int row) { chooseRow(row); });
    connect(m_edit, &QLineEdit::returnPressed, this, &WordListWindow::save);
    connect(newButton, &QPushButton::clicked, this, &WordListWindow::newWord);
    connect(saveButton, &QPushButton::clicked, this, &WordListWindow::save);
    connect(deleteButton, &QPushButton::clicked, this, &WordListWindow::remove);

    // A failed read is reported, but the window still opens, and fillList shows whatever count
    // reports.
    if (!m_words.reload())
        m_ctx.prompter().message(this, m_words.errorString(), u"警告："_s, Prompter::Icon::Warning);
    fillList();
}

void WordListWindow::fillList()
{
    // The grid is rebuilt with no current cell, so the chosen position is cleared to match.
    m_position = -1;
    // Blocked so that rebuilding the rows and setCurrentCell do not call chooseRow, which would
    // overwrite the edit box.
    const QSignalBlocker blocker(m_grid);
    const int n = m_words.count();
    m_grid->setRowCount(n);
    for (int i = 0; i < n; ++i) {
        // Column 0 counts from 1 while WordList positions count from 0, so position i shows the
        // number i+1.
        m_grid->setItem(i, 0, new QTableWidgetItem(QString::number(i + 1)));
        m_grid->setItem(i, 1, new QTableWidgetItem(m_words.word(i)));
    }
    m_grid->setCurrentCell(-1, -1);
}

void WordListWindow::chooseRow(int row)
{
    // currentCellChanged passes -1 when no cell is current; that case and rows beyond the list
    // leave the choice as it was.
    if (row < 0 || row >= m_words.count())
        return;
    m_position = row;
    m_edit->setText(m_words.word(row));
}

void WordListWindow::newWord()
{
    m_edit->clear();
    // m_adding stays set until a save succeeds, so 保存 keeps adding a row until then.
    m_adding = true;
    m_edit->setFocus();
}

void WordListWindow::save()
{
    // Without 新增 and without a chosen row there is no record to change.
    if (!m_adding && m_position < 0)
        return;
    // A position of -1 makes WordList::save add a new row instead of changing one.
    const int position = m_adding ? -1 : m_position;
    if (!m_words.save(position, m_edit->text())) {
        fillList(); // read again: the chosen record may be gone
        m_ctx.prompter().message(this, u"保存失败！\n"_s + m_words.errorString(), u"警告："_s,
                                 Prompter::Icon::Warning);
        return;
    }
    // Takes the added row to be the last in table order: with 5 words before the save, count is 6
    // after reload and row 5 is shown.
    const int shown = m_adding ? m_words.count() - 1 : position;
    m_adding = false;
    fillList();
    // fillList left no current cell; the blocker keeps this setCurrentCell from reaching
    // chooseRow, so m_position is set by hand and the edit box keeps the saved text.
    const QSignalBlocker blocker(m_grid);
    m_grid->setCurrentCell(shown, 0);
    m_position = shown;
}

void WordListWindow::remove()
{
    // Without a chosen row, 删除 does nothing.
    if (m_position < 0)
        return;
    if (!m_words.remove(m_position)) {
        m_ctx.prompter().message(this, u"删除失败！\n"_s + m_words.errorString(), u"警告："_s,
                                 Prompter::Icon::Warning);
        return;
    }
    // Positions after the deleted row shift down by one, so the grid is rebuilt and the choice and
    // the edit box are cleared.
    fillList();
    m_edit->clear();
}

} // namespace exam
