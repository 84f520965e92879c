#pragma once

#include "backup/tablestream.h"

#include <string>

struct pg_conn;
struct pg_result;

namespace exam {

// Rows of a PostgreSQL database through COPY … TO STDOUT in text form.
class PostgresRowReader : public RowReader
{
public:
    explicit PostgresRowReader(pg_conn *connection);
    ~PostgresRowReader() override;

    qint64 count(const CopyTable &table) override;
    bool start(const CopyTable &table) override;
    bool next(CopyRow &row) override;

private:
    bool parse(const char *line, size_t size, CopyRow &row);
    bool end();

    pg_conn *m_conn = nullptr;
    QList<ColumnType> m_types;
    bool m_copying = false;
    bool m_sessionSet = false;
    std::string m_scratch;
};

// Replaces the rows of a PostgreSQL table through TRUNCATE and COPY … FROM STDIN.
class PostgresRowWriter : public RowWriter
{
public:
    explicit PostgresRowWriter(pg_conn *connection);
    ~PostgresRowWriter() override;

    bool start(const CopyTable &table) override;
    bool write(const CopyRow &row) override;
    bool finish() override;

private:
    bool flush();
    void abandon();

    pg_conn *m_conn = nullptr;
    QList<ColumnType> m_types;
    bool m_copying = false;
    std::string m_buffer;
};

namespace PostgresHandle {

// The error of a result (or of the connection when there is no result) as a DbError.
DbError error(pg_conn *connection, const pg_result *result);
// Runs a statement without values; false with the error when it fails.
bool exec(pg_conn *connection, const QString &sql, DbError *error);

} // namespace PostgresHandle

} // namespace exam
