#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <memory>

namespace exam {

enum class Engine { Sqlite, PostgreSql };

// Where a connection goes: a PostgreSQL server or a SQLite file.
struct ConnectionSettings
{
    Engine engine = Engine::PostgreSql;
    QString host;      // host name or address; "host:port" or "host,port" also name the port
    int port = 5432;
    QString database;
    QString user;
    QString password;
    QString file;      // the SQLite file
    QString filePassword; // kept for the settings windows; SQLite files have none

    // Splits a port written into the host ("db1:5433", "db1,5433").
    void splitHostPort();
    QString describe() const;
};

// What differs between the engines.
class Dialect
{
public:
    explicit Dialect(Engine engine)
        : m_engine(engine)
    {}
    Engine engine() const { return m_engine; }
    // SQL expression for the database server's current local date and time.
    QString now() const;
    // Column types of the schema.
    QString textType() const;
    QString dateTimeType() const;
    QString yesNoType() const;
    QString binaryType() const;
    QString integerType() const;
    QString autoNumberType() const; // includes the primary key
    // A date-time as it is bound in statements.
    QVariant dateTimeValue(const QDateTime &value) const;

private:
    Engine m_engine;
};

// The result of one statement.
struct SqlResult
{
    bool ok = false;
    QString error;
    int rowsAffected = -1;
    QVariant lastInsertId; // SQLite only; PostgreSQL statements use RETURNING
    explicit operator bool() const { return ok; }
};

// One connection to the shared database (or to a single-file database). Statements take
// their values as bound parameters only; a failure comes back to the caller with the
// engine's text.
class ExamDatabase
{
public:
    ExamDatabase();
    ~ExamDatabase();
    ExamDatabase(const ExamDatabase &) = delete;
    ExamDatabase &operator=(const ExamDatabase &) = delete;

    bool open(const ConnectionSettings &settings);
    bool openPostgres(const QString &host, const QString &database, const QString &user,
                      const QString &password, int port = 5432);
    bool openSqlite(const QString &file);
    void close();
    bool isOpen() const;
    // Closes and opens again with the last settings (a dropped server connection).
    bool reconnect();
    // Runs a trivial statement to see whether the connection still works.
    bool ping();

    Engine engine() const { return m_settings.engine; }
    const Dialect &dialect() const { return m_dialect; }
    const ConnectionSettings &settings() const { return m_settings; }
    QString lastError() const { return m_lastError; }
    QSqlDatabase connection() const;

    // A statement without rows (INSERT, UPDATE, DELETE, DDL) with '?' placeholders.
    SqlResult exec(const QString &sql, const QVariantList &values = {});
    // A prepared and executed query; check ok before reading rows.
    QSqlQuery query(const QString &sql, const QVariantList &values = {}, bool *ok = nullptr);
    // The first column of the first row, or an invalid value.
    QVariant scalar(const QString &sql, const QVariantList &values = {}, bool *ok = nullptr);
    // Runs several statements separated by ';' at line ends (DDL scripts).
    SqlResult execScript(const QString &script);

    // The current date and time of the database server (GETDATE()).
    QDateTime serverNow();

    bool beginTransaction();
    bool commit();
    bool rollback();

    bool tableExists(const QString &table);
    QStringList tables() const;
    // The primary key column of a table, as the engine reports it (cached).
    QString keyColumn(const QString &table);

    // Converts a value for binding: yes/no as 0/1, date-times in the dialect's form.
    QVariant bindable(const QVariant &value) const;

private:
    bool prepareAndRun(QSqlQuery &query, const QString &sql, const QVariantList &values);
    void setError(const QString &error);

    QString m_name;
    ConnectionSettings m_settings;
    Dialect m_dialect{Engine::PostgreSql};
    QString m_lastError;
    QHash<QString, QString> m_keyColumns;
};

// A transaction scope: rolls back unless committed.
class Transaction
{
public:
    explicit Transaction(ExamDatabase &db);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    bool isActive() const { return m_active; }
    bool commit();

private:
    ExamDatabase &m_db;
    bool m_active = false;
};

// Reads a date-time that an engine returned (QDateTime or text).
QDateTime toDateTime(const QVariant &value);
// Reads a yes/no value (bool, number or text).
bool toYesNo(const QVariant &value);

} // namespace exam
