#pragma once

#include "common/errorstate.h"
#include "workstation/reports/reportrenderer.h"

#include <QDate>
#include <QString>
#include <QStringList>

namespace exam {

class ExamDatabase;

// 报表打印: printed statements of the examinations, filled into HTML templates of the
// site's 打印格式 folder like the reports: a day's register of the examinations (one row
// per request, by department) and a month's workload and revenue (by item and by
// operator). A template holds {{名称}} placeholders and the marker <!--明细--> where the
// rows go; a site edits the file, and a missing file is written from the built-in one at
// the first print.
class StatementReport : public ErrorState
{
public:
    enum class Kind { DailyRegister, MonthlyWorkload };

    struct Request
    {
        Kind kind = Kind::DailyRegister;
        QDate day;          // the day, or any day of the month
        QString department; // 检查大项 ("检验类", …); empty for all
    };

    StatementReport(ExamDatabase &db, QString siteDir);

    static QString caption(Kind kind); // "检查登记日报表", "月工作量及收入报表"
    static QString templateName(Kind kind); // "日登记表.html", "月工作量.html"
    static QStringList departments();       // "检验类", "放射类", "B超类", "心电图类"
    static QString rowsMarker() { return QStringLiteral("<!--明细-->"); }

    // The filled statement; false with errorString() when the data or the template cannot
    // be read.
    bool build(const Request &request, ReportJob *job);

private:
    QString templateText(Kind kind);
    QString dailyRows(const Request &request, QString *total);
    QString monthlyRows(const Request &request, QString *total);

    ExamDatabase &m_db;
    QString m_siteDir;
};

} // namespace exam
