#include "server/heartbeatservice.h"

#include <algorithm>

namespace exam {

HeartbeatService::HeartbeatService(ExamDatabase &db, CipherKeys keys, int intervalMs,
                                   Clock clock, QObject *parent)
    : QObject(parent)
    , m_db(db)
    , m_writer(db, std::move(keys), std::move(clock))
    , m_interval(std::max(1, intervalMs))
{
    m_timer.setInterval(m_interval);
    connect(&m_timer, &QTimer::timeout, this, &HeartbeatService::tick);
}

bool HeartbeatService::start()
{
    const bool ok = m_writer.start() && m_writer.tick();
    if (ok) {
        m_timer.setInterval(m_interval);
        setConnected(true);
        emit beat(m_writer.lastMoment());
    } else {
        m_backoff = m_interval;
        m_timer.setInterval(m_backoff);
        setConnected(false);
    }
    m_timer.start();
    return ok;
}

bool HeartbeatService::stop()
{
    m_timer.stop();
    if (m_writer.stop())
        return true;
    emit aboutToReconnect();
    return m_db.reconnect() && m_writer.stop();
}

void HeartbeatService::tick()
{
    if (m_connected) {
        if (m_writer.tick()) {
            emit beat(m_writer.lastMoment());
            return;
        }
        setConnected(false);
        m_backoff = 0;
    }
    if (reconnectAndStart())
        return;
    m_backoff = m_backoff == 0 ? m_interval : std::min(m_backoff * 2, maxBackoffMs);
    m_timer.setInterval(std::max(m_backoff, m_interval));
}

bool HeartbeatService::reconnectAndStart()
{
    emit aboutToReconnect();
    if (!m_db.reconnect() || !m_writer.start() || !m_writer.tick())
        return false;
    m_backoff = 0;
    m_timer.setInterval(m_interval);
    setConnected(true);
    emit beat(m_writer.lastMoment());
    return true;
}

void HeartbeatService::setConnected(bool connected)
{
    if (m_connected == connected)
        return;
    m_connected = connected;
    emit connectionChanged(connected);
}

} // namespace exam
