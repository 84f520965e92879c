#include "server/updatejob.h"

namespace exam {

UpdateJob::UpdateJob(ConnectionSettings settings, QString siteDir, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_siteDir(std::move(siteDir))
{
    m_settings.createFile = false;
}

UpdateJob::~UpdateJob() = default;

bool UpdateJob::start(Work work, Done done)
{
    if (m_running)
        return false;
    m_running = true;
    // A file of the upload limit may not fit in memory: the job's error says so.
    m_job.start<Outcome>(
        this, m_settings,
        [this, work = std::move(work)](ExamDatabase &db) {
            UpdateStore store(db, m_siteDir);
            return work(store);
        },
        [this, done = std::move(done)](const Outcome &outcome) {
            m_running = false;
            done(outcome);
        });
    return true;
}

} // namespace exam
