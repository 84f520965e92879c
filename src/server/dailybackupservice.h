#pragma once

#include "backup/dailybackup.h"
#include "common/examdatabase.h"
#include "common/siteconfig.h"
#include "presence/presence.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

namespace exam {

class BackupTask;

// The server's daily backup: once a minute it looks whether the day's backup is due
// (DailyBackup), runs it on a thread of its own into the site's "备份" folder, removes the
// oldest daily files beyond the number to keep, and writes a row to 系统日志 ("自动备份"
// or "自动备份失败").
class DailyBackupService : public QObject
{
    Q_OBJECT
public:
    // wholeFile: the server works on the embedded database (a copy of the whole file).
    DailyBackupService(ExamDatabase &db, const ServerConfig &config, bool wholeFile,
                       Clock clock = systemClock(), QObject *parent = nullptr);
    ~DailyBackupService() override;

    void start();
    void stop();
    // Starts the day's backup when it is due; true when one was started.
    bool check();
    bool isRunning() const;
    QString folder() const;

    static QString logUser();      // "服务器"
    static QString doneAction();   // "自动备份"
    static QString failedAction(); // "自动备份失败"

signals:
    void finished(bool ok, const QString &file, const QString &error);

private:
    void onFinished();

    ExamDatabase &m_db;
    ServerConfig m_config;
    bool m_wholeFile = false;
    Clock m_clock;
    QTimer m_timer;
    QDate m_lastAttempt;
    QPointer<BackupTask> m_task;
};

} // namespace exam
