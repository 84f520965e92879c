/*
 * Reads what the result query window shows and writes nothing. Each method clears the error first;
 * on failure it records the database or store error and returns nullopt. requests lists a visit's
 * rows of 病人资料子表, and ranges reads the 60 range columns of an item's 项目 row. request loads a
 * stored request through ReportStore and, for laboratory requests only, recomputes the prompts
 * with evaluateRequest from the current ranges and the 提示符 symbols. hasPictures probes 病人图片 for
 * one matching row.
 */
#include "workstation/reports/resultquerystore.h"

#include "common/recordset.h"
#include "schema/schema.h"
#include "workstation/reports/reportstore.h"

#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace exam {

ResultQueryStore::ResultQueryStore(ExamDatabase &db)
    : m_db(db)
{
}

std::optional<QList<QueryRequest>> ResultQueryStore::requests(const QString &patientNumber,
                                                              const QString &category)
{
    clearError();
    // The category condition and its value are added together, so the placeholders and the values
    // list stay in step; an empty category lists every category.
    QString sql =
        u"SELECT ID, 检查大项, 检查项目, 保存标志, 审核状态 FROM 病人资料子表 WHERE 病人单号 = ?"_s;
    QVariantList values{patientNumber};
    if (!category.isEmpty()) {
        sql += u" AND 检查大项 = ?"_s;
        values << category;
    }
    sql += u" ORDER BY ID"_s;
    bool ok = false;
    QSqlQuery q = m_db.query(sql, values, &ok);
    if (!ok) {
        fail(m_db.lastError());
        return std::nullopt;
    }
    QList<QueryRequest> out;
    // The indices follow the SELECT's column order: ID, 检查大项, 检查项目, 保存标志, 审核状态. 保存标志 goes through
    // toYesNo.
    while (q.next())
        out.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(),
                    toYesNo(q.value(3)), q.value(4).toString()});
    return out;
}

std::optional<QList<SubItemRange>> ResultQueryStore::ranges(const QString &item)
{
    clearError();
    // Four columns are built per sub-item, each suffixed with the k-th entry of
    // Schema::chineseNumerals, in the order lower, upper, normal, abnormal. Column 4k+j of the row
    // therefore belongs to sub-item k, and the numerals list must have at least 15 entries.
    const QStringList numerals = Schema::chineseNumerals();
    QStringList columns;
    for (int k = 0; k < LabSubItemCount; ++k) {
        const QString n = numerals.at(k);
        columns << u"下限"_s + n << u"上限"_s + n << u"正常范围值"_s + n << u"异常范围值"_s + n;
    }
    bool ok = false;
    // When the item name occurs more than once, only the first row in hiddenRowKey order is read.
    QSqlQuery q =
        m_db.query(m_db.dialect().limit(u"SELECT %1 FROM 项目 WHERE 项目名称 = ? ORDER BY %2"_s.arg(
                                            columns.join(u", "_s), hiddenRowKey()),
                                        1),
                   {item}, &ok);
    if (!ok) {
        fail(m_db.lastError());
        return std::nullopt;
    }
    QList<SubItemRange> out;
    // With no row the list stays empty, which evaluateRequest treats as every limit and range
    // value being empty.
    if (q.next()) {
        for (int k = 0; k < LabSubItemCount; ++k)
            out.append({q.value(4 * k).toString(), q.value(4 * k + 1).toString(),
                        q.value(4 * k + 2).toString(), q.value(4 * k + 3).toString()});
    }
    return out;
}

std::optional<ReportData> ResultQueryStore::request(qint64 id)
{
    clearError();
    ReportStore store(m_db);
    std::optional<ReportData> data = store.loadRequest(id);
    if (!data) {
        // An empty store error means loadRequest found no row, so a readable message is set in its
        // place.
        fail(store.errorString().isEmpty() ? u"该记录已不存在！"_s : store.errorString());
        return std::nullopt;
    }
    // Requests of other families come back as loaded, without reading symbols or ranges.
    if (data->category != ReportFamilies::category(ReportFamily::Laboratory))
        return data;

    const auto symbols = store.promptSymbols();
    if (!symbols) {
        fail(store.errorString());
        return std::nullopt;
    }
    const auto itemRanges = ranges(data->item);
    // ranges has already recorded its own error, so it is passed on unchanged.
    if (!itemRanges)
        return std::nullopt;
    LabRequestValues values;
    values.itemName = data->item;
    values.ranges = *itemRanges;
    // Sub-item names and results are taken in line order; evaluateRequest treats entries it lacks
    // as empty.
    for (const LabLine &line : data->lines) {
        values.subItemNames << line.name;
        values.results << line.result;
    }
    const QStringList prompts = evaluateRequest(values, *symbols);
    // Every line's prompt is replaced. Because evaluateRequest is called without earlier prompts,
    // an undecided row ends up with an empty prompt rather than its stored one.
    for (int k = 0; k < ReportData::lineCount; ++k)
        data->lines[k].prompt = prompts.value(k);
    return data;
}

std::optional<bool> ResultQueryStore::hasPictures(const QString &patientNumber, const QString &item)
{
    clearError();
    bool ok = false;
    QSqlQuery q = m_db.query(
        m_db.dialect().limit(u"SELECT 1 FROM 病人图片 WHERE 病人单号 = ? AND 检查项目 = ?"_s, 1),
        {patientNumber, item}, &ok);
    if (!ok) {
        fail(m_db.lastError());
        return std::nullopt;
    }
    // true as soon as one row exists; the LIMIT 1 keeps the read to that row.
    return q.next();
}

} // namespace exam
