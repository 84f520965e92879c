/*
 * Writes the rows of a query to a workbook, either on the caller's thread through write or in the
 * background through start. start hands write to a DatabaseJob built with the stored connection
 * settings. Progress reports from the job are posted back as queued calls that emit the progress
 * signal on this object. When the job ends, the result is stored and finished is emitted. m_cancel
 * is shared with the running job, which checks it before each row; the destructor sets it and then
 * waits for the job.
 */
#include "workstation/dictionaries/queryexport.h"

#include "common/dialect.h"
#include "workstation/dictionaries/xlsxwriter.h"

using namespace Qt::StringLiterals;

namespace exam {

QueryExport::QueryExport(ConnectionSettings settings, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
{
}

QueryExport::~QueryExport()
{
    // Setting the flag first makes write stop at its next row, so the wait below ends quickly.
    m_cancel = true;
    m_job.wait();
}

QueryExportResult QueryExport::write(ExamDatabase &db, const QueryExportJob &job,
                                     const QString &path, const Progress &progress,
                                     const std::atomic_bool *cancel)
{
    QueryExportResult result;
    int total = 0;
    // Counting first refuses an oversized export before any workbook is created. Without a count
    // query, total stays 0, meaning unknown.
    if (!job.countSql.isEmpty()) {
        bool ok = false;
        total = db.scalar(job.countSql, job.countValues, &ok).toInt();
        if (!ok) {
            result.error = db.lastError().message;
            return result;
        }
        // For example, 1 048 576 data rows plus the titles' row exceed the workbook, so the export
        // is refused.
        if (total > maxRows) {
            result.error =
                u"共有 %1 行，超过了工作簿能容纳的 %2 行，请缩小范围后再导出。"_s.arg(total).arg(
                    maxRows);
            return result;
        }
    }
    if (progress)
        progress(0, total);
    XlsxWriter writer(path);
    if (!writer.open() || !writer.writeRow(job.titles)) {
        result.error = writer.errorString();
        return result;
    }
    bool ok = false;
    QSqlQuery rows = db.query(job.sql, job.values, &ok);
    if (!ok) {
        result.error = db.lastError().message;
        return result;
    }
    QStringList cells;
    while (rows.next()) {
        if (cancel && *cancel) {
            result.cancelled = true;
            return result;
        }
        // This limit also applies when no count was made, and it stops the export at the row that
        // would not fit.
        if (result.rows >= maxRows) {
            result.error = u"超过了工作簿能容纳的 %1 行，请缩小范围后再导出。"_s.arg(maxRows);
            return result;
        }
        cells.clear();
        const int columns = int(job.titles.size());
        for (int c = 0; c < columns; ++c) {
            const QVariant v = rows.value(c);
            if (v.isNull())
                cells << QString();
            else if (v.typeId() == QMetaType::QDateTime || job.dateTimeColumns.contains(c))
                cells << toDateTime(v).toString(u"yyyy-MM-dd HH:mm:ss"_s);
            else
                cells << v.toString();
        }
        if (!writer.writeRow(cells)) {
            result.error = writer.errorString();
            return result;
        }
        ++result.rows;
        // Reports every 1000 rows, plus the final report below. For example, 2500 rows report 0,
        // 1000, 2000 and 2500.
        if (progress && result.rows % 1000 == 0)
            progress(result.rows, total);
    }
    if (!writer.finish()) {
        result.error = writer.errorString();
        return result;
    }
    if (progress)
        progress(result.rows, total);
    result.ok = true;
    return result;
}

bool QueryExport::start(const QueryExportJob &job, const QString &path)
{
    // Only one export runs at a time, and an empty path is refused.
    if (m_running || path.isEmpty())
        return false;
    m_cancel = false;
    m_running = true;
    // job and path are captured by value for the job. Each progress report is posted as a queued
    // call, so the progress signal is emitted on this object's thread.
    m_job.start<QueryExportResult>(
        this, m_settings,
        [this, job, path](ExamDatabase &db) {
            return write(
                db, job, path,
                [this](int done, int total) {
                    QMetaObject::invokeMethod(
                        this, [this, done, total] { emit progress(done, total); },
                        Qt::QueuedConnection);
                },
                &m_cancel);
        },
        [this](const QueryExportResult &result) {
            // m_running and m_result are set before finished is emitted, so its slots can read
            // result() and start another export.
            m_running = false;
            m_result = result;
            emit finished(result.ok);
        });
    return true;
}

} // namespace exam
