#pragma once

#include "common/dberror.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

namespace exam {

enum class ColumnType { Text, DateTime, YesNo, Binary, Integer, AutoNumber };

// How whole tables move in bulk through the driver's own handle (backup and restore):
// prepared statements of the SQLite library, or PostgreSQL's COPY protocol.
enum class BulkTransfer { SqliteStatements, PostgresCopy };

// A statement with its bound values.
struct BoundStatement
{
    QString sql;
    QVariantList values;
};

// Everything that differs between the database engines, one class per engine: column
// types, the statements whose form differs, and how values are bound. Nothing outside a
// dialect tests the engine to build a statement.
class Dialect
{
public:
    virtual ~Dialect() = default;

    static const Dialect &forEngine(Engine engine);

    virtual Engine engine() const = 0;
    // The Qt SQL driver ("QSQLITE", "QPSQL").
    virtual QString driverName() const = 0;

    // SQL expression for the database server's current local date and time.
    virtual QString now() const = 0;
    // The statement that opens a transaction.
    virtual QString beginTransaction() const = 0;
    // Opens a read-only transaction in which every statement sees one and the same state
    // of the database, whatever other connections commit meanwhile.
    virtual QString beginSnapshot() const = 0;
    // In a transaction: its statements wait for locks as long as it takes, not the
    // connection's lock timeout (a restore). Empty where no timeout applies.
    virtual QString waitForLocks() const { return {}; }
    // Removes every row of a table, undone by a rollback like any other change.
    virtual QString emptyTable(const QString &table) const;
    // After rows were stored with auto numbers of their own: moves the table's counter
    // past the highest one, so that the next new row does not collide. Empty when the
    // engine does it by itself.
    virtual BoundStatement resetAutoNumber(const QString &table, const QString &column) const;
    // Makes the transaction wait for every other one that took the same key, and keeps the
    // key until it ends: a number read and then stored stays one transaction's. Empty for
    // an engine whose writing transactions already follow one another.
    virtual BoundStatement transactionLock(qint64 key) const;
    virtual BulkTransfer bulkTransfer() const = 0;
    // Lists the indexes of a table that may be dropped and made again (not those of its
    // key), one row each: the index's name and the statement that makes it.
    virtual BoundStatement rebuildableIndexes(const QString &table) const = 0;
    QString dropIndex(const QString &index) const;
    // A quoted identifier (names of databases; the schema's Chinese names need none).
    virtual QString quote(const QString &identifier) const;

    // Column type of the schema. indexed: the column is part of an index (an engine may
    // need a length there).
    virtual QString columnType(ColumnType type, bool indexed = false) const = 0;

    // INSERT INTO table (columns) VALUES (?, …); with returnKey, the statement returns the
    // new row's key as its one row and column.
    virtual QString insert(const QString &table, const QStringList &columns,
                           const QString &returnKey = {}) const;
    // An insert that stores nothing (0 rows affected) when a unique index refuses the row.
    virtual QString insertOrIgnore(const QString &table, const QStringList &columns) const;
    // An insert that updates the other columns of the row with the same key columns.
    virtual QString upsert(const QString &table, const QStringList &columns,
                           const QStringList &keyColumns) const;
    // A SELECT that returns at most rows rows.
    virtual QString limit(const QString &select, int rows) const;
    // A date-time column as the text of its day ("2026-02-01") or month ("2026-02").
    virtual QString dayText(const QString &column) const = 0;
    virtual QString monthText(const QString &column) const = 0;
    // A text column as a number; a text that is no number counts as 0.
    virtual QString numberOrZero(const QString &column) const = 0;
    // The server's version as one text.
    virtual QString serverVersion() const = 0;

    // Lists the columns of a table as the engine's catalogue has them, in their order, one
    // row each: name, type, collation (or empty), default (or empty), not null.
    virtual BoundStatement tableColumns(const QString &table) const = 0;
    // The collation of text compared byte by byte (columnType(Text, true)) as tableColumns()
    // names it, and the statement that gives an existing column that type; both empty for
    // an engine whose text compares so anyway.
    virtual QString byteOrderCollation() const { return {}; }
    virtual QString makeByteOrdered(const QString &table, const QString &column) const;
    // How many values one statement may bind; multi-row inserts stay below it.
    virtual int maxBoundValues() const = 0;
    // What a connection runs just before it closes, to keep the planner's statistics
    // current (nothing for an engine that keeps them itself).
    virtual QStringList beforeClose() const { return {}; }

    // Databases on a server (none for single-file engines).
    virtual QString createDatabase(const QString &name) const;
    virtual QString dropDatabase(const QString &name) const;

    // A date-time as it is bound in statements and stored.
    virtual QVariant dateTimeValue(const QDateTime &value) const = 0;
};

class SqliteDialect : public Dialect
{
public:
    Engine engine() const override { return Engine::Sqlite; }
    QString driverName() const override;
    QString now() const override;
    QString beginTransaction() const override;
    QString beginSnapshot() const override;
    BulkTransfer bulkTransfer() const override { return BulkTransfer::SqliteStatements; }
    BoundStatement rebuildableIndexes(const QString &table) const override;
    QString columnType(ColumnType type, bool indexed) const override;
    BoundStatement tableColumns(const QString &table) const override;
    QString dayText(const QString &column) const override;
    QString monthText(const QString &column) const override;
    QString numberOrZero(const QString &column) const override;
    QString serverVersion() const override;
    int maxBoundValues() const override { return 999; }
    // Analyses, briefly, the tables whose statistics the connection's queries missed or
    // outgrew; a database locked by another connection is not waited for.
    QStringList beforeClose() const override;
    QString createDatabase(const QString &name) const override;
    QString dropDatabase(const QString &name) const override;
    QVariant dateTimeValue(const QDateTime &value) const override;
};

class PostgresDialect : public Dialect
{
public:
    Engine engine() const override { return Engine::PostgreSql; }
    QString driverName() const override;
    QString now() const override;
    QString beginTransaction() const override;
    QString beginSnapshot() const override;
    QString waitForLocks() const override;
    QString emptyTable(const QString &table) const override;
    BoundStatement resetAutoNumber(const QString &table, const QString &column) const override;
    BoundStatement transactionLock(qint64 key) const override;
    BulkTransfer bulkTransfer() const override { return BulkTransfer::PostgresCopy; }
    BoundStatement rebuildableIndexes(const QString &table) const override;
    QString columnType(ColumnType type, bool indexed) const override;
    BoundStatement tableColumns(const QString &table) const override;
    QString dayText(const QString &column) const override;
    QString monthText(const QString &column) const override;
    QString numberOrZero(const QString &column) const override;
    QString serverVersion() const override;
    QString byteOrderCollation() const override;
    QString makeByteOrdered(const QString &table, const QString &column) const override;
    int maxBoundValues() const override { return 20000; }
    QString createDatabase(const QString &name) const override;
    QString dropDatabase(const QString &name) const override;
    QVariant dateTimeValue(const QDateTime &value) const override;
};

// "yyyy-MM-dd HH:mm:ss.zzz": how date-times are bound, stored as text and read back.
QString dateTimeFormat();

// Reads a date-time that an engine returned (QDateTime or text).
QDateTime toDateTime(const QVariant &value);
// Reads a yes/no value (bool, number or text).
bool toYesNo(const QVariant &value);

} // namespace exam
