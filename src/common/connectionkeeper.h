#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace exam {

class ExamDatabase;

// Keeps one program's database connection alive, the one place that reconnects it. When a
// statement finds the connection lost, the keeper reconnects at once; while that fails it
// tries again after a pause that starts at firstPauseMs and doubles up to maxPauseMs. The
// statement that found the loss runs again when that is safe (ExamDatabase), so a window's
// next action simply works once the database is back.
class ConnectionKeeper : public QObject
{
    Q_OBJECT
public:
    explicit ConnectionKeeper(ExamDatabase &db, int firstPauseMs = 1000, QObject *parent = nullptr);
    ~ConnectionKeeper() override;

    bool isConnected() const { return m_connected; }
    // Whether the keeper makes its own attempts after each pause (on by default); off
    // where a timer of the program's own makes them through attempt().
    void setRetrying(bool retrying) { m_retrying = retrying; }
    // The pause before the next attempt while reconnecting; 0 while connected.
    int nextAttemptMs() const { return m_connected ? 0 : m_pause; }

    // A statement found the connection lost: an attempt now, unless one failed less than a
    // pause ago (then a later attempt comes after the pause). Whether the connection works.
    bool connectionLost();
    // One attempt now, whatever the pause.
    bool attempt();

    static constexpr int maxPauseMs = 30000;

signals:
    // The connection is about to be closed and opened again: queries on it must go.
    void aboutToReconnect();
    void connectionChanged(bool connected);
    // The connection works again after it was lost.
    void reconnected();

private:
    void setConnected(bool connected);

    ExamDatabase &m_db;
    QTimer m_timer;
    QElapsedTimer m_sinceAttempt;
    int m_firstPause = 1000;
    int m_pause = 0;
    bool m_connected = true;
    bool m_attempting = false;
    bool m_retrying = true;
};

} // namespace exam
