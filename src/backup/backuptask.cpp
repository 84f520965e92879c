/*
 * Runs one backup, snapshot or restore on a thread made by QThread::create, and opens a separate
 * database connection there from the copied settings. The engine's progress callback stores the
 * counts in atomics that the owner can poll from its own thread. The worker writes the outcome
 * before the thread ends. The thread's finished signal then clears the running flag and emits
 * finished() in the thread the task lives in.
 */
#include "backup/backuptask.h"

#include <QThread>

using namespace Qt::StringLiterals;

namespace exam {

BackupTask::BackupTask(Kind kind, CopySet set, const ConnectionSettings &settings,
                       const QString &file, const QString &templatePath, QObject *parent)
    : QObject(parent)
    , m_kind(kind)
    , m_set(set)
    , m_settings(settings)
    , m_file(file)
    , m_template(templatePath)
{
    // The worker opens an existing database; it never makes an empty one.
    m_settings.createFile = false;
}

BackupTask::~BackupTask()
{
    if (m_thread) {
        // Waiting before the delete keeps run() from touching a task that is being destroyed.
        m_thread->wait();
        delete m_thread;
    }
}

void BackupTask::start()
{
    if (m_running || m_thread)
        return;
    m_running = true;
    // m_thread stays set after the run, so a task starts at most once.
    m_thread = QThread::create([this] { run(); });
    connect(m_thread, &QThread::finished, this, [this] {
        m_running = false;
        emit finished();
    });
    m_thread->start();
}

void BackupTask::run()
{
    ExamDatabase db;
    if (!db.open(m_settings)) {
        m_outcome = CopyOutcome::failed(
            CopyOutcome::Failure::Connection,
            u"不能连接数据库（%1）：%2"_s.arg(m_settings.describe(), db.lastError().message));
        return;
    }
    BackupEngine engine(m_set);
    engine.setAcceptUnverified(m_acceptUnverified);
    engine.setProgress([this](qint64 done, qint64 total) {
        m_total.store(total);
        m_done.store(done);
    });
    switch (m_kind) {
    case Kind::Backup:
        m_outcome = engine.backup(db, m_template, m_file);
        break;
    case Kind::Snapshot:
        m_outcome = engine.snapshot(db, m_file);
        break;
    case Kind::Restore:
        m_outcome = engine.restore(db, m_file);
        break;
    }
}

} // namespace exam
