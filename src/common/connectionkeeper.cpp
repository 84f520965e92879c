/*
 * Reconnects one database connection when a statement reports it lost, and retries after failures
 * with a growing pause. The constructor installs connectionLost() as the database's loss handler,
 * and the destructor removes it so the database never calls a destroyed keeper. A single-shot
 * timer drives the later retries through attempt(). Each attempt either resets the pause and
 * reports the connection back, or grows the pause and starts the timer again.
 */
#include "common/connectionkeeper.h"

#include "common/examdatabase.h"
#include "common/logging.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace exam {

ConnectionKeeper::ConnectionKeeper(ExamDatabase &db, int firstPauseMs, QObject *parent)
    : QObject(parent)
    , m_db(db)
    , m_firstPause(std::max(1, firstPauseMs))
    , m_connected(db.isOpen())
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ConnectionKeeper::attempt);
    m_db.setLossHandler([this] { return connectionLost(); });
}

ConnectionKeeper::~ConnectionKeeper()
{
    m_db.setLossHandler({});
}

bool ConnectionKeeper::connectionLost()
{
    if (m_connected)
        qCWarning(lcDb).noquote() << "connection lost:" << m_db.settings().describe();
    // Within a pause after a failed attempt, a loss is only reported back; the timer or a later
    // call tries again.
    if (!m_connected && m_sinceAttempt.isValid() && m_sinceAttempt.elapsed() < m_pause)
        return false;
    return attempt();
}

bool ConnectionKeeper::attempt()
{
    // A loss reported while reconnect() runs ends here instead of nesting a second reconnect.
    if (m_attempting)
        return false;
    m_attempting = true;
    emit aboutToReconnect();
    const bool back = m_db.reconnect();
    m_attempting = false;
    if (back) {
        qCInfo(lcDb).noquote() << "connection renewed:" << m_db.settings().describe();
        m_timer.stop();
        m_pause = 0;
        setConnected(true);
        emit reconnected();
        return true;
    }
    // The pause starts at firstPause and then doubles, capped at maxPauseMs: with 1000, it runs
    // 1000, 2000, 4000, 8000, 16000, then 30000 rather than 32000.
    m_pause = m_pause == 0 ? m_firstPause : std::min(m_pause * 2, maxPauseMs);
    qCWarning(lcDb).noquote() << u"reconnecting failed, next attempt in %1 ms: %2"_s.arg(m_pause)
                                     .arg(m_db.lastError().message);
    m_sinceAttempt.start();
    setConnected(false);
    if (m_retrying)
        m_timer.start(m_pause);
    return false;
}

void ConnectionKeeper::setConnected(bool connected)
{
    // Only a real change emits connectionChanged, so repeated failures signal once.
    if (m_connected == connected)
        return;
    m_connected = connected;
    emit connectionChanged(connected);
}

} // namespace exam
