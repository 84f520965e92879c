#include "server/heartbeatservice.h"

#include <algorithm>

namespace exam {

HeartbeatService::HeartbeatService(ExamDatabase &db, CipherKeys keys, int intervalMs, Clock clock,
                                   QObject *parent)
    : QObject(parent)
    , m_db(db)
    , m_writer(db, std::move(keys), std::move(clock))
    , m_keeper(db, std::max(1, intervalMs))
    , m_interval(std::max(1, intervalMs))
{
    // The heartbeat's own timer makes the attempts, at the keeper's pauses.
    m_keeper.setRetrying(false);
    m_timer.setInterval(m_interval);
    connect(&m_timer, &QTimer::timeout, this, &HeartbeatService::tick);
    connect(&m_keeper, &ConnectionKeeper::aboutToReconnect, this,
            &HeartbeatService::aboutToReconnect);
    // The keeper may reconnect in the middle of any statement of the window: the row is
    // replaced at the next tick, not there.
    connect(&m_keeper, &ConnectionKeeper::reconnected, this, [this] { m_restart = true; });
    connect(&m_keeper, &ConnectionKeeper::connectionChanged, this,
            [this] { emit connectionChanged(isConnected()); });
}

bool HeartbeatService::start()
{
    m_timer.start(m_interval);
    m_restart = true;
    tick();
    return isConnected();
}

bool HeartbeatService::stop()
{
    m_timer.stop();
    if (m_writer.stop())
        return true;
    return m_keeper.attempt() && m_writer.stop();
}

int HeartbeatService::currentInterval() const
{
    return m_timer.interval();
}

void HeartbeatService::tick()
{
    const auto waitForKeeper = [this] {
        m_timer.setInterval(std::max(m_keeper.nextAttemptMs(), m_interval));
    };
    if (!m_keeper.isConnected() && !m_keeper.attempt()) {
        waitForKeeper();
        return;
    }
    // A lost connection is renewed inside the statement by the keeper, which writes the
    // stamp again when the server turned it away unrun; otherwise the row is replaced now.
    bool ok = false;
    if (m_restart || m_failing) {
        ok = restartAndBeat();
    } else if (m_writer.tick()) {
        ok = true;
        emit beat(m_writer.lastMoment());
    } else if (m_keeper.isConnected() && m_restart) {
        ok = restartAndBeat();
    }
    if (!m_keeper.isConnected()) {
        waitForKeeper();
        return;
    }
    m_timer.setInterval(m_interval);
    setFailing(!ok);
}

bool HeartbeatService::restartAndBeat()
{
    m_restart = false;
    const bool ok = m_writer.start() && m_writer.tick();
    setFailing(!ok);
    if (ok)
        emit beat(m_writer.lastMoment());
    return ok;
}

void HeartbeatService::setFailing(bool failing)
{
    if (m_failing == failing)
        return;
    const bool before = isConnected();
    m_failing = failing;
    if (before != isConnected())
        emit connectionChanged(isConnected());
}

} // namespace exam
