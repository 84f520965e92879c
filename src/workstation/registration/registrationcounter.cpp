#include "workstation/registration/registrationcounter.h"

#include <QThread>

namespace exam {

RegistrationCounter::RegistrationCounter(ConnectionSettings settings, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
{
    m_settings.createFile = false; // a count never makes a database
}

RegistrationCounter::~RegistrationCounter()
{
    if (m_thread)
        m_thread->wait();
}

void RegistrationCounter::count(const QString &operatorName, const QDate &day)
{
    const Request request{operatorName, day};
    if (m_thread) {
        m_pending = request;
        return;
    }
    start(request);
}

void RegistrationCounter::start(const Request &request)
{
    m_thread.reset(QThread::create([this, request, settings = m_settings] {
        ExamDatabase db;
        std::optional<RegistrationCounts> counts;
        QString error;
        if (db.open(settings)) {
            RegistrationStore store(db);
            counts = store.counts(request.operatorName, request.day);
            error = store.errorString();
        } else {
            error = db.lastError().message;
        }
        // Delivered on this object's thread; dropped when the counter is gone.
        QMetaObject::invokeMethod(this, [this, counts, error] {
            if (counts)
                emit counted(*counts);
            else
                emit failed(error);
        }, Qt::QueuedConnection);
    }));
    connect(m_thread.get(), &QThread::finished, this, &RegistrationCounter::finished);
    m_thread->start();
}

void RegistrationCounter::finished()
{
    // finished() comes from the thread's last moments: it may not have ended yet.
    m_thread->wait();
    m_thread.reset();
    if (m_pending) {
        const Request next = *m_pending;
        m_pending.reset();
        start(next);
    }
}

} // namespace exam
