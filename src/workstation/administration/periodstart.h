#pragma once

#include "common/errorstate.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace exam {

class ExamDatabase;

// 初始化: a new period. After a backup of everything (made by the caller with the backup
// engine), the visits, their requests and results, their pictures and the operation log
// are emptied in one transaction; dictionaries, operators, items, templates and settings
// stay.
class PeriodStart : public ErrorState
{
public:
    struct Counts
    {
        qint64 visits = 0;
        qint64 requests = 0;
        qint64 pictures = 0;
        qint64 logRows = 0;
    };

    explicit PeriodStart(ExamDatabase &db);

    bool count(Counts *counts);
    // The tables emptied, children first.
    static QStringList emptiedTables();
    // Empties them all or none.
    bool empty();

    // The backup made first, in the site's 备份 folder: "初始化前备份" + date and time.
    static QString backupName(const QDateTime &when);
    // The two questions.
    static QString firstQuestion();
    static QString secondQuestion(const QString &backupFile, const Counts &counts);

private:
    ExamDatabase &m_db;
};

} // namespace exam
