#pragma once

#include "common/examdatabase.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace exam {

// 修复数据库: checks and tidies the database. SQLite: PRAGMA integrity_check, VACUUM and
// ANALYZE; PostgreSQL: VACUUM (ANALYZE) of each of the system's tables, REINDEX on
// request, and the indexes the server holds invalid. Either way a report of the tables'
// sizes and of every problem found. VACUUM and REINDEX lock the tables, so the work
// refuses to start while other workstations are online.
class DatabaseCheck
{
public:
    struct TableSize
    {
        QString table;
        qint64 rows = 0;
        qint64 bytes = -1; // -1: the engine does not tell
    };

    struct Report
    {
        bool ok = false; // every step ran
        bool cancelled = false;
        QStringList problems;
        QList<TableSize> sizes;
        qint64 fileBytes = -1; // SQLite: the database file
        QString error;         // the step that failed
    };

    struct Options
    {
        bool reindex = false;
    };

    using Progress = std::function<void(int done, int total, const QString &step)>;

    explicit DatabaseCheck(ExamDatabase &db);

    // The workstations in 在线列表 other than the one at `ownAddress`, as "主机名（IP）, 操作员".
    QStringList otherWorkstations(const QString &ownAddress, bool *ok = nullptr);
    // The refusal while others are online, naming them.
    static QString othersOnlineText(const QStringList &workstations);

    // Runs every step on this thread and connection; progress after each.
    Report run(const Options &options, const Progress &progress = {},
               const std::atomic_bool *cancel = nullptr);

    // The report as the window shows it.
    static QString reportText(const Report &report);

private:
    bool step(Report &report, const QString &sql);
    QStringList tables();

    ExamDatabase &m_db;
};

} // namespace exam
