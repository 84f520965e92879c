/*
 * Chooses the RowReader and RowWriter for a database. For an open ExamDatabase the connection's
 * dialect decides between the PostgreSQL COPY classes and the SQLite statement classes, each on
 * the driver's native handle. A handle that the caller opened always gets the SQLite classes.
 */
#include "backup/tablestream.h"

#include "backup/postgresstream.h"
#include "backup/sqlitestream.h"
#include "common/examdatabase.h"
#include "common/nativehandle.h"

#include <libpq-fe.h>
#include <sqlite3.h>

namespace exam::TableStreams {

std::unique_ptr<RowReader> reader(ExamDatabase &db)
{
    const QSqlDatabase connection = db.connection();
    switch (db.dialect().bulkTransfer()) {
    case BulkTransfer::PostgresCopy:
        return std::make_unique<PostgresRowReader>(postgresHandle(connection));
    case BulkTransfer::SqliteStatements:
        // This case and any value outside the two enumerators both fall through to the SQLite
        // reader after the switch.
        break;
    }
    return std::make_unique<SqliteRowReader>(sqliteHandle(connection));
}

std::unique_ptr<RowWriter> writer(ExamDatabase &db)
{
    const QSqlDatabase connection = db.connection();
    switch (db.dialect().bulkTransfer()) {
    case BulkTransfer::PostgresCopy:
        return std::make_unique<PostgresRowWriter>(postgresHandle(connection));
    case BulkTransfer::SqliteStatements:
        break;
    }
    return std::make_unique<SqliteRowWriter>(sqliteHandle(connection));
}

std::unique_ptr<RowReader> reader(sqlite3 *handle)
{
    return std::make_unique<SqliteRowReader>(handle);
}

std::unique_ptr<RowWriter> writer(sqlite3 *handle)
{
    return std::make_unique<SqliteRowWriter>(handle);
}

} // namespace exam::TableStreams
