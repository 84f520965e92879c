#include "common/dialect.h"

using namespace Qt::StringLiterals;

namespace exam {

namespace {

// Date-times are stored as text on SQLite, so that they sort and compare as ranges.
const QString kDateTimeFormat = u"yyyy-MM-dd HH:mm:ss.zzz"_s;

// The stored form ("yyyy-MM-dd HH:mm:ss.zzz") read digit by digit: a list reads one per
// row, and the general parser of formats costs many times more.
QDateTime storedDateTime(QStringView text)
{
    if (text.size() != 23 || text[4] != u'-' || text[7] != u'-' || text[10] != u' ' ||
        text[13] != u':' || text[16] != u':' || text[19] != u'.')
        return {};
    bool digits = true;
    const auto number = [&](int from, int length) {
        int n = 0;
        for (int i = from; i < from + length; ++i) {
            const char16_t c = text[i].unicode();
            digits = digits && c >= u'0' && c <= u'9';
            n = n * 10 + (c - u'0');
        }
        return n;
    };
    const QDate date(number(0, 4), number(5, 2), number(8, 2));
    const QTime time(number(11, 2), number(14, 2), number(17, 2), number(20, 3));
    if (!digits || !date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time);
}

QString marks(qsizetype n)
{
    QStringList out;
    for (qsizetype i = 0; i < n; ++i)
        out << u"?"_s;
    return out.join(u", "_s);
}

} // namespace

const Dialect &Dialect::forEngine(Engine engine)
{
    static const SqliteDialect sqlite;
    static const PostgresDialect postgres;
    if (engine == Engine::Sqlite)
        return sqlite;
    return postgres;
}

QString Dialect::quote(const QString &identifier) const
{
    QString inner = identifier;
    inner.replace(u'"', u"\"\""_s);
    return u'"' + inner + u'"';
}

QString Dialect::insert(const QString &table, const QStringList &columns,
                        const QString &returnKey) const
{
    QString sql = columns.isEmpty() ? u"INSERT INTO %1 DEFAULT VALUES"_s.arg(table)
                                    : u"INSERT INTO %1 (%2) VALUES (%3)"_s.arg(
                                          table, columns.join(u", "_s), marks(columns.size()));
    if (!returnKey.isEmpty())
        sql += u" RETURNING "_s + returnKey;
    return sql;
}

QString Dialect::insertOrIgnore(const QString &table, const QStringList &columns) const
{
    return insert(table, columns) + u" ON CONFLICT DO NOTHING"_s;
}

QString Dialect::upsert(const QString &table, const QStringList &columns,
                        const QStringList &keyColumns) const
{
    QStringList sets;
    for (const QString &c : columns) {
        if (!keyColumns.contains(c))
            sets << u"%1 = excluded.%1"_s.arg(c);
    }
    return insert(table, columns) + u" ON CONFLICT (%1) DO "_s.arg(keyColumns.join(u", "_s)) +
           (sets.isEmpty() ? u"NOTHING"_s : u"UPDATE SET "_s + sets.join(u", "_s));
}

QString Dialect::limit(const QString &select, int rows) const
{
    return select + u" LIMIT "_s + QString::number(rows);
}

QString Dialect::makeByteOrdered(const QString &, const QString &) const
{
    return {};
}

QString Dialect::emptyTable(const QString &table) const
{
    return u"DELETE FROM "_s + table;
}

BoundStatement Dialect::resetAutoNumber(const QString &, const QString &) const
{
    return {};
}

BoundStatement Dialect::transactionLock(qint64) const
{
    // SQLite: BEGIN IMMEDIATE already gave the transaction the database's one write lock.
    return {};
}

QString Dialect::dropIndex(const QString &index) const
{
    return u"DROP INDEX "_s + quote(index);
}

QString Dialect::createDatabase(const QString &name) const
{
    return u"CREATE DATABASE "_s + quote(name);
}

QString Dialect::dropDatabase(const QString &name) const
{
    return u"DROP DATABASE IF EXISTS "_s + quote(name);
}

QString SqliteDialect::driverName() const
{
    return u"QSQLITE"_s;
}

QString SqliteDialect::now() const
{
    return u"strftime('%Y-%m-%d %H:%M:%f','now','localtime')"_s;
}

QString SqliteDialect::beginTransaction() const
{
    // Take the write lock at once: a transaction that reads and then writes would
    // otherwise fail with "database is locked" when another program wrote in between,
    // instead of waiting its turn.
    return u"BEGIN IMMEDIATE"_s;
}

QString SqliteDialect::beginSnapshot() const
{
    // A deferred transaction reads from one snapshot from its first statement on (WAL) or
    // keeps writers out until it ends (rollback journal); both see one state.
    return u"BEGIN DEFERRED"_s;
}

BoundStatement SqliteDialect::rebuildableIndexes(const QString &table) const
{
    // The indexes of a key or a UNIQUE column have no statement of their own.
    return {u"SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = ? "
            "AND sql IS NOT NULL ORDER BY name"_s,
            {table}};
}

QString SqliteDialect::columnType(ColumnType type, bool) const
{
    switch (type) {
    case ColumnType::Text:
    case ColumnType::DateTime:
        return u"TEXT"_s;
    case ColumnType::YesNo:
    case ColumnType::Integer:
        return u"INTEGER"_s;
    case ColumnType::Binary:
        return u"BLOB"_s;
    case ColumnType::AutoNumber:
        return u"INTEGER PRIMARY KEY AUTOINCREMENT"_s;
    }
    return u"TEXT"_s;
}

BoundStatement SqliteDialect::tableColumns(const QString &table) const
{
    return {u"SELECT name, type, '', coalesce(dflt_value, ''), \"notnull\" "
            "FROM pragma_table_info(?) ORDER BY cid"_s,
            {table}};
}

QStringList SqliteDialect::beforeClose() const
{
    // As SQLite recommends for connections that live long: a bounded analysis on close.
    return {u"PRAGMA busy_timeout = 200"_s, u"PRAGMA analysis_limit = 400"_s, u"PRAGMA optimize"_s};
}

QString SqliteDialect::createDatabase(const QString &) const
{
    return {}; // a SQLite database is its file
}

QString SqliteDialect::dropDatabase(const QString &) const
{
    return {};
}

QString SqliteDialect::dayText(const QString &column) const
{
    return u"substr(%1, 1, 10)"_s.arg(column);
}

QString SqliteDialect::monthText(const QString &column) const
{
    return u"substr(%1, 1, 7)"_s.arg(column);
}

QString SqliteDialect::numberOrZero(const QString &column) const
{
    return u"CAST(%1 AS REAL)"_s.arg(column);
}

QString SqliteDialect::serverVersion() const
{
    return u"SELECT sqlite_version()"_s;
}

QVariant SqliteDialect::dateTimeValue(const QDateTime &value) const
{
    if (!value.isValid())
        return QVariant(QMetaType::fromType<QString>());
    return value.toString(kDateTimeFormat);
}

QString PostgresDialect::driverName() const
{
    return u"QPSQL"_s;
}

QString PostgresDialect::now() const
{
    return u"LOCALTIMESTAMP(3)"_s;
}

QString PostgresDialect::beginTransaction() const
{
    return u"BEGIN"_s;
}

QString PostgresDialect::beginSnapshot() const
{
    return u"BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"_s;
}

QString PostgresDialect::waitForLocks() const
{
    return u"SET LOCAL lock_timeout TO 0"_s;
}

QString PostgresDialect::emptyTable(const QString &table) const
{
    // Transactional like DELETE, without leaving a dead row behind for every row removed.
    return u"TRUNCATE TABLE "_s + table;
}

BoundStatement PostgresDialect::transactionLock(qint64 key) const
{
    return {u"SELECT pg_advisory_xact_lock(?)"_s, {key}};
}

BoundStatement PostgresDialect::resetAutoNumber(const QString &table, const QString &column) const
{
    // Unquoted names are folded to lower case; pg_get_serial_sequence takes the column's
    // name as it is stored.
    return {
        u"SELECT setval(pg_get_serial_sequence(?, ?), coalesce(max(%1), 0) + 1, false) FROM %2"_s
            .arg(column, table),
        {table, column.toLower()}};
}

BoundStatement PostgresDialect::rebuildableIndexes(const QString &table) const
{
    // An index that carries a constraint (the primary key) stays. Unquoted names are
    // stored in lower case.
    return {u"SELECT i.relname, pg_get_indexdef(i.oid) FROM pg_index x "
            "JOIN pg_class i ON i.oid = x.indexrelid JOIN pg_class t ON t.oid = x.indrelid "
            "WHERE t.relname = ? AND t.relnamespace = current_schema()::regnamespace "
            "AND NOT EXISTS (SELECT 1 FROM pg_constraint c WHERE c.conindid = x.indexrelid) "
            "ORDER BY i.relname"_s,
            {table.toLower()}};
}

QString PostgresDialect::columnType(ColumnType type, bool indexed) const
{
    switch (type) {
    case ColumnType::Text:
        // Searched columns compare byte by byte: only then can an index serve a LIKE with
        // a fixed beginning ("20240305%"); equality is the same under every collation.
        return indexed ? u"text COLLATE \"C\""_s : u"text"_s;
    case ColumnType::DateTime:
        return u"timestamp(3)"_s;
    case ColumnType::YesNo:
        return u"smallint"_s;
    case ColumnType::Integer:
        return u"integer"_s;
    case ColumnType::Binary:
        return u"bytea"_s;
    case ColumnType::AutoNumber:
        return u"integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"_s;
    }
    return u"text"_s;
}

BoundStatement PostgresDialect::tableColumns(const QString &table) const
{
    return {u"SELECT a.attname, format_type(a.atttypid, a.atttypmod), coalesce(co.collname, ''), "
            "coalesce(pg_get_expr(d.adbin, d.adrelid), ''), a.attnotnull FROM pg_attribute a "
            "LEFT JOIN pg_collation co ON co.oid = a.attcollation "
            "LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum "
            "WHERE a.attrelid = to_regclass(?) AND a.attnum > 0 AND NOT a.attisdropped "
            "ORDER BY a.attnum"_s,
            {table}};
}

QString PostgresDialect::byteOrderCollation() const
{
    return u"C"_s;
}

QString PostgresDialect::makeByteOrdered(const QString &table, const QString &column) const
{
    // Rebuilds the indexes on the column with it.
    return u"ALTER TABLE %1 ALTER COLUMN %2 TYPE %3"_s.arg(table, column,
                                                           columnType(ColumnType::Text, true));
}

QString PostgresDialect::createDatabase(const QString &name) const
{
    return Dialect::createDatabase(name) + u" ENCODING 'UTF8' TEMPLATE template0"_s;
}

QString PostgresDialect::dropDatabase(const QString &name) const
{
    // Other sessions (a test's or a crashed program's) must not keep it alive.
    return Dialect::dropDatabase(name) + u" WITH (FORCE)"_s;
}

QString PostgresDialect::dayText(const QString &column) const
{
    return u"to_char(%1, 'YYYY-MM-DD')"_s.arg(column);
}

QString PostgresDialect::monthText(const QString &column) const
{
    return u"to_char(%1, 'YYYY-MM')"_s.arg(column);
}

// No '?' in the pattern: the driver would take it for a placeholder.
QString PostgresDialect::numberOrZero(const QString &column) const
{
    return u"CASE WHEN %1 ~ '^\\s*[-+]{0,1}([0-9]+\\.{0,1}[0-9]*|\\.[0-9]+)\\s*$' "
           "THEN CAST(%1 AS numeric) ELSE 0 END"_s.arg(column);
}

QString PostgresDialect::serverVersion() const
{
    return u"SHOW server_version"_s;
}

QVariant PostgresDialect::dateTimeValue(const QDateTime &value) const
{
    if (!value.isValid())
        return QVariant(QMetaType::fromType<QString>());
    return value.toString(kDateTimeFormat);
}

QString dateTimeFormat()
{
    return kDateTimeFormat;
}

QDateTime toDateTime(const QVariant &value)
{
    if (value.isNull())
        return {};
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime();
    if (value.metaType().id() == QMetaType::QDate)
        return value.toDate().startOfDay();
    const QString text = value.toString().trimmed();
    if (const QDateTime stored = storedDateTime(text); stored.isValid())
        return stored;
    for (const QString &format :
         {kDateTimeFormat, u"yyyy-MM-dd HH:mm:ss"_s, u"yyyy-MM-ddTHH:mm:ss.zzz"_s,
          u"yyyy-MM-ddTHH:mm:ss"_s, u"yyyy-MM-dd HH:mm"_s, u"yyyy-MM-dd"_s}) {
        const QDateTime dt = QDateTime::fromString(text, format);
        if (dt.isValid())
            return dt;
    }
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

bool toYesNo(const QVariant &value)
{
    if (value.isNull())
        return false;
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool();
    const QString text = value.toString().trimmed().toLower();
    return text == u"1"_s || text == u"true"_s || text == u"t"_s || text == u"-1"_s;
}

} // namespace exam
