/*
 * Shows the four SQL connection values stored in the server configuration in a fixed-size form.
 * Empty database and login values are prefilled with defaults. 保存 writes all four back through
 * SiteConnection. On success it reports and closes with accept(); on failure it shows the
 * configuration's error and leaves the typed values in place. 退出 rejects without writing anything.
 */
#include "server/sqlsettingswindow.h"

#include "ui/prompter.h"
#include "ui/windowparts.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace exam {

SqlSettingsWindow::SqlSettingsWindow(const ServerConfig &config, const CipherKeys &keys,
                                     Prompter &prompter, QWidget *parent)
    : QDialog(parent)
    , m_config(config)
    , m_keys(keys)
    , m_prompter(prompter)
{
    setWindowTitle(u"连接数据库"_s);

    auto *title = headingLabel(u"连接数据库"_s, this);
    title->setObjectName(u"透明标签1"_s);

    auto *form = new QFormLayout;
    // Adds one captioned edit to the form and returns it; the label's object name is 标签 followed
    // by the row number, so the four labels are 标签1 to 标签4 in row order.
    const auto row = [this, form](int n, const QString &caption, const QString &editName) {
        auto *label = new QLabel(caption, this);
        label->setObjectName(u"标签"_s + QString::number(n));
        auto *edit = new QLineEdit(this);
        edit->setObjectName(editName);
        edit->setMinimumWidth(200);
        form->addRow(label, edit);
        return edit;
    };
    m_server = row(1, u"服务器名或IP"_s, u"编辑框服务器名"_s);
    m_database = row(2, u"数据库名称"_s, u"编辑框数据库名称1"_s);
    m_login = row(3, u"登录名"_s, u"编辑框登录名"_s);
    m_password = row(4, u"密码"_s, u"编辑框密码1"_s);
    // The password is never shown.
    m_password->setEchoMode(QLineEdit::Password);

    auto *saveButton = new QPushButton(u"保存"_s, this);
    saveButton->setObjectName(u"按钮2"_s);
    auto *quitButton = new QPushButton(u"退出"_s, this);
    quitButton->setObjectName(u"按钮1"_s);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(saveButton);
    buttons->addWidget(quitButton);
    buttons->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addSpacing(12);
    layout->addLayout(form);
    layout->addSpacing(12);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Sizes settle before the window exists, not after it is shown.
    layout->activate();

    connect(saveButton, &QPushButton::clicked, this, &SqlSettingsWindow::save);
    connect(quitButton, &QPushButton::clicked, this, &QDialog::reject);

    // Runs after the edits exist. Only the database name and the login get a default when their
    // stored value is empty, so an empty server or password stays empty.
    const SqlValues values = SiteConnection::readSqlValues(m_config, m_keys);
    m_server->setText(values.server);
    m_database->setText(values.database);
    m_login->setText(values.login);
    m_password->setText(values.password);
    if (m_database->text().isEmpty())
        m_database->setText(u"EXAMSYSTEM"_s);
    if (m_login->text().isEmpty())
        m_login->setText(u"sa"_s);
}

void SqlSettingsWindow::save()
{
    // All four fields are written in one call, in the order server, database, login, password. The
    // window's own configuration copy receives the write, which is why its errorString() explains
    // a failure.
    if (!SiteConnection::writeSqlValues(
            m_config, m_keys,
            {m_server->text(), m_database->text(), m_login->text(), m_password->text()})) {
        // The window stays open with what was typed.
        m_prompter.message(this, u"保存失败！\n"_s + m_config.errorString(), QString(),
                           Prompter::Icon::Warning);
        return;
    }
    m_prompter.message(this, u"保存成功！"_s, QString());
    accept();
}

} // namespace exam
