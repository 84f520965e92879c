/*
 * Counts the requests in 病人资料子表 over a date range, grouped by one of seven keys, with saved and
 * printed counts and the summed price. Separately, for each lab item and sub-item, it tallies how
 * many results were written and how many carry the high or the low prompt symbol. compute splits
 * the range into calendar-month pieces; statements and flagStatements build parallel lists, one
 * entry per month. compute runs both queries for each month and merges them into maps keyed by
 * group and by item and sub-item, reporting progress and checking the cancel flag between months.
 * It then sums a total row, names the sub-items from the report catalogue, and sets ok only after
 * all of these succeed.
 */
#include "workstation/administration/statistics.h"

#include "common/examdatabase.h"
#include "workstation/reports/reportstore.h"
#include "workstation/reports/resultevaluation.h"

#include <QHash>
#include <QMap>
#include <QPair>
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

// Five columns, in the order that table() fills each row.
QStringList Statistics::titles(Grouping grouping)
{
    return {caption(grouping), u"申请数"_s, u"已保存"_s, u"已打印"_s, u"金额"_s};
}

Statistics::Statistics(ExamDatabase &db)
    : m_db(db)
{
}

// Day and Month use the dialect's date-to-text expressions, so rows group by the day's or the
// month's text, and the QMap in compute orders them by that text.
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
    // 病人资料主表 is joined only for the two groupings that read v columns.
    const bool joinVisits = request.grouping == Grouping::RequestingDepartment ||
                            request.grouping == Grouping::RequestingDoctor;
    // %1 is used in both SELECT and GROUP BY. %3 ends with a space so that WHERE follows it.
    // Values are bound in this order: start, end, then the department when there is one.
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
    // From the 20th of one month to the 5th of the month two later gives the pieces 20th to the
    // 1st of the next month, the whole middle month, and the 1st to the 6th. Adding a day to to
    // makes the last day included, and start = end moves past to, which ends the loop.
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

// Each sub-item k gets three columns after r.检查项目: results written, high and low, at 3k-2, 3k-1
// and 3k. For k = 2 these are columns 4, 5 and 6.
QList<BoundStatement> Statistics::flagStatements(const Request &request, const QString &high,
                                                 const QString &low) const
{
    // One pass over the month's requests whose symbols the save kept (提示标志): for each
    // sub-item the results written, and those with either symbol.
    QStringList sums;
    QVariantList symbols;
    for (int k = 1; k <= LabSubItemCount; ++k) {
        const QString evaluated = u"r.结果%1 IS NOT NULL AND r.结果%1 <> ''"_s.arg(k);
        sums << u"coalesce(sum(CASE WHEN %1 THEN 1 ELSE 0 END), 0)"_s.arg(evaluated);
        for (const QString &symbol : {high, low}) {
            // An empty symbol gives a constant 0 column and binds no value, so the column
            // positions stay the same.
            if (symbol.isEmpty()) {
                sums << u"0"_s;
                continue;
            }
            sums << u"coalesce(sum(CASE WHEN %1 AND r.提示%2 = ? THEN 1 ELSE 0 END), 0)"_s
                        .arg(evaluated)
                        .arg(k);
            symbols << symbol;
        }
    }
    // Only requests with 提示标志 nonzero are counted here.
    const QString sql = u"SELECT r.检查项目, %1 FROM 病人资料子表 r WHERE r.送检日期 >= ? AND "
                        "r.送检日期 < ?%2 AND r.提示标志 <> 0 GROUP BY r.检查项目"_s.arg(
                            sums.join(u", "_s),
                            request.department.isEmpty() ? QString() : u" AND r.检查大项 = ?"_s);
    QList<BoundStatement> list;
    for (BoundStatement month : statements(request)) {
        month.sql = sql;
        // The symbol placeholders appear in the SELECT, before the WHERE ones, so their values
        // must come first.
        month.values = symbols + month.values;
        list.append(month);
    }
    return list;
}

// Reads each item's catalogue lines once and caches them. A sub-item outside 1 to
// ReportData::lineCount keeps an empty name, which flagTable shows as 第N项.
bool Statistics::nameSubItems(QList<FlagRow> &flags, QString *error)
{
    ReportStore reports(m_db);
    QHash<QString, ReportStore::CatalogueLines> lines;
    for (FlagRow &row : flags) {
        if (!lines.contains(row.item)) {
            const auto read = reports.catalogueLines(row.item);
            if (!read) {
                *error = reports.errorString();
                return false;
            }
            lines.insert(row.item, *read);
        }
        if (row.subItem >= 1 && row.subItem <= ReportData::lineCount)
            row.name = lines.value(row.item).names[size_t(row.subItem - 1)];
    }
    return true;
}

Statistics::Result Statistics::compute(const Request &request, const Progress &progress,
                                       const std::atomic_bool *cancel)
{
    Result result;
    // A reversed or invalid range returns with ok false before any query runs.
    if (!request.from.isValid() || !request.to.isValid() || request.to < request.from) {
        result.error = u"统计的日期范围不对"_s;
        return result;
    }
    ReportStore reports(m_db);
    const std::optional<PromptSymbols> symbols = reports.promptSymbols();
    if (!symbols) {
        result.error = reports.errorString();
        return result;
    }
    const QList<BoundStatement> months = statements(request);
    const QList<BoundStatement> flagMonths =
        flagStatements(request, symbols->numericHigh, symbols->numericLow);
    QMap<QString, Row> groups;
    QMap<QPair<QString, int>, FlagRow> flags;
    int done = 0;
    // Progress is reported as (0, months) first and then after each finished month.
    if (progress)
        progress(0, int(months.size()));
    for (qsizetype m = 0; m < months.size(); ++m) {
        const BoundStatement &month = months.at(m);
        // Checked before each month. A cancel returns with cancelled set, ok false and the partial
        // counts dropped.
        if (cancel && *cancel) {
            result.cancelled = true;
            return result;
        }
        bool ok = false;
        const QList<QSqlRecord> counted =
            m_db.records(flagMonths.at(m).sql, flagMonths.at(m).values, &ok);
        if (!ok) {
            result.error = m_db.lastError().message;
            return result;
        }
        for (const QSqlRecord &r : counted) {
            for (int k = 1; k <= LabSubItemCount; ++k) {
                const qint64 evaluated = r.value(3 * k - 2).toLongLong();
                // Sub-items with no written result in a month add no row.
                if (evaluated == 0)
                    continue;
                // Keyed by item and sub-item, so the same pair from different months adds into one
                // FlagRow.
                FlagRow &row = flags[{r.value(0).toString(), k}];
                row.item = r.value(0).toString();
                row.subItem = k;
                row.results += evaluated;
                row.high += r.value(3 * k - 1).toLongLong();
                row.low += r.value(3 * k).toLongLong();
            }
        }
        const QList<QSqlRecord> records = m_db.records(month.sql, month.values, &ok);
        if (!ok) {
            result.error = m_db.lastError().message;
            return result;
        }
        for (const QSqlRecord &r : records) {
            const QString key = r.value(0).toString();
            // The same group from several months merges into one Row, and the QMap keeps the
            // groups sorted by key text.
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
    // Flags come out ordered by item and then by sub-item, following the QMap key order.
    result.flags = flags.values();
    // If naming fails, the result keeps its rows and error, but ok stays false.
    if (!nameSubItems(result.flags, &result.error))
        return result;
    result.ok = true;
    return result;
}

QStringList Statistics::flagTitles()
{
    return {u"检查项目"_s, u"子项目"_s, u"结果数"_s,  u"偏高"_s,
            u"偏高比例"_s, u"偏低"_s,   u"偏低比例"_s};
}

QList<QStringList> Statistics::flagTable(const Result &result)
{
    // One decimal with a percent sign: 3 of 8 gives 37.5%. With no results the cell is left empty
    // instead of dividing by zero.
    const auto share = [](qint64 part, qint64 whole) {
        return whole == 0 ? QString()
                          : QString::number(100.0 * double(part) / double(whole), 'f', 1) + u'%';
    };
    QList<QStringList> cells;
    for (const FlagRow &row : result.flags)
        cells.append({row.item, row.name.isEmpty() ? u"第%1项"_s.arg(row.subItem) : row.name,
                      QString::number(row.results), QString::number(row.high),
                      share(row.high, row.results), QString::number(row.low),
                      share(row.low, row.results)});
    return cells;
}

QString Statistics::amountText(double amount)
{
    // Two decimals: 1234.5 becomes 1234.50.
    return QString::number(amount, 'f', 2);
}

QList<QStringList> Statistics::table(const Result &result)
{
    QList<QStringList> cells;
    auto add = [&cells](const Row &row) {
        // An empty group is shown as （未填）. The total row is appended last, after all the groups.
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
