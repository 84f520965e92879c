#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace exam {

class ExamDatabase;
class LoginAttempts;
class Prompter;

// "重新登录": switches the operator of a running workstation. The failure counter belongs
// to the main window and lasts for the whole run.
class ReloginDialog : public QDialog
{
    Q_OBJECT

public:
    ReloginDialog(ExamDatabase &db, LoginAttempts &attempts, Prompter &prompter,
                  QWidget *parent = nullptr);

    void login();

signals:
    void reloggedIn(const QString &name, const QString &department);
    // 退出 or the third failure: the main window closes without the logout writes.
    void endProgram();

private:
    ExamDatabase &m_db;
    LoginAttempts &m_attempts;
    Prompter &m_prompter;
    QComboBox *m_operator = nullptr;
    QLineEdit *m_password = nullptr;
    QPushButton *m_loginButton = nullptr;
    QLabel *m_hint = nullptr;
};

} // namespace exam
