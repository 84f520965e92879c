#pragma once

#include "common/examdatabase.h"
#include "presence/presence.h"
#include "workstation/core/mainmenu.h"
#include "workstation/core/operatorlogin.h"
#include "workstation/core/permissionset.h"
#include "workstation/core/workstationcontext.h"

#include <QMainWindow>
#include <QPixmap>
#include <QPointer>

#include <memory>

class QLabel;
class QMenu;
class QSystemTrayIcon;
class QTimer;
class QToolBar;

namespace exam {

class ConnectionKeeper;
class WindowRegistry;

// The workstation's home after login: its connection serves every other window; its menus,
// toolbar and tray menu open them after the operator's permission test. The connection is
// kept alive for the whole program by one ConnectionKeeper: the status bar says when it is
// reconnecting, and the presence check goes on on the renewed connection.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    MainWindow(ConnectionSettings settings, const WindowRegistry &registry, Prompter &prompter,
               QWidget *parent = nullptr);
    ~MainWindow() override;

    // Connects, loads the operator's permissions, records the login and starts the presence
    // check. On a failed connection the window closes, the connection settings window opens
    // alone and false comes back; a failure to load the permissions or to record the login
    // is shown and closes the window too.
    bool open();

    // The presence check's interval (5000 ms unless changed before open()).
    void setPresenceInterval(int ms) { m_presenceInterval = ms; }
    int presenceInterval() const { return m_presenceInterval; }
    // The clock of the presence count-down (tests move their own; before open()).
    void setPresenceClock(SteadyClock clock) { m_presenceClock = std::move(clock); }
    bool presenceTimerActive() const;

    // A menu or toolbar entry: the permission test, then the window.
    void runEntry(MenuKey key);
    // One presence check (时钟1).
    void presenceTick();

    ExamDatabase &database() { return *m_db; }
    // The flags that gate the menus: the first operator's for the whole run.
    const PermissionSet &permissions() const { return m_permissions; }
    // What the windows opened from here work with (valid after open()).
    const WorkstationContext &context() const { return *m_context; }
    QString balloonText() const { return m_balloonText; }
    QString statusText() const;
    // "" while connected, the reconnecting text while the connection is being renewed.
    QString connectionText() const;
    ConnectionKeeper *keeper() const { return m_keeper; }

signals:
    // A window of the registry was opened for an entry.
    void windowOpened(exam::MenuKey key, QWidget *window);

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildMenus();
    void buildToolbar();
    void buildTray();
    void buildCentre();
    void updateStatus();
    void showBalloon(const QString &text);
    // Closes without the confirmation and without the logout writes; a dialog that waits
    // for an answer is answered first and the window closes once it has returned.
    void closeDirectly();
    void updateConnection(bool connected);
    void showOpened(MenuKey key, QWidget *window);
    void openRegistered(MenuKey key, QWidget *parent);
    void openRelogin();
    void runRegistrationScript();

    ConnectionSettings m_settings;
    const WindowRegistry &m_registry;
    Prompter &m_prompter;
    std::unique_ptr<ExamDatabase> m_db;
    std::unique_ptr<PresenceClient> m_presence;
    ConnectionKeeper *m_keeper = nullptr;
    SteadyClock m_presenceClock = steadyClock();
    PermissionSet m_permissions;
    // The current operator's flags, for the windows' own tests; a re-login reloads them.
    PermissionSet m_operatorPermissions;
    std::unique_ptr<WorkstationContext> m_context;
    LoginAttempts m_reloginAttempts;
    int m_presenceInterval = 5000;
    bool m_closeDirectly = false;
    QString m_balloonText;

    QTimer *m_timer = nullptr;
    QLabel *m_statusLabel = nullptr;
    QLabel *m_connectionLabel = nullptr;
    QLabel *m_versionLabel = nullptr;
    QLabel *m_info5 = nullptr;
    QLabel *m_info6 = nullptr;
    QMenu *m_trayMenu = nullptr;
    QSystemTrayIcon *m_tray = nullptr;
    QWidget *m_centre = nullptr;
};

} // namespace exam
