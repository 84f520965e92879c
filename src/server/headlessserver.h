#pragma once

#include "common/cipherkeys.h"
#include "common/errorstate.h"
#include "common/examdatabase.h"
#include "common/siteconfig.h"
#include "presence/presence.h"

#include <QObject>

namespace exam {

class DailyBackupService;
class ConnectionKeeper;
class HeartbeatThread;

// examserver without windows (--headless), for a server machine without a desktop: the
// heartbeat with its reconnection and the daily backup, on the connection of
// "服务器配置.ini". What the monitor window would show goes to the log (the journal, under
// systemd). The update store needs no process of its own: the workstations read 更新目录
// from the database; uploading stays with the monitor window.
class HeadlessServer : public QObject, public ErrorState
{
    Q_OBJECT
public:
    enum class Start {
        Running,
        Unreachable, // the database cannot be opened now; a later start may work
        Refused      // the site's keys or the database's schema version stop it: a person
                     // must act first
    };

    // keysError: why the site's keys could not be read (CipherKeys::forSite), if they
    // could not; the server then refuses to start rather than scramble with the defaults.
    HeadlessServer(const ServerConfig &config, const CipherKeys &keys,
                   const QString &keysError = {}, Clock clock = systemClock(),
                   QObject *parent = nullptr);
    ~HeadlessServer() override;

    // Opens the database, replaces the heartbeat row and starts the heartbeat and the daily
    // backup. Anything but Running leaves nothing running; errorString() says why.
    Start start();
    // Stops the daily backup's checks, deletes the heartbeat row, waits for a backup under
    // way and closes the database.
    void stop();

    bool isRunning() const { return m_heartbeat != nullptr; }
    HeartbeatThread *heartbeat() const { return m_heartbeat; }
    DailyBackupService *dailyBackup() const { return m_dailyBackup; }

private:
    ServerConfig m_config;
    CipherKeys m_keys;
    QString m_keysError;
    Clock m_clock;
    ExamDatabase m_db;
    HeartbeatThread *m_heartbeat = nullptr;
    // Reconnects the program's own connection (the heartbeat has its own).
    ConnectionKeeper *m_keeper = nullptr;
    DailyBackupService *m_dailyBackup = nullptr;
};

} // namespace exam
