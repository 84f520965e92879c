#pragma once

#include "common/dberror.h"
#include "common/dialect.h"
#include "common/tls.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>

namespace exam {

// Where a connection goes: a PostgreSQL server or a SQLite file.
struct ConnectionSettings
{
    Engine engine = Engine::PostgreSql;
    // A host name or address; "host:port", "host,port" or "[v6]:port" name the port.
    // Several servers separated by commas ("db1,db2", "db1:5433,db2:5433") are tried in
    // turn, and the connection goes to the one that accepts writes: the primary, wherever
    // a promotion has put it.
    QString host;
    int port = 5432; // the port of a server that names none
    QString database;
    QString user;
    QString password;
    QString file;         // the SQLite file
    QString filePassword; // kept for the settings windows; SQLite files have none
    // SQLite: make the file when it does not exist (provisioning); otherwise a missing
    // file is a failed connection, never a new empty database.
    bool createFile = false;

    TlsMode tls = TlsMode::Default;
    QString caFile; // the site's CA certificate, for TlsMode::VerifyCa and VerifyFull

    struct Server
    {
        QString host;
        int port = 5432;
    };
    // The servers of host in order, each with its port. A bare IPv6 address ("fe80::1")
    // stays whole; a number after a comma is the port of the server before it.
    QList<Server> servers() const;
    // Splits a port written into a single host ("db1:5433", "db1,5433", "[fe80::1]:5433")
    // into port. A list of servers is kept as it is written.
    void splitHostPort();
    // The servers as the settings files write them: "db1", "db1:5433", "[fe80::1]:5433",
    // several separated by commas.
    QString serverText() const;
    QString describe() const;
};

// The result of one statement.
struct SqlResult
{
    bool ok = false;
    DbError error;
    int rowsAffected = -1;
    explicit operator bool() const { return ok; }
};

// One connection to the shared database (or to a single-file database). Statements take
// their values as bound parameters only; a failure comes back to the caller as a DbError.
// Statements with values are kept prepared for the life of the connection.
//
// Transactions are Transaction scopes (below); a statement that fails inside one dooms
// the whole transaction on every engine, as PostgreSQL does by itself.
//
// A lost connection: when a statement outside a transaction finds it gone, the loss
// handler (a ConnectionKeeper) reconnects, and the statement runs once more when that is
// safe: a read, or a statement the server turned away unrun (it was going down). Any
// other comes back with a message that the connection was renewed and the action is to
// be done again; while reconnecting fails, with a message that says so.
class ExamDatabase
{
public:
    ExamDatabase();
    ~ExamDatabase();
    ExamDatabase(const ExamDatabase &) = delete;
    ExamDatabase &operator=(const ExamDatabase &) = delete;

    // How long a statement on PostgreSQL waits for a lock before it fails with
    // DbError::restoreRunningText(); a restore's own connection waits as long as it takes.
    static constexpr int lockTimeoutMs = 2000;

    // A connection that requires TLS and is refused for a reason of TLS says that reason
    // in lastError() (DbError::isTlsRefusal()).
    // The first connection of a program also names the local time zone in TZ when it is
    // unset (":/etc/localtime", the same zone), so that the C library reads it once.
    bool open(const ConnectionSettings &settings);
    bool openPostgres(const QString &host, const QString &database, const QString &user,
                      const QString &password, int port = 5432);
    // Opens an existing SQLite file (createFile: make it when missing).
    bool openSqlite(const QString &file, bool createFile = false);
    void close();
    bool isOpen() const;
    // Closes and opens again with the last settings (a dropped server connection).
    bool reconnect();
    // Runs a trivial statement to see whether the connection still works.
    bool ping();
    // Whether the driver reports the connection itself as broken.
    bool connectionBroken() const;
    // Reconnects after a lost connection; returns whether the connection works again.
    using LossHandler = std::function<bool()>;
    void setLossHandler(LossHandler handler) { m_lossHandler = std::move(handler); }

    // What a window says when a connection cannot be opened: its fixed text, and on a
    // second line the reason when TLS refused the server (a clear sentence of ours).
    static QString connectionFailureText(const QString &text, const DbError &error);
    // The messages of a lost connection, for windows and tests.
    static QString reconnectingText(); // reconnecting has not worked yet
    static QString repeatActionText(); // reconnected; the action did not run

    Engine engine() const { return m_settings.engine; }
    const Dialect &dialect() const { return *m_dialect; }
    const ConnectionSettings &settings() const { return m_settings; }
    const DbError &lastError() const { return m_lastError; }
    QSqlDatabase connection() const;

    // A statement without rows (INSERT, UPDATE, DELETE, DDL) with '?' placeholders.
    SqlResult exec(const QString &sql, const QVariantList &values = {});
    // A prepared and executed query; check ok before reading rows. The query is the
    // caller's: it is not shared with later statements.
    QSqlQuery query(const QString &sql, const QVariantList &values = {}, bool *ok = nullptr);
    // A query without values whose rows a grid's model reads in any order; it runs
    // unprepared, and a lost connection is renewed for it as for query().
    QSqlQuery scrollableQuery(const QString &sql, bool *ok = nullptr);
    // Runs a query through a statement kept prepared and hands it to `read`, which steps
    // through its rows (next(), value()) before the statement is used again. For lists
    // read often: a statement kept prepared costs one round trip to the server.
    bool readRows(const QString &sql, const QVariantList &values,
                  const std::function<void(QSqlQuery &)> &read);
    // Every row of a query, read through a statement kept prepared.
    QList<QSqlRecord> records(const QString &sql, const QVariantList &values = {},
                              bool *ok = nullptr);
    // The first column of the first row, or an invalid value.
    QVariant scalar(const QString &sql, const QVariantList &values = {}, bool *ok = nullptr);
    // The first column of every row, as text (the lists of the windows' drop-downs).
    QStringList column(const QString &sql, const QVariantList &values = {}, bool *ok = nullptr);
    // Runs several statements separated by ';' at line ends (DDL scripts).
    SqlResult execScript(const QString &script);

    // The current date and time of the database server (GETDATE()).
    QDateTime serverNow();

    bool tableExists(const QString &table);
    QStringList tables() const;
    // The primary key column of a table, as the engine reports it (cached).
    QString keyColumn(const QString &table);

    // Converts a value for binding: yes/no as 0/1, date-times in the dialect's form.
    QVariant bindable(const QVariant &value) const;
    // Binds values in order to a prepared statement, converted as bindable() does. A text
    // with a character that no text column keeps (unstorableCharacter()) is refused before
    // anything is bound: false, with the reason in lastError().
    bool bindValues(QSqlQuery &query, const QVariantList &values);
    // The first character of a text that no text column keeps as it is, named for a
    // message ("空字符（U+0000）"); empty when there is none. NUL: PostgreSQL refuses it and
    // C libraries end the text there. A UTF-16 surrogate without its partner: SQLite drops
    // the character after it, PostgreSQL stores "?".
    static QString unstorableCharacter(QStringView text);

    // Transaction state (Transaction scopes use these).
    int transactionDepth() const { return m_depth; }
    bool transactionDoomed() const { return m_doomed; }

private:
    friend class Transaction;
    struct CachedStatement
    {
        QSqlQuery query;
        bool busy = false;
    };

    // diagnose: a TLS refusal is looked into (a handshake of its own), which a reconnection
    // in the middle of the work does without.
    bool openWith(const ConnectionSettings &settings, bool diagnose);
    bool openServer(const ConnectionSettings &settings, bool diagnose);
    bool run(QSqlQuery &query, const QString &sql, const QVariantList &values);
    bool runCached(const QString &sql, const QVariantList &values,
                   const std::function<void(QSqlQuery &)> &read, int *rowsAffected = nullptr);
    bool runCachedOnce(const QString &sql, const QVariantList &values,
                       const std::function<void(QSqlQuery &)> &read, int *rowsAffected);
    // Runs a statement through the loss handler: once, and again after a reconnection
    // when that is safe (repeatable: it does no harm twice, as a read).
    bool runRecovering(bool repeatable, const std::function<bool()> &runOnce);
    QSqlQuery runQuery(const QString &sql, const QVariantList &values, bool forwardOnly, bool *ok);
    // After a failure: whether the connection was lost and is back, so the statement may run
    // again (repeatable: it can run twice without harm, or never ran).
    bool recover(bool repeatable);
    bool canRecover() const;
    void fail(const DbError &error);
    // A failed statement: its error, and a line in the log.
    void failWith(const QSqlError &error, const QString &sql);
    void succeed() { m_lastError = {}; }
    void clearStatements();

    DbError begin();
    DbError commitOutermost();
    void rollbackOutermost();

    QString m_name;
    ConnectionSettings m_settings;
    const Dialect *m_dialect = &Dialect::forEngine(Engine::PostgreSql);
    DbError m_lastError;
    QHash<QString, QString> m_keyColumns;
    QHash<QString, std::shared_ptr<CachedStatement>> m_statements;
    int m_depth = 0;
    bool m_doomed = false;
    DbError m_doomReason;
    LossHandler m_lossHandler;
    bool m_recovering = false;
};

// A transaction scope. The outermost scope begins and commits the transaction; a scope
// inside another joins it, and only the outermost commits. A scope that ends without
// commit() rolls back: an inner one makes the whole transaction roll back, so the outer
// commit() fails. BEGIN and COMMIT failures come back from isActive()/commit() and error().
class Transaction
{
public:
    explicit Transaction(ExamDatabase &db);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    // Begun (or joined) and not yet committed or rolled back.
    bool isActive() const { return m_active; }
    bool isOutermost() const { return m_outermost; }
    // Outermost: COMMIT, rolled back when it fails or when the transaction is doomed.
    // Inner: leaves the work to the outer scope; false when the transaction is doomed.
    bool commit();
    // Ends the scope now and rolls the whole transaction back.
    void rollback();
    const DbError &error() const { return m_error; }

private:
    ExamDatabase &m_db;
    bool m_active = false;
    bool m_outermost = false;
    DbError m_error;
};

} // namespace exam
