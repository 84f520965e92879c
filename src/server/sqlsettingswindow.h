#pragma once

#include "common/cipherkeys.h"
#include "common/siteconfig.h"

#include <QDialog>

class QLineEdit;

namespace exam {

class Prompter;

// The SQL connection settings window: the four SQL values of "服务器配置.ini", scrambled
// under the SQL key. Saving changes the file, not the running program.
class SqlSettingsWindow : public QDialog
{
    Q_OBJECT
public:
    SqlSettingsWindow(const ServerConfig &config, const CipherKeys &keys, Prompter &prompter,
                      QWidget *parent = nullptr);

    void save();

private:
    ServerConfig m_config;
    CipherKeys m_keys;
    Prompter &m_prompter;
    QLineEdit *m_server = nullptr;
    QLineEdit *m_database = nullptr;
    QLineEdit *m_login = nullptr;
    QLineEdit *m_password = nullptr;
};

} // namespace exam
