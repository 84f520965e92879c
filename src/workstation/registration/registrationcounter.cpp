/*
 * Runs the status-bar counts on a worker thread. count() either starts a request or replaces the
 * single pending one. start() queues the query to the Connection living on m_thread, and the
 * outcome is queued back to finished(). finished() emits the outcome and then starts any pending
 * request.
 */
#include "workstation/registration/registrationcounter.h"

namespace exam {

// The counting thread's connection, opened at the first count and kept.
class RegistrationCounter::Connection : public QObject
{
public:
    explicit Connection(ConnectionSettings settings)
        : m_settings(std::move(settings))
    {
        m_settings.createFile = false; // a count never makes a database
    }

    std::optional<RegistrationCounts> count(const Request &request, QString *error)
    {
        // Opens on first use and again after a close, so only the first count, or one after a
        // broken connection, pays for opening.
        if (!m_db.isOpen() && !m_db.open(m_settings)) {
            *error = m_db.lastError().message;
            return std::nullopt;
        }
        RegistrationStore store(m_db);
        const std::optional<RegistrationCounts> counts =
            store.counts(request.operatorName, request.day);
        if (!counts) {
            *error = store.errorString();
            // Only a broken connection is closed, so the next count opens it again; an ordinary
            // query error keeps it open.
            if (m_db.connectionBroken())
                m_db.close();
        }
        return counts;
    }

private:
    ConnectionSettings m_settings;
    ExamDatabase m_db;
};

RegistrationCounter::RegistrationCounter(ConnectionSettings settings, QObject *parent)
    : QObject(parent)
    , m_connection(new Connection(std::move(settings)))
{
    // The Connection has no parent, which moveToThread requires; from here on, the lambdas queued
    // to it run on m_thread.
    m_connection->moveToThread(&m_thread);
    // The connection closes on the thread that opened it.
    connect(&m_thread, &QThread::finished, m_connection, &QObject::deleteLater);
    m_thread.start();
}

RegistrationCounter::~RegistrationCounter()
{
    // quit ends the thread's event loop once the current work returns, and wait blocks until the
    // thread has ended.
    m_thread.quit();
    m_thread.wait();
}

void RegistrationCounter::count(const QString &operatorName, const QDate &day)
{
    const Request request{operatorName, day};
    // Example: counts for A, then B, then C are asked while A runs. B is replaced by C, so after
    // A's result only C is counted.
    if (m_counting) {
        m_pending = request;
        return;
    }
    start(request);
}

void RegistrationCounter::start(const Request &request)
{
    m_counting = true;
    QMetaObject::invokeMethod(
        m_connection,
        [this, connection = m_connection, request] {
            QString error;
            const std::optional<RegistrationCounts> counts = connection->count(request, &error);
            // Delivered on this object's thread; dropped when the counter is gone.
            QMetaObject::invokeMethod(
                this, [this, counts, error] { finished(counts, error); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void RegistrationCounter::finished(const std::optional<RegistrationCounts> &counts,
                                   const QString &error)
{
    m_counting = false;
    if (counts)
        emit counted(*counts);
    else
        emit failed(error);
    // m_pending is cleared before start, so a request arriving during the next count is kept for
    // one more round.
    if (m_pending) {
        const Request next = *m_pending;
        m_pending.reset();
        start(next);
    }
}

} // namespace exam
