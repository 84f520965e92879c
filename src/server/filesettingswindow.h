#pragma once

#include "common/cipherkeys.h"
#include "common/siteconfig.h"

#include <QDialog>

class QLineEdit;

namespace exam {

class Prompter;

// The database file ("ACCESS") connection settings window: ertr/szgmc and ertr/mm of
// "服务器配置.ini". Saving changes the file, not the running program.
class FileSettingsWindow : public QDialog
{
    Q_OBJECT
public:
    FileSettingsWindow(const ServerConfig &config, const CipherKeys &keys, Prompter &prompter,
                       QWidget *parent = nullptr);

    void chooseFile();
    void save();

private:
    ServerConfig m_config;
    CipherKeys m_keys;
    Prompter &m_prompter;
    QLineEdit *m_file = nullptr;
    QLineEdit *m_password = nullptr;
};

} // namespace exam
