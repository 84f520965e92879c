/*
 * Moves the rows of one table view between the database and an xlsx workbook. A SheetView names a
 * table and an optional LIKE filter. SheetTransfer resolves the table's fields, auto-number field
 * and order once, either from the shared schema or from an empty query. exportTo writes a titles
 * row and then the rows, followed by a dimensions file. importFrom reads the workbook and, in one
 * transaction, deletes the view's rows and inserts the workbook's rows in multi-row batches. Both
 * report progress through report and stop when the shared cancel flag is set.
 */
#include "workstation/dictionaries/sheettransfer.h"

#include "common/examdatabase.h"
#include "common/recordset.h"
#include "schema/schema.h"
#include "workstation/dictionaries/dimensionsfile.h"
#include "workstation/dictionaries/workbookreader.h"
#include "workstation/dictionaries/xlsxwriter.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

// The values bound in one insert statement: within SQLite's oldest limit, and for
// PostgreSQL (limit 65535) enough to save most of the round trips.
// Empty text, not NULL, stands for a blank value.
const QString &emptyText()
{
    static const QString empty = u""_s;
    return empty;
}

QString cellText(const QVariant &value)
{
    // NULL becomes a null string, written as an empty cell.
    if (value.isNull())
        return QString();
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime().toString(u"yyyy-MM-dd HH:mm:ss"_s);
    return value.toString();
}

QString databaseError(const QString &error)
{
    return u"数据库操作失败："_s + error;
}

QString whereClause(const SheetView &view)
{
    const QString condition = view.where();
    // Adds " WHERE " only when the view has a condition; the unfiltered view gets nothing.
    return condition.isEmpty() ? QString() : u" WHERE "_s + condition;
}

} // namespace

QString SheetView::where() const
{
    // The value is bound as a LIKE pattern. For example, field 项目大类 with value 放射类 gives "项目大类
    // LIKE ?".
    return field.isEmpty() ? QString() : field + u" LIKE ?"_s;
}

QVariantList SheetView::values() const
{
    return field.isEmpty() ? QVariantList() : QVariantList{value};
}

SheetView SheetView::priceList(const QString &category)
{
    // An empty category has no field, so the view covers every row.
    if (category.isEmpty())
        return {u"检查项目"_s, {}, {}};
    return {u"检查项目"_s, u"项目大类"_s, category};
}

SheetView SheetView::itemCatalogue()
{
    return {u"项目"_s, {}, {}};
}

SheetTransfer::SheetTransfer(ExamDatabase &db, SheetView view)
    : m_db(db)
    , m_view(std::move(view))
{
}

QString SheetTransfer::workbookPath(const QString &chosen)
{
    const QString suffix = QFileInfo(chosen).suffix();
    // For example, "a" gives "a.xlsx" and "a." also gives "a.xlsx". "b.XLS" keeps "b." and gets
    // "xlsx". A name like "c.csv" is kept as it is.
    if (suffix.isEmpty())
        return chosen.endsWith(u'.') ? chosen + u"xlsx"_s : chosen + u".xlsx"_s;
    if (suffix.compare(u"xls"_s, Qt::CaseInsensitive) == 0)
        return chosen.left(chosen.size() - suffix.size()) + u"xlsx"_s;
    return chosen;
}

bool SheetTransfer::resolveTable(QString *error)
{
    // The result is cached after the first success; a failure is tried again on the next call.
    if (m_resolved)
        return true;
    m_fields.clear();
    m_autoNumber.clear();
    // A table known to the schema takes its columns and its first auto-number column from there.
    // Rows are ordered by that column, or by the hidden row key when there is none.
    if (const Table *table = Schema::sharedTable(m_view.table)) {
        for (const Column &c : table->columns) {
            m_fields << c.name;
            if (c.type == ColumnType::AutoNumber && m_autoNumber.isEmpty())
                m_autoNumber = c.name;
        }
        m_order = table->hasAutoNumber() ? m_autoNumber : hiddenRowKey();
    } else {
        bool ok = false;
        // WHERE 1 = 0 returns no rows but still describes the columns; the hidden row key is left
        // out of the fields.
        const QSqlQuery q =
            m_db.query(u"SELECT * FROM %1 WHERE 1 = 0"_s.arg(m_view.table), {}, &ok);
        if (!ok) {
            *error = m_db.lastError().message;
            return false;
        }
        const QSqlRecord record = q.record();
        for (int i = 0; i < record.count(); ++i) {
            if (record.fieldName(i).compare(hiddenRowKey(), Qt::CaseInsensitive) != 0)
                m_fields << record.fieldName(i);
        }
        m_order = m_db.keyColumn(m_view.table);
        // A key other than the hidden row key is treated as the auto number, so import does not
        // write it.
        if (m_order.compare(hiddenRowKey(), Qt::CaseInsensitive) != 0)
            m_autoNumber = m_order;
    }
    m_resolved = true;
    return true;
}

QStringList SheetTransfer::fields()
{
    QString error;
    // Errors are dropped here; a table that cannot be resolved gives an empty list.
    resolveTable(&error);
    return m_fields;
}

QString SheetTransfer::autoNumberField()
{
    QString error;
    resolveTable(&error);
    return m_autoNumber;
}

bool SheetTransfer::cancelled() const
{
    // A relaxed load is enough for a flag read once per row.
    return m_cancel && m_cancel->load(std::memory_order_relaxed);
}

void SheetTransfer::report(int done, int total)
{
    if (!m_progress)
        return;
    // About a hundred reports a run, whatever its size.
    const int percent = total > 0 ? int(qint64(done) * 100 / total) : -1;
    if (done == 0 || done == total || percent != m_reportedPercent) {
        m_reportedPercent = percent;
        m_progress(done, total);
    }
}

TransferResult SheetTransfer::cancelledResult()
{
    TransferResult result;
    result.cancelled = true;
    return result;
}

TransferResult SheetTransfer::failed(const QString &error)
{
    TransferResult result;
    result.error = error;
    return result;
}

TransferResult SheetTransfer::exportTo(const QString &path)
{
    QString error;
    if (!resolveTable(&error))
        return failed(databaseError(error));
    const QString where = whereClause(m_view);
    bool ok = false;
    const int total =
        m_db.scalar(u"SELECT count(*) FROM "_s + m_view.table + where, m_view.values(), &ok)
            .toInt();
    if (!ok)
        return failed(databaseError(m_db.lastError().message));
    report(0, total);

    XlsxWriter writer(path);
    if (!writer.open() || !writer.writeRow(m_fields))
        return failed(writer.errorString());
    QString sql = u"SELECT "_s + m_fields.join(u", "_s) + u" FROM "_s + m_view.table + where;
    if (!m_order.isEmpty())
        sql += u" ORDER BY "_s + m_order;
    QSqlQuery q = m_db.query(sql, m_view.values(), &ok);
    if (!ok)
        return failed(databaseError(m_db.lastError().message));
    // Sized once to the field count and refilled for each row.
    QStringList cells(m_fields.size());
    int rows = 0;
    while (q.next()) {
        if (cancelled())
            return cancelledResult();
        for (int i = 0; i < cells.size(); ++i)
            cells[i] = cellText(q.value(i));
        if (!writer.writeRow(cells))
            return failed(writer.errorString());
        ++rows;
        // If rows were added after the count, max keeps done from exceeding total.
        report(rows, std::max(total, rows));
    }
    // next() also returns false on a read error, so a short result is checked before it is
    // reported as complete.
    if (q.lastError().isValid())
        return failed(databaseError(q.lastError().text()));
    if (!writer.finish())
        return failed(writer.errorString());
    // Records the rows and columns beside the workbook; importFrom prefers them to scanning the
    // sheet.
    if (!DimensionsFile::write(path, rows, int(m_fields.size()), &error))
        return failed(error);
    TransferResult result;
    result.ok = true;
    result.rows = rows;
    result.columns = int(m_fields.size());
    return result;
}

TransferResult SheetTransfer::importFrom(const QString &path)
{
    QString error;
    if (!resolveTable(&error))
        return failed(databaseError(error));
    report(0, 0);
    const DimensionsFile::Dimensions dimensions = DimensionsFile::read(path);
    WorkbookReader reader;
    if (!reader.open(path, m_cancel)) {
        TransferResult result = failed(reader.errorString());
        // A read stopped by the cancel flag is marked as cancelled as well as failed.
        result.cancelled = reader.wasCancelled();
        return result;
    }
    int rows = 0;
    int columns = 0;
    if (dimensions.isComplete()) {
        rows = dimensions.rows;
        columns = dimensions.columns;
        // The dimensions file comes with the workbook: it asks for no more cells than a
        // workbook may bring.
        if (qint64(rows) * std::max(columns, 1) > reader.limits().cells)
            return failed(
                u"尺寸文件要读 %1 行 %2 列，超过 %3 个单元格的上限"_s.arg(rows).arg(columns).arg(
                    reader.limits().cells));
    } else {
        if (reader.rowCount() == 0)
            return failed(u"工作表是空的"_s);
        // Row 1 holds the titles, so a sheet of 11 rows has 10 data rows.
        rows = reader.rowCount() - 1;
        columns = reader.columnCount();
    }
    // A workbook with more columns than the table has fields was made for another table.
    if (columns > m_fields.size())
        return failed(u"工作簿有 %1 列，而表 %2 只有 %3 个字段"_s.arg(columns)
                          .arg(m_view.table)
                          .arg(m_fields.size()));

    // The fields written, each with the column it is read from (0: none, empty text).
    QStringList targets;
    QList<int> sources;
    for (int j = 0; j < m_fields.size(); ++j) {
        // Workbook columns match fields by position, and the auto number is left for the database
        // to assign. For example, with fields id, a, b, c (id the auto number) and 2 columns, a
        // reads column 2, while b and c get empty text.
        if (!m_autoNumber.isEmpty() &&
            m_fields.at(j).compare(m_autoNumber, Qt::CaseInsensitive) == 0)
            continue;
        targets << m_fields.at(j);
        sources << (j < columns ? j + 1 : 0);
    }
    if (targets.isEmpty())
        return failed(u"表 %1 没有可写的字段"_s.arg(m_view.table));

    // The view of one category takes the workbook's rows of that category (data rows
    // counted from 1).
    const bool filtered = !m_view.field.isEmpty();
    QList<int> kept;
    if (filtered) {
        // The filter compares for equality, not as a LIKE pattern. If the filter field has no
        // column in the workbook, column is 0 or too large and no row is kept.
        const int column = int(m_fields.indexOf(m_view.field)) + 1;
        for (int r = 1; column > 0 && column <= columns && r <= rows; ++r) {
            if (reader.text(column, r + 1) == m_view.value)
                kept << r;
        }
    }
    const int count = filtered ? int(kept.size()) : rows;
    report(0, count);

    // Declared before the transaction, so that a failed transaction is rolled back before
    // the statement is freed (PostgreSQL frees nothing in an aborted transaction).
    QSqlQuery insert(m_db.connection());
    Transaction transaction(m_db);
    if (!transaction.isActive())
        return failed(databaseError(m_db.lastError().message));
    const QString where = whereClause(m_view);
    // Only the view's rows are replaced; rows of other categories stay.
    const SqlResult removed = m_db.exec(u"DELETE FROM "_s + m_view.table + where, m_view.values());
    if (!removed)
        return failed(databaseError(removed.error.message));

    // For example, 999 bound values and 3 targets allow 333 rows per statement, and there is
    // always at least one row.
    const int perStatement = std::max(1, m_db.dialect().maxBoundValues() / int(targets.size()));
    const QString rowMarks = u'(' + QStringList(targets.size(), u"?"_s).join(u", "_s) + u')';
    const QString insertHead =
        u"INSERT INTO %1 (%2) VALUES "_s.arg(m_view.table, targets.join(u", "_s));
    int preparedRows = 0;
    int done = 0;
    while (done < count) {
        if (cancelled())
            return cancelledResult();
        const int batch = std::min(perStatement, count - done);
        // The statement is prepared again only when the batch size changes, which normally happens
        // only for the last, shorter batch.
        if (batch != preparedRows) {
            const QString sql = insertHead + QStringList(batch, rowMarks).join(u", "_s);
            if (!insert.prepare(sql))
                return failed(databaseError(insert.lastError().text()));
            preparedRows = batch;
        }
        QVariantList values;
        values.reserve(batch * sources.size());
        for (int i = done; i < done + batch; ++i) {
            // Data row numbers count from 1; adding 1 skips the titles row.
            const int row = (filtered ? kept.at(i) : i + 1) + 1;
            for (const int column : std::as_const(sources)) {
                const QString text = column > 0 ? reader.text(column, row) : QString();
                // A missing cell (a null string) and an unread column are both bound as empty
                // text.
                values << (text.isNull() ? emptyText() : text);
            }
        }
        if (!m_db.bindValues(insert, values))
            return failed(databaseError(m_db.lastError().message));
        if (!insert.exec())
            return failed(databaseError(insert.lastError().text()));
        done += batch;
        report(done, count);
    }
    // A cancel counts until the commit.
    if (cancelled())
        return cancelledResult();
    // Nothing becomes visible before this commit; an earlier return leaves the transaction to be
    // rolled back.
    if (!transaction.commit())
        return failed(databaseError(m_db.lastError().message));
    TransferResult result;
    result.ok = true;
    result.rows = count;
    result.columns = columns;
    // The rows of other categories that were skipped. For example, 10 data rows with 4 kept give
    // 6.
    result.leftOut = rows - count;
    return result;
}

} // namespace exam
