/*
 * Reads item lists and a visit's requests, and writes, labels and deletes rows of 病人资料子表. generate
 * turns ticked items into rows inside one transaction. Each laboratory item becomes its own row
 * with a new specimen number, while the imaging items of one category are joined into a single row
 * priced at their sum. Failures are recorded through fail from ErrorState and reported as an empty
 * optional or as fail's result, so callers read errorString afterwards.
 */
#include "workstation/registration/requeststore.h"

#include "common/examdatabase.h"
#include "common/gbk.h"
#include "common/recordset.h"
#include "schema/schema.h"
#include "workstation/core/pricetext.h"
#include "workstation/registration/specimennumbers.h"

#include <QSqlRecord>

#include <cmath>

using namespace Qt::StringLiterals;

namespace exam {

RequestStore::RequestStore(ExamDatabase &db)
    : m_db(db)
{
}

QString RequestStore::laboratoryCategory()
{
    return Schema::categoryOfDepartment(Department::Laboratory);
}

QStringList RequestStore::imagingCategories()
{
    return {Schema::categoryOfDepartment(Department::Radiology),
            Schema::categoryOfDepartment(Department::Ultrasound),
            Schema::categoryOfDepartment(Department::Ecg)};
}

// On a failed query the error is recorded, but the column as read is still returned.
QStringList RequestStore::names(const QString &sql, const QVariantList &values)
{
    bool ok = false;
    const QStringList out = m_db.column(sql, values, &ok);
    if (!ok)
        fail(m_db.lastError());
    return out;
}

QStringList RequestStore::laboratoryItems()
{
    // Ordered by the same key that generate uses to pick one row per item name.
    return names(u"SELECT 项目名称 FROM 项目 ORDER BY "_s + hiddenRowKey());
}

QStringList RequestStore::imagingItems(const QString &category)
{
    return names(u"SELECT 项目名称 FROM 检查项目 WHERE 项目大类 = ? ORDER BY ID"_s, {category});
}

std::optional<QList<RequestLine>> RequestStore::requestsOf(const QString &runningNumber)
{
    bool ok = false;
    const QList<QSqlRecord> rows =
        m_db.records(u"SELECT ID, 检查项目, 单价, 检查大项, 保存标志, 标本编号, 送检日期 "
                     "FROM 病人资料子表 WHERE 流水号 = ? ORDER BY ID"_s,
                     {runningNumber}, &ok);
    if (!ok) {
        fail(m_db.lastError());
        return std::nullopt;
    }
    QList<RequestLine> out;
    for (const QSqlRecord &q : rows)
        out.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(),
                    q.value(3).toString(), toYesNo(q.value(4)), q.value(5).toString(),
                    toDateTime(q.value(6))});
    return out;
}

// Takes the first row's first two columns. With no row or a failed query, both strings come back
// empty, and *ok tells the two cases apart.
std::pair<QString, QString> RequestStore::lookup(const QString &sql, const QVariantList &values,
                                                 bool *ok)
{
    const QList<QSqlRecord> rows = m_db.records(sql, values, ok);
    if (*ok && !rows.isEmpty())
        return {rows.first().value(0).toString(), rows.first().value(1).toString()};
    return {};
}

std::optional<qint64> RequestStore::insertRequest(const Visit &visit, const QString &category,
                                                  const QString &item, const QString &price,
                                                  const QDateTime &now, const QString &specimen)
{
    const QString sql = m_db.dialect().insert(u"病人资料子表"_s,
                                              {u"流水号"_s, u"病人单号"_s, u"检查项目"_s, u"单价"_s,
                                               u"检查大项"_s, u"送检日期"_s, u"标本编号"_s},
                                              u"ID"_s);
    bool ok = false;
    const QVariant id = m_db.scalar(
        sql,
        {visit.runningNumber, visit.patientNumber, item, price, category, now,
         specimen.isNull() ? QStringLiteral("") : specimen}, // empty as the column's default
        &ok);
    if (!ok) {
        fail(m_db.lastError());
        return std::nullopt;
    }
    return id.toLongLong();
}

std::optional<RequestStore::Generated>
RequestStore::generate(const Visit &visit, const Ticked &ticked, const QDateTime &now)
{
    Generated out;
    // Every insert below belongs to this transaction, and an early return leaves it uncommitted.
    Transaction transaction(m_db);
    if (!transaction.isActive()) {
        fail(transaction.error());
        return std::nullopt;
    }
    bool ok = false;
    SpecimenNumbers specimens(m_db);
    for (const QString &item : ticked.laboratory) {
        const auto [name, price] = lookup(
            m_db.dialect().limit(u"SELECT 项目名称, 单价 FROM 项目 WHERE 项目名称 = ? ORDER BY "_s +
                                     hiddenRowKey(),
                                 1),
            {item}, &ok);
        if (!ok) {
            fail(m_db.lastError());
            return std::nullopt;
        }
        // Each laboratory item draws its own specimen number for the date of now.
        const std::optional<QString> specimen = specimens.next(now.date());
        if (!specimen) {
            fail(specimens.errorString());
            return std::nullopt;
        }
        const auto id = insertRequest(visit, laboratoryCategory(), name, price, now, *specimen);
        if (!id)
            return std::nullopt;
        out.lines.append({*id, name, price, laboratoryCategory(), false, *specimen, now});
        // The total adds each price as PriceText reads it.
        out.total += PriceText::value(price);
    }
    for (const QString &category : imagingCategories()) {
        QStringList requested;
        qint64 sum = 0;
        for (const QString &item : ticked.imaging.value(category)) {
            const auto [name, price] = lookup(
                m_db.dialect().limit(
                    u"SELECT 项目名称, 单价 FROM 检查项目 WHERE 项目大类 = ? AND 项目名称 = ? ORDER BY ID"_s,
                    1),
                {category, item}, &ok);
            if (!ok) {
                fail(m_db.lastError());
                return std::nullopt;
            }
            // The ticked name is kept rather than the looked-up one. The sum truncates after every
            // addition: prices 12.5 then 30.8 give 12, then trunc(42.8) = 42.
            requested << item;
            // The running sum stays a whole number after every addition.
            sum = qint64(std::trunc(double(sum) + PriceText::value(price)));
            // The total counts every ticked item, also those of a row not written below.
            out.total += PriceText::value(price);
        }
        // Names are joined with 、, so A and B become one row named A、B. With nothing ticked in a
        // category, the empty result fails the length test below and no row is written.
        const QString joined = requested.join(u"、"_s);
        // A name of a single character is no request.
        if (Gbk::byteLength(joined) <= 3)
            continue;
        const QString price = QString::number(sum);
        // Imaging rows are inserted without a specimen number.
        const auto id = insertRequest(visit, category, joined, price, now);
        if (!id)
            return std::nullopt;
        out.lines.append({*id, joined, price, category, false, QString(), now});
    }
    // Lines and total are returned only after the commit succeeds.
    if (!transaction.commit()) {
        fail(transaction.error());
        return std::nullopt;
    }
    return out;
}

// A failed query and a vanished row both give an empty optional, each with its own message.
std::optional<bool> RequestStore::isSaved(qint64 id)
{
    bool ok = false;
    const QList<QSqlRecord> rows =
        m_db.records(u"SELECT 保存标志 FROM 病人资料子表 WHERE ID = ?"_s, {id}, &ok);
    if (!ok) {
        fail(m_db.lastError());
        return std::nullopt;
    }
    if (rows.isEmpty()) {
        fail(u"该记录已不存在"_s);
        return std::nullopt;
    }
    return toYesNo(rows.first().value(0));
}

std::optional<QList<RequestLine>> RequestStore::labelledRequests(const QString &runningNumber,
                                                                 const QDate &today)
{
    SpecimenNumbers specimens(m_db);
    // SpecimenNumbers acts on the running number for today first; the requests are then reread so
    // the returned lines reflect its changes, keeping only laboratory ones.
    if (!specimens.assignMissing(runningNumber, today)) {
        fail(specimens.errorString());
        return std::nullopt;
    }
    const auto lines = requestsOf(runningNumber);
    if (!lines)
        return std::nullopt;
    QList<RequestLine> out;
    for (const RequestLine &line : *lines) {
        if (line.category == laboratoryCategory())
            out << line;
    }
    return out;
}

bool RequestStore::remove(qint64 id)
{
    // Only a request without a saved result goes, even when one was saved meanwhile.
    const SqlResult r =
        m_db.exec(u"DELETE FROM 病人资料子表 WHERE ID = ? AND 保存标志 = 0"_s, {id});
    if (!r)
        return fail(r.error);
    // Zero affected rows means either the ID is gone or its 保存标志 is not 0; the message covers
    // both.
    if (r.rowsAffected == 0)
        return fail(u"该记录已不存在或已保存结果"_s);
    return true;
}

} // namespace exam
