#pragma once

#include "common/databasejob.h"
#include "common/examdatabase.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <atomic>
#include <functional>

namespace exam {

// A query whose rows go to a workbook: the titles of row 1, then one row per record,
// every cell as text (date-times as "yyyy-MM-dd HH:mm:ss").
struct QueryExportJob
{
    QStringList titles;
    QString sql;
    QVariantList values;
    QString countSql; // the number of rows, for the progress; empty: unknown
    QVariantList countValues;
    QList<int> dateTimeColumns = {}; // columns whose stored date-times are written as text
};

struct QueryExportResult
{
    bool ok = false;
    bool cancelled = false;
    int rows = 0;
    QString error;
};

// Writes the rows of a query to a workbook (the 导出 of the log browser and the
// statistics) on a thread of its own, with a connection of its own to the same database,
// so the window's thread never waits for it. The workbook appears only when complete.
class QueryExport : public QObject
{
    Q_OBJECT
public:
    explicit QueryExport(ConnectionSettings settings, QObject *parent = nullptr);
    ~QueryExport() override; // cancels a running export and waits for it

    bool start(const QueryExportJob &job, const QString &path);
    bool isRunning() const { return m_running; }
    void cancel() { m_cancel = true; }
    const QueryExportResult &result() const { return m_result; }

    using Progress = std::function<void(int done, int total)>;
    // The same on the calling thread and its connection.
    static QueryExportResult write(ExamDatabase &db, const QueryExportJob &job, const QString &path,
                                   const Progress &progress = {},
                                   const std::atomic_bool *cancel = nullptr);
    // A workbook holds at most 1 048 576 rows, the titles' row among them.
    static constexpr int maxRows = 1048575;

signals:
    void progress(int done, int total);
    void finished(bool ok);

private:
    ConnectionSettings m_settings;
    DatabaseJob m_job;
    std::atomic_bool m_cancel{false};
    bool m_running = false;
    QueryExportResult m_result;
};

} // namespace exam
