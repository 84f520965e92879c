#pragma once

#include "backup/tablestream.h"

#include <QString>

#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace exam {

// Rows of a SQLite database through the library's prepared statements.
class SqliteRowReader : public RowReader
{
public:
    explicit SqliteRowReader(sqlite3 *handle);
    ~SqliteRowReader() override;

    qint64 count(const CopyTable &table) override;
    bool start(const CopyTable &table) override;
    bool next(CopyRow &row) override;

private:
    void finalize();

    sqlite3 *m_handle = nullptr;
    sqlite3_stmt *m_statement = nullptr;
    QList<ColumnType> m_types;
};

class SqliteRowWriter : public RowWriter
{
public:
    explicit SqliteRowWriter(sqlite3 *handle);
    ~SqliteRowWriter() override;

    bool start(const CopyTable &table) override;
    bool write(const CopyRow &row) override;
    bool finish() override;

    // The row as a SqliteRowReader will read it back once write() has stored it in a
    // column of the given types: a whole number in a numeric column in its shortest
    // decimal form, a date-time in the one form; other values as they are. False when
    // the file decides (a number with a fraction, or a text, in a numeric column: SQLite's
    // column affinity may convert it): the rows must then be read back.
    static bool storedForm(const QList<ColumnType> &types, const CopyRow &row, CopyRow &stored);

private:
    void finalize();
    sqlite3_stmt *prepare(int rows);
    void bind(sqlite3_stmt *statement, int first, const CopyRow &row);
    bool step(sqlite3_stmt *statement);
    bool flush();

    sqlite3 *m_handle = nullptr;
    // One row at a time, and a batch of up to 64 rows in one statement: a statement's own
    // work (the AUTOINCREMENT counter's update among it) is shared by the rows of a batch.
    sqlite3_stmt *m_statement = nullptr;
    sqlite3_stmt *m_batchStatement = nullptr;
    QString m_insert;
    QString m_valuesRow;
    QList<ColumnType> m_types;
    std::vector<CopyRow> m_pending;
    size_t m_pendingRows = 0;
};

namespace SqliteHandle {

// The engine's error of the handle as a DbError.
DbError error(sqlite3 *handle, int code);
// Runs statements without rows or values; false with the error when one fails.
bool exec(sqlite3 *handle, const QString &sql, DbError *error);

} // namespace SqliteHandle

} // namespace exam
