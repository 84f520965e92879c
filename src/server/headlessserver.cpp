/*
 * Runs the server's background work without windows. start() passes three checks, each of which
 * returns before anything is created: keys that could not be read, a database that does not open,
 * and a schema version that does not match. Only then does it create the connection keeper, the
 * heartbeat thread and the daily backup service, whose results go to the log. isRunning() depends
 * on the heartbeat pointer, so the three objects are created and removed together, and stop()
 * removes them in an order that lets a backup under way end before the database closes.
 */
#include "server/headlessserver.h"

#include "common/connectionkeeper.h"
#include "common/logging.h"
#include "schema/upgrades.h"
#include "server/dailybackupservice.h"
#include "server/heartbeatservice.h"
#include "server/serverstartup.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace exam {

HeadlessServer::HeadlessServer(const ServerConfig &config, const CipherKeys &keys,
                               const QString &keysError, Clock clock, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_keys(keys)
    , m_keysError(keysError)
    , m_clock(std::move(clock))
{
}

HeadlessServer::~HeadlessServer()
{
    stop();
}

HeadlessServer::Start HeadlessServer::start()
{
    // Starting again while running does nothing and reports Running.
    if (isRunning())
        return Start::Running;
    if (!m_keysError.isEmpty()) {
        // Refused before anything is opened; the keys error remains as errorString().
        fail(m_keysError);
        return Start::Refused;
    }
    QString why;
    if (!ServerStartup::open(m_db, m_config, m_keys, &why)) {
        // The error joins the text for the configured database kind with the reason that open
        // gave.
        fail(ServerStartup::failureText(ServerStartup::kind(m_config)) + u' ' + why);
        return Start::Unreachable;
    }
    // A database of another schema version is neither read nor written.
    const QString versionProblem =
        SchemaUpgrades::startProblem(m_db, QFileInfo(m_config.path()).absolutePath());
    if (!versionProblem.isEmpty()) {
        // The database was opened above, so it is closed before refusing, and nothing is left
        // open.
        m_db.close();
        fail(versionProblem);
        return Start::Refused;
    }
    qCInfo(lcPresence).noquote() << "headless server on" << m_db.settings().describe();

    const PresenceIntervals intervals = PresenceIntervals::fromIni(m_config);
    m_keeper = new ConnectionKeeper(m_db, intervals.heartbeatMs);
    // The heartbeat receives the connection settings, not m_db, and opens its own connection on
    // its own thread.
    m_heartbeat = new HeartbeatThread(m_db.settings(), m_keys, intervals.heartbeatMs, m_clock);
    connect(m_heartbeat, &HeartbeatThread::connectionChanged, this, [](bool connected) {
        if (connected)
            qCInfo(lcPresence) << "heartbeat running again";
        else
            qCWarning(lcPresence) << "heartbeat stopped: the database is unreachable, reconnecting";
    });
    if (m_heartbeat->start())
        qCInfo(lcPresence) << "heartbeat started, every" << intervals.heartbeatMs << "ms";

    // Only the file kind of database is backed up as a snapshot of the whole file.
    const bool wholeFile = ServerStartup::kind(m_config) == ServerStartup::Kind::File;
    m_dailyBackup = new DailyBackupService(m_db, m_config, wholeFile, m_clock, this);
    connect(m_dailyBackup, &DailyBackupService::finished, this,
            [](bool ok, const QString &file, const QString &error) {
                if (ok)
                    qCInfo(lcBackup).noquote() << "daily backup written:" << file;
                else
                    qCWarning(lcBackup).noquote() << "daily backup failed:" << error;
            });
    m_dailyBackup->start();
    // Clears any error left by an earlier failed start.
    clearError();
    return Start::Running;
}

void HeadlessServer::stop()
{
    if (!isRunning())
        return;
    m_dailyBackup->stop();
    // The heartbeat stops before the backup service is deleted. A false result means only that its
    // row stayed, and stopping carries on.
    if (!m_heartbeat->stop())
        qCWarning(lcPresence) << "heartbeat stopped; its row could not be removed";
    // A backup under way ends first: its task waits for its thread.
    delete m_dailyBackup;
    m_dailyBackup = nullptr;
    delete m_heartbeat;
    m_heartbeat = nullptr;
    // The keeper goes after the services that use m_db, and the database closes last.
    delete m_keeper;
    m_keeper = nullptr;
    m_db.close();
}

} // namespace exam
