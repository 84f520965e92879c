#pragma once

#include <QString>

class QSqlError;

namespace exam {

enum class Engine { Sqlite, PostgreSql };

// A failure of the database layer. The kind is read from the driver's codes (SQLSTATE on
// PostgreSQL, the extended result code on SQLite), never from the message, so logic can
// decide on it whatever language the server speaks; the message is the engine's own first
// line, without the statement or the values of the row, for a window to show.
struct DbError
{
    enum class Kind {
        None,
        UniqueViolation, // a unique index or key refused the row
        ConnectionLost,  // the connection is gone; reconnecting may help
        Busy,            // locked, a deadlock or a serialization failure; trying again may help
        Other
    };

    Kind kind = Kind::None;
    QString message;
    QString code; // the driver's native code, for logs and tests

    bool isError() const { return kind != Kind::None; }

    static DbError other(const QString &message) { return {Kind::Other, message, {}}; }
    static DbError connectionLost(const QString &message)
    {
        return {Kind::ConnectionLost, message, {}};
    }
    // A server refused a connection that requires TLS; the message says why.
    static DbError tlsRefused(const QString &message)
    {
        return {Kind::ConnectionLost, message, tlsCode()};
    }
    bool isTlsRefusal() const { return code == tlsCode(); }
    static QString tlsCode() { return QStringLiteral("TLS"); }
    // Reads a Qt SQL error. connectionBad: the driver reports the connection as broken.
    static DbError fromSqlError(const QSqlError &error, Engine engine, bool connectionBad = false);
    // The kind of a native code of the engine.
    static Kind kindOfCode(Engine engine, const QString &code);
    // PostgreSQL gave up waiting for a lock (lock_timeout, SQLSTATE 55P03): a table is
    // being replaced by a restore, which holds it until it commits.
    static bool isLockTimeout(Engine engine, const QString &code);
    // What a statement that met a restore says: "正在恢复数据，请稍候再试".
    static QString restoreRunningText();
};

// A short random pause (0.2–2 ms) after losing a race for a unique value to another
// writer: trying again at once, the loser meets the same writer again and again.
void pauseBeforeRetry();

} // namespace exam
