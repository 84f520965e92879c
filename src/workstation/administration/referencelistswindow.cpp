/*
 * Builds the 科室医生 window: a tab widget with one ReferenceListPage for each of the three
 * ReferenceLists lists, each page pairing a grid of its entries with edit boxes for the chosen
 * one. A page keeps its rows in m_entries and the id shown in the boxes in m_editing. Choosing a
 * row calls showEntry, which fills the boxes and sets m_editing. 保存 and 删除 go through
 * ReferenceLists and then call reload, which rebuilds the grid and selects again the row whose id
 * equals m_editing. Switching tabs reloads the page that becomes visible, so the doctors'
 * department choices follow edits made on the departments page.
 */
#include "workstation/administration/referencelistswindow.h"

#include "ui/prompter.h"
#include "ui/windowparts.h"
#include "workstation/core/workstationcontext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace exam {

namespace {
const QString Title = u"科室医生"_s;
}

ReferenceListPage::ReferenceListPage(const WorkstationContext &context, ReferenceLists::List list,
                                     QWidget *parent)
    : QWidget(parent)
    , m_ctx(context)
    , m_lists(context.db())
    , m_list(list)
{
    // The caption goes into every object name, so the three pages' widgets get distinct names such
    // as 表格送检科室 and 编辑框病人类别.
    const QString caption = ReferenceLists::caption(list);
    setObjectName(u"页"_s + caption);
    auto *layout = new QHBoxLayout(this);
    // The grid takes three parts of the width and the side column two, from the stretch factors
    // given to addWidget and addLayout.
    m_grid = choiceGrid(this, u"表格"_s + caption, caption, ReferenceLists::titles(list));
    layout->addWidget(m_grid, 3);

    auto *side = new QVBoxLayout;
    auto *form = new QFormLayout;
    // The first title labels the name box. titles.at(1) is read only for lists that have a detail,
    // so those lists must return at least two titles.
    const QStringList titles = ReferenceLists::titles(list);
    m_name = new QLineEdit(this);
    m_name->setObjectName(u"编辑框"_s + caption);
    m_name->setAccessibleName(titles.first());
    form->addRow(titles.first() + u'：', m_name);
    // For Categories m_detail stays nullptr, and every later use checks it first.
    if (ReferenceLists::hasDetail(list)) {
        m_detail = new QComboBox(this);
        // Editable, so a department type can be typed freely. For doctors the choices are the
        // department names that reload adds.
        m_detail->setEditable(true);
        m_detail->setObjectName(u"组合框"_s + titles.at(1));
        m_detail->setAccessibleName(titles.at(1));
        form->addRow(titles.at(1) + u'：', m_detail);
    }
    m_hidden = new QCheckBox(u"停用（不再出现在登记的列表中）"_s, this);
    m_hidden->setObjectName(u"复选框停用"_s);
    form->addRow(m_hidden);
    side->addLayout(form);
    auto *buttons = new QHBoxLayout;
    QPushButton *add = namedButton(this, u"按钮新增"_s, u"新增"_s);
    QPushButton *saveButton = namedButton(this, u"按钮保存"_s, u"保存"_s);
    m_remove = namedButton(this, u"按钮删除"_s, u"删除"_s);
    for (QPushButton *b : {add, saveButton, m_remove})
        buttons->addWidget(b);
    side->addLayout(buttons);
    side->addStretch();
    layout->addLayout(side, 2);

    // currentCellChanged passes the new row as its first argument; the lambda ignores the column
    // and the previous cell.
    connect(m_grid, &QTableWidget::currentCellChanged, this, [this](int row) { showEntry(row); });
    connect(add, &QPushButton::clicked, this, &ReferenceListPage::addNew);
    connect(saveButton, &QPushButton::clicked, this, &ReferenceListPage::save);
    connect(m_remove, &QPushButton::clicked, this, &ReferenceListPage::remove);
    connect(m_name, &QLineEdit::returnPressed, this, &ReferenceListPage::save);
    // Fills the grid and the boxes as soon as the page exists.
    reload();
}

// Returns ok unchanged, so callers can write if (!succeeded(call)) return; on false the list's
// errorString is shown as a warning.
bool ReferenceListPage::succeeded(bool ok)
{
    if (!ok)
        m_ctx.prompter().message(this, m_lists.errorString(), Title, Prompter::Icon::Warning);
    return ok;
}

void ReferenceListPage::reload()
{
    // On a failed read the grid is emptied rather than left showing the old rows.
    if (!succeeded(m_lists.entries(m_list, &m_entries)))
        m_entries.clear();
    if (m_detail) {
        // A doctor's department is one of the departments; a department's type is free.
        const QString kept = m_detail->currentText();
        m_detail->clear();
        if (m_list == ReferenceLists::List::Doctors) {
            QList<ReferenceLists::Entry> departments;
            // entries returns hidden departments too, so a hidden department is still offered. If
            // this read fails, the box simply has no choices and no message is shown.
            if (m_lists.entries(ReferenceLists::List::Departments, &departments)) {
                for (const ReferenceLists::Entry &d : std::as_const(departments))
                    m_detail->addItem(d.name);
            }
        }
        m_detail->setCurrentText(kept);
    }
    // Blocks currentCellChanged while rows are rebuilt, so showEntry does not run against a
    // half-filled grid; it is called once, explicitly, at the end.
    const QSignalBlocker block(m_grid);
    m_grid->setRowCount(int(m_entries.size()));
    int current = -1;
    for (int row = 0; row < m_entries.size(); ++row) {
        const ReferenceLists::Entry &e = m_entries.at(row);
        QStringList cells{e.name};
        if (ReferenceLists::hasDetail(m_list))
            cells << e.detail;
        // The last column shows 停用 for hidden entries and stays empty otherwise.
        cells << (e.hidden ? u"停用"_s : QString());
        setGridRow(m_grid, row, cells);
        // Selects again the entry being edited. After a delete, m_editing is 0, no row matches,
        // current stays -1 and the boxes are cleared.
        if (e.id == m_editing)
            current = row;
    }
    m_grid->setCurrentCell(current, 0);
    showEntry(current);
}

void ReferenceListPage::showEntry(int row)
{
    // A row of -1 or one past the end gives a blank Entry with id 0, so the next 保存 creates a new
    // entry.
    const bool chosen = row >= 0 && row < m_entries.size();
    const ReferenceLists::Entry e = chosen ? m_entries.at(row) : ReferenceLists::Entry{};
    m_editing = e.id;
    m_name->setText(e.name);
    if (m_detail)
        m_detail->setCurrentText(e.detail);
    m_hidden->setChecked(e.hidden);
    // 删除 is enabled only while a real row is chosen.
    m_remove->setEnabled(chosen);
}

void ReferenceListPage::addNew()
{
    // Blocked so that clearing the selection does not also call showEntry through the signal; it
    // is called directly.
    const QSignalBlocker block(m_grid);
    m_grid->setCurrentCell(-1, 0);
    showEntry(-1);
    m_name->setFocus();
}

void ReferenceListPage::save()
{
    ReferenceLists::Entry e;
    // An id of 0 asks save to create an entry. save writes the new id back into e, which is read
    // further down.
    e.id = m_editing;
    e.name = m_name->text();
    e.detail = m_detail ? m_detail->currentText() : QString();
    e.hidden = m_hidden->isChecked();
    if (!succeeded(m_lists.save(m_list, &e)))
        return;
    // Keeps the saved entry, including a newly created one, selected after the reload.
    m_editing = e.id;
    reload();
}

void ReferenceListPage::remove()
{
    // Reads the grid's current row rather than m_editing. A row outside m_entries means nothing is
    // chosen, and nothing happens.
    const int row = m_grid->currentRow();
    if (row < 0 || row >= m_entries.size())
        return;
    const ReferenceLists::Entry e = m_entries.at(row);
    // Any answer other than Ok, including closing the box, cancels the delete.
    if (m_ctx.prompter().message(this, u"确定删除“%1”？"_s.arg(e.name), Title,
                                 Prompter::Icon::Question,
                                 Prompter::Buttons::OkCancel) != Prompter::Answer::Ok)
        return;
    if (!succeeded(m_lists.remove(m_list, e.id)))
        return;
    // Reset before reload, so no row is selected afterwards and the boxes are empty.
    m_editing = 0;
    reload();
}

ReferenceListsWindow::ReferenceListsWindow(const WorkstationContext &context, QWidget *parent)
    : QWidget(parent)
{
    // Qt::Window makes the widget a top-level window even when it is given a parent.
    setWindowFlag(Qt::Window);
    setObjectName(Title);
    setWindowTitle(Title);
    auto *layout = new QVBoxLayout(this);
    addCaptionStrip(layout, this, u"图片框1"_s);
    auto *tabs = new QTabWidget(this);
    tabs->setObjectName(u"选项卡科室医生"_s);
    QList<ReferenceListPage *> pages;
    // Tabs are added in this order, so a tab index is also the index into pages used by the
    // currentChanged lambda.
    for (const ReferenceLists::List list :
         {ReferenceLists::List::Departments, ReferenceLists::List::Doctors,
          ReferenceLists::List::Categories}) {
        auto *page = new ReferenceListPage(context, list, tabs);
        tabs->addTab(page, ReferenceLists::caption(list));
        pages << page;
    }
    // The doctors' page offers the departments as they are now.
    connect(tabs, &QTabWidget::currentChanged, this,
            [pages](int index) { pages.value(index)->reload(); });
    layout->addWidget(tabs, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    QPushButton *close = namedButton(this, u"按钮退出"_s, u"退出"_s);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    resize(760, 480);
}

} // namespace exam
