/*
 * Builds the modal re-login form and checks the operator it names. The constructor fills the
 * editable name list from the database, and login() runs on Enter in the password box or on the
 * login button. login() rejects missing input, asks OperatorLogin to check the pair, and then
 * either counts a failure in the LoginAttempts shared with the caller or writes the operator and
 * department into SessionContext and accepts. The quit button and a final failure both close the
 * dialog and emit endProgram, leaving the rest to the receiver.
 */
#include "workstation/core/relogindialog.h"
#include "ui/windowparts.h"

#include "ui/prompter.h"
#include "workstation/core/operatorlogin.h"
#include "workstation/core/sessioncontext.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace exam {

ReloginDialog::ReloginDialog(ExamDatabase &db, LoginAttempts &attempts, Prompter &prompter,
                             QWidget *parent)
    : QDialog(parent)
    , m_db(db)
    , m_attempts(attempts)
    , m_prompter(prompter)
{
    setObjectName(u"重新登录窗口"_s);
    // Closing schedules the dialog's deletion rather than deleting it at once, so the endProgram
    // emitted right after close() still comes from a live object.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);
    setWindowTitle(SessionContext::instance().fullCaption());

    auto *heading = headingLabel(u"重新登录"_s, this);
    heading->setObjectName(u"标签重新登录"_s);

    m_operator = new QComboBox(this);
    m_operator->setObjectName(u"组合框重登录用户"_s);
    m_operator->setEditable(true);
    m_operator->setInsertPolicy(QComboBox::NoInsert);
    m_operator->setMinimumWidth(180);
    m_operator->addItems(OperatorLogin(m_db).operatorNames());
    // No operator is preselected: the name field starts blank, and the operator must type a name
    // or pick one.
    m_operator->setCurrentIndex(-1);
    m_password = new QLineEdit(this);
    m_password->setObjectName(u"编辑框重登录密码"_s);
    m_password->setEchoMode(QLineEdit::Password);
    m_loginButton = new QPushButton(u"登录"_s, this);
    m_loginButton->setObjectName(u"按钮重登录"_s);
    auto *quitButton = new QPushButton(u"退出"_s, this);
    quitButton->setObjectName(u"按钮重退出"_s);
    // Enter in the password box logs in by itself; no button may take the key as well.
    m_loginButton->setAutoDefault(false);
    quitButton->setAutoDefault(false);
    m_hint = new QLabel(this);
    m_hint->setObjectName(u"透明标签登录提示12"_s);
    QPalette warn = m_hint->palette();
    warn.setColor(QPalette::WindowText, Qt::red);
    m_hint->setPalette(warn);
    m_hint->setMinimumSize(240, m_hint->fontMetrics().height() + 4);

    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(u"用户名："_s, this), 0, 0);
    grid->addWidget(m_operator, 0, 1);
    grid->addWidget(new QLabel(u"密  码："_s, this), 1, 0);
    grid->addWidget(m_password, 1, 1);
    grid->addWidget(m_hint, 2, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_loginButton);
    buttons->addWidget(quitButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    // Sizes settle before the window exists, not after it is shown.
    layout->activate();
    // Picking a name from the list moves straight on to the password box.
    connect(m_operator, &QComboBox::activated, this, [this] { m_password->setFocus(); });
    connect(m_password, &QLineEdit::returnPressed, this, &ReloginDialog::login);
    connect(m_loginButton, &QPushButton::clicked, this, &ReloginDialog::login);
    connect(quitButton, &QPushButton::clicked, this, [this] {
        close();
        emit endProgram();
    });
}

void ReloginDialog::login()
{
    const QString name = m_operator->currentText();
    const QString password = m_password->text();
    // A non-empty text from missingText means the name or the password is lacking: it is shown as
    // a warning, and no check is made and no failure counted.
    if (const QString missing = LoginAttempts::missingText(name, password); !missing.isEmpty()) {
        m_prompter.message(this, missing, u"警告"_s, Prompter::Icon::Warning);
        return;
    }
    const OperatorLogin::Match match = OperatorLogin(m_db).check(name, password);
    // A database that cannot answer is no wrong password: nothing is counted.
    if (!match.ok && !match.error.isEmpty()) {
        m_prompter.message(this, match.error, u"警告"_s, Prompter::Icon::Warning);
        return;
    }
    // A wrong name or password counts one failure in the shared counter, and its hint stays
    // visible under the password box.
    if (!match.ok) {
        m_prompter.message(this, LoginAttempts::failedText(), u"提示"_s);
        const LoginAttempts::Failure failure = m_attempts.fail();
        m_hint->setText(failure.hint);
        // A final failure disables the button before closing, so no further try can start.
        // Otherwise only the password is cleared, and the name stays for the next try.
        if (failure.final) {
            m_loginButton->setEnabled(false);
            close();
            emit endProgram();
        } else {
            m_password->clear();
        }
        return;
    }
    // The session is written before reloggedIn is emitted, so receivers that read SessionContext
    // already see the new operator.
    SessionContext &session = SessionContext::instance();
    session.operatorName = name;
    session.department = match.department;
    emit reloggedIn(name, match.department);
    accept();
}

} // namespace exam
