#pragma once

#include "common/examdatabase.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <memory>
#include <new>

namespace exam {

// A piece of work on a thread of its own, with a connection of its own to the database (a
// connection belongs to the thread that opened it), so that the thread that starts it (a
// window's) never waits for it. The
// outcome goes back to the receiver's thread; an exception the work throws ends in the
// outcome's error, never the program. One job at a time: start() and the destructor wait
// for a running one. Kept in the receiver, so that an outcome that arrives once the
// receiver is gone is dropped with it.
class DatabaseJob
{
public:
    DatabaseJob() = default;
    ~DatabaseJob() { wait(); }
    DatabaseJob(const DatabaseJob &) = delete;
    DatabaseJob &operator=(const DatabaseJob &) = delete;

    // Runs work(db) on the job's thread, then done(outcome) on the receiver's. Outcome has
    // a QString error, set here when the connection cannot be opened or the work throws.
    template<typename Outcome, typename Work, typename Done>
    void start(QObject *receiver, const ConnectionSettings &settings, Work work, Done done)
    {
        wait();
        m_thread.reset(QThread::create([this, receiver, settings, work, done] {
            Outcome outcome;
            try {
                ExamDatabase db;
                if (db.open(settings))
                    outcome = work(db);
                else
                    outcome.error = QStringLiteral("无法连接数据库：") + db.lastError().message;
            } catch (const std::bad_alloc &) {
                outcome = {};
                outcome.error = QStringLiteral("内存不足");
            } catch (...) {
                outcome = {};
                outcome.error = QStringLiteral("程序内部错误");
            }
            // Queued to the receiver: dropped if it is gone by then.
            QMetaObject::invokeMethod(
                receiver,
                [this, outcome, done] {
                    wait();
                    done(outcome);
                },
                Qt::QueuedConnection);
        }));
        m_thread->start();
    }

    void wait()
    {
        if (m_thread)
            m_thread->wait();
    }

private:
    std::unique_ptr<QThread> m_thread;
};

} // namespace exam
