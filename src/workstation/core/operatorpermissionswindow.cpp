/*
 * Builds the 用户权限设置 window: a grid of 权限表 rows on the left, and on the right the name, password
 * and department fields, four groups of permission check boxes and the 新增, 删除 and 保存 buttons. All
 * table access goes through the OperatorAccounts member. m_mode and m_row record whether the
 * fields describe a new operator, a chosen grid row, or nothing. Clicking a row enters Edit and 新增
 * enters New. save and remove write through OperatorAccounts and then refill the grid from a
 * reloaded table, so grid row r stands for table row r after every refill.
 */
#include "workstation/core/operatorpermissionswindow.h"
#include "ui/windowparts.h"

#include "schema/schema.h"
#include "ui/prompter.h"
#include "workstation/core/sessioncontext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

// One titled box of check boxes. Each flag name is the check box's object name and, when the flag
// is a stored column, the 权限表 column it edits.
struct Group
{
    QString title;
    QStringList flags;
};

// The permission columns as the window groups them; "用户权限" and "报表编辑" are shown in
// the third group but store nothing.
QList<Group> groups()
{
    // Order matters here. Boxes are laid out two per row in this order, and within a box the flags
    // fill two columns. The eight-flag groups therefore take four full rows, and 菜单类2 takes four
    // rows with the last one half empty.
    return {
        {u"菜单类1"_s,
         {u"报告打印"_s, u"查询报告"_s, u"报表打印"_s, u"统计"_s, u"检查项目"_s, u"检查标本"_s,
          u"结果方式"_s, u"日志浏览"_s}},
        {u"菜单类2"_s,
         {u"病人信息录入"_s, u"检查申请"_s, u"常用结果"_s, u"串口设置"_s, u"影像项目"_s,
          u"影像范本"_s, u"个性设置"_s}},
        {u"菜单类3"_s,
         {u"医院名称"_s, u"医院信息"_s, u"数据备份"_s, u"数据恢复"_s, u"初始化"_s, u"修复数据库"_s,
          u"用户权限"_s, u"报表编辑"_s}},
        {u"功能类"_s,
         {u"导入"_s, u"导出"_s, u"修改报告"_s, u"删除"_s, u"全部删除"_s, u"重打印"_s, u"是否审核"_s,
          u"是否自动审核"_s}},
    };
}

QString captionOf(const QString &flag)
{
    // Only the caption changes; the object name and the stored column keep the flag name.
    if (flag == u"统计"_s)
        return u"统  计"_s;
    if (flag == u"病人信息录入"_s)
        return u"信息录入"_s;
    return flag;
}

QString maskedPassword()
{
    // Shown in the grid for any row with a non-empty 密码, whatever its length, so the stored text
    // never appears.
    return u"******"_s;
}

QString keepPasswordHint()
{
    return u"不修改请留空"_s;
}

} // namespace

OperatorPermissionsWindow::OperatorPermissionsWindow(ExamDatabase &db, Prompter &prompter,
                                                     QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_accounts(db)
    , m_prompter(prompter)
{
    setObjectName(u"用户权限设置窗口"_s);
    // The window deletes itself when closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(SessionContext::instance().productTitle);

    auto *heading = headingLabel(u"用户权限设置"_s, this);

    m_grid = new QTableWidget(0, 3, this);
    m_grid->setObjectName(u"高级表格权限"_s);
    m_grid->setHorizontalHeaderLabels({u"姓名"_s, u"所属科室"_s, u"密码"_s});
    m_grid->setColumnWidth(0, 70);
    m_grid->setColumnWidth(1, 70);
    m_grid->setColumnWidth(2, 100);
    setUpChoiceGrid(m_grid);
    m_grid->verticalHeader()->setDefaultSectionSize(22);
    m_grid->setMinimumWidth(280);

    m_name = new QLineEdit(this);
    m_name->setObjectName(u"编辑框权限姓名"_s);
    m_password = new QLineEdit(this);
    m_password->setObjectName(u"编辑框权限密码"_s);
    m_password->setEchoMode(QLineEdit::Password);
    m_department = new QComboBox(this);
    m_department->setObjectName(u"组合框1"_s);
    // Editable so that a department missing from 科室 can be typed in. NoInsert keeps typed text out
    // of the list, and currentText() is what gets saved.
    m_department->setEditable(true);
    m_department->setInsertPolicy(QComboBox::NoInsert);
    m_department->addItems(m_accounts.departments());
    // Starts with no department chosen, so currentText() is empty until one is picked or typed.
    m_department->setCurrentIndex(-1);
    // The fields stay disabled until a row is chosen or 新增 is pressed.
    setEditing(false);

    auto *form = new QFormLayout;
    form->addRow(u"姓名："_s, m_name);
    form->addRow(u"密码："_s, m_password);
    form->addRow(u"所属科室："_s, m_department);

    auto *checks = new QGridLayout;
    const QList<Group> all = groups();
    for (int g = 0; g < all.size(); ++g) {
        auto *box = new QGroupBox(all.at(g).title, this);
        box->setObjectName(all.at(g).title);
        auto *boxLayout = new QGridLayout(box);
        const QStringList &flags = all.at(g).flags;
        for (int i = 0; i < flags.size(); ++i) {
            auto *check = new QCheckBox(captionOf(flags.at(i)), box);
            check->setObjectName(flags.at(i));
            boxLayout->addWidget(check, i / 2, i % 2);
            // Check boxes whose flag is not a permission column go into m_unstored. They can be
            // ticked, but save never reads them.
            if (Schema::permissionFlags().contains(flags.at(i)))
                m_flags.insert(flags.at(i), check);
            else
                m_unstored.append(check);
        }
        // Group boxes go two per row: groups 0 and 1 on row 0, groups 2 and 3 on row 1.
        checks->addWidget(box, g / 2, g % 2);
    }

    auto *addButton = new QPushButton(u"新增"_s, this);
    addButton->setObjectName(u"按钮权限新增"_s);
    auto *deleteButton = new QPushButton(u"删除"_s, this);
    deleteButton->setObjectName(u"按钮权限删除"_s);
    auto *saveButton = new QPushButton(u"保存"_s, this);
    saveButton->setObjectName(u"按钮权限保存"_s);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(addButton);
    buttons->addWidget(deleteButton);
    buttons->addWidget(saveButton);

    auto *right = new QVBoxLayout;
    right->addLayout(form);
    right->addLayout(checks);
    right->addLayout(buttons);
    right->addStretch();
    auto *body = new QHBoxLayout;
    body->addWidget(m_grid);
    body->addLayout(right, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addLayout(body);
    resize(860, 520);
    // Sizes settle before the window exists, not after it is shown.
    layout->activate();

    // cellClicked passes both row and column; only the row is used.
    connect(m_grid, &QTableWidget::cellClicked, this, [this](int row) { chooseRow(row); });
    connect(addButton, &QPushButton::clicked, this, &OperatorPermissionsWindow::addNew);
    connect(deleteButton, &QPushButton::clicked, this, &OperatorPermissionsWindow::remove);
    connect(saveButton, &QPushButton::clicked, this, &OperatorPermissionsWindow::save);

    // The grid is filled last, after the layout and the connections exist.
    fillGrid();
}

void OperatorPermissionsWindow::fillGrid()
{
    // Reloads first, so count() and the row reads below describe the same opening of the table.
    m_accounts.reload();
    // clearContents keeps the header labels, while the row count is reset to match the table.
    m_grid->clearContents();
    m_grid->setRowCount(m_accounts.count());
    for (int r = 0; r < m_accounts.count(); ++r) {
        m_grid->setItem(r, 0, new QTableWidgetItem(m_accounts.name(r)));
        m_grid->setItem(r, 1, new QTableWidgetItem(m_accounts.department(r)));
        m_grid->setItem(
            r, 2, new QTableWidgetItem(m_accounts.hasPassword(r) ? maskedPassword() : QString()));
    }
}

void OperatorPermissionsWindow::setEditing(bool on)
{
    m_name->setEnabled(on);
    m_password->setEnabled(on);
    m_department->setEnabled(on);
}

void OperatorPermissionsWindow::clearChecks()
{
    for (QCheckBox *c : std::as_const(m_flags))
        c->setChecked(false);
    for (QCheckBox *c : std::as_const(m_unstored))
        c->setChecked(false);
}

void OperatorPermissionsWindow::chooseRow(int gridRow)
{
    // Clicks on rows outside the current table, for example after a refill shrank it, are ignored.
    if (gridRow < 0 || gridRow >= m_accounts.count())
        return;
    m_row = gridRow;
    m_grid->selectRow(gridRow);
    m_name->setText(m_accounts.name(gridRow));
    m_password->clear();
    m_department->setCurrentText(m_accounts.department(gridRow));
    // Only stored columns are set; the unstored boxes keep whatever state they had.
    for (auto it = m_flags.cbegin(); it != m_flags.cend(); ++it)
        it.value()->setChecked(m_accounts.flag(gridRow, it.key()));
    setEditing(true);
    m_mode = OperatorAccounts::Mode::Edit;
    // Only a stored password can be kept by leaving the box empty.
    m_password->setPlaceholderText(keepPasswordHint());
}

void OperatorPermissionsWindow::addNew()
{
    m_mode = OperatorAccounts::Mode::New;
    // m_row -1 marks that no table row is chosen; in New mode, save adds a row instead.
    m_row = -1;
    m_grid->clearSelection();
    // No keep hint is shown in New mode, where an empty password is refused.
    m_password->setPlaceholderText(QString());
    m_name->clear();
    m_password->clear();
    // The department box is not reset, so the last chosen department carries over into the new
    // entry.
    clearChecks();
    setEditing(true);
    m_name->setFocus();
}

void OperatorPermissionsWindow::save()
{
    OperatorAccounts::Entry entry{
        m_name->text(), m_password->text(), m_department->currentText(), {}};
    const QString missing = OperatorAccounts::missingField(m_mode, entry);
    // This check comes before the None test. With nothing chosen and the password box empty, the
    // password message still appears.
    if (!missing.isEmpty()) {
        m_prompter.message(this, missing, QString());
        return;
    }
    // None with every field filled does nothing, without a message.
    if (m_mode == OperatorAccounts::Mode::None)
        return;
    for (auto it = m_flags.cbegin(); it != m_flags.cend(); ++it)
        entry.flags.insert(it.key(), it.value()->isChecked());
    // The name is captured before the save so that the operator can be found again after the grid
    // is refilled.
    const QString chosen =
        m_mode == OperatorAccounts::Mode::Edit ? m_accounts.name(m_row) : QString();
    const bool ok = m_accounts.save(m_mode, m_row, entry);
    // Taken before fillGrid, whose reload clears the error.
    const QString error = m_accounts.errorString();
    fillGrid();
    if (!ok) {
        // The grid was read again: the chosen operator may have moved, or be gone.
        if (m_mode == OperatorAccounts::Mode::Edit) {
            m_row = -1;
            // The search stops at the first row with the chosen name.
            for (int r = 0; r < m_accounts.count() && m_row < 0; ++r) {
                if (m_accounts.name(r) == chosen)
                    m_row = r;
            }
            if (m_row >= 0) {
                m_grid->selectRow(m_row);
            } else {
                m_mode = OperatorAccounts::Mode::None;
                setEditing(false);
            }
        }
        m_prompter.message(this, u"保存失败！\n"_s + error, QString());
        return;
    }
    // Name and password are cleared, so saving again without retyping is refused by missingField.
    // m_mode and m_row are left as they were.
    m_name->clear();
    m_password->clear();
    m_prompter.message(this, u"保存成功！"_s, QString());
}

void OperatorPermissionsWindow::remove()
{
    // Only Edit deletes. In New or None mode the button just refreshes the grid and clears the
    // fields.
    if (m_mode == OperatorAccounts::Mode::Edit) {
        if (!m_accounts.remove(m_row)) {
            const QString error = m_accounts.errorString();
            // The operator stays chosen; the grid shows what the table holds.
            fillGrid();
            m_prompter.message(this, u"删除失败！\n"_s + error, QString(), Prompter::Icon::Warning);
            return;
        }
        // No row is chosen until the operator picks one again.
        m_mode = OperatorAccounts::Mode::None;
        m_row = -1;
        // The keep hint belongs to Edit mode and is removed with it.
        m_password->setPlaceholderText(QString());
        setEditing(false);
    }
    fillGrid();
    m_name->clear();
    m_password->clear();
    // The department box is not cleared.
    clearChecks();
}

} // namespace exam
