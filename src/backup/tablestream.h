#pragma once

#include "backup/copyrow.h"
#include "backup/copyset.h"
#include "common/dberror.h"

#include <memory>

struct sqlite3;

namespace exam {

class ExamDatabase;

// Reads the rows of one table after another, in table order, through the driver's own
// handle. The caller holds the transaction (a snapshot) around the reads.
class RowReader
{
public:
    virtual ~RowReader() = default;
    // Rows of the table, or -1 on failure.
    virtual qint64 count(const CopyTable &table) = 0;
    virtual bool start(const CopyTable &table) = 0;
    // The next row; false at the end of the table and on failure (error() is set).
    virtual bool next(CopyRow &row) = 0;
    const DbError &error() const { return m_error; }

protected:
    DbError m_error;
};

// Replaces the rows of one table after another. The caller holds the transaction around
// the writes, so that every table is replaced or none.
class RowWriter
{
public:
    virtual ~RowWriter() = default;
    // Empties the table and gets ready for its rows.
    virtual bool start(const CopyTable &table) = 0;
    virtual bool write(const CopyRow &row) = 0;
    // Ends the table's rows.
    virtual bool finish() = 0;
    const DbError &error() const { return m_error; }

protected:
    DbError m_error;
};

namespace TableStreams {

// The reader and writer of an open connection, chosen by its dialect's bulk transfer.
std::unique_ptr<RowReader> reader(ExamDatabase &db);
std::unique_ptr<RowWriter> writer(ExamDatabase &db);
// The reader and writer of a SQLite file opened by the caller (a backup file).
std::unique_ptr<RowReader> reader(sqlite3 *handle);
std::unique_ptr<RowWriter> writer(sqlite3 *handle);

} // namespace TableStreams

} // namespace exam
