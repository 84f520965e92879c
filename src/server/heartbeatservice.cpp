/*
 * Keeps a heartbeat row fresh in the database while keeping the connection alive. HeartbeatService
 * works on one thread: its timer calls tick(), which lets the ConnectionKeeper reconnect and then
 * either replaces the row (restartAndBeat) after a start, a reconnect or a failure, or only writes
 * the next stamp. While the connection is down it stretches the timer to the keeper's pause.
 * HeartbeatThread hosts a service with its own ExamDatabase on a dedicated QThread; each outside
 * call runs there as a blocking queued call on m_context, and takeState() copies the service's
 * state out, the last moment under a mutex.
 */
#include "server/heartbeatservice.h"

#include <QMutexLocker>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace exam {

// An intervalMs below 1 is raised to 1 for both the keeper and the timer; for example, 0 or -5
// becomes 1.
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
    // The keeper may reconnect in the middle of any statement: the row is replaced at the
    // next tick, not there.
    connect(&m_keeper, &ConnectionKeeper::reconnected, this, [this] { m_restart = true; });
    connect(&m_keeper, &ConnectionKeeper::connectionChanged, this,
            [this] { emit connectionChanged(isConnected()); });
}

bool HeartbeatService::start()
{
    m_timer.start(m_interval);
    // m_restart makes the first tick replace the row rather than only stamp it.
    m_restart = true;
    tick();
    // False when the first tick could not reach the database; the timer keeps running and a later
    // tick can reconnect.
    return isConnected();
}

bool HeartbeatService::stop()
{
    m_timer.stop();
    // When removing the row fails, one reconnection attempt is made and the removal is tried once
    // more.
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
        // While the connection is down, the timer waits for the longer of the keeper's next
        // attempt and the normal interval; a keeper pause of 30000 ms and an interval of 5000 ms
        // give 30000.
        m_timer.setInterval(std::max(m_keeper.nextAttemptMs(), m_interval));
    };
    // Not connected, and the attempt failed: nothing is written this tick.
    if (!m_keeper.isConnected() && !m_keeper.attempt()) {
        waitForKeeper();
        return;
    }
    // A lost connection is renewed inside the statement by the keeper, which writes the
    // stamp again when the server turned it away unrun; otherwise the row is replaced now.
    bool ok = false;
    // After a start, a reconnection or a failed tick, the row is replaced; otherwise a plain stamp
    // is written. If the stamp fails but the keeper reconnected during it (which sets m_restart),
    // the row is replaced at once.
    if (m_restart || m_failing) {
        ok = restartAndBeat();
    } else if (m_writer.tick()) {
        ok = true;
        emit beat(m_writer.lastMoment());
    } else if (m_keeper.isConnected() && m_restart) {
        ok = restartAndBeat();
    }
    // A connection lost during the writes leaves m_failing as it was; the keeper's
    // connectionChanged reports the loss instead.
    if (!m_keeper.isConnected()) {
        waitForKeeper();
        return;
    }
    m_timer.setInterval(m_interval);
    // Connected: the timer returns to the normal interval, and the failing state follows this
    // tick's result.
    setFailing(!ok);
}

bool HeartbeatService::restartAndBeat()
{
    // Cleared before the writes, so a reconnect during them sets it again for the next tick.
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
    // connectionChanged is emitted only when isConnected() changes along with m_failing.
    const bool before = isConnected();
    m_failing = failing;
    if (before != isConnected())
        emit connectionChanged(isConnected());
}

HeartbeatThread::HeartbeatThread(ConnectionSettings settings, CipherKeys keys, int intervalMs,
                                 Clock clock, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_keys(std::move(keys))
    , m_clock(std::move(clock))
    , m_interval(std::max(1, intervalMs))
{
    m_thread.setObjectName(u"heartbeat"_s);
}

HeartbeatThread::~HeartbeatThread()
{
    stop();
}

void HeartbeatThread::onThread(const std::function<void()> &work)
{
    // Runs the work inline when already on the heartbeat thread, since a blocking queued call from
    // that same thread would deadlock. Otherwise the caller blocks until the thread has run it.
    if (QThread::currentThread() == &m_thread)
        work();
    else
        QMetaObject::invokeMethod(m_context, work, Qt::BlockingQueuedConnection);
}

void HeartbeatThread::takeState()
{
    // m_connected and m_currentInterval are assigned only here, on the heartbeat thread. m_last is
    // also read by lastMoment() from other threads, so it is written under the mutex.
    m_connected = m_service->isConnected();
    m_currentInterval = m_service->currentInterval();
    QMutexLocker lock(&m_mutex);
    m_last = m_service->lastMoment();
}

bool HeartbeatThread::start()
{
    if (m_running)
        return m_connected;
    // The thread starts before the context moves to it, so the blocking call below reaches a
    // running event loop.
    m_thread.start();
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    onThread([this] {
        m_db = std::make_unique<ExamDatabase>();
        // A database out of reach now is reached later by the service's reconnection.
        m_db->open(m_settings);
        // The service is a child of m_context, so it lives on the heartbeat thread and its timer
        // and signals run there.
        m_service = new HeartbeatService(*m_db, m_keys, m_interval, m_clock, m_context);
        connect(m_service, &HeartbeatService::beat, m_context, [this](const QDateTime &moment) {
            takeState();
            emit beat(moment);
        });
        connect(m_service, &HeartbeatService::connectionChanged, m_context, [this] {
            takeState();
            emit connectionChanged(m_connected);
        });
        m_service->start();
        takeState();
    });
    m_running = true;
    return m_connected;
}

bool HeartbeatThread::stop()
{
    // No context means the thread was never started or is already stopped, so there is no row to
    // remove.
    if (!m_context)
        return true;
    bool removed = false;
    onThread([this, &removed] {
        removed = m_service->stop();
        takeState();
        delete m_service;
        m_service = nullptr;
        // The connection is destroyed on the thread that opened it, after the service that uses
        // it.
        m_db.reset();
    });
    m_running = false;
    m_thread.quit();
    m_thread.wait();
    // Its thread has ended: the context goes from here.
    delete m_context;
    m_context = nullptr;
    return removed;
}

void HeartbeatThread::tick()
{
    // A tick from outside does nothing before start or after stop.
    if (!m_running)
        return;
    onThread([this] {
        m_service->tick();
        takeState();
    });
}

QDateTime HeartbeatThread::lastMoment() const
{
    QMutexLocker lock(&m_mutex);
    return m_last;
}

} // namespace exam
