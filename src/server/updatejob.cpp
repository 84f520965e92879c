#include "server/updatejob.h"

#include <QThread>

#include <new>

using namespace Qt::StringLiterals;

namespace exam {

UpdateJob::UpdateJob(ConnectionSettings settings, QString siteDir, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_siteDir(std::move(siteDir))
{
    m_settings.createFile = false;
}

UpdateJob::~UpdateJob()
{
    if (m_thread)
        m_thread->wait();
}

bool UpdateJob::start(Work work, Done done)
{
    if (m_running)
        return false;
    if (m_thread)
        m_thread->wait();
    m_running = true;
    // A connection belongs to the thread that opened it.
    m_thread.reset(QThread::create([this, work = std::move(work), done = std::move(done)] {
        Outcome outcome;
        // An exception ends here, never the program: a file of the upload limit may not
        // fit in memory.
        try {
            ExamDatabase db;
            if (db.open(m_settings)) {
                UpdateStore store(db, m_siteDir);
                outcome = work(store);
            } else {
                outcome.error = u"无法连接数据库："_s + db.lastError().message;
            }
        } catch (const std::bad_alloc &) {
            outcome = {};
            outcome.error = u"内存不足"_s;
        } catch (...) {
            outcome = {};
            outcome.error = u"程序内部错误"_s;
        }
        // Queued to this object: dropped if it is gone by then.
        QMetaObject::invokeMethod(
            this, [this, outcome, done] { finish(outcome, done); }, Qt::QueuedConnection);
    }));
    m_thread->start();
    return true;
}

void UpdateJob::finish(const Outcome &outcome, const Done &done)
{
    m_thread->wait();
    m_running = false;
    done(outcome);
}

} // namespace exam
