#pragma once

#include "common/databasejob.h"
#include "common/examdatabase.h"
#include "server/updatestore.h"

#include <QObject>
#include <QString>

#include <functional>

namespace exam {

// One file operation of the update window (上传, 对比, 下载) on a thread of its own, with a
// connection of its own to the same database: a file of up to the upload limit is read,
// stored and written there, so that the window's thread never waits for it. (An SQLite
// file takes one writer at a time: there the heartbeat's stamp, written on its own thread,
// still waits while the row of a large file is committed.) One job at a time; the
// destructor waits for a running one.
class UpdateJob : public QObject
{
    Q_OBJECT
public:
    struct Outcome
    {
        bool ok = false;
        UpdateStore::Compare compare = UpdateStore::Compare::Missing; // of 对比
        QString error;
    };
    // The work, run on the job's thread with a store on the job's connection.
    using Work = std::function<Outcome(UpdateStore &store)>;
    // Called on the thread of the job's object once the work is done.
    using Done = std::function<void(const Outcome &outcome)>;

    UpdateJob(ConnectionSettings settings, QString siteDir, QObject *parent = nullptr);
    ~UpdateJob() override;

    // False while another job runs.
    bool start(Work work, Done done);
    bool isRunning() const { return m_running; }

private:
    ConnectionSettings m_settings;
    QString m_siteDir;
    DatabaseJob m_job;
    bool m_running = false;
};

} // namespace exam
