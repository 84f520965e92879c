#pragma once

#include "common/errorstate.h"
#include "common/examdatabase.h"
#include "workstation/reports/reportdata.h"

#include <QString>

namespace exam {

// 临时表 of the site's temporary database "临时数据库.mdb" (a SQLite file): the one row a
// laboratory print run hands over to whatever reads it while the report is printed.
class TempPrintTable : public ErrorState
{
public:
    explicit TempPrintTable(QString siteDir);

    // Replaces whatever the table holds by the report's row and commits it. The table is
    // created when the file lacks it. 检验者 is the printing operator, and so is 审核者
    // unless a review released the result (its reviewer then).
    bool fill(const ReportData &data, const QString &operatorName);
    // Deletes every row.
    bool clear();
    // Rows in the table; -1 when it cannot be read.
    int rowCount();

    QString path() const;

private:
    bool open();

    QString m_siteDir;
    ExamDatabase m_db;
};

} // namespace exam
