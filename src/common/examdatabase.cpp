#include "common/examdatabase.h"

#include "common/logging.h"
#include "common/nativehandle.h"

#include <QAtomicInt>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlIndex>
#include <QStringList>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <ctime>
#include <mutex>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

// Statements kept prepared per connection; beyond this the cache starts afresh.
constexpr int kMaxStatements = 200;
// How much of a failed statement's text a log line shows.
constexpr int kLoggedStatementLength = 300;

// Every local date-time (each timestamp a driver reads, each date a window shows) has the
// C library look up the local time zone, and while TZ is unset it reads /etc/localtime
// again each time: thousands of times for one page of a list. Naming the same zone in TZ
// once, before the first connection, lets it keep what it read.
void keepLocalTimeZone()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (qEnvironmentVariableIsSet("TZ"))
            return;
        qputenv("TZ", ":/etc/localtime");
        tzset();
    });
}

QString nextConnectionName()
{
    static QAtomicInt counter;
    return u"exam-%1"_s.arg(counter.fetchAndAddRelaxed(1) + 1);
}

} // namespace

namespace {

// One server as written: "db1", "db1:5433", "[fe80::1]:5433", "fe80::1". A colon names a
// port only when it is the only one (else the text is an IPv6 address).
ConnectionSettings::Server parseServer(QString text, int defaultPort)
{
    text = text.trimmed();
    ConnectionSettings::Server server{text, defaultPort};
    const auto portOf = [](const QString &digits, int *port) {
        bool ok = false;
        const int p = digits.trimmed().toInt(&ok);
        if (ok && p > 0 && p < 65536)
            *port = p;
        return ok;
    };
    if (text.startsWith(u'[')) {
        const auto close = text.indexOf(u']');
        if (close > 0) {
            const QString rest = text.mid(close + 1).trimmed();
            if (rest.startsWith(u':') && rest.size() > 1)
                portOf(rest.mid(1), &server.port);
            server.host = text.mid(1, close - 1);
        }
        return server;
    }
    const auto colon = text.indexOf(u':');
    if (colon > 0 && colon == text.lastIndexOf(u':') && portOf(text.mid(colon + 1), &server.port))
        server.host = text.left(colon).trimmed();
    return server;
}

} // namespace

QList<ConnectionSettings::Server> ConnectionSettings::servers() const
{
    QList<Server> list;
    for (const QString &part : host.split(u',')) {
        bool number = false;
        const int p = part.trimmed().toInt(&number);
        // "server,port", the way SQL Server names a port.
        if (number && !list.isEmpty()) {
            if (p > 0 && p < 65536)
                list.last().port = p;
            continue;
        }
        if (!part.trimmed().isEmpty())
            list.append(parseServer(part, port));
    }
    return list;
}

void ConnectionSettings::splitHostPort()
{
    const QList<Server> list = servers();
    if (list.size() == 1) {
        host = list.first().host;
        port = list.first().port;
    } else {
        host = host.trimmed();
    }
}

QString ConnectionSettings::serverText() const
{
    QStringList texts;
    for (const Server &s : servers()) {
        const QString h = s.host.contains(u':') ? u'[' + s.host + u']' : s.host;
        texts << (s.port == 5432 ? h : u"%1:%2"_s.arg(h).arg(s.port));
    }
    return texts.join(u',');
}

QString ConnectionSettings::describe() const
{
    if (engine == Engine::Sqlite)
        return u"SQLite %1"_s.arg(file);
    QStringList texts;
    for (const Server &s : servers())
        texts << u"%1:%2"_s.arg(s.host).arg(s.port);
    return u"PostgreSQL %1@%2/%3"_s.arg(user, texts.join(u','), database);
}

ExamDatabase::ExamDatabase()
    : m_name(nextConnectionName())
{
}

ExamDatabase::~ExamDatabase()
{
    close();
}

QSqlDatabase ExamDatabase::connection() const
{
    return QSqlDatabase::database(m_name, false);
}

void ExamDatabase::fail(const DbError &error)
{
    m_lastError = error;
    // A failed statement dooms the transaction it ran in, on every engine alike.
    if (m_depth > 0 && !m_doomed) {
        m_doomed = true;
        m_doomReason = error;
    }
}

void ExamDatabase::failWith(const QSqlError &error, const QString &sql)
{
    fail(DbError::fromSqlError(error, engine(), connectionBroken()));
    // The statement's text (its values are bound, never written in) and the engine's code
    // say what failed. The engine's message may quote a value of the row: it stays out.
    const QString statement = sql.simplified().left(kLoggedStatementLength);
    switch (m_lastError.kind) {
    case DbError::Kind::UniqueViolation:
    case DbError::Kind::Busy:
        // Expected where two writers meet; the caller tries again.
        qCDebug(lcDb).noquote() << u"statement refused (%1): %2"_s.arg(m_lastError.code, statement);
        break;
    case DbError::Kind::ConnectionLost:
        qCWarning(lcDb).noquote() << u"connection lost in a statement (%1, %2): %3"_s.arg(
            m_lastError.code, m_settings.describe(), statement);
        break;
    default:
        qCWarning(lcDb).noquote() << u"statement failed (%1): %2"_s.arg(m_lastError.code,
                                                                        statement);
        break;
    }
}

bool ExamDatabase::open(const ConnectionSettings &settings)
{
    return openWith(settings, true);
}

bool ExamDatabase::openWith(const ConnectionSettings &settings, bool diagnose)
{
    keepLocalTimeZone();
    close();
    m_settings = settings;
    m_dialect = &Dialect::forEngine(settings.engine);
    m_keyColumns.clear();
    m_depth = 0;
    m_doomed = false;
    if (settings.engine == Engine::Sqlite) {
        if (settings.file.isEmpty()) {
            fail(DbError::connectionLost(u"没有指定数据库文件"_s));
            return false;
        }
        if (!QFileInfo(settings.file).isFile()) {
            if (!settings.createFile) {
                fail(DbError::connectionLost(u"数据库文件不存在：%1"_s.arg(settings.file)));
                return false;
            }
            // A database holds patients' data: a new file is readable by its owner only
            // (SQLite gives its journal files the same permissions). SQLite takes the
            // empty file as an empty database.
            QFile created(settings.file);
            if (!created.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
                fail(DbError::connectionLost(
                    u"不能创建数据库文件 %1：%2"_s.arg(settings.file, created.errorString())));
                return false;
            }
        }
        QSqlDatabase db = QSqlDatabase::addDatabase(m_dialect->driverName(), m_name);
        db.setDatabaseName(settings.file);
        db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=30000"_s);
        if (!db.open()) {
            fail(DbError::fromSqlError(db.lastError(), Engine::Sqlite, true));
            return false;
        }
        // Extended result codes tell a unique index's refusal from other constraints.
        if (sqlite3 *handle = sqliteHandle(db))
            sqlite3_extended_result_codes(handle, 1);
        // WAL lets the server and a workstation on one machine read and write together.
        for (const QString &pragma :
             {u"PRAGMA journal_mode=WAL"_s, u"PRAGMA synchronous=NORMAL"_s}) {
            QSqlQuery q(db);
            q.exec(pragma);
        }
        // A file that is not a database fails here rather than at the first statement.
        QSqlQuery check(db);
        if (!check.exec(u"SELECT count(*) FROM sqlite_master"_s)) {
            fail(DbError::fromSqlError(check.lastError(), Engine::Sqlite, true));
            check = QSqlQuery();
            db.close();
            return false;
        }
        succeed();
        return true;
    }
    return openServer(settings, diagnose);
}

bool ExamDatabase::openServer(const ConnectionSettings &settings, bool diagnose)
{
    ConnectionSettings s = settings;
    s.splitHostPort();
    m_settings = s;
    const QList<ConnectionSettings::Server> servers = s.servers();
    if (servers.isEmpty()) {
        fail(DbError::connectionLost(u"没有指定服务器"_s));
        return false;
    }
    const bool verified = s.tls == TlsMode::VerifyCa || s.tls == TlsMode::VerifyFull;
    if (verified) {
        if (const QString problem = Tls::caFileProblem(s.caFile); !problem.isEmpty()) {
            fail(DbError::tlsRefused(problem));
            return false;
        }
        // Qt's driver turns ';' into a separator of the options.
        if (s.caFile.contains(u';')) {
            fail(DbError::tlsRefused(u"CA证书的路径中不能有分号：%1"_s.arg(s.caFile)));
            return false;
        }
    }
    QStringList hosts;
    QStringList ports;
    for (const ConnectionSettings::Server &server : servers) {
        hosts << server.host;
        ports << QString::number(server.port);
    }
    QStringList options{u"connect_timeout=5"_s, u"port="_s + ports.join(u',')};
    if (servers.size() > 1)
        options << u"target_session_attrs=read-write"_s;
    if (s.tls != TlsMode::Default)
        options << u"sslmode="_s + Tls::modeName(s.tls);
    if (verified) {
        QString path = s.caFile;
        path.replace(u'\\', u"\\\\"_s).replace(u'\'', u"\\'"_s);
        options << u"sslrootcert='%1'"_s.arg(path);
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(m_dialect->driverName(), m_name);
    db.setHostName(hosts.join(u','));
    db.setDatabaseName(s.database);
    db.setUserName(s.user);
    db.setPassword(s.password);
    db.setConnectOptions(options.join(u';'));
    if (!db.open()) {
        const QSqlError error = db.lastError();
        QString refusal;
        for (qsizetype i = 0; diagnose && verified && refusal.isEmpty() && i < servers.size(); ++i)
            refusal = Tls::refusal(servers.at(i).host, servers.at(i).port, s.tls, s.caFile);
        if (!refusal.isEmpty()) {
            qCWarning(lcDb) << "TLS refused:" << refusal;
            fail(DbError::tlsRefused(refusal));
        } else {
            fail(DbError::fromSqlError(error, Engine::PostgreSql, true));
        }
        return false;
    }
    // Statements kept prepared are planned for the values of each run: a plan made for
    // any value (a generic plan) of a date range may read the whole table. A statement
    // that meets a table held by a restore gives up after a while (DbError::isLockTimeout)
    // instead of freezing its window until the restore commits.
    for (const QString &setting :
         {u"SET client_min_messages TO WARNING"_s, u"SET plan_cache_mode TO force_custom_plan"_s,
          u"SET lock_timeout TO '%1ms'"_s.arg(lockTimeoutMs)}) {
        QSqlQuery q(db);
        q.exec(setting);
    }
    succeed();
    return true;
}

QString ExamDatabase::connectionFailureText(const QString &text, const DbError &error)
{
    return error.isTlsRefusal() ? text + u'\n' + error.message : text;
}

bool ExamDatabase::openPostgres(const QString &host, const QString &database, const QString &user,
                                const QString &password, int port)
{
    ConnectionSettings s;
    s.engine = Engine::PostgreSql;
    s.host = host;
    s.port = port;
    s.database = database;
    s.user = user;
    s.password = password;
    return open(s);
}

bool ExamDatabase::openSqlite(const QString &file, bool createFile)
{
    ConnectionSettings s;
    s.engine = Engine::Sqlite;
    s.file = file;
    s.createFile = createFile;
    return open(s);
}

void ExamDatabase::clearStatements()
{
    m_statements.clear();
}

void ExamDatabase::close()
{
    const bool inTransaction = m_depth > 0;
    m_depth = 0;
    m_doomed = false;
    if (QSqlDatabase::contains(m_name)) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            if (db.isOpen() && !inTransaction) {
                // A read-only or busy file refuses these, which changes nothing.
                for (const QString &statement : m_dialect->beforeClose()) {
                    QSqlQuery q(db);
                    q.exec(statement);
                }
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    // After the driver: prepared statements of a closed connection need no freeing on the
    // server (which may be gone).
    clearStatements();
}

bool ExamDatabase::isOpen() const
{
    return QSqlDatabase::contains(m_name) && connection().isOpen();
}

bool ExamDatabase::connectionBroken() const
{
    if (!QSqlDatabase::contains(m_name))
        return true;
    const QSqlDatabase db = connection();
    if (!db.isOpen())
        return true;
    if (engine() == Engine::PostgreSql) {
        if (PGconn *conn = postgresHandle(db))
            return PQstatus(conn) == CONNECTION_BAD;
    }
    return false;
}

bool ExamDatabase::reconnect()
{
    const ConnectionSettings s = m_settings;
    return openWith(s, false);
}

bool ExamDatabase::ping()
{
    if (!isOpen())
        return false;
    bool ok = false;
    scalar(u"SELECT 1"_s, {}, &ok);
    return ok;
}

QVariant ExamDatabase::bindable(const QVariant &value) const
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::QDateTime:
        return m_dialect->dateTimeValue(value.toDateTime());
    case QMetaType::QDate:
        return m_dialect->dateTimeValue(value.toDate().startOfDay());
    default:
        return value;
    }
}

QString ExamDatabase::unstorableCharacter(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isNull())
            return u"空字符（U+0000）"_s;
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate())
            return u"孤立的代理项（U+%1）"_s.arg(QString::number(c.unicode(), 16).toUpper());
    }
    return {};
}

bool ExamDatabase::bindValues(QSqlQuery &query, const QVariantList &values)
{
    for (const QVariant &value : values) {
        if (value.metaType().id() != QMetaType::QString)
            continue;
        const QString unstorable = unstorableCharacter(value.toString());
        if (!unstorable.isEmpty()) {
            fail(DbError::other(u"文字中含有数据库无法保存的字符：%1，未写入。"_s.arg(unstorable)));
            return false;
        }
    }
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, bindable(values.at(i)));
    return true;
}

bool ExamDatabase::run(QSqlQuery &query, const QString &sql, const QVariantList &values)
{
    if (!isOpen()) {
        fail(DbError::connectionLost(u"数据库没有连接"_s));
        return false;
    }
    // A statement without values runs directly: PostgreSQL cannot prepare DDL.
    if (values.isEmpty()) {
        if (!query.exec(sql)) {
            failWith(query.lastError(), sql);
            return false;
        }
        succeed();
        return true;
    }
    if (!query.isValid() && query.lastQuery() != sql) {
        if (!query.prepare(sql)) {
            failWith(query.lastError(), sql);
            return false;
        }
    }
    if (!bindValues(query, values))
        return false;
    if (!query.exec()) {
        failWith(query.lastError(), sql);
        return false;
    }
    succeed();
    return true;
}

namespace {

bool isRead(const QString &sql)
{
    const QString head = sql.trimmed().left(6);
    return head.compare(u"SELECT"_s, Qt::CaseInsensitive) == 0;
}

// The server was going down (57P01 admin shutdown, 57P02 crash shutdown, 57P03 cannot
// connect now) and turned the statement away before running it.
bool turnedAwayUnrun(const DbError &error)
{
    return error.code == u"57P01"_s || error.code == u"57P02"_s || error.code == u"57P03"_s;
}

} // namespace

QString ExamDatabase::reconnectingText()
{
    return u"数据库连接已断开，正在重新连接……"_s;
}

QString ExamDatabase::repeatActionText()
{
    return u"数据库连接曾断开，现已重新连接，请再操作一次。"_s;
}

bool ExamDatabase::canRecover() const
{
    return m_lossHandler && m_depth == 0 && !m_recovering;
}

bool ExamDatabase::recover(bool repeatable)
{
    if (m_lastError.kind != DbError::Kind::ConnectionLost || !canRecover())
        return false;
    const DbError lost = m_lastError;
    m_recovering = true;
    const bool back = m_lossHandler();
    m_recovering = false;
    m_lastError = lost;
    if (!back) {
        m_lastError.message = reconnectingText() + u'（' + lost.message + u'）';
        return false;
    }
    if (repeatable)
        return true;
    m_lastError.message = repeatActionText();
    return false;
}

bool ExamDatabase::runRecovering(bool repeatable, const std::function<bool()> &runOnce)
{
    // A connection that a failed reconnection left closed: nothing is sent before it works.
    if (!isOpen() && canRecover()) {
        fail(DbError::connectionLost(u"数据库没有连接"_s));
        if (!recover(true))
            return false;
    }
    if (runOnce())
        return true;
    if (!recover(repeatable || turnedAwayUnrun(m_lastError)))
        return false;
    return runOnce();
}

bool ExamDatabase::runCached(const QString &sql, const QVariantList &values,
                             const std::function<void(QSqlQuery &)> &read, int *rowsAffected)
{
    return runRecovering(isRead(sql),
                         [&] { return runCachedOnce(sql, values, read, rowsAffected); });
}

bool ExamDatabase::runCachedOnce(const QString &sql, const QVariantList &values,
                                 const std::function<void(QSqlQuery &)> &read, int *rowsAffected)
{
    if (values.isEmpty() || !isOpen()) {
        QSqlQuery q(connection());
        q.setForwardOnly(true);
        if (!run(q, sql, values))
            return false;
        if (rowsAffected)
            *rowsAffected = q.numRowsAffected();
        if (read)
            read(q);
        return true;
    }
    std::shared_ptr<CachedStatement> statement = m_statements.value(sql);
    bool fresh = false;
    if (!statement || statement->busy) {
        // A statement in use further up the stack gets a fresh one of its own.
        if (statement)
            statement = std::make_shared<CachedStatement>();
        else {
            if (m_statements.size() >= kMaxStatements && m_depth == 0)
                clearStatements();
            statement = std::make_shared<CachedStatement>();
            m_statements.insert(sql, statement);
        }
        statement->query = QSqlQuery(connection());
        statement->query.setForwardOnly(true);
        if (!statement->query.prepare(sql)) {
            failWith(statement->query.lastError(), sql);
            m_statements.remove(sql);
            return false;
        }
        fresh = true;
    }
    Q_UNUSED(fresh);
    QSqlQuery &q = statement->query;
    if (!bindValues(q, values))
        return false;
    statement->busy = true;
    const bool ok = q.exec();
    if (!ok) {
        failWith(q.lastError(), sql);
        statement->busy = false;
        // A statement that failed is prepared again next time: its plan may be stale. On a
        // broken connection it stays until the connection closes, which frees it quietly.
        if (m_lastError.kind != DbError::Kind::ConnectionLost) {
            q.finish();
            m_statements.remove(sql);
        }
        return false;
    }
    succeed();
    if (rowsAffected)
        *rowsAffected = q.numRowsAffected();
    if (read)
        read(q);
    q.finish();
    statement->busy = false;
    return true;
}

SqlResult ExamDatabase::exec(const QString &sql, const QVariantList &values)
{
    SqlResult result;
    result.ok = runCached(sql, values, {}, &result.rowsAffected);
    if (!result.ok)
        result.error = m_lastError;
    return result;
}

QSqlQuery ExamDatabase::query(const QString &sql, const QVariantList &values, bool *ok)
{
    return runQuery(sql, values, true, ok);
}

QSqlQuery ExamDatabase::scrollableQuery(const QString &sql, bool *ok)
{
    return runQuery(sql, {}, false, ok);
}

QSqlQuery ExamDatabase::runQuery(const QString &sql, const QVariantList &values, bool forwardOnly,
                                 bool *ok)
{
    QSqlQuery q;
    const bool done = runRecovering(isRead(sql), [&] {
        // A query of the connection before a reconnection is no use after it.
        q = QSqlQuery(connection());
        q.setForwardOnly(forwardOnly);
        if (!values.isEmpty() && isOpen() && !q.prepare(sql)) {
            failWith(q.lastError(), sql);
            return false;
        }
        return run(q, sql, values);
    });
    if (ok)
        *ok = done;
    return q;
}

bool ExamDatabase::readRows(const QString &sql, const QVariantList &values,
                            const std::function<void(QSqlQuery &)> &read)
{
    return runCached(sql, values, read);
}

QList<QSqlRecord> ExamDatabase::records(const QString &sql, const QVariantList &values, bool *ok)
{
    QList<QSqlRecord> rows;
    const bool done = runCached(sql, values, [&rows](QSqlQuery &q) {
        // The driver describes the columns once; every row copies that and takes its values.
        QSqlRecord shape;
        while (q.next()) {
            if (rows.isEmpty()) {
                shape = q.record();
                rows.append(shape);
                continue;
            }
            QSqlRecord row = shape;
            for (int i = 0; i < row.count(); ++i)
                row.setValue(i, q.value(i));
            rows.append(row);
        }
    });
    if (ok)
        *ok = done;
    return rows;
}

QVariant ExamDatabase::scalar(const QString &sql, const QVariantList &values, bool *ok)
{
    QVariant value;
    const bool done = runCached(sql, values, [&value](QSqlQuery &q) {
        if (q.next())
            value = q.value(0);
    });
    if (ok)
        *ok = done;
    return value;
}

QStringList ExamDatabase::column(const QString &sql, const QVariantList &values, bool *ok)
{
    QStringList texts;
    const bool done = runCached(sql, values, [&texts](QSqlQuery &q) {
        while (q.next())
            texts << q.value(0).toString();
    });
    if (ok)
        *ok = done;
    return texts;
}

SqlResult ExamDatabase::execScript(const QString &script)
{
    SqlResult last;
    last.ok = true;
    const QStringList statements = script.split(u";\n"_s, Qt::SkipEmptyParts);
    for (const QString &statement : statements) {
        const QString sql = statement.trimmed();
        if (sql.isEmpty())
            continue;
        QSqlQuery q(connection());
        if (!q.exec(sql)) {
            failWith(q.lastError(), sql);
            last.ok = false;
            last.error = m_lastError;
            return last;
        }
    }
    return last;
}

QDateTime ExamDatabase::serverNow()
{
    bool ok = false;
    const QVariant value = scalar(u"SELECT "_s + m_dialect->now(), {}, &ok);
    return ok ? toDateTime(value) : QDateTime();
}

DbError ExamDatabase::begin()
{
    // Nothing has happened yet: BEGIN may always run again after a reconnection.
    const bool begun = runRecovering(true, [this] {
        if (!isOpen()) {
            fail(DbError::connectionLost(u"数据库没有连接"_s));
            return false;
        }
        QSqlQuery q(connection());
        if (!q.exec(m_dialect->beginTransaction())) {
            failWith(q.lastError(), m_dialect->beginTransaction());
            return false;
        }
        return true;
    });
    if (!begun)
        return m_lastError;
    m_depth = 1;
    m_doomed = false;
    m_doomReason = {};
    succeed();
    return {};
}

DbError ExamDatabase::commitOutermost()
{
    m_depth = 0;
    if (m_doomed) {
        const DbError reason = m_doomReason;
        m_doomed = false;
        rollbackOutermost();
        m_lastError = reason;
        return reason;
    }
    QSqlQuery q(connection());
    if (!q.exec(u"COMMIT"_s)) {
        const DbError error = DbError::fromSqlError(q.lastError(), engine(), connectionBroken());
        // SQLite keeps the transaction open after a failed COMMIT (busy); end it.
        rollbackOutermost();
        m_lastError = error;
        return error;
    }
    succeed();
    return {};
}

void ExamDatabase::rollbackOutermost()
{
    m_depth = 0;
    m_doomed = false;
    if (!isOpen())
        return;
    QSqlQuery q(connection());
    q.exec(u"ROLLBACK"_s);
}

bool ExamDatabase::tableExists(const QString &table)
{
    if (engine() == Engine::Sqlite)
        return scalar(u"SELECT count(*) FROM sqlite_master WHERE type='table' AND name=?"_s,
                      {table})
                   .toInt() > 0;
    return scalar(
               u"SELECT count(*) FROM information_schema.tables WHERE table_schema = current_schema() AND table_name=?"_s,
               {table})
               .toInt() > 0;
}

QStringList ExamDatabase::tables() const
{
    return connection().tables(QSql::Tables);
}

QString ExamDatabase::keyColumn(const QString &table)
{
    const auto cached = m_keyColumns.constFind(table);
    if (cached != m_keyColumns.constEnd())
        return *cached;
    const QSqlIndex index = connection().primaryIndex(table);
    const QString key = index.isEmpty() ? QString() : index.fieldName(0);
    m_keyColumns.insert(table, key);
    return key;
}

Transaction::Transaction(ExamDatabase &db)
    : m_db(db)
{
    if (db.m_depth == 0) {
        m_error = db.begin();
        m_active = !m_error.isError();
        m_outermost = m_active;
        return;
    }
    ++db.m_depth;
    m_active = true;
}

Transaction::~Transaction()
{
    if (m_active)
        rollback();
}

void Transaction::rollback()
{
    if (!m_active)
        return;
    m_active = false;
    if (m_outermost) {
        m_db.rollbackOutermost();
        return;
    }
    --m_db.m_depth;
    // The work of an inner scope cannot be undone alone: the whole transaction goes.
    if (!m_db.m_doomed) {
        m_db.m_doomed = true;
        m_db.m_doomReason = DbError::other(u"事务的一部分没有完成"_s);
    }
}

bool Transaction::commit()
{
    if (!m_active)
        return false;
    m_active = false;
    if (m_outermost) {
        m_error = m_db.commitOutermost();
        return !m_error.isError();
    }
    --m_db.m_depth;
    if (m_db.m_doomed) {
        m_error = m_db.m_doomReason;
        return false;
    }
    return true;
}

} // namespace exam
