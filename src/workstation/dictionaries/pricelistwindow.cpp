/*
 * Shows the price list of the operator's department in a grid and edits it beside the grid.
 * PriceListModel reads the names and prices straight from PriceList, so the grid shows whatever
 * PriceList last loaded. Two fields decide what 保存 does: m_adding (a new row) and m_position (the
 * chosen row). Every change ends in fillList, which resets the model and forgets the choice. A
 * spreadsheet exchange disables the editing area between its started and finished signals; after
 * an import, the list is read again.
 */
#include "workstation/dictionaries/pricelistwindow.h"

#include "ui/windowparts.h"
#include "workstation/core/permissionset.h"
#include "workstation/core/sessioncontext.h"
#include "workstation/dictionaries/exchangeprogress.h"
#include "workstation/dictionaries/spreadsheetexchange.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace exam {

// The rows of the price list as the grid shows them: running number, name, price. Read on
// demand, so that a long list is shown at once.
class PriceListModel : public QAbstractTableModel
{
public:
    PriceListModel(PriceList &list, QObject *parent)
        : QAbstractTableModel(parent)
        , m_list(list)
    {
    }

    // Begin and end with nothing between tell the grid that every row changed after PriceList was
    // reloaded. The grid then asks rowCount and data again.
    void reset()
    {
        beginResetModel();
        endResetModel();
    }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        // The table is flat, so only the invisible root has rows.
        return parent.isValid() ? 0 : m_list.count();
    }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : 3;
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        switch (index.column()) {
        case 0:
            // A running number counted from 1, not a stored key: row 0 shows "1".
            return QString::number(index.row() + 1);
        case 1:
            // Each call moves the list's cursor to the row asked for.
            return m_list.name(index.row());
        default:
            return m_list.price(index.row());
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
            return {};
        static const QStringList titles{u"序号"_s, u"项目名称"_s, u"单价"_s};
        // value returns an empty string for a section beyond the three titles.
        return titles.value(section);
    }

private:
    PriceList &m_list;
};

PriceListWindow::PriceListWindow(const WorkstationContext &context, QWidget *parent)
    : QWidget(parent)
    , m_ctx(context)
    , m_list(context.db())
{
    setWindowFlag(Qt::Window);
    setObjectName(u"检查项目设定"_s);
    setWindowTitle(m_ctx.session().productTitle);
    // The exchange gets the database's connection settings, and the window owns it as its parent.
    m_exchange = new SpreadsheetExchange(m_ctx.db().settings(), this);
    m_exchange->setObjectName(u"电子表格交换"_s);
    buildUi();

    // The administrator chooses the category of a row; everyone else adds to the category
    // of the department, and a department without one adds nothing.
    const QString category = PriceList::categoryOf(m_ctx.session().department);
    m_choosesCategory = PermissionSet::isAdministrator(m_ctx.session().operatorName);
    if (!m_choosesCategory) {
        m_categoryLabel->hide();
        m_category->hide();
        // The hidden combo box holds the department's category, so save writes new rows there. For
        // a department without one, findText gives -1 and the box stays blank, so save refuses
        // with 项目大类不能为空.
        m_category->setCurrentIndex(m_category->findText(category));
    }
    // The listing follows the department for every operator.
    if (!m_list.reload(category))
        warn(m_list.errorString());
    // fillList runs even after a failed reload, so the grid matches whatever the list holds.
    fillList();
}

void PriceListWindow::buildUi()
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(headingLabel(u"检查项目设定"_s, this));
    // Everything that edits the rows, disabled as a whole while an exchange works on them.
    m_form = new QWidget(this);
    m_form->setObjectName(u"检查项目编辑区"_s);

    m_grid = new QTableView(m_form);
    m_grid->setObjectName(u"高级表格1"_s);
    m_model = new PriceListModel(m_list, this);
    m_grid->setModel(m_model);
    setUpChoiceGrid(m_grid);
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A fixed row height of the font height plus 8 pixels.
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 8);
    m_grid->setColumnWidth(0, 40);
    m_grid->setColumnWidth(1, 200);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_grid->setMinimumWidth(320);

    auto makeEdit = [this](const QString &name) {
        auto *edit = new QLineEdit(m_form);
        edit->setObjectName(name);
        // The boxes stay disabled until a row is chosen or 新增 is pressed.
        edit->setEnabled(false);
        return edit;
    };
    m_name = makeEdit(u"编辑框项目名称"_s);
    m_price = makeEdit(u"编辑框单价"_s);
    m_category = new QComboBox(m_form);
    m_category->setObjectName(u"组合框项目大类"_s);
    m_category->addItems(PriceList::categories());
    // No category is chosen at first, so the administrator must pick one before a save is
    // accepted.
    m_category->setCurrentIndex(-1);
    m_categoryLabel = new QLabel(u"项目大类"_s, m_form);
    m_categoryLabel->setObjectName(u"标签项目大类"_s);

    auto *form = new QFormLayout;
    form->addRow(m_categoryLabel, m_category);
    form->addRow(u"项目名称"_s, m_name);
    form->addRow(u"单价"_s, m_price);

    auto *buttonGrid = new QGridLayout;
    auto makeButton = [this](const QString &name, const QString &caption) {
        auto *button = new QPushButton(caption, m_form);
        button->setObjectName(name);
        return button;
    };
    m_newButton = makeButton(u"按钮放射新增"_s, u"新增"_s);
    m_saveButton = makeButton(u"按钮放射保存"_s, u"保存"_s);
    m_deleteButton = makeButton(u"按钮放射删除"_s, u"删除"_s);
    QPushButton *clearButton = makeButton(u"按钮1"_s, u"清空"_s);
    QPushButton *importButton = makeButton(u"按钮放射导入"_s, u"导入"_s);
    QPushButton *exportButton = makeButton(u"按钮放射导出"_s, u"导出"_s);
    buttonGrid->addWidget(m_newButton, 0, 0);
    buttonGrid->addWidget(m_saveButton, 0, 1);
    buttonGrid->addWidget(m_deleteButton, 0, 2);
    buttonGrid->addWidget(clearButton, 1, 0);
    buttonGrid->addWidget(importButton, 1, 1);
    buttonGrid->addWidget(exportButton, 1, 2);
    // 保存 waits for a chosen row or 新增.
    m_saveButton->setEnabled(false);

    auto *progress = new ExchangeProgress(m_exchange, this);
    progress->setObjectName(u"进度条导入导出"_s);

    auto *editor = new QVBoxLayout;
    editor->addLayout(form);
    editor->addSpacing(12);
    editor->addLayout(buttonGrid);
    editor->addStretch();

    auto *body = new QHBoxLayout(m_form);
    body->setContentsMargins(0, 0, 0, 0);
    body->addWidget(m_grid, 1);
    body->addLayout(editor);
    layout->addWidget(m_form, 1);
    layout->addWidget(progress, 0, Qt::AlignRight);
    resize(640, 480);

    // Choosing a grid row loads it into the boxes. After a model reset there is no current row
    // until the user picks one.
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { chooseRow(current.row()); });
    // Enter in the name box moves to the price box; Enter in the price box saves.
    connect(m_name, &QLineEdit::returnPressed, m_price, qOverload<>(&QWidget::setFocus));
    connect(m_price, &QLineEdit::returnPressed, this, &PriceListWindow::save);
    connect(m_newButton, &QPushButton::clicked, this, &PriceListWindow::newRow);
    connect(m_saveButton, &QPushButton::clicked, this, &PriceListWindow::save);
    connect(m_deleteButton, &QPushButton::clicked, this, &PriceListWindow::remove);
    connect(clearButton, &QPushButton::clicked, this, &PriceListWindow::clearAll);
    connect(exportButton, &QPushButton::clicked, this, [this] {
        // Tells exchangeFinished that the rows are unchanged, so no reload is needed.
        m_importing = false;
        ExchangeDialogs::askExport(*m_exchange, m_list.view(), m_ctx.prompter(), this);
    });
    connect(importButton, &QPushButton::clicked, this, [this] {
        // Tells exchangeFinished to read the rows again when the import ends.
        m_importing = true;
        ExchangeDialogs::askImport(*m_exchange, m_list.view(), m_ctx.prompter(), this);
    });
    // The table stays as it is while an exchange works on it: no box takes a typed edit
    // (Enter in the price box saves), no button starts another change.
    connect(m_exchange, &SpreadsheetExchange::started, this, [this] {
        m_form->setEnabled(false);
        setCursor(Qt::BusyCursor);
    });
    connect(m_exchange, &SpreadsheetExchange::finished, this, &PriceListWindow::exchangeFinished);
}

void PriceListWindow::warn(const QString &text)
{
    m_ctx.prompter().message(this, text, u"警告："_s, Prompter::Icon::Warning);
}

void PriceListWindow::fillList()
{
    // With no chosen row, save and remove do nothing until the user picks a row again.
    m_position = -1;
    m_model->reset(); // no row stays current
}

void PriceListWindow::setBoxesEnabled(bool enabled)
{
    m_name->setEnabled(enabled);
    m_price->setEnabled(enabled);
}

void PriceListWindow::chooseRow(int row)
{
    // Ignores the row -1 of "no current row" and rows beyond the list.
    if (row < 0 || row >= m_list.count())
        return;
    // Choosing an existing row abandons a 新增 that was not saved.
    m_adding = false;
    m_position = row;
    m_name->setText(m_list.name(row));
    m_price->setText(m_list.price(row));
    if (m_choosesCategory)
        m_category->setCurrentIndex(m_category->findText(m_list.category(row)));
    setBoxesEnabled(true);
    m_saveButton->setEnabled(true);
    m_newButton->setEnabled(true);
    // 删除 stays as 新增 or a deletion left it, until the window is opened again.
}

void PriceListWindow::newRow()
{
    // save writes a new row (position -1) while this is set.
    m_adding = true;
    m_newButton->setEnabled(false);
    m_deleteButton->setEnabled(false);
    m_saveButton->setEnabled(true);
    setBoxesEnabled(true);
    m_name->clear();
    m_price->clear();
    // The name is typed first; Enter then moves on to the price.
    m_name->setFocus();
}

void PriceListWindow::save()
{
    if (!m_adding && m_position < 0)
        return;
    if (m_category->currentText().isEmpty()) {
        m_ctx.prompter().message(this, u"项目大类不能为空！"_s, u"请选择！"_s);
        return;
    }
    if (m_name->text().isEmpty()) {
        m_ctx.prompter().message(this, u"项目名称不能为空！"_s, u"请填写！"_s);
        return;
    }
    // -1 asks PriceList to append a row; otherwise the chosen row is overwritten.
    const bool saved = m_list.save(m_adding ? -1 : m_position, m_category->currentText(),
                                   m_name->text(), m_price->text());
    if (!saved) {
        // The list was read again: the chosen row may be gone.
        fillList();
        // A failed addition keeps the boxes and 保存 enabled with the typed text, so it can be tried
        // again. A failed edit disables them, because the position no longer holds.
        if (!m_adding) {
            m_saveButton->setEnabled(false);
            setBoxesEnabled(false);
        }
        warn(u"保存失败！\n"_s + m_list.errorString());
        return;
    }
    // The boxes keep their text, but 保存 waits for a new choice, since fillList cleared the
    // position.
    m_adding = false;
    m_saveButton->setEnabled(false);
    m_newButton->setEnabled(true);
    fillList();
}

void PriceListWindow::remove()
{
    // Deletion needs an existing chosen row; during 新增 it is ignored.
    if (m_adding || m_position < 0)
        return;
    if (!m_list.remove(m_position)) {
        warn(u"删除失败！\n"_s + m_list.errorString());
        return;
    }
    fillList();
    m_deleteButton->setEnabled(false);
    m_saveButton->setEnabled(false);
    m_name->clear();
    m_price->clear();
    setBoxesEnabled(false);
}

void PriceListWindow::clearAll()
{
    // One click must not empty the price list of all three categories.
    const Prompter::Answer answer = m_ctx.prompter().message(
        this, u"清空将删除全部检查项目（放射类、B超类、心电图类）！是否清空？"_s, u"警告"_s,
        Prompter::Icon::Warning, Prompter::Buttons::OkCancel);
    // Any answer but Ok leaves the table untouched.
    if (answer != Prompter::Answer::Ok)
        return;
    // On failure the grid is still reset below, so it shows whatever the list holds.
    if (!m_list.clearAll())
        warn(u"清空失败！\n"_s + m_list.errorString());
    m_adding = false;
    m_newButton->setEnabled(true);
    m_saveButton->setEnabled(false);
    fillList();
}

void PriceListWindow::exchangeFinished()
{
    m_form->setEnabled(true);
    unsetCursor();
    // The outcome is shown for both export and import.
    ExchangeDialogs::showOutcome(m_exchange->outcome(), m_ctx.prompter(), this);
    if (!m_importing)
        return;
    // An import replaced the rows: the grid lists them, and no old row stays chosen.
    if (!m_list.reload(m_list.listedCategory()))
        warn(m_list.errorString());
    // A 新增 that was not saved before the import is abandoned.
    if (m_adding) {
        m_adding = false;
        m_newButton->setEnabled(true);
    }
    m_saveButton->setEnabled(false);
    fillList();
}

} // namespace exam
