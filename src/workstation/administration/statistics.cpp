#include "workstation/administration/statistics.h"

#include "common/examdatabase.h"

#include <QMap>
#include <QSqlRecord>

using namespace Qt::StringLiterals;

namespace exam {

QList<Statistics::Grouping> Statistics::groupings()
{
    return {Grouping::Department,
            Grouping::Item,
            Grouping::Examiner,
            Grouping::RequestingDepartment,
            Grouping::RequestingDoctor,
            Grouping::Day,
            Grouping::Month};
}

QString Statistics::caption(Grouping grouping)
{
    switch (grouping) {
    case Grouping::Department:
        return u"检查科室"_s;
    case Grouping::Item:
        return u"检查项目"_s;
    case Grouping::Examiner:
        return u"检查者"_s;
    case Grouping::RequestingDepartment:
        return u"送检科室"_s;
    case Grouping::RequestingDoctor:
        return u"送检医生"_s;
    case Grouping::Day:
        return u"日期"_s;
    case Grouping::Month:
        return u"月份"_s;
    }
    return {};
}

QStringList Statistics::titles(Grouping grouping)
{
    return {caption(grouping), u"申请数"_s, u"已保存"_s, u"已打印"_s, u"金额"_s};
}

Statistics::Statistics(ExamDatabase &db)
    : m_db(db)
{
}

QString Statistics::groupExpression(Grouping grouping) const
{
    switch (grouping) {
    case Grouping::Department:
        return u"r.检查大项"_s;
    case Grouping::Item:
        return u"r.检查项目"_s;
    case Grouping::Examiner:
        return u"r.检查者"_s;
    case Grouping::RequestingDepartment:
        return u"v.送检科室"_s;
    case Grouping::RequestingDoctor:
        return u"v.送检医生"_s;
    case Grouping::Day:
        return m_db.dialect().dayText(u"r.送检日期"_s);
    case Grouping::Month:
        return m_db.dialect().monthText(u"r.送检日期"_s);
    }
    return {};
}

QList<BoundStatement> Statistics::statements(const Request &request) const
{
    const bool joinVisits = request.grouping == Grouping::RequestingDepartment ||
                            request.grouping == Grouping::RequestingDoctor;
    const QString sql =
        u"SELECT %1, count(*), "
        "coalesce(sum(CASE WHEN r.保存标志 <> 0 THEN 1 ELSE 0 END), 0), "
        "coalesce(sum(CASE WHEN r.打印标志 <> 0 THEN 1 ELSE 0 END), 0), "
        "coalesce(sum(%2), 0) FROM 病人资料子表 r %3"
        "WHERE r.送检日期 >= ? AND r.送检日期 < ?%4 GROUP BY %1"_s.arg(
            groupExpression(request.grouping), m_db.dialect().numberOrZero(u"r.单价"_s),
            joinVisits ? u"LEFT JOIN 病人资料主表 v ON v.病人单号 = r.病人单号 "_s : QString(),
            request.department.isEmpty() ? QString() : u" AND r.检查大项 = ?"_s);
    // One statement per month of the range: progress and a place to stop between them.
    QList<BoundStatement> list;
    for (QDate start = request.from; start <= request.to;) {
        const QDate nextMonth = QDate(start.year(), start.month(), 1).addMonths(1);
        const QDate end = std::min(nextMonth, request.to.addDays(1));
        QVariantList values{m_db.bindable(QDateTime(start, QTime(0, 0))),
                            m_db.bindable(QDateTime(end, QTime(0, 0)))};
        if (!request.department.isEmpty())
            values << request.department;
        list.append({sql, values});
        start = end;
    }
    return list;
}

Statistics::Result Statistics::compute(const Request &request, const Progress &progress,
                                       const std::atomic_bool *cancel)
{
    Result result;
    if (!request.from.isValid() || !request.to.isValid() || request.to < request.from) {
        result.error = u"统计的日期范围不对"_s;
        return result;
    }
    const QList<BoundStatement> months = statements(request);
    QMap<QString, Row> groups;
    int done = 0;
    if (progress)
        progress(0, int(months.size()));
    for (const BoundStatement &month : months) {
        if (cancel && *cancel) {
            result.cancelled = true;
            return result;
        }
        bool ok = false;
        const QList<QSqlRecord> records = m_db.records(month.sql, month.values, &ok);
        if (!ok) {
            result.error = m_db.lastError().message;
            return result;
        }
        for (const QSqlRecord &r : records) {
            const QString key = r.value(0).toString();
            Row &row = groups[key];
            row.group = key;
            row.requests += r.value(1).toLongLong();
            row.saved += r.value(2).toLongLong();
            row.printed += r.value(3).toLongLong();
            row.revenue += r.value(4).toDouble();
        }
        if (progress)
            progress(++done, int(months.size()));
    }
    result.total.group = u"合计"_s;
    for (const Row &row : std::as_const(groups)) {
        result.rows.append(row);
        result.total.requests += row.requests;
        result.total.saved += row.saved;
        result.total.printed += row.printed;
        result.total.revenue += row.revenue;
    }
    result.ok = true;
    return result;
}

QString Statistics::amountText(double amount)
{
    return QString::number(amount, 'f', 2);
}

QList<QStringList> Statistics::table(const Result &result)
{
    QList<QStringList> cells;
    auto add = [&cells](const Row &row) {
        cells.append({row.group.isEmpty() ? u"（未填）"_s : row.group,
                      QString::number(row.requests), QString::number(row.saved),
                      QString::number(row.printed), amountText(row.revenue)});
    };
    for (const Row &row : result.rows)
        add(row);
    add(result.total);
    return cells;
}

} // namespace exam
