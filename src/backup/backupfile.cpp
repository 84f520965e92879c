#include "backup/backupfile.h"

#include "backup/sqlitestream.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

// Runs a query and returns the first column of every row as text.
QStringList firstColumn(sqlite3 *handle, const QString &sql, const QString &value, int *rc)
{
    QStringList out;
    sqlite3_stmt *statement = nullptr;
    *rc = sqlite3_prepare_v2(handle, sql.toUtf8().constData(), -1, &statement, nullptr);
    if (*rc != SQLITE_OK)
        return out;
    const QByteArray bound = value.toUtf8();
    if (!value.isNull())
        sqlite3_bind_text(statement, 1, bound.constData(), int(bound.size()), SQLITE_STATIC);
    while ((*rc = sqlite3_step(statement)) == SQLITE_ROW)
        out << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
    if (*rc == SQLITE_DONE)
        *rc = SQLITE_OK;
    sqlite3_finalize(statement);
    return out;
}

} // namespace

BackupFile::~BackupFile()
{
    close();
}

QString BackupFile::infoTable()
{
    return u"备份信息"_s;
}

bool BackupFile::open(const QString &path, int flags)
{
    close();
    m_error = {};
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_handle, flags, nullptr);
    if (rc != SQLITE_OK) {
        m_error = SqliteHandle::error(m_handle, rc);
        close();
        return false;
    }
    sqlite3_extended_result_codes(m_handle, 1);
    // A file that is not a database fails here, not half-way through a copy.
    int check = SQLITE_OK;
    firstColumn(m_handle, u"SELECT name FROM sqlite_master LIMIT 1"_s, {}, &check);
    if (check != SQLITE_OK) {
        m_error = SqliteHandle::error(m_handle, check);
        close();
        return false;
    }
    return true;
}

bool BackupFile::openForReading(const QString &path)
{
    if (!QFileInfo(path).isFile()) {
        m_error = DbError::other(u"文件不存在：%1"_s.arg(path));
        return false;
    }
    return open(path, SQLITE_OPEN_READONLY);
}

bool BackupFile::openForWriting(const QString &path)
{
    if (!QFileInfo(path).isFile()) {
        m_error = DbError::other(u"文件不存在：%1"_s.arg(path));
        return false;
    }
    return open(path, SQLITE_OPEN_READWRITE);
}

bool BackupFile::create(const QString &path)
{
    close();
    m_error = {};
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_handle,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        m_error = SqliteHandle::error(m_handle, rc);
        close();
        return false;
    }
    sqlite3_extended_result_codes(m_handle, 1);
    return true;
}

void BackupFile::close()
{
    if (m_handle)
        sqlite3_close_v2(m_handle);
    m_handle = nullptr;
}

bool BackupFile::exec(const QString &sql)
{
    return SqliteHandle::exec(m_handle, sql, &m_error);
}

QStringList BackupFile::columnsOf(const QString &table)
{
    int rc = SQLITE_OK;
    const QStringList names =
        firstColumn(m_handle, u"SELECT name FROM pragma_table_info(?)"_s, table, &rc);
    if (rc != SQLITE_OK)
        m_error = SqliteHandle::error(m_handle, rc);
    return names;
}

QStringList BackupFile::missing(const QList<CopyTable> &tables, int version)
{
    QStringList out;
    for (const CopyTable &table : tables) {
        if (table.since > version)
            continue;
        const QStringList present = columnsOf(table.name);
        if (m_error.isError())
            return {m_error.message};
        if (present.isEmpty()) {
            out << u"缺少表 %1"_s.arg(table.name);
            continue;
        }
        QStringList lacking;
        for (const Column &column : table.columns) {
            if (column.since <= version && !present.contains(column.name, Qt::CaseInsensitive))
                lacking << column.name;
        }
        if (!lacking.isEmpty())
            out << u"表 %1 缺少列 %2"_s.arg(table.name, lacking.join(u"、"_s));
    }
    return out;
}

bool BackupFile::complete(const QList<CopyTable> &tables)
{
    const Dialect &sqlite = Dialect::forEngine(Engine::Sqlite);
    for (const CopyTable &table : tables) {
        const QStringList present = columnsOf(table.name);
        if (m_error.isError())
            return false;
        QStringList added;
        for (const Column &column : table.columns) {
            if ((table.since > 0 || column.since > 0) &&
                !present.contains(column.name, Qt::CaseInsensitive))
                added << column.name + u' ' + sqlite.columnType(column.type);
        }
        if (added.isEmpty())
            continue;
        if (present.isEmpty()) {
            if (!exec(u"CREATE TABLE %1 (%2)"_s.arg(table.name, added.join(u", "_s))))
                return false;
            continue;
        }
        for (const QString &column : std::as_const(added)) {
            if (!exec(u"ALTER TABLE %1 ADD COLUMN %2"_s.arg(table.name, column)))
                return false;
        }
    }
    return true;
}

int BackupFile::version()
{
    int rc = SQLITE_OK;
    return firstColumn(m_handle, u"PRAGMA user_version"_s, {}, &rc).value(0).toInt();
}

bool BackupFile::hasRecord()
{
    return !columnsOf(infoTable()).isEmpty();
}

QHash<QString, qint64> BackupFile::recordedTables()
{
    QHash<QString, qint64> out;
    sqlite3_stmt *statement = nullptr;
    const QByteArray sql = u"SELECT 表名, 行数 FROM %1"_s.arg(infoTable()).toUtf8();
    if (sqlite3_prepare_v2(m_handle, sql.constData(), -1, &statement, nullptr) != SQLITE_OK)
        return out;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        out.insert(
            QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0))),
            sqlite3_column_int64(statement, 1));
    }
    sqlite3_finalize(statement);
    return out;
}

bool BackupFile::record(const QList<std::pair<QString, qint64>> &tables, int version)
{
    if (!exec(u"DROP TABLE IF EXISTS %1"_s.arg(infoTable())) ||
        !exec(u"CREATE TABLE %1 (表名 TEXT, 行数 INTEGER)"_s.arg(infoTable())) ||
        !exec(u"PRAGMA user_version = %1"_s.arg(version)))
        return false;
    sqlite3_stmt *statement = nullptr;
    const QByteArray sql = u"INSERT INTO %1 (表名, 行数) VALUES (?, ?)"_s.arg(infoTable()).toUtf8();
    int rc = sqlite3_prepare_v2(m_handle, sql.constData(), -1, &statement, nullptr);
    for (const auto &[name, rows] : tables) {
        if (rc != SQLITE_OK)
            break;
        const QByteArray bound = name.toUtf8();
        sqlite3_bind_text(statement, 1, bound.constData(), int(bound.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(statement, 2, rows);
        rc = sqlite3_step(statement);
        rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
        sqlite3_reset(statement);
    }
    if (rc != SQLITE_OK)
        m_error = SqliteHandle::error(m_handle, rc);
    sqlite3_finalize(statement);
    return rc == SQLITE_OK;
}

bool BackupFile::prepareForFilling()
{
    if (!exec(u"PRAGMA journal_mode = OFF"_s) || !exec(u"PRAGMA synchronous = OFF"_s) ||
        !exec(u"PRAGMA cache_size = -65536"_s))
        return false;
    int rc = SQLITE_OK;
    const QStringList indexes = firstColumn(
        m_handle, u"SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"_s, {},
        &rc);
    if (rc != SQLITE_OK) {
        m_error = SqliteHandle::error(m_handle, rc);
        return false;
    }
    for (const QString &index : indexes) {
        if (!exec(u"DROP INDEX \"%1\""_s.arg(QString(index).replace(u'"', u"\"\""_s))))
            return false;
    }
    return true;
}

bool BackupFile::finishFilling()
{
    return exec(u"PRAGMA journal_mode = DELETE"_s);
}

namespace BackupFiles {

bool sync(const QString &path, QString *error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    ::close(fd);
    return true;
}

bool replace(const QString &from, const QString &to, QString *error)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

QString workingName(const QString &target)
{
    return target + u".part"_s;
}

void remove(const QString &path)
{
    for (const QString &suffix : {QString(), u"-journal"_s, u"-wal"_s, u"-shm"_s})
        QFile::remove(path + suffix);
}

} // namespace BackupFiles

} // namespace exam
