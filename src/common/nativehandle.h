#pragma once

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

struct pg_conn;
struct sqlite3;

namespace exam {

// The driver's own handle of an open connection ("PGconn*" for PostgreSQL, "sqlite3*" for
// SQLite), for what Qt SQL does not offer: connection state, extended result codes, bulk
// copies. nullptr when the connection is not of that kind or not open.
template<typename T> T *nativeHandle(const QSqlDatabase &db, const char *typeName)
{
    if (!db.isValid() || !db.driver())
        return nullptr;
    QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), typeName) != 0)
        return nullptr;
    return *static_cast<T **>(handle.data());
}

// libpq's connection. Qt 6 names the handle's type by the struct ("pg_conn*"), older
// drivers by the typedef ("PGconn*").
inline pg_conn *postgresHandle(const QSqlDatabase &db)
{
    if (pg_conn *handle = nativeHandle<pg_conn>(db, "pg_conn*"))
        return handle;
    return nativeHandle<pg_conn>(db, "PGconn*");
}

inline sqlite3 *sqliteHandle(const QSqlDatabase &db)
{
    return nativeHandle<sqlite3>(db, "sqlite3*");
}

} // namespace exam
