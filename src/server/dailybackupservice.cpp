/*
 * Runs the server's daily backup from a timer that fires once a minute. check() reads the plan
 * again, asks DailyBackup::due whether today's file is owed, and starts one BackupTask at a time
 * into folder(): a snapshot of the whole file, or a backup built from the site's template. When
 * the task finishes, onFinished() prunes old files after a success only, writes a log row either
 * way and emits finished(). m_lastAttempt stops a second attempt on the same day, and isRunning()
 * looks at the guarded pointer m_task.
 */
#include "server/dailybackupservice.h"

#include "backup/backuptask.h"
#include "common/site.h"

#include <QDir>
#include <QNetworkInterface>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

// The time between checks, in milliseconds: 60 × 1000 = 60000, one minute.
constexpr int kCheckMs = 60 * 1000;

// Gives the address written with the log row: the first non-loopback IPv4 address in the order the
// interfaces list them, or the loopback address when there is none.
QString serverAddress()
{
    for (const QHostAddress &a : QNetworkInterface::allAddresses()) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            return a.toString();
    }
    return u"127.0.0.1"_s;
}

} // namespace

DailyBackupService::DailyBackupService(ExamDatabase &db, const ServerConfig &config, bool wholeFile,
                                       Clock clock, QObject *parent)
    : QObject(parent)
    , m_db(db)
    , m_config(config)
    , m_wholeFile(wholeFile)
    , m_clock(std::move(clock))
{
    m_timer.setInterval(kCheckMs);
    connect(&m_timer, &QTimer::timeout, this, &DailyBackupService::check);
}

DailyBackupService::~DailyBackupService() = default;

QString DailyBackupService::logUser()
{
    return u"服务器"_s;
}
QString DailyBackupService::doneAction()
{
    return u"自动备份"_s;
}
QString DailyBackupService::failedAction()
{
    return u"自动备份失败"_s;
}

QString DailyBackupService::folder() const
{
    return Site::path(u"备份"_s);
}

void DailyBackupService::start()
{
    m_timer.start();
    // Checks at once instead of waiting a minute for the first timeout, so a backup that is due at
    // start begins now.
    check();
}

void DailyBackupService::stop()
{
    m_timer.stop();
}

bool DailyBackupService::isRunning() const
{
    // m_task is a QPointer, so it reads null once the finished task has been deleted after
    // deleteLater().
    return m_task && m_task->isRunning();
}

bool DailyBackupService::check()
{
    // At most one task runs. A check during a backup starts nothing and leaves m_lastAttempt as it
    // was.
    if (isRunning())
        return false;
    // The plan is read at every check: a changed hour counts from the next check on.
    const DailyBackup::Plan plan = DailyBackup::plan(m_config, WorkstationConfig(Site::dir()));
    const QDateTime now = m_clock();
    if (!DailyBackup::due(plan, now, folder(), m_lastAttempt))
        return false;
    // One attempt a day: a failed one is logged and tried again the next day (or after a
    // restart of the server).
    m_lastAttempt = now.date();
    QDir().mkpath(folder());
    const QString file = QDir(folder()).filePath(DailyBackup::fileName(now.date()));
    // The embedded database gets a snapshot with no template; any other kind gets a backup written
    // into a copy of the site's backup template. Either task is a child of this service.
    auto *task = m_wholeFile
                     ? new BackupTask(BackupTask::Kind::Snapshot, CopySet::Server, m_db.settings(),
                                      file, {}, this)
                     : new BackupTask(BackupTask::Kind::Backup, CopySet::Server, m_db.settings(),
                                      file, Site::path(Site::backupTemplateName()), this);
    m_task = task;
    connect(task, &BackupTask::finished, this, &DailyBackupService::onFinished);
    task->start();
    return true;
}

void DailyBackupService::onFinished()
{
    // Outcome and file are read before deleteLater(), which only schedules the deletion, so the
    // task stays valid through this call.
    BackupTask *task = m_task;
    if (!task)
        return;
    const CopyOutcome outcome = task->outcome();
    const QString file = task->file();
    task->deleteLater();
    if (outcome.ok()) {
        // The plan is read again so pruning uses the current number to keep. A failed backup
        // prunes nothing, so the older files remain.
        const DailyBackup::Plan plan = DailyBackup::plan(m_config, WorkstationConfig(Site::dir()));
        DailyBackup::prune(folder(), plan.keep);
    }
    writeLogRow(m_db, logUser(), outcome.ok() ? doneAction() : failedAction(), serverAddress());
    emit finished(outcome.ok(), file, outcome.error);
}

} // namespace exam
