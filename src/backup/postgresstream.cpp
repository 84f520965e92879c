/*
 * Moves table rows out of and into PostgreSQL with libpq's COPY protocol in text form. The reader
 * sends COPY (SELECT … ORDER BY key) TO STDOUT and pulls one line per row with blocking
 * PQgetCopyData. It splits each line at tabs, undoes the text escapes and turns bytea hex and
 * date-times into the CopyRow form. The writer empties the table, sends COPY … FROM STDIN, escapes
 * each row into a buffer and sends the buffer in pieces. Both track m_copying, so that an open
 * copy is drained or abandoned before the connection is used again.
 */
#include "backup/postgresstream.h"

#include "backup/valueform.h"
#include "common/dialect.h"

#include <cstring>

#include <libpq-fe.h>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

// Statements are flushed to the server in pieces of about this size.
constexpr size_t kFlushBytes = 1 << 20;

const char kHex[] = "0123456789abcdef";

// Accepts hex digits in either case and returns -1 for anything else, so that callers can reject
// non-hex input.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

QList<ColumnType> typesOf(const CopyTable &table)
{
    QList<ColumnType> types;
    for (const Column &c : table.columns)
        types << c.type;
    return types;
}

// Undoes the escapes of COPY's text form (backslash sequences) into out.
void unescape(const char *text, size_t size, std::string &out)
{
    out.clear();
    for (size_t i = 0; i < size; ++i) {
        const char c = text[i];
        // A lone backslash at the very end of the field is kept as it is.
        if (c != '\\' || i + 1 == size) {
            out.push_back(c);
            continue;
        }
        const char e = text[++i];
        switch (e) {
        case 'b':
            out.push_back('\b');
            break;
        case 'f':
            out.push_back('\f');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'v':
            out.push_back('\v');
            break;
        case 'x': {
            int value = 0;
            int digits = 0;
            // \x takes one or two hex digits, so \x41 gives 65. With no digit after it, a plain
            // 'x' is kept.
            while (digits < 2 && i + 1 < size && hexValue(text[i + 1]) >= 0) {
                value = value * 16 + hexValue(text[++i]);
                ++digits;
            }
            if (digits == 0)
                out.push_back('x');
            else
                out.push_back(char(value));
            break;
        }
        default:
            // An octal escape takes one to three digits, so \101 gives 65. Any other escaped
            // character, the backslash included, stands for itself.
            if (e >= '0' && e <= '7') {
                int value = e - '0';
                int digits = 1;
                while (digits < 3 && i + 1 < size && text[i + 1] >= '0' && text[i + 1] <= '7') {
                    value = value * 8 + (text[++i] - '0');
                    ++digits;
                }
                out.push_back(char(value));
            } else {
                out.push_back(e);
            }
        }
    }
}

// bytea's text output "\x0a1b…" into its bytes.
bool appendHexBytes(CopyRow &row, const char *text, size_t size)
{
    // Rejects text that does not start with \x or that has an odd length. Example: "\x0a1b" has 6
    // characters and gives the two bytes 0x0a and 0x1b.
    if (size < 2 || text[0] != '\\' || text[1] != 'x' || size % 2 != 0)
        return false;
    row.beginValue();
    for (size_t i = 2; i < size; i += 2) {
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        row.appendPiece(char(high * 16 + low));
    }
    return true;
}

// Only backslash, tab, newline and carriage return are escaped, the characters that would start an
// escape or end a field or row in COPY text. The runs between them are copied with one append
// each.
void appendEscaped(std::string &out, const char *data, size_t size)
{
    size_t start = 0;
    for (size_t i = 0; i < size; ++i) {
        const char c = data[i];
        const char *escape = nullptr;
        switch (c) {
        case '\\':
            escape = "\\\\";
            break;
        case '\t':
            escape = "\\t";
            break;
        case '\n':
            escape = "\\n";
            break;
        case '\r':
            escape = "\\r";
            break;
        default:
            continue;
        }
        out.append(data + start, i - start);
        out.append(escape);
        start = i + 1;
    }
    out.append(data + start, size - start);
}

void appendHex(std::string &out, const char *data, size_t size)
{
    // The COPY text of bytea's hex input "\x…": its backslash is escaped.
    out.append("\\\\x");
    // The output grows by two hex digits per byte, written in place after one resize. Example: 3
    // bytes add 6 digits after the three-character prefix.
    const size_t at = out.size();
    out.resize(at + 2 * size);
    char *p = out.data() + at;
    for (size_t i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        *p++ = kHex[byte >> 4];
        *p++ = kHex[byte & 0xf];
    }
}

} // namespace

namespace PostgresHandle {

DbError error(pg_conn *connection, const pg_result *result)
{
    DbError e;
    QString text;
    if (result) {
        e.code = QString::fromLatin1(PQresultErrorField(result, PG_DIAG_SQLSTATE));
        text = QString::fromUtf8(PQresultErrorMessage(result));
    }
    // When the result has no message text, the connection's last message is used instead.
    if (text.trimmed().isEmpty() && connection)
        text = QString::fromUtf8(PQerrorMessage(connection));
    // A missing or broken connection counts as lost whatever the SQLSTATE says; otherwise the kind
    // follows the code.
    const bool broken = !connection || PQstatus(connection) == CONNECTION_BAD;
    e.kind =
        broken ? DbError::Kind::ConnectionLost : DbError::kindOfCode(Engine::PostgreSql, e.code);
    const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    // Only the first non-empty line of libpq's message is kept.
    e.message = lines.isEmpty() ? u"database error"_s : lines.first().trimmed();
    if (!broken && DbError::isLockTimeout(Engine::PostgreSql, e.code))
        e.message = DbError::restoreRunningText();
    return e;
}

bool exec(pg_conn *connection, const QString &sql, DbError *error)
{
    // PQexec returns the result of the last statement in the string, so that status is the one
    // tested.
    PGresult *result = PQexec(connection, sql.toUtf8().constData());
    const ExecStatusType status = PQresultStatus(result);
    const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    *error = ok ? DbError{} : PostgresHandle::error(connection, result);
    PQclear(result);
    return ok;
}

} // namespace PostgresHandle

PostgresRowReader::PostgresRowReader(pg_conn *connection)
    : m_conn(connection)
{
}

PostgresRowReader::~PostgresRowReader()
{
    // A copy left half read is read to its end, so that the connection can be used again.
    if (m_copying) {
        // Blocking reads (async flag 0) discard the remaining rows until PQgetCopyData reports the
        // end; end() then collects the closing results.
        char *buffer = nullptr;
        while (PQgetCopyData(m_conn, &buffer, 0) > 0)
            PQfreemem(buffer);
        end();
    }
}

qint64 PostgresRowReader::count(const CopyTable &table)
{
    PGresult *result =
        PQexec(m_conn, (u"SELECT count(*) FROM "_s + table.name).toUtf8().constData());
    // -1 marks a failure, and m_error then holds the reason.
    qint64 rows = -1;
    if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1)
        rows = QByteArray(PQgetvalue(result, 0, 0)).toLongLong();
    else
        m_error = PostgresHandle::error(m_conn, result);
    PQclear(result);
    return rows;
}

bool PostgresRowReader::start(const CopyTable &table)
{
    if (!m_conn) {
        m_error = DbError::connectionLost(u"数据库没有连接"_s);
        return false;
    }
    // The session settings are sent once per reader, before its first COPY.
    if (!m_sessionSet) {
        // Date-times and bytes in the forms parse() reads, whatever the server's defaults.
        if (!PostgresHandle::exec(m_conn,
                                  u"SET DateStyle = 'ISO, YMD'; SET bytea_output = 'hex'; "
                                  "SET client_encoding = 'UTF8'"_s,
                                  &m_error))
            return false;
        m_sessionSet = true;
    }
    m_types = typesOf(table);
    // Columns come in the CopyTable's order and rows are ordered by its key, so each field lines
    // up with m_types by position.
    const QString sql = u"COPY (SELECT %1 FROM %2 ORDER BY %3) TO STDOUT"_s.arg(
        table.columnNames().join(u", "_s), table.name, table.key);
    PGresult *result = PQexec(m_conn, sql.toUtf8().constData());
    // Only PGRES_COPY_OUT means the server is streaming rows; any other status leaves no copy
    // open.
    const bool ok = PQresultStatus(result) == PGRES_COPY_OUT;
    if (!ok)
        m_error = PostgresHandle::error(m_conn, result);
    PQclear(result);
    m_copying = ok;
    return ok;
}

bool PostgresRowReader::end()
{
    m_copying = false;
    bool ok = true;
    // PQgetResult is called until it returns null, which libpq needs before the connection takes
    // another command. Only the first failure is kept.
    while (PGresult *result = PQgetResult(m_conn)) {
        if (PQresultStatus(result) != PGRES_COMMAND_OK && ok) {
            m_error = PostgresHandle::error(m_conn, result);
            ok = false;
        }
        PQclear(result);
    }
    return ok;
}

bool PostgresRowReader::next(CopyRow &row)
{
    if (!m_copying)
        return false;
    char *buffer = nullptr;
    // A non-negative size is the length of one row line; -1 means the copy ended normally and -2
    // means an error.
    const int size = PQgetCopyData(m_conn, &buffer, 0);
    if (size < 0) {
        const bool ended = end();
        // On -2, when end() found no failed result, the error is taken from the connection.
        if (size == -2 && ended)
            m_error = PostgresHandle::error(m_conn, nullptr);
        return false;
    }
    const bool ok = parse(buffer, size_t(size), row);
    PQfreemem(buffer);
    if (!ok) {
        m_error = DbError::other(u"COPY 的数据无法识别"_s);
        // After a line that cannot be parsed, the rest of the copy is drained, so the connection
        // is left ready for the next command.
        char *rest = nullptr;
        while (PQgetCopyData(m_conn, &rest, 0) > 0)
            PQfreemem(rest);
        end();
        return false;
    }
    return true;
}

bool PostgresRowReader::parse(const char *line, size_t size, CopyRow &row)
{
    // The newline that ends each COPY row is dropped before splitting.
    if (size > 0 && line[size - 1] == '\n')
        --size;
    row.clear();
    size_t pos = 0;
    for (int i = 0; i < m_types.size(); ++i) {
        // pos passes size when the row has fewer fields than the table has columns.
        if (pos > size)
            return false;
        const char *field = line + pos;
        const void *tab = std::memchr(field, '\t', size - pos);
        const size_t length = tab ? size_t(static_cast<const char *>(tab) - field) : size - pos;
        // pos steps past the field and its tab; after the last field it lands on size + 1.
        pos += length + 1;
        // NULL is recognised on the raw field, before unescaping, so an escaped \\N stays text.
        if (length == 2 && field[0] == '\\' && field[1] == 'N') {
            row.appendNull();
            continue;
        }
        const char *text = field;
        size_t textSize = length;
        // Fields without a backslash are used in place. The others are unescaped into m_scratch,
        // which is reused from field to field because each value is copied into the row.
        if (std::memchr(field, '\\', length)) {
            unescape(field, length, m_scratch);
            text = m_scratch.data();
            textSize = m_scratch.size();
        }
        switch (m_types.at(i)) {
        case ColumnType::Binary:
            if (!appendHexBytes(row, text, textSize))
                return false;
            break;
        case ColumnType::DateTime:
            ValueForm::appendDateTime(row, text, textSize);
            break;
        default:
            row.append(text, textSize);
        }
    }
    // A row with extra fields stops short of size + 1 and is rejected. Example: "ab\tc" (size 4)
    // with two columns ends at pos 5.
    return pos == size + 1;
}

PostgresRowWriter::PostgresRowWriter(pg_conn *connection)
    : m_conn(connection)
{
}

PostgresRowWriter::~PostgresRowWriter()
{
    // A writer destroyed in the middle of a copy abandons that copy.
    if (m_copying)
        abandon();
}

void PostgresRowWriter::abandon()
{
    // Ends a copy that failed half-way; the transaction around it is rolled back.
    PQputCopyEnd(m_conn, "abandoned");
    while (PGresult *result = PQgetResult(m_conn))
        PQclear(result);
    m_copying = false;
    m_buffer.clear();
}

bool PostgresRowWriter::start(const CopyTable &table)
{
    if (!m_conn) {
        m_error = DbError::connectionLost(u"数据库没有连接"_s);
        return false;
    }
    m_types = typesOf(table);
    // If either statement fails, the method returns with m_error set by exec(), before any COPY
    // starts.
    if (!PostgresHandle::exec(m_conn, Dialect::forEngine(Engine::PostgreSql).emptyTable(table.name),
                              &m_error) ||
        !PostgresHandle::exec(m_conn, u"SET client_encoding = 'UTF8'"_s, &m_error))
        return false;
    const QString sql =
        u"COPY %1 (%2) FROM STDIN"_s.arg(table.name, table.columnNames().join(u", "_s));
    PGresult *result = PQexec(m_conn, sql.toUtf8().constData());
    const bool ok = PQresultStatus(result) == PGRES_COPY_IN;
    if (!ok)
        m_error = PostgresHandle::error(m_conn, result);
    PQclear(result);
    m_copying = ok;
    m_buffer.clear();
    return ok;
}

bool PostgresRowWriter::write(const CopyRow &row)
{
    if (!m_copying)
        return false;
    for (int i = 0; i < m_types.size(); ++i) {
        if (i > 0)
            m_buffer.push_back('\t');
        // Columns missing from the row are written as NULL, the same as null values.
        if (i >= row.size() || row.isNull(i)) {
            m_buffer.append("\\N");
            continue;
        }
        if (m_types.at(i) == ColumnType::Binary)
            appendHex(m_buffer, row.data(i), row.length(i));
        else
            appendEscaped(m_buffer, row.data(i), row.length(i));
    }
    m_buffer.push_back('\n');
    // Rows gather in m_buffer and are sent once it holds at least kFlushBytes, 1 MiB. A single
    // large row therefore goes out in one piece.
    return m_buffer.size() < kFlushBytes || flush();
}

bool PostgresRowWriter::flush()
{
    if (m_buffer.empty())
        return true;
    // PQputCopyData returns 1 when the data was queued; any other value abandons the copy.
    if (PQputCopyData(m_conn, m_buffer.data(), int(m_buffer.size())) != 1) {
        m_error = PostgresHandle::error(m_conn, nullptr);
        abandon();
        return false;
    }
    m_buffer.clear();
    return true;
}

bool PostgresRowWriter::finish()
{
    if (!m_copying)
        return false;
    if (!flush())
        return false;
    // The copy is marked ended before PQputCopyEnd, so the destructor does not abandon it a second
    // time after a failure here.
    m_copying = false;
    if (PQputCopyEnd(m_conn, nullptr) != 1) {
        m_error = PostgresHandle::error(m_conn, nullptr);
        while (PGresult *result = PQgetResult(m_conn))
            PQclear(result);
        return false;
    }
    bool ok = true;
    // The server's verdict on the whole COPY arrives as the result read here. As elsewhere, only
    // the first failure is kept.
    while (PGresult *result = PQgetResult(m_conn)) {
        if (PQresultStatus(result) != PGRES_COMMAND_OK && ok) {
            m_error = PostgresHandle::error(m_conn, result);
            ok = false;
        }
        PQclear(result);
    }
    return ok;
}

} // namespace exam
