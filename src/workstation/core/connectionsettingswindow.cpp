/*
 * Edits the four SQL connection values kept in the workstation configuration. The boxes are filled
 * from the stored values at construction, and save() writes them back with the site's cipher keys.
 */
#include "workstation/core/connectionsettingswindow.h"

#include "common/cipherkeys.h"
#include "common/siteconfig.h"
#include "ui/prompter.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace exam {

ConnectionSettingsWindow::ConnectionSettingsWindow(Prompter &prompter, QWidget *parent)
    : QDialog(parent)
    , m_prompter(prompter)
{
    setObjectName(u"连接数据库窗口"_s);
    const WorkstationConfig ini;
    // The window title is read from the same configuration entry that LoginWindow::start() uses as
    // the product title.
    setWindowTitle(ini.read(u"ertr"_s, u"lqwr"_s));

    auto *heading = new QLabel(u"连接数据库"_s, this);
    heading->setObjectName(u"标签连接数据库"_s);
    QFont f = heading->font();
    f.setPointSize(f.pointSize() + 4);
    f.setBold(true);
    heading->setFont(f);
    heading->setAlignment(Qt::AlignCenter);

    const auto edit = [this](const QString &name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(name);
        e->setMinimumWidth(200);
        return e;
    };
    m_server = edit(u"编辑框服务器名"_s);
    m_database = edit(u"编辑框数据库名称1"_s);
    m_login = edit(u"编辑框登录名"_s);
    m_password = edit(u"编辑框密码1"_s);
    // The database password is a secret: it is kept in the box but not shown.
    m_password->setEchoMode(QLineEdit::Password);

    // The stored values are decoded with the site keys before they fill the boxes, so the user
    // sees and edits plain text.
    const SqlValues v = SiteConnection::readSqlValues(ini, CipherKeys::forSite());
    m_server->setText(v.server);
    m_database->setText(v.database);
    m_login->setText(v.login);
    m_password->setText(v.password);

    auto *form = new QFormLayout;
    form->addRow(u"服务器名或IP"_s, m_server);
    form->addRow(u"数据库名称"_s, m_database);
    form->addRow(u"登录名"_s, m_login);
    form->addRow(u"密码"_s, m_password);

    auto *saveButton = new QPushButton(u"确定/保存"_s, this);
    saveButton->setObjectName(u"按钮2"_s);
    auto *quitButton = new QPushButton(u"退出"_s, this);
    quitButton->setObjectName(u"按钮1"_s);
    connect(saveButton, &QPushButton::clicked, this, &ConnectionSettingsWindow::save);
    connect(quitButton, &QPushButton::clicked, this, &QDialog::close);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(saveButton);
    buttons->addWidget(quitButton);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addLayout(form);
    layout->addLayout(buttons);
    // Sizes settle before the window exists, not after it is shown.
    layout->activate();
}

// Writes all four boxes at once from a fresh configuration object. The dialog stays open either
// way.
void ConnectionSettingsWindow::save()
{
    WorkstationConfig ini;
    // Saving says nothing when it works; a failure is never silent.
    if (!SiteConnection::writeSqlValues(
            ini, CipherKeys::forSite(),
            {m_server->text(), m_database->text(), m_login->text(), m_password->text()}))
        m_prompter.message(this, u"保存失败！\n"_s + ini.errorString(), u"警告"_s,
                           Prompter::Icon::Warning);
}

// Has no parent. The returned pointer is valid only until the window is closed, when it deletes
// itself.
ConnectionSettingsWindow *ConnectionSettingsWindow::openAlone(Prompter &prompter)
{
    auto *w = new ConnectionSettingsWindow(prompter);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    return w;
}

} // namespace exam
