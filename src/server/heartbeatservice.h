#pragma once

#include "common/connectionkeeper.h"
#include "presence/presence.h"

#include <QObject>
#include <QTimer>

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
    ConnectionKeeper &keeper() { return m_keeper; }

    static constexpr int maxBackoffMs = ConnectionKeeper::maxPauseMs;

signals:
    // A stamp was written for this moment.
    void beat(const QDateTime &moment);
    void connectionChanged(bool connected);
    // The connection is about to be closed and opened again: queries on it must go.
    void aboutToReconnect();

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

} // namespace exam
