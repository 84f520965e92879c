#pragma once

#include "common/cipherkeys.h"
#include "common/examdatabase.h"
#include "common/siteconfig.h"
#include "presence/presence.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSystemTrayIcon;
class QTabWidget;
class QAbstractItemModel;
class QTableView;

namespace exam {

class DailyBackupService;
class ConnectionKeeper;
class HeartbeatThread;
class LogListModel;
class Prompter;
class TextQueryModel;

// The server's monitor window: the heartbeat, the online workstations and the operation
// log, in the notification area.
class ServerWindow : public QWidget
{
    Q_OBJECT
public:
    // The site's "服务器配置.ini" and keys.
    explicit ServerWindow(Prompter &prompter, QWidget *parent = nullptr);
    ServerWindow(const ServerConfig &config, const CipherKeys &keys, Prompter &prompter,
                 Clock clock = systemClock(), QWidget *parent = nullptr);
    ~ServerWindow() override;

    // Opens the database and starts the heartbeat. On failure shows the message, opens the
    // matching settings window (settingsWindow()) and returns false. The window starts
    // hidden in the notification area, or shown where the desktop has none.
    bool start();
    QWidget *settingsWindow() const { return m_settingsWindow; }

    // Refresh tick: refills both grids while the window is shown.
    void refresh();
    // The refresh timer's interval; 0 while paused by a selected grid row.
    int refreshInterval() const;
    void showFromTray();
    void hideToTray();
    void disconnectSelected();
    void clearLog();
    void setAutostart(bool on);
    // The tray's 备份 and 恢复: the backup or restore of the server's 21 tables (the whole
    // database file on the embedded database); the progress window, or nullptr.
    QWidget *openBackup();
    QWidget *openRestore();
    // 上传更新: the update distribution window, modal.
    void openUpdates();
    DailyBackupService *dailyBackup() const { return m_dailyBackup; }

    ExamDatabase &database() { return m_db; }
    HeartbeatThread *heartbeat() const { return m_heartbeat; }
    QString statusText() const;
    QString trayToolTip() const;

signals:
    // The close confirmation was answered OK: the heartbeat row is gone, the program ends.
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildWindow();
    void buildTray();
    QTableView *makeGrid(const QString &name, QAbstractItemModel *model);
    void setRefresh(int intervalMs);
    void resumeRefresh();
    void pauseRefresh();
    void dropQueries();
    void updateStatus();
    void onBeat(const QDateTime &moment);
    bool embeddedDatabase() const;

    ServerConfig m_config;
    CipherKeys m_keys;
    Prompter &m_prompter;
    Clock m_clock;
    PresenceIntervals m_intervals;
    QString m_product;
    ExamDatabase m_db;
    HeartbeatThread *m_heartbeat = nullptr;
    // Reconnects the program's own connection (the heartbeat has its own).
    ConnectionKeeper *m_keeper = nullptr;
    DailyBackupService *m_dailyBackup = nullptr;
    QTimer m_refreshTimer;
    QString m_keysError;
    bool m_started = false;
    bool m_closing = false;

    QLabel *m_headerLabel = nullptr;
    QLabel *m_status = nullptr;
    QLineEdit *m_clockEdit = nullptr;
    QTabWidget *m_tabs = nullptr;
    QTableView *m_onlineGrid = nullptr;
    QTableView *m_logGrid = nullptr;
    TextQueryModel *m_onlineModel = nullptr;
    LogListModel *m_logModel = nullptr;
    bool m_logWidthsSet = false;
    QCheckBox *m_autostart = nullptr;
    QPushButton *m_resumeButton = nullptr;
    QPushButton *m_disconnectButton = nullptr;
    QPushButton *m_clearButton = nullptr;
    QMenu *m_trayMenu = nullptr;
    QSystemTrayIcon *m_tray = nullptr;
    QPointer<QWidget> m_settingsWindow;
};

} // namespace exam
