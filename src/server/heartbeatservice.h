#pragma once

#include "common/connectionkeeper.h"
#include "presence/presence.h"

#include <QMutex>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

namespace exam {

// Runs the server's heartbeat on a timer and keeps it alive across a lost database
// connection. The connection is the ConnectionKeeper's: a failed stamp reconnects at
// once and, while that fails, again after a growing pause; ticks while disconnected make
// an attempt of their own. After a reconnection the heartbeat starts again (the one row
// replaced) before the next stamp is written.
class HeartbeatService : public QObject
{
    Q_OBJECT
public:
    HeartbeatService(ExamDatabase &db, CipherKeys keys, int intervalMs, Clock clock = systemClock(),
                     QObject *parent = nullptr);

    // Replaces the heartbeat row, writes the first stamp and starts the timer. When the
    // database cannot be reached it still starts, in reconnecting mode.
    bool start();
    // Stops the timer and deletes the heartbeat row (reconnecting once if needed).
    bool stop();
    // One timer tick: a stamp, or a reconnection attempt while disconnected.
    void tick();

    bool isRunning() const { return m_timer.isActive(); }
    bool isConnected() const { return m_keeper.isConnected() && !m_failing; }
    // The timer's interval, or the pause before the next attempt while disconnected.
    int currentInterval() const;
    int intervalMs() const { return m_interval; }
    QDateTime lastMoment() const { return m_writer.lastMoment(); }

    static constexpr int maxBackoffMs = ConnectionKeeper::maxPauseMs;

signals:
    // A stamp was written for this moment.
    void beat(const QDateTime &moment);
    void connectionChanged(bool connected);

private:
    bool restartAndBeat();
    void setFailing(bool failing);

    ExamDatabase &m_db;
    HeartbeatWriter m_writer;
    ConnectionKeeper m_keeper;
    QTimer m_timer;
    int m_interval = 1000;
    bool m_restart = false; // the connection was renewed: the row is replaced first
    bool m_failing = false; // connected, but the heartbeat statements fail
};

// The server's heartbeat on a thread of its own, with a connection of its own: nothing the
// window, a backup or a restore does on the program's connection (a log refresh that waits
// for a lock, say) can hold up a stamp. The service runs on the thread; the signals come
// from it (queued to receivers on other threads), and the calls below wait for the thread.
class HeartbeatThread : public QObject
{
    Q_OBJECT
public:
    // settings: where the heartbeat's connection goes, the program's own database.
    HeartbeatThread(ConnectionSettings settings, CipherKeys keys, int intervalMs,
                    Clock clock = systemClock(), QObject *parent = nullptr);
    ~HeartbeatThread() override;

    // Starts the thread, opens the connection and starts the service there; whether the
    // first stamp was written (without it the heartbeat goes on reconnecting).
    bool start();
    // Stops the service (its row deleted) and ends the thread; whether the row went.
    bool stop();
    // One tick, run on the thread and waited for.
    void tick();

    bool isRunning() const { return m_running; }
    bool isConnected() const { return m_connected; }
    int currentInterval() const { return m_currentInterval; }
    int intervalMs() const { return m_interval; }
    QDateTime lastMoment() const;

signals:
    void beat(const QDateTime &moment);
    void connectionChanged(bool connected);

private:
    // Runs work on the thread and waits for it.
    void onThread(const std::function<void()> &work);
    void takeState();

    ConnectionSettings m_settings;
    CipherKeys m_keys;
    Clock m_clock;
    int m_interval = 1000;
    QThread m_thread;
    QObject *m_context = nullptr; // lives on the thread
    // Made, used and deleted on the thread.
    std::unique_ptr<ExamDatabase> m_db;
    HeartbeatService *m_service = nullptr;
    std::atomic_bool m_running{false};
    std::atomic_bool m_connected{false};
    std::atomic_int m_currentInterval{0};
    mutable QMutex m_mutex;
    QDateTime m_last;
};

} // namespace exam
