#pragma once

#include "backup/backupengine.h"
#include "common/examdatabase.h"

#include <QObject>
#include <QString>

#include <atomic>

class QThread;

namespace exam {

// One backup or restore on a thread of its own, with a connection of its own opened from
// the same settings (a connection belongs to the thread that opened it), so that the
// window that started it stays responsive. It cannot be cancelled; destroying the task
// waits for its end.
class BackupTask : public QObject
{
    Q_OBJECT
public:
    enum class Kind {
        Backup,   // the copy set into a new backup file made from the template
        Snapshot, // the whole embedded database into a new file
        Restore   // the backup file's tables into the database
    };

    BackupTask(Kind kind, CopySet set, const ConnectionSettings &settings, const QString &file,
               const QString &templatePath = {}, QObject *parent = nullptr);
    ~BackupTask() override;

    // A restore takes a backup without digests (BackupEngine::setAcceptUnverified).
    void setAcceptUnverified(bool accept) { m_acceptUnverified = accept; }
    void start();
    bool isRunning() const { return m_running; }
    Kind kind() const { return m_kind; }
    QString file() const { return m_file; }
    // Rows copied and rows in all, as far as known; safe to read while running.
    qint64 done() const { return m_done.load(); }
    qint64 total() const { return m_total.load(); }
    // How it ended; valid once finished() was emitted.
    const CopyOutcome &outcome() const { return m_outcome; }

signals:
    void finished();

private:
    void run();

    Kind m_kind;
    CopySet m_set;
    ConnectionSettings m_settings;
    QString m_file;
    QString m_template;
    bool m_acceptUnverified = false;
    QThread *m_thread = nullptr;
    bool m_running = false;
    std::atomic<qint64> m_done{0};
    std::atomic<qint64> m_total{0};
    CopyOutcome m_outcome;
};

} // namespace exam
