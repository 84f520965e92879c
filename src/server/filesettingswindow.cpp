/*
 * A dialog that edits the database file path and its password in the server's configuration. The
 * constructor builds the labelled fields, fills them from the ertr group (the password through
 * SiteConnection::serverFilePassword) and connects the three buttons. chooseFile() replaces the
 * path only with the absolute path of an existing file. save() writes both entries, with the
 * password encoded by the key for database file passwords, and closes the dialog with accept()
 * only when the write worked.
 */
#include "server/filesettingswindow.h"

#include "common/site.h"
#include "common/textcipher.h"
#include "server/serverstartup.h"
#include "ui/prompter.h"
#include "ui/windowparts.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace exam {

FileSettingsWindow::FileSettingsWindow(const ServerConfig &config, const CipherKeys &keys,
                                       Prompter &prompter, QWidget *parent)
    : QDialog(parent)
    , m_config(config)
    , m_keys(keys)
    , m_prompter(prompter)
{
    setWindowTitle(ServerStartup::productText(m_config));

    auto *title = headingLabel(u"连接数据库"_s, this);
    title->setObjectName(u"透明标签1"_s);

    auto *fileLabel = new QLabel(u"数据库名称："_s, this);
    fileLabel->setObjectName(u"标签1"_s);
    m_file = new QLineEdit(this);
    m_file->setObjectName(u"编辑框数据库名称"_s);
    m_file->setMinimumWidth(200);
    fileLabel->setBuddy(m_file);
    auto *chooseButton = new QPushButton(u"打开"_s, this);
    chooseButton->setObjectName(u"按钮选择数据库"_s);

    auto *passwordLabel = new QLabel(u"密  码："_s, this);
    passwordLabel->setObjectName(u"标签2"_s);
    m_password = new QLineEdit(this);
    m_password->setObjectName(u"编辑框密码"_s);
    m_password->setEchoMode(QLineEdit::Password);
    passwordLabel->setBuddy(m_password);

    auto *fields = new QGridLayout;
    fields->addWidget(fileLabel, 0, 0);
    fields->addWidget(m_file, 0, 1);
    fields->addWidget(chooseButton, 0, 2);
    fields->addWidget(passwordLabel, 1, 0);
    fields->addWidget(m_password, 1, 1);

    auto *saveButton = new QPushButton(u"保存"_s, this);
    saveButton->setObjectName(u"按钮保存"_s);
    auto *quitButton = new QPushButton(u"退出"_s, this);
    quitButton->setObjectName(u"按钮退出"_s);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(saveButton);
    buttons->addWidget(quitButton);
    buttons->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addSpacing(12);
    layout->addLayout(fields);
    layout->addSpacing(12);
    layout->addLayout(buttons);
    // SetFixedSize fixes the dialog at the layout's size hint, so it cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Sizes settle before the window exists, not after it is shown.
    layout->activate();

    connect(chooseButton, &QPushButton::clicked, this, &FileSettingsWindow::chooseFile);
    connect(saveButton, &QPushButton::clicked, this, &FileSettingsWindow::save);
    // Quit rejects the dialog and writes nothing.
    connect(quitButton, &QPushButton::clicked, this, &QDialog::reject);

    // The fields start from what the file holds now, so Save with no edits writes back the same
    // path and password.
    m_file->setText(m_config.read(u"ertr"_s, u"szgmc"_s));
    m_password->setText(SiteConnection::serverFilePassword(m_config, m_keys));
}

void FileSettingsWindow::chooseFile()
{
    // The file dialog opens in the site folder when no path is set, otherwise in the folder of the
    // current path; for example, /data/x.db opens in /data.
    const QString start =
        m_file->text().isEmpty() ? Site::dir() : QFileInfo(m_file->text()).absolutePath();
    const QString file = m_prompter.openFile(this, u"选择数据库文件"_s, start);
    // A cancelled dialog (an empty result), or a path that is not an existing regular file, leaves
    // the field as it was.
    if (!file.isEmpty() && QFileInfo(file).isFile())
        m_file->setText(QFileInfo(file).absoluteFilePath());
}

void FileSettingsWindow::save()
{
    // accepts() checks the password first, and a refused password stops the write. Both entries go
    // under ertr in one writeEntries call. Either failure shows the configuration's error string
    // and keeps the dialog open.
    if (!m_config.accepts(m_password->text()) ||
        !m_config.writeEntries(
            u"ertr"_s,
            {{u"szgmc"_s, m_file->text()},
             {u"mm"_s, TextCipher::encode(m_password->text(), m_keys.databaseFilePassword)}})) {
        m_prompter.message(this, u"保存失败！\n"_s + m_config.errorString(), u"提示"_s,
                           Prompter::Icon::Warning);
        return;
    }
    m_prompter.message(this, u"保存成功！"_s, u"提示"_s);
    // The dialog is accepted only after a successful write, so exec() returning Accepted means the
    // file changed.
    accept();
}

} // namespace exam
