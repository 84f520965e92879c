#pragma once

#include <QDialog>

class QLineEdit;

namespace exam {

class Prompter;

// "连接数据库": edits the four SQL values of "vozod.ini". The running connection does not
// change; the values take effect at the next start.
class ConnectionSettingsWindow : public QDialog
{
    Q_OBJECT

public:
    explicit ConnectionSettingsWindow(Prompter &prompter, QWidget *parent = nullptr);

    void save();
    // Shown on its own when the first connection fails; deletes itself on close.
    static ConnectionSettingsWindow *openAlone(Prompter &prompter);

private:
    Prompter &m_prompter;
    QLineEdit *m_server = nullptr;
    QLineEdit *m_database = nullptr;
    QLineEdit *m_login = nullptr;
    QLineEdit *m_password = nullptr;
};

} // namespace exam
