#pragma once

#include "presence/presence.h"

#include <QObject>
#include <QTimer>

namespace exam {

// Runs the server's heartbeat on a timer and keeps it alive across a lost database
// connection: a failed tick reconnects at once and, while that fails, again after a
// growing pause (one interval, doubled up to maxBackoffMs). A successful reconnection
// starts the heartbeat again (the one row replaced) before the next stamp is written.
class HeartbeatService : public QObject
{
    Q_OBJECT
public:
    HeartbeatService(ExamDatabase &db, CipherKeys keys, int intervalMs,
                     Clock clock = systemClock(), QObject *parent = nullptr);

    // Replaces the heartbeat row, writes the first stamp and starts the timer. When the
    // database cannot be reached it still starts, in reconnecting mode.
    bool start();
    // Stops the timer and deletes the heartbeat row (reconnecting once if needed).
    bool stop();
    // One timer tick: a stamp, or a reconnection attempt while disconnected.
    void tick();

    bool isRunning() const { return m_timer.isActive(); }
    bool isConnected() const { return m_connected; }
    int currentInterval() const { return m_timer.interval(); }
    int intervalMs() const { return m_interval; }
    QString lastError() const { return m_writer.lastError().message; }
    QDateTime lastMoment() const { return m_writer.lastMoment(); }

    static constexpr int maxBackoffMs = 30000;

signals:
    // A stamp was written for this moment.
    void beat(const QDateTime &moment);
    void connectionChanged(bool connected);
    // The connection is about to be closed and opened again: queries on it must go.
    void aboutToReconnect();

private:
    bool reconnectAndStart();
    void setConnected(bool connected);

    ExamDatabase &m_db;
    HeartbeatWriter m_writer;
    QTimer m_timer;
    int m_interval = 1000;
    int m_backoff = 0;
    bool m_connected = false;
};

} // namespace exam
