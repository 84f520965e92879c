#pragma once

#include "common/dialect.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace exam {

class ExamDatabase;

// 统计: workload and revenue of the requests (病人资料子表) made in a range of days,
// grouped one way. The database groups and sums (one grouped statement on the request
// date's index per month of the range); the program only adds the months together.
class Statistics
{
public:
    enum class Grouping {
        Department,           // 检查大项
        Item,                 // 检查项目
        Examiner,             // 检查者
        RequestingDepartment, // 送检科室 of the visit
        RequestingDoctor,     // 送检医生 of the visit
        Day,
        Month,
    };

    struct Request
    {
        QDate from;
        QDate to; // inclusive
        Grouping grouping = Grouping::Department;
        QString department = {}; // 检查大项; empty for all
    };

    struct Row
    {
        QString group;
        qint64 requests = 0;
        qint64 saved = 0;
        qint64 printed = 0;
        double revenue = 0;
    };

    // The laboratory results of one sub-item in the range: how many were evaluated when
    // they were saved, and how many of them got the high or the low prompt symbol.
    struct FlagRow
    {
        QString item;    // 检查项目
        int subItem = 0; // 1 … 15
        QString name;    // 项目一 … 项目十五 of the item's row in 项目
        qint64 results = 0;
        qint64 high = 0;
        qint64 low = 0;
    };

    struct Result
    {
        bool ok = false;
        bool cancelled = false;
        QList<Row> rows; // in the order of their group
        Row total;       // group "合计"
        // Laboratory sub-items with results, by item and sub-item. Results saved before the
        // prompt symbols were kept with them are not counted.
        QList<FlagRow> flags;
        QString error;
    };

    using Progress = std::function<void(int done, int total)>;

    // The groupings in the order the window offers them, with their captions.
    static QList<Grouping> groupings();
    static QString caption(Grouping grouping);
    // "分组", "申请数", "已保存", "已打印", "金额"; the first is the grouping's caption.
    static QStringList titles(Grouping grouping);
    // Whether the groups follow time (a line chart rather than bars).
    static bool overTime(Grouping grouping)
    {
        return grouping == Grouping::Day || grouping == Grouping::Month;
    }

    explicit Statistics(ExamDatabase &db);

    // Runs on the calling thread and connection; progress after each month of the range,
    // a set cancel flag stops between months.
    Result compute(const Request &request, const Progress &progress = {},
                   const std::atomic_bool *cancel = nullptr);

    // The statements compute() runs, one per month of the range.
    QList<BoundStatement> statements(const Request &request) const;

    // The rows as text cells, in the columns of titles(), the total last.
    static QList<QStringList> table(const Result &result);
    // "检查项目", "子项目", "结果数", "偏高", "偏高比例", "偏低", "偏低比例".
    static QStringList flagTitles();
    // The flag rows as text cells, the shares as percentages ("12.5%").
    static QList<QStringList> flagTable(const Result &result);
    static QString amountText(double amount);

    // The statements of the flag counts, one per month of the range; the high and the low
    // prompt symbols are bound (a symbol left empty counts nothing).
    QList<BoundStatement> flagStatements(const Request &request, const QString &high,
                                         const QString &low) const;

private:
    QString groupExpression(Grouping grouping) const;
    bool nameSubItems(QList<FlagRow> &flags, QString *error);

    ExamDatabase &m_db;
};

} // namespace exam
