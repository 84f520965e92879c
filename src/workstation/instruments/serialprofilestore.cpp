/*
 * Reads the named profiles of 串口对比表 and the item names of 项目 through ExamDatabase, and adds new
 * profiles. Each public method calls clearError() first, so errorString() tells only of the latest
 * call, and every failure is recorded through fail(). Every ordered query uses hiddenRowKey(),
 * which decides what "table order" and "first row" mean.
 */
#include "workstation/instruments/serialprofilestore.h"

#include "common/examdatabase.h"
#include "common/recordset.h"
#include "schema/schema.h"
#include "workstation/instruments/serialprofile.h"

#include <QHash>
#include <QSqlQuery>
#include <QSqlRecord>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

const QString ProfileTable = u"串口对比表"_s;

} // namespace

SerialProfileStore::SerialProfileStore(ExamDatabase &db)
    : m_db(db)
{
}

QStringList SerialProfileStore::texts(const QString &sql)
{
    clearError();
    bool ok = false;
    // On failure the error is recorded and whatever column() returned is passed on.
    const QStringList out = m_db.column(sql, {}, &ok);
    if (!ok)
        fail(m_db.lastError());
    return out;
}

QStringList SerialProfileStore::titles()
{
    return texts(u"SELECT 标题 FROM 串口对比表 ORDER BY "_s + hiddenRowKey());
}

QStringList SerialProfileStore::itemNames()
{
    return texts(u"SELECT 项目名称 FROM 项目 ORDER BY "_s + hiddenRowKey());
}

QStringList SerialProfileStore::subItemNames(const QString &item)
{
    clearError();
    // One column per numeral, 项目 followed by it; out has that many texts, so a missing row or a
    // failed query still gives one empty text per column.
    const QStringList numerals = Schema::chineseNumerals();
    QStringList columns;
    for (const QString &n : numerals)
        columns << u"项目"_s + n;
    QStringList out(numerals.size());
    bool ok = false;
    QSqlQuery q = m_db.query(u"SELECT %1 FROM 项目 WHERE 项目名称 = ? ORDER BY %2"_s.arg(
                                 columns.join(u", "_s), hiddenRowKey()),
                             {item}, &ok);
    if (!ok) {
        fail(m_db.lastError());
        return out;
    }
    // Only the first row in hidden-key order is taken when an item name is repeated.
    if (q.next()) {
        for (int i = 0; i < columns.size(); ++i)
            out[i] = q.value(i).toString();
    }
    return out;
}

bool SerialProfileStore::applyTitle(const QString &title, SerialProfile &profile)
{
    clearError();
    const QStringList columns = SerialProfile::tableColumnsRead();
    bool ok = false;
    QSqlQuery q = m_db.query(u"SELECT %1 FROM 串口对比表 WHERE 标题 = ? ORDER BY %2"_s.arg(
                                 columns.join(u", "_s), hiddenRowKey()),
                             {title}, &ok);
    if (!ok)
        return fail(m_db.lastError());
    // No row for the title returns false with errorString() left empty, which lets the caller tell
    // it apart from a failed query.
    if (!q.next())
        return false;
    QHash<QString, QString> row;
    for (int i = 0; i < columns.size(); ++i)
        row.insert(columns.at(i), q.value(i).toString());
    profile.applyTableRow(row);
    return true;
}

SerialProfileStore::WriteResult SerialProfileStore::write(const SerialProfile &profile)
{
    clearError();
    // The title is compared as it is, not as a LIKE pattern: "%" or "_" in a new title
    // must not match other profiles.
    bool ok = false;
    // The count and the insert are two statements: the count decides, and the insert follows only
    // when it is zero.
    const QVariant found =
        m_db.scalar(u"SELECT COUNT(*) FROM 串口对比表 WHERE 标题 = ?"_s, {profile.title}, &ok);
    if (!ok) {
        fail(m_db.lastError());
        return WriteResult::Failed;
    }
    if (found.toLongLong() > 0)
        return WriteResult::TitleExists;

    QStringList columns;
    QVariantList values;
    // Columns and values keep the order of tableRow(), so the statement's placeholders and the
    // bound values match.
    for (const auto &[column, value] : profile.tableRow()) {
        columns << column;
        values << value;
    }
    const SqlResult result = m_db.exec(m_db.dialect().insert(ProfileTable, columns), values);
    if (!result) {
        fail(result.error);
        return WriteResult::Failed;
    }
    return WriteResult::Written;
}

} // namespace exam
