/*
 * Moves table rows in and out of a SQLite database through the C library's prepared statements.
 * SqliteRowReader selects every column in key order and turns each value into a CopyRow, with
 * date-times brought to one form by ValueForm. SqliteRowWriter empties the table in start(), then
 * binds each written row into a one-row insert or gathers rows for a multi-row insert; finish()
 * writes any rows left over one at a time. storedForm() predicts how a written row reads back, and
 * SqliteHandle turns library result codes into DbError.
 */
#include "backup/sqlitestream.h"

#include "backup/valueform.h"
#include "common/dialect.h"

#include <algorithm>
#include <charconv>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

bool isNumeric(ColumnType type)
{
    return type == ColumnType::YesNo || type == ColumnType::Integer ||
           type == ColumnType::AutoNumber;
}

QString placeholders(qsizetype count)
{
    QString out;
    for (qsizetype i = 0; i < count; ++i)
        out += i == 0 ? u"?"_s : u", ?"_s;
    return out;
}

QList<ColumnType> typesOf(const CopyTable &table)
{
    QList<ColumnType> types;
    for (const Column &c : table.columns)
        types << c.type;
    return types;
}

} // namespace

namespace SqliteHandle {

DbError error(sqlite3 *handle, int code)
{
    // With a handle, the extended code gives the finer reason. Without one, only the code passed
    // in is known.
    const int extended = handle ? sqlite3_extended_errcode(handle) : code;
    DbError e;
    e.code = QString::number(extended);
    e.kind = DbError::kindOfCode(Engine::Sqlite, e.code);
    if (e.kind == DbError::Kind::None)
        e.kind = DbError::Kind::Other;
    e.message = QString::fromUtf8(handle ? sqlite3_errmsg(handle) : sqlite3_errstr(code));
    return e;
}

bool exec(sqlite3 *handle, const QString &sql, DbError *error)
{
    const int rc = sqlite3_exec(handle, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    *error = rc == SQLITE_OK ? DbError{} : SqliteHandle::error(handle, rc);
    return rc == SQLITE_OK;
}

} // namespace SqliteHandle

SqliteRowReader::SqliteRowReader(sqlite3 *handle)
    : m_handle(handle)
{
}

SqliteRowReader::~SqliteRowReader()
{
    finalize();
}

void SqliteRowReader::finalize()
{
    sqlite3_finalize(m_statement);
    m_statement = nullptr;
}

qint64 SqliteRowReader::count(const CopyTable &table)
{
    sqlite3_stmt *statement = nullptr;
    const QByteArray sql = (u"SELECT count(*) FROM "_s + table.name).toUtf8();
    int rc = sqlite3_prepare_v2(m_handle, sql.constData(), -1, &statement, nullptr);
    // rows stays -1 when preparing or stepping fails, and rc then holds the code of the step that
    // failed.
    qint64 rows = -1;
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(statement);
        if (rc == SQLITE_ROW)
            rows = sqlite3_column_int64(statement, 0);
    }
    if (rows < 0)
        m_error = SqliteHandle::error(m_handle, rc);
    sqlite3_finalize(statement);
    return rows;
}

bool SqliteRowReader::start(const CopyTable &table)
{
    finalize();
    m_types = typesOf(table);
    // Ordering by the key gives the table order RowReader promises, so two copies of a table yield
    // their rows in the same sequence.
    const QByteArray sql = u"SELECT %1 FROM %2 ORDER BY %3"_s
                               .arg(table.columnNames().join(u", "_s), table.name, table.key)
                               .toUtf8();
    const int rc = sqlite3_prepare_v2(m_handle, sql.constData(), -1, &m_statement, nullptr);
    if (rc != SQLITE_OK) {
        m_error = SqliteHandle::error(m_handle, rc);
        finalize();
        return false;
    }
    return true;
}

bool SqliteRowReader::next(CopyRow &row)
{
    if (!m_statement)
        return false;
    const int rc = sqlite3_step(m_statement);
    // SQLITE_DONE is the normal end and leaves m_error untouched; any other code is a failure.
    // Either way the statement is finalized, so later calls return false.
    if (rc != SQLITE_ROW) {
        if (rc != SQLITE_DONE)
            m_error = SqliteHandle::error(m_handle, rc);
        finalize();
        return false;
    }
    row.clear();
    for (int i = 0; i < m_types.size(); ++i) {
        // NULL is tested on the value's own storage type before any conversion, so it stays
        // distinct from an empty text.
        if (sqlite3_column_type(m_statement, i) == SQLITE_NULL) {
            row.appendNull();
            continue;
        }
        const ColumnType type = m_types.at(i);
        // A blob's bytes are taken as they are. Every other column, numbers included, is read as
        // text, so an integer 42 arrives as the two bytes "42".
        if (type == ColumnType::Binary) {
            const void *bytes = sqlite3_column_blob(m_statement, i);
            row.append(static_cast<const char *>(bytes),
                       size_t(sqlite3_column_bytes(m_statement, i)));
            continue;
        }
        const char *text = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, i));
        // The size is asked for after column_text, so that it is the size of the text form.
        const size_t size = size_t(sqlite3_column_bytes(m_statement, i));
        if (type == ColumnType::DateTime)
            ValueForm::appendDateTime(row, text, size);
        else
            row.append(text, size);
    }
    return true;
}

SqliteRowWriter::SqliteRowWriter(sqlite3 *handle)
    : m_handle(handle)
{
}

SqliteRowWriter::~SqliteRowWriter()
{
    finalize();
}

void SqliteRowWriter::finalize()
{
    sqlite3_finalize(m_statement);
    sqlite3_finalize(m_batchStatement);
    m_statement = nullptr;
    m_batchStatement = nullptr;
    m_pending.clear();
    m_pendingRows = 0;
}

sqlite3_stmt *SqliteRowWriter::prepare(int rows)
{
    // For three rows of two columns this gives "INSERT INTO t (a, b) VALUES (?, ?), (?, ?), (?,
    // ?)".
    QString sql = m_insert;
    for (int i = 0; i < rows; ++i)
        sql += i == 0 ? m_valuesRow : u", "_s + m_valuesRow;
    sqlite3_stmt *statement = nullptr;
    const int rc = sqlite3_prepare_v2(m_handle, sql.toUtf8().constData(), -1, &statement, nullptr);
    if (rc != SQLITE_OK) {
        m_error = SqliteHandle::error(m_handle, rc);
        sqlite3_finalize(statement);
        return nullptr;
    }
    return statement;
}

bool SqliteRowWriter::start(const CopyTable &table)
{
    finalize();
    m_types = typesOf(table);
    // If emptying fails, nothing is prepared, and write() then returns false.
    if (!SqliteHandle::exec(m_handle, Dialect::forEngine(Engine::Sqlite).emptyTable(table.name),
                            &m_error))
        return false;
    m_insert = u"INSERT INTO %1 (%2) VALUES "_s.arg(table.name, table.columnNames().join(u", "_s));
    m_valuesRow = u"("_s + placeholders(table.columns.size()) + u")"_s;
    m_statement = prepare(1);
    if (!m_statement)
        return false;
    // As many rows as the engine takes values in one statement, up to 64.
    const int columns = std::max(1, int(m_types.size()));
    const int limit = sqlite3_limit(m_handle, SQLITE_LIMIT_VARIABLE_NUMBER, -1);
    // Passing -1 to sqlite3_limit only reads the limit. With a limit of 32766 and 10 columns this
    // is min(64, 3276) = 64; with 999 and 20 columns it is 49. A result of 1 or less keeps only
    // the one-row statement.
    const int batchRows = std::min(64, limit / columns);
    if (batchRows > 1) {
        m_batchStatement = prepare(batchRows);
        if (!m_batchStatement)
            return false;
        m_pending.resize(size_t(batchRows));
    }
    return true;
}

bool SqliteRowWriter::storedForm(const QList<ColumnType> &types, const CopyRow &row,
                                 CopyRow &stored)
{
    stored.clear();
    for (int i = 0; i < types.size() && i < row.size(); ++i) {
        if (row.isNull(i)) {
            stored.appendNull();
            continue;
        }
        const ColumnType type = types.at(i);
        const char *data = row.data(i);
        const size_t size = row.length(i);
        if (isNumeric(type)) {
            // Bound as an integer by write(), read back as its decimal text.
            long long number = 0;
            const auto [end, ec] = std::from_chars(data, data + size, number);
            // A text with trailing characters, an empty one or one beyond long long's range
            // returns false, since its stored form depends on the column's affinity.
            if (ec != std::errc() || end != data + size || size == 0)
                return false;
            // 24 bytes hold any long long in decimal, with its sign at most 20 characters. For
            // example, "007" is stored as "7" and "-0" as "0".
            char digits[24];
            const auto written = std::to_chars(digits, digits + sizeof digits, number);
            stored.append(digits, size_t(written.ptr - digits));
        } else if (type == ColumnType::DateTime) {
            ValueForm::appendDateTime(stored, data, size);
        } else {
            stored.append(data, size);
        }
    }
    // write() stores NULL in the columns the row has no value for.
    for (int i = row.size(); i < types.size(); ++i)
        stored.appendNull();
    return true;
}

void SqliteRowWriter::bind(sqlite3_stmt *statement, int first, const CopyRow &row)
{
    for (int i = 0; i < m_types.size(); ++i) {
        // Parameters are numbered from 1. In a batch, row r of n-column rows starts at 1 + r*n.
        const int slot = first + i;
        // Columns the row has no value for are NULL.
        if (i >= row.size() || row.isNull(i)) {
            sqlite3_bind_null(statement, slot);
            continue;
        }
        const ColumnType type = m_types.at(i);
        const char *data = row.data(i);
        const size_t size = row.length(i);
        if (type == ColumnType::Binary) {
            // SQLITE_STATIC means the library does not copy the bytes, so the row must stay
            // unchanged until the statement has stepped.
            sqlite3_bind_blob64(statement, slot, data, sqlite3_uint64(size), SQLITE_STATIC);
            continue;
        }
        if (isNumeric(type)) {
            long long number = 0;
            const auto [end, ec] = std::from_chars(data, data + size, number);
            // A numeric value that is not a whole number falls through and is bound as text,
            // leaving any conversion to the column.
            if (ec == std::errc() && end == data + size && size > 0) {
                sqlite3_bind_int64(statement, slot, number);
                continue;
            }
        }
        sqlite3_bind_text64(statement, slot, data, sqlite3_uint64(size), SQLITE_STATIC,
                            SQLITE_UTF8);
    }
}

bool SqliteRowWriter::step(sqlite3_stmt *statement)
{
    const int rc = sqlite3_step(statement);
    if (rc != SQLITE_DONE)
        m_error = SqliteHandle::error(m_handle, rc);
    // Reset readies the statement for the next binding; the old bindings stay until they are
    // replaced.
    sqlite3_reset(statement);
    return rc == SQLITE_DONE;
}

bool SqliteRowWriter::write(const CopyRow &row)
{
    if (!m_statement)
        return false;
    if (!m_batchStatement) {
        bind(m_statement, 1, row);
        return step(m_statement);
    }
    // The values are bound where they lie, so a batch keeps its own copies of its rows.
    m_pending[m_pendingRows++] = row;
    // Until the batch is full the row is only copied, so true says no more than that. A failure of
    // these rows shows when the batch steps or in flush().
    if (m_pendingRows < m_pending.size())
        return true;
    const int columns = int(m_types.size());
    for (size_t r = 0; r < m_pendingRows; ++r)
        bind(m_batchStatement, 1 + int(r) * columns, m_pending[r]);
    m_pendingRows = 0;
    return step(m_batchStatement);
}

bool SqliteRowWriter::flush()
{
    // The rows short of a batch, one at a time.
    for (size_t r = 0; r < m_pendingRows; ++r) {
        bind(m_statement, 1, m_pending[r]);
        if (!step(m_statement))
            return false;
    }
    m_pendingRows = 0;
    return true;
}

bool SqliteRowWriter::finish()
{
    // Without a prepared statement there is nothing to flush. finalize() then drops both
    // statements and any pending rows, whether flushing worked or not.
    const bool ok = !m_statement || flush();
    finalize();
    return ok;
}

} // namespace exam
