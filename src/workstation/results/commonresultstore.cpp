/*
 * Reads and writes 常见结果, building its SQL from LabSubItemCount result columns. The column order of
 * selectAll(), namely 记录顺序, 结果名称, 项目名称, 结果1 … , is what read() indexes by position. The order of
 * rowValues() matches the insert's column list and update's SET list, so these must change
 * together. Every method clears the error first, so errorString() describes only the latest call.
 */
#include "workstation/results/commonresultstore.h"

#include "common/examdatabase.h"
#include "common/recordset.h"
#include "workstation/reports/resultevaluation.h"

#include <QSqlRecord>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

QStringList resultColumns()
{
    QStringList columns;
    for (int k = 1; k <= LabSubItemCount; ++k)
        columns << u"结果"_s + QString::number(k);
    return columns;
}

QString selectAll()
{
    return u"SELECT 记录顺序, 结果名称, 项目名称, "_s + resultColumns().join(u", "_s) +
           u" FROM 常见结果"_s;
}

CommonResult read(const QSqlRecord &r)
{
    CommonResult c;
    // Position 0 is the id, 1 the name, 2 the item, and 3 + k the result k + 1.
    c.id = r.value(0).toLongLong();
    c.name = r.value(1).toString();
    c.item = r.value(2).toString();
    for (int k = 0; k < LabSubItemCount; ++k)
        c.results << r.value(3 + k).toString();
    return c;
}

QVariantList rowValues(const CommonResult &c)
{
    QVariantList values{c.name, c.item};
    for (int k = 0; k < LabSubItemCount; ++k)
        values << c.results.value(k);
    return values;
}

} // namespace

CommonResultStore::CommonResultStore(ExamDatabase &db)
    : m_db(db)
{
}

std::optional<QList<CommonResult>> CommonResultStore::all()
{
    clearError();
    bool ok = false;
    const QList<QSqlRecord> rows = m_db.records(selectAll() + u" ORDER BY 记录顺序"_s, {}, &ok);
    if (!ok) {
        fail(m_db.lastError());
        return std::nullopt;
    }
    QList<CommonResult> out;
    for (const QSqlRecord &r : rows)
        out << read(r);
    return out;
}

std::optional<QStringList> CommonResultStore::names()
{
    clearError();
    bool ok = false;
    const QStringList out =
        m_db.column(u"SELECT 结果名称 FROM 常见结果 ORDER BY 记录顺序"_s, {}, &ok);
    if (!ok) {
        fail(m_db.lastError());
        return std::nullopt;
    }
    return out;
}

std::optional<CommonResult> CommonResultStore::byName(const QString &name)
{
    clearError();
    bool ok = false;
    const QList<QSqlRecord> rows = m_db.records(
        m_db.dialect().limit(selectAll() + u" WHERE 结果名称 = ? ORDER BY 记录顺序"_s, 1), {name},
        &ok);
    if (!ok) {
        fail(m_db.lastError());
        return std::nullopt;
    }
    // No row is not a failure: the error stays clear, which tells the caller the name is missing.
    if (rows.isEmpty())
        return std::nullopt;
    return read(rows.first());
}

qint64 CommonResultStore::add(const CommonResult &result)
{
    clearError();
    const QStringList columns = QStringList{u"结果名称"_s, u"项目名称"_s} + resultColumns();
    bool ok = false;
    // The dialect builds an insert that yields the generated 记录顺序, which scalar() returns. 0
    // doubles as the failure value.
    const QVariant id = m_db.scalar(m_db.dialect().insert(u"常见结果"_s, columns, u"记录顺序"_s),
                                    rowValues(result), &ok);
    if (!ok) {
        fail(m_db.lastError());
        return 0;
    }
    return id.toLongLong();
}

bool CommonResultStore::update(const CommonResult &result)
{
    clearError();
    QStringList sets{u"结果名称 = ?"_s, u"项目名称 = ?"_s};
    for (const QString &c : resultColumns())
        sets << c + u" = ?"_s;
    QVariantList values = rowValues(result);
    // The id is bound last, for the trailing WHERE 记录顺序 = ?.
    values << result.id;
    const SqlResult r = m_db.exec(
        u"UPDATE 常见结果 SET "_s + sets.join(u", "_s) + u" WHERE 记录顺序 = ?"_s, values);
    if (!r)
        return fail(r.error);
    // Zero rows changed means the row was deleted after it was listed.
    if (r.rowsAffected != 1)
        return fail(u"该常用结果已被删除。"_s);
    return true;
}

bool CommonResultStore::remove(qint64 id)
{
    clearError();
    // Deleting an id that is no longer there still succeeds, unlike update().
    const SqlResult r = m_db.exec(u"DELETE FROM 常见结果 WHERE 记录顺序 = ?"_s, {id});
    if (!r)
        return fail(r.error);
    return true;
}

std::optional<QStringList> CommonResultStore::itemNames()
{
    clearError();
    bool ok = false;
    // The order is whatever hiddenRowKey() names.
    const QStringList out =
        m_db.column(u"SELECT 项目名称 FROM 项目 ORDER BY "_s + hiddenRowKey(), {}, &ok);
    if (!ok) {
        fail(m_db.lastError());
        return std::nullopt;
    }
    return out;
}

} // namespace exam
