/*
 * Implements Recordset, a cursor over rows that load() reads into memory all at once. m_rows holds
 * every loaded record; m_view lists indexes into m_rows for the current filter; m_pos is a
 * position in m_view, not in m_rows, and current() maps through both. m_shape is the column layout
 * of the query, and m_visible holds its positions without the hidden row key. setValue() collects
 * changes in m_pending, and update() sends them as one INSERT or UPDATE keyed by m_key. Only
 * openTable() sets m_table and m_key, so rows from open() cannot be written.
 */
#include "common/recordset.h"

#include <QSqlField>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace exam {

QString hiddenRowKey()
{
    return u"exam_rowkey"_s;
}

QString Recordset::staleRowText()
{
    return u"该记录已被其他工作站删除或修改"_s;
}

Recordset::Recordset(ExamDatabase *db)
    : m_db(db)
{
}

// Records the error and returns false, so callers can write "return fail(...)".
bool Recordset::fail(const QString &error)
{
    m_lastError = DbError::other(error);
    return false;
}

bool Recordset::fail(const DbError &error)
{
    m_lastError = error;
    return false;
}

// Back to the unopened state; load() calls this first, so a failed load leaves a closed, empty
// recordset.
void Recordset::close()
{
    m_table.clear();
    m_key.clear();
    m_shape = {};
    m_rows.clear();
    m_view.clear();
    m_visible.clear();
    m_pos = -1;
    m_open = false;
    m_adding = false;
    m_pending.clear();
}

bool Recordset::load(const QString &sql, const QVariantList &values, const QString &table)
{
    close();
    if (!m_db)
        return fail(u"the recordset has no connection"_s);
    bool ok = false;
    QSqlQuery q = m_db->query(sql, values, &ok);
    if (!ok)
        return fail(m_db->lastError());
    m_table = table;
    m_shape = q.record();
    // A statement without rows still leaves its record layout in m_shape, but no rows.
    if (q.isSelect()) {
        while (q.next())
            m_rows.append(q.record());
    }
    // Example: columns (id, 姓名, exam_rowkey) give m_visible = {0, 1}, so fieldCount() is 2 and
    // fieldName(1) is "姓名".
    for (int i = 0; i < m_shape.count(); ++i) {
        if (m_shape.fieldName(i).compare(hiddenRowKey(), Qt::CaseInsensitive) != 0)
            m_visible.append(i);
    }
    // The view starts as every row in load order: 0, 1, …, n-1.
    m_view.resize(m_rows.size());
    for (int i = 0; i < m_rows.size(); ++i)
        m_view[i] = i;
    m_pos = m_view.isEmpty() ? -1 : 0;
    m_open = true;
    m_lastError = {};
    return true;
}

bool Recordset::openTable(const QString &table)
{
    return openTable(table, QString());
}

bool Recordset::openTable(const QString &table, const QString &where, const QVariantList &values)
{
    if (!m_db)
        return fail(u"the recordset has no connection"_s);
    // An empty key gives no ORDER BY, and this recordset's rows can then be added but not changed
    // or deleted.
    const QString key = m_db->keyColumn(table);
    QString sql = u"SELECT * FROM "_s + table;
    if (!where.isEmpty())
        sql += u" WHERE "_s + where;
    if (!key.isEmpty())
        sql += u" ORDER BY "_s + key;
    if (!load(sql, values, table))
        return false;
    // Set only after load() succeeds, because load() calls close(), which clears m_key.
    m_key = key;
    return true;
}

bool Recordset::open(const QString &sql, const QVariantList &values)
{
    return load(sql, values, QString());
}

void Recordset::moveNext()
{
    // Stops at one past the last row, where atEnd() is true; from -1 it moves to the first row.
    if (m_pos < m_view.size())
        ++m_pos;
}

void Recordset::moveTo(int n)
{
    // Any position outside the view gives -1, which atEnd() treats as no current row.
    m_pos = (n >= 0 && n < m_view.size()) ? n : -1;
}

const QSqlRecord *Recordset::current() const
{
    // While adding, the new row is current, so value() reads back what setValue() wrote to it.
    if (m_adding)
        return &m_newRow;
    if (atEnd())
        return nullptr;
    return &m_rows.at(m_view.at(m_pos));
}

int Recordset::columnIndex(const QString &field) const
{
    return m_shape.indexOf(field); // Qt compares field names without regard to case
}

bool Recordset::hasField(const QString &field) const
{
    return columnIndex(field) >= 0;
}

QVariant Recordset::value(const QString &field) const
{
    const QSqlRecord *row = current();
    const int i = columnIndex(field);
    // An unknown field or no current row gives an invalid QVariant.
    if (!row || i < 0)
        return {};
    return row->value(i);
}

QString Recordset::text(const QString &field) const
{
    const QVariant v = value(field);
    if (v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime().toString(u"yyyy-MM-dd HH:mm:ss"_s);
    return v.toString();
}

bool Recordset::yesNo(const QString &field) const
{
    return toYesNo(value(field));
}

QDateTime Recordset::dateTime(const QString &field) const
{
    return toDateTime(value(field));
}

QByteArray Recordset::bytes(const QString &field) const
{
    return value(field).toByteArray();
}

qint64 Recordset::integer(const QString &field) const
{
    return value(field).toLongLong();
}

QString Recordset::fieldName(int i) const
{
    // i counts visible fields only, so the positions skip the hidden row key.
    if (i < 0 || i >= m_visible.size())
        return {};
    return m_shape.fieldName(m_visible.at(i));
}

QVariant Recordset::value(int i) const
{
    return value(fieldName(i));
}

bool Recordset::setValue(int i, const QVariant &value)
{
    if (i < 0 || i >= m_visible.size())
        return fail(u"no field at position %1"_s.arg(i));
    return setValue(fieldName(i), value);
}

bool Recordset::setValue(const QString &field, const QVariant &value)
{
    if (m_table.isEmpty())
        return fail(u"the rows of a statement cannot be written"_s);
    const int i = columnIndex(field);
    if (i < 0)
        return fail(u"no field %1 in %2"_s.arg(field, m_table));
    QSqlRecord *row = nullptr;
    if (m_adding)
        row = &m_newRow;
    else if (!atEnd())
        row = &m_rows[m_view.at(m_pos)];
    if (!row)
        return fail(u"no current row"_s);
    // The in-memory row changes at once, so reads see the value before update() stores it.
    row->setValue(i, value);
    // Keyed by the layout's own spelling of the field, so "NAME" and "name" set one pending entry.
    m_pending.insert(m_shape.fieldName(i), value);
    return true;
}

void Recordset::addNew()
{
    m_adding = true;
    // The new row has the table's columns, all null; changes to the current row that update() has
    // not sent are discarded.
    m_newRow = m_shape;
    m_newRow.clearValues();
    m_pending.clear();
}

bool Recordset::update()
{
    if (m_table.isEmpty() || !m_db)
        return fail(u"the rows of a statement cannot be written"_s);
    if (m_adding) {
        QStringList columns;
        QVariantList values;
        for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
            columns << it.key();
            values << it.value();
        }
        const QString sql = m_db->dialect().insert(m_table, columns, m_key);
        QVariant newKey;
        if (!m_key.isEmpty()) {
            bool ok = false;
            // With a key column the insert returns a value, which is taken as the new row's key.
            newKey = m_db->scalar(sql, values, &ok);
            if (!ok)
                return fail(m_db->lastError());
        } else {
            const SqlResult r = m_db->exec(sql, values);
            if (!r)
                return fail(r.error);
        }
        if (!m_key.isEmpty())
            m_newRow.setValue(m_key, newKey);
        // The stored row joins the end of m_rows and of the view and becomes current, even under a
        // filter.
        m_rows.append(m_newRow);
        m_view.append(int(m_rows.size()) - 1);
        m_pos = int(m_view.size()) - 1;
        m_adding = false;
        m_pending.clear();
        m_lastError = {};
        return true;
    }
    if (atEnd())
        return fail(u"no current row"_s);
    // Nothing changed: true without a statement.
    if (m_pending.isEmpty())
        return true;
    if (m_key.isEmpty())
        return fail(u"the table %1 has no row key"_s.arg(m_table));
    QStringList sets;
    QVariantList values;
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
        sets << it.key() + u" = ?"_s;
        values << it.value();
    }
    values << m_rows.at(m_view.at(m_pos)).value(m_key);
    const SqlResult r = m_db->exec(
        u"UPDATE %1 SET %2 WHERE %3 = ?"_s.arg(m_table, sets.join(u", "_s), m_key), values);
    if (!r)
        return fail(r.error);
    // No row matched the key, so the row was deleted or its key changed elsewhere; m_pending is
    // kept, so a later update() sends the same changes again.
    if (r.rowsAffected == 0)
        return fail(staleRowText());
    m_pending.clear();
    m_lastError = {};
    return true;
}

bool Recordset::deleteCurrent()
{
    if (m_table.isEmpty() || !m_db || m_key.isEmpty())
        return fail(u"rows of this recordset cannot be deleted"_s);
    if (atEnd())
        return fail(u"no current row"_s);
    const int row = m_view.at(m_pos);
    const SqlResult r = m_db->exec(u"DELETE FROM %1 WHERE %2 = ?"_s.arg(m_table, m_key),
                                   {m_rows.at(row).value(m_key)});
    if (!r)
        return fail(r.error);
    m_rows.removeAt(row);
    m_view.removeAt(m_pos);
    // Rows after the removed one shift down by one. Example: view {0, 2, 3} at position 1 deletes
    // row 2; the view becomes {0, 2} and position 1 now shows the former row 3.
    for (int &index : m_view) {
        if (index > row)
            --index;
    }
    // Deleting the last row of the view moves to the new last row, or to -1 when none is left.
    if (m_pos >= m_view.size())
        m_pos = int(m_view.size()) - 1;
    m_lastError = {};
    return true;
}

bool Recordset::deleteAll()
{
    if (m_table.isEmpty() || !m_db || m_key.isEmpty())
        return fail(u"rows of this recordset cannot be deleted"_s);
    // Joins the caller's transaction, if any: only the outermost scope commits.
    Transaction transaction(*m_db);
    if (!transaction.isActive())
        return fail(transaction.error());
    // Deletes only the rows in the view; a failure returns before commit().
    for (const int row : std::as_const(m_view)) {
        const SqlResult r = m_db->exec(u"DELETE FROM %1 WHERE %2 = ?"_s.arg(m_table, m_key),
                                       {m_rows.at(row).value(m_key)});
        if (!r)
            return fail(r.error);
    }
    if (!transaction.commit())
        return fail(transaction.error());
    // Memory changes only after the commit; rows hidden by a filter stay in m_rows, and
    // clearFilter() shows them again.
    QVector<QSqlRecord> kept;
    QVector<bool> gone(m_rows.size(), false);
    for (const int row : std::as_const(m_view))
        gone[row] = true;
    for (int i = 0; i < m_rows.size(); ++i) {
        if (!gone.at(i))
            kept.append(m_rows.at(i));
    }
    m_rows = kept;
    m_view.clear();
    m_pos = -1;
    m_lastError = {};
    return true;
}

void Recordset::filter(const QString &field, const QString &value)
{
    m_view.clear();
    const int i = columnIndex(field);
    for (int r = 0; r < m_rows.size(); ++r) {
        // Values compare as text; an unknown field leaves the view empty.
        if (i >= 0 && m_rows.at(r).value(i).toString() == value)
            m_view.append(r);
    }
    // Filtering ends any addNew() whose row was not stored.
    m_adding = false;
    m_pos = m_view.isEmpty() ? -1 : 0;
}

void Recordset::clearFilter()
{
    // Restores every row in load order; an addNew() in progress stays in progress.
    m_view.resize(m_rows.size());
    for (int i = 0; i < m_rows.size(); ++i)
        m_view[i] = i;
    m_pos = m_view.isEmpty() ? -1 : 0;
}

} // namespace exam
