#pragma once

#include "common/examdatabase.h"
#include "workstation/core/operatorlogin.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace exam {

class ConnectionKeeper;
class MainWindow;
class Prompter;
class WindowRegistry;

// The first window of the workstation: connects, checks the server's heartbeat, and logs
// the operator in. A successful login opens the main window and closes this one.
class LoginWindow : public QWidget
{
    Q_OBJECT

public:
    enum class StartResult {
        Ready,          // show the window
        SettingsOpened, // the connection failed; the connection settings window is open alone
        Ended           // the heartbeat check failed; the program ends
    };

    LoginWindow(const WindowRegistry &registry, Prompter &prompter, QWidget *parent = nullptr);
    ~LoginWindow() override;

    // The creation sequence: settings, connection, heartbeat check, product texts, operator
    // list, remembered login.
    StartResult start();
    // 登录 (button, Enter in the password box, or the countdown).
    void login();
    // One tick of 时钟自动登录.
    void countdownTick();

    // The main window opened by the login, while it exists.
    MainWindow *mainWindow() const { return m_main; }

signals:
    void loggedIn(exam::MainWindow *mainWindow);

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildControls();

    const WindowRegistry &m_registry;
    Prompter &m_prompter;
    std::unique_ptr<ExamDatabase> m_db;
    ConnectionKeeper *m_keeper = nullptr;
    ConnectionSettings m_settings;
    LoginAttempts m_attempts;
    int m_ticks = 0;
    QPixmap m_background;
    QPointer<MainWindow> m_main;

    QComboBox *m_operator = nullptr;
    QLineEdit *m_password = nullptr;
    QPushButton *m_loginButton = nullptr;
    QPushButton *m_quitButton = nullptr;
    QCheckBox *m_remember = nullptr;
    QCheckBox *m_autoLogin = nullptr;
    QLabel *m_hint = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_version = nullptr;
    QTimer *m_countdown = nullptr;
};

} // namespace exam
