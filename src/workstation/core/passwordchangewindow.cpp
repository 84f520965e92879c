/*
 * Builds the 修改个人密码 window for the operator named in SessionContext. The read-only name box is
 * filled once from that operator's first 权限表 row. Return in the old-password box checks that
 * password and moves on to the first new box, and return there moves on to the second. Return in
 * the second box, or the 修改 button, runs change(). change() checks every field again before
 * OperatorAccounts::changePassword writes the new hash.
 */
#include "workstation/core/passwordchangewindow.h"
#include "ui/windowparts.h"

#include "common/recordset.h"
#include "ui/prompter.h"
#include "workstation/core/operatoraccounts.h"
#include "workstation/core/sessioncontext.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace exam {

PasswordChangeWindow::PasswordChangeWindow(ExamDatabase &db, Prompter &prompter, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_db(db)
    , m_prompter(prompter)
{
    setObjectName(u"修改个人密码窗口"_s);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(u"修改个人密码"_s);

    auto *heading = headingLabel(u"修改个人密码"_s, this);

    // Builds one line edit with a fixed object name; secret boxes hide their text.
    const auto edit = [this](const QString &name, bool secret) {
        auto *e = new QLineEdit(this);
        e->setObjectName(name);
        e->setMinimumWidth(180);
        if (secret)
            e->setEchoMode(QLineEdit::Password);
        return e;
    };
    m_name = edit(u"编辑框修改密码姓名"_s, false);
    m_name->setReadOnly(true);
    m_old = edit(u"编辑框修改密码旧密码"_s, true);
    m_new1 = edit(u"编辑框修改密码新密码1"_s, true);
    m_new2 = edit(u"编辑框修改密码新密码2"_s, true);

    auto *form = new QFormLayout;
    form->addRow(u"操作员"_s, m_name);
    form->addRow(u"输入旧密码"_s, m_old);
    form->addRow(u"输入新密码"_s, m_new1);
    form->addRow(u"再输入新密码"_s, m_new2);

    auto *save = new QPushButton(u"修改"_s, this);
    save->setObjectName(u"按钮修改个人密码保存"_s);
    auto *cancel = new QPushButton(u"放弃"_s, this);
    cancel->setObjectName(u"按钮修改个人密码放弃"_s);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(save);
    buttons->addWidget(cancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addLayout(form);
    layout->addLayout(buttons);

    // Sizes settle before the window exists, not after it is shown.
    layout->activate();
    connect(m_old, &QLineEdit::returnPressed, this, &PasswordChangeWindow::oldPasswordEntered);
    connect(m_new1, &QLineEdit::returnPressed, this, [this] {
        // The confirmation box is cleared each time the first new password is confirmed, so the
        // two are typed in order.
        m_new2->clear();
        m_new2->setFocus();
    });
    connect(m_new2, &QLineEdit::returnPressed, this, &PasswordChangeWindow::change);
    connect(save, &QPushButton::clicked, this, &PasswordChangeWindow::change);
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);

    Recordset rs(&m_db);
    // When the session's operator has no row, the name box stays empty and the checks below run
    // for an empty name.
    if (rs.openTable(u"权限表"_s, u"操作员 = ?"_s, {SessionContext::instance().operatorName}) &&
        !rs.isEmpty()) {
        rs.moveFirst();
        m_name->setText(rs.text(u"操作员"_s));
    }
    m_old->setFocus();
}

void PasswordChangeWindow::oldPasswordEntered()
{
    // Only a matching old password moves the focus on; the new boxes stay enabled either way.
    if (OperatorAccounts::verifyPassword(m_db, m_name->text(), m_old->text())) {
        m_new1->clear();
        m_new1->setFocus();
    } else {
        m_prompter.message(this, u"对不起！请输入的密码错误！请重输！"_s, u"警告"_s);
    }
}

void PasswordChangeWindow::change()
{
    const QString title = u"警告："_s;
    if (m_old->text().isEmpty()) {
        m_prompter.message(this, u"旧密码编辑框不能为空！"_s, title);
        return;
    }
    if (m_new1->text().isEmpty()) {
        m_prompter.message(this, u"新密码1编辑框不能为空！"_s, title);
        return;
    }
    if (m_new2->text().isEmpty()) {
        m_prompter.message(this, u"新密码2编辑框不能为空！"_s, title);
        return;
    }
    // The old password is checked here too, so clicking 修改 without pressing return in the old box
    // is still covered.
    if (!OperatorAccounts::verifyPassword(m_db, m_name->text(), m_old->text())) {
        m_prompter.message(this, u"请输入正确的原密码！"_s, title);
        return;
    }
    // The match test comes after the old-password check, so a wrong old password is reported
    // first.
    if (m_new1->text() != m_new2->text()) {
        m_prompter.message(this, u"你输入两次的密码不相符！请修改"_s, QString());
        return;
    }
    // changePassword verifies the old password once more, against the row as it is when written.
    const auto result =
        OperatorAccounts::changePassword(m_db, m_name->text(), m_old->text(), m_new1->text());
    if (result != OperatorAccounts::ChangeResult::Changed) {
        m_prompter.message(this, u"密码修改不成功！"_s, QString());
        return;
    }
    m_prompter.message(this, u"密码修改成功！请记住此密码！"_s, QString());
    // After success all three boxes are cleared, so a second click is refused as an empty old
    // password; the name stays.
    m_old->clear();
    m_new1->clear();
    m_new2->clear();
    m_old->setFocus();
}

} // namespace exam
