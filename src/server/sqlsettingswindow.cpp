#include "server/sqlsettingswindow.h"

#include "ui/prompter.h"

#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace exam {

SqlSettingsWindow::SqlSettingsWindow(const ServerConfig &config, const CipherKeys &keys,
                                     QWidget *parent)
    : QDialog(parent)
    , m_config(config)
    , m_keys(keys)
{
    setWindowTitle(u"连接数据库"_s);
    setFixedSize(380, 250);

    auto *title = new QLabel(u"连接数据库"_s, this);
    title->setObjectName(u"透明标签1"_s);
    QFont big = title->font();
    big.setPointSize(big.pointSize() + 4);
    big.setBold(true);
    title->setFont(big);
    title->setGeometry(20, 12, 340, 30);

    const auto row = [this](int n, const QString &caption, const QString &editName, int y) {
        auto *label = new QLabel(caption, this);
        label->setObjectName(u"标签"_s + QString::number(n));
        label->setGeometry(30, y, 100, 24);
        auto *edit = new QLineEdit(this);
        edit->setObjectName(editName);
        edit->setGeometry(140, y, 200, 24);
        return edit;
    };
    m_server = row(1, u"服务器名或IP"_s, u"编辑框服务器名"_s, 56);
    m_database = row(2, u"数据库名称"_s, u"编辑框数据库名称1"_s, 90);
    m_login = row(3, u"登录名"_s, u"编辑框登录名"_s, 124);
    m_password = row(4, u"密码"_s, u"编辑框密码1"_s, 158);
    // The password is never shown.
    m_password->setEchoMode(QLineEdit::Password);

    auto *saveButton = new QPushButton(u"保存"_s, this);
    saveButton->setObjectName(u"按钮2"_s);
    saveButton->setGeometry(90, 202, 90, 30);
    auto *quitButton = new QPushButton(u"退出"_s, this);
    quitButton->setObjectName(u"按钮1"_s);
    quitButton->setGeometry(200, 202, 90, 30);
    connect(saveButton, &QPushButton::clicked, this, &SqlSettingsWindow::save);
    connect(quitButton, &QPushButton::clicked, this, &QDialog::reject);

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
    if (!SiteConnection::writeSqlValues(m_config, m_keys,
                                        {m_server->text(), m_database->text(), m_login->text(),
                                         m_password->text()})) {
        // The window stays open with what was typed.
        Prompter::instance().message(this, u"保存失败！\n"_s + m_config.errorString(), QString(),
                                     Prompter::Icon::Warning);
        return;
    }
    Prompter::instance().message(this, u"保存成功！"_s, QString());
    accept();
}

} // namespace exam
