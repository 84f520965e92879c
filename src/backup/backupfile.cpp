/*
 * Opens, checks, fills and records backup files, which are SQLite databases that may be packed as
 * gzip. A file is opened by its path: open() checks its length, opens the handle and reads the
 * schema, and openForReading() first unpacks a gzip file into a temporary database that close()
 * removes again. A new file gets its rows from elsewhere, between prepareForFilling() and
 * finishFilling(), and record() writes a record table naming each copied table with its row count,
 * columns and digest. The BackupFiles helpers work on whole files: fsync, rename, and gzip packing
 * in parallel members whose first header carries a summary that summaryOf() reads without
 * unpacking.
 */
#include "backup/backupfile.h"

#include "backup/sqlitestream.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>
#include <zlib.h>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

// Runs a query and returns the first column of every row as text.
QStringList firstColumn(sqlite3 *handle, const QString &sql, const QString &value, int *rc)
{
    // Returns the rows read before any failure; the caller learns of the failure only through rc.
    QStringList out;
    sqlite3_stmt *statement = nullptr;
    *rc = sqlite3_prepare_v2(handle, sql.toUtf8().constData(), -1, &statement, nullptr);
    if (*rc != SQLITE_OK)
        return out;
    // The text outlives the statement, so SQLITE_STATIC lets SQLite use it without a copy; a null
    // value means the query has no parameter and nothing is bound.
    const QByteArray bound = value.toUtf8();
    if (!value.isNull())
        sqlite3_bind_text(statement, 1, bound.constData(), int(bound.size()), SQLITE_STATIC);
    while ((*rc = sqlite3_step(statement)) == SQLITE_ROW)
        out << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
    // A finished step reads as success, so callers test rc against SQLITE_OK alone.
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

// The name of the record table that record() writes and recordedTables(), hasRecord() and
// hasDigests() read.
QString BackupFile::infoTable()
{
    return u"备份信息"_s;
}

bool BackupFile::open(const QString &path, int flags)
{
    // Any earlier file is closed first, which also removes its unpacked copy and side files.
    close();
    m_error = {};
    if (!checkLength(path))
        return false;
    QStringList beside;
    // For a read-only open, notes which "-wal" and "-shm" files did not exist before, so that
    // close() removes only those that SQLite makes while reading.
    if (flags == SQLITE_OPEN_READONLY) {
        for (const QString &suffix : {u"-wal"_s, u"-shm"_s}) {
            if (!QFileInfo::exists(path + suffix))
                beside << path + suffix;
        }
    }
    // The handle is used by one thread at a time: SQLite's own locking of every call (a
    // bind per value of every row) is left out.
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_handle,
                                   flags | SQLITE_OPEN_NOMUTEX, nullptr);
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
    // Kept only once the open succeeded.
    m_madeBeside = beside;
    return true;
}

// Catches a truncated file by the SQLite header alone; files that cannot be read or are not
// databases pass, so that sqlite3_open_v2 and the schema query report them with their own codes.
bool BackupFile::checkLength(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true; // the engine says why it cannot be opened
    const QByteArray header = file.read(100);
    const qint64 size = file.size();
    if (header.size() < 100 || !header.startsWith(QByteArrayView("SQLite format 3\0", 16)))
        return true; // not a database: the engine says so
    const auto byte = [&header](int i) { return quint32(quint8(header.at(i))); };
    const auto word = [&byte](int i) {
        return byte(i) << 24 | byte(i + 1) << 16 | byte(i + 2) << 8 | byte(i + 3);
    };
    // Bytes 16 and 17 hold the page size big-endian, and the value 1 stands for 65536.
    const quint32 pageSize = (byte(16) << 8 | byte(17)) == 1 ? 65536 : (byte(16) << 8 | byte(17));
    // The page count in the header is valid when the version stamp matches the change
    // counter; a file in WAL mode may have pages in its "-wal" file.
    const bool walMode = byte(18) == 2;
    // Offset 92 holds the change counter the size was written at, offset 24 the current counter
    // and offset 28 the size in pages; when they differ, the size is not trusted and only the
    // page-size check applies.
    const qint64 pages = word(92) == word(24) ? qint64(word(28)) : 0;
    // Example: 4096-byte pages and a valid count of 10 need at least 40960 bytes, so a file of
    // 36864 bytes is cut, and so is one of 40000 bytes, which is no whole number of pages.
    const bool cut = pageSize < 512 || size % pageSize != 0 ||
                     (!walMode && pages > 0 && pages * pageSize > size);
    if (cut) {
        m_error = DbError::other(u"备份文件不完整（文件被截断），不能使用"_s);
        // The code "cut" tells callers this case apart from SQLite's numeric codes.
        m_error.code = u"cut"_s;
    }
    return !cut;
}

bool BackupFile::openForReading(const QString &path)
{
    close();
    if (!QFileInfo(path).isFile()) {
        m_error = DbError::other(u"文件不存在：%1"_s.arg(path));
        return false;
    }
    if (!BackupFiles::isCompressed(path))
        return open(path, SQLITE_OPEN_READONLY);
    // The template puts the copy in the temporary folder with a unique name.
    QTemporaryFile unpacked(QDir::temp().filePath(u"exam-backup-XXXXXX.db"_s));
    if (!unpacked.open()) {
        m_error = DbError::other(u"不能在 %1 建立临时文件"_s.arg(QDir::tempPath()));
        return false;
    }
    // The file must outlive this object, since SQLite opens it by its name after the close below.
    unpacked.setAutoRemove(false);
    const QString temp = unpacked.fileName();
    unpacked.close();
    QString error;
    if (!BackupFiles::decompress(path, temp, &error)) {
        QFile::remove(temp);
        m_error = DbError::other(error);
        // Marks a gzip stream that failed to unpack, apart from SQLite's codes.
        m_error.code = u"damaged"_s;
        return false;
    }
    // m_unpacked is set only after open(), because open() starts by calling close(), which would
    // remove a temporary file already named there; on failure, close() removes it.
    const bool opened = open(temp, SQLITE_OPEN_READONLY);
    m_unpacked = temp;
    if (!opened)
        close();
    return opened;
}

// Unlike create(), never makes a new file: the path must already be a file.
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
    const int rc =
        sqlite3_open_v2(QFile::encodeName(path).constData(), &m_handle,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        m_error = SqliteHandle::error(m_handle, rc);
        close();
        return false;
    }
    sqlite3_extended_result_codes(m_handle, 1);
    return true;
}

// Safe to call more than once: every field is reset, so a second call finds nothing to close or
// remove.
void BackupFile::close()
{
    if (m_handle)
        sqlite3_close_v2(m_handle);
    m_handle = nullptr;
    // Only reads went through them: nothing of the file's content is in them.
    for (const QString &path : std::as_const(m_madeBeside))
        QFile::remove(path);
    m_madeBeside.clear();
    // Removes the unpacked copy together with any journal or WAL files SQLite made beside it.
    if (!m_unpacked.isEmpty())
        BackupFiles::remove(m_unpacked);
    m_unpacked.clear();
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

// Lists, as lines for the user, the tables and columns of the copy set that a file of that version
// should hold but lacks. Tables and columns that arrived after the version are not required. Names
// are compared without case, as SQLite does. A failed query returns its message alone.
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

// Brings a file up to the copy set by adding the tables and columns that arrived after the first
// schema version and that the file lacks, typed for SQLite. A table that is absent is created
// holding the added columns, and one that is present gets them by ALTER TABLE. Stops at the first
// failing statement.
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
    // A failed query yields no row, and value(0) of an empty list converts to 0.
    return firstColumn(m_handle, u"PRAGMA user_version"_s, {}, &rc).value(0).toInt();
}

bool BackupFile::hasRecord()
{
    return !columnsOf(infoTable()).isEmpty();
}

// Only files that keep digests have this column in the record table, so its presence tells them
// from older files.
bool BackupFile::hasDigests()
{
    return columnsOf(infoTable()).contains(u"摘要"_s);
}

// Reads the record table in rowid order, which is the order record() inserted the tables in. For a
// file without digests, columns and digest stay empty.
bool BackupFile::recordedTables(QList<RecordedTable> *tables)
{
    tables->clear();
    const bool digests = hasDigests();
    if (m_error.isError())
        return false;
    sqlite3_stmt *statement = nullptr;
    const QByteArray sql = (digests ? u"SELECT 表名, 行数, 列名, 摘要 FROM %1 ORDER BY rowid"_s
                                    : u"SELECT 表名, 行数, NULL, NULL FROM %1 ORDER BY rowid"_s)
                               .arg(infoTable())
                               .toUtf8();
    // If preparing fails, rc is not SQLITE_OK, so the loop is skipped and the error is reported
    // below.
    int rc = sqlite3_prepare_v2(m_handle, sql.constData(), -1, &statement, nullptr);
    const auto text = [&statement](int column) {
        return QString::fromUtf8(
            reinterpret_cast<const char *>(sqlite3_column_text(statement, column)));
    };
    while (rc == SQLITE_OK && (rc = sqlite3_step(statement)) == SQLITE_ROW) {
        RecordedTable t;
        t.name = text(0);
        t.rows = sqlite3_column_int64(statement, 1);
        if (digests) {
            t.columns = text(2).split(u',', Qt::SkipEmptyParts);
            t.digest = text(3).toLatin1();
        }
        tables->append(t);
        // Set back so the loop condition steps again; a done or failing step leaves the loop with
        // its own code.
        rc = SQLITE_OK;
    }
    if (rc == SQLITE_DONE)
        rc = SQLITE_OK;
    if (rc != SQLITE_OK)
        m_error = SqliteHandle::error(m_handle, rc);
    sqlite3_finalize(statement);
    return rc == SQLITE_OK;
}

// Replaces any earlier record table and stamps the schema version into user_version. One prepared
// insert is reused for each table, reset after each step, and the loop stops at the first failure.
bool BackupFile::record(const QList<RecordedTable> &tables, int version)
{
    if (!exec(u"DROP TABLE IF EXISTS %1"_s.arg(infoTable())) ||
        !exec(u"CREATE TABLE %1 (表名 TEXT, 行数 INTEGER, 列名 TEXT, 摘要 TEXT)"_s.arg(
            infoTable())) ||
        !exec(u"PRAGMA user_version = %1"_s.arg(version)))
        return false;
    sqlite3_stmt *statement = nullptr;
    const QByteArray sql =
        u"INSERT INTO %1 (表名, 行数, 列名, 摘要) VALUES (?, ?, ?, ?)"_s.arg(infoTable()).toUtf8();
    int rc = sqlite3_prepare_v2(m_handle, sql.constData(), -1, &statement, nullptr);
    for (const RecordedTable &table : tables) {
        if (rc != SQLITE_OK)
            break;
        const QByteArray name = table.name.toUtf8();
        const QByteArray columns = table.columns.join(u',').toUtf8();
        // The buffers are local to the loop, so SQLITE_TRANSIENT has SQLite copy them.
        sqlite3_bind_text(statement, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(statement, 2, table.rows);
        sqlite3_bind_text(statement, 3, columns.constData(), int(columns.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 4, table.digest.constData(), int(table.digest.size()),
                          SQLITE_TRANSIENT);
        rc = sqlite3_step(statement);
        rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
        sqlite3_reset(statement);
    }
    if (rc != SQLITE_OK)
        m_error = SqliteHandle::error(m_handle, rc);
    sqlite3_finalize(statement);
    return rc == SQLITE_OK;
}

// Sets up a file for a bulk fill. Without a journal and without syncs, an interrupted fill leaves
// a broken file, so the file must not be used until it is complete. The cache of -65536 KiB is 64
// MiB.
bool BackupFile::prepareForFilling()
{
    if (!exec(u"PRAGMA journal_mode = OFF"_s) || !exec(u"PRAGMA synchronous = OFF"_s) ||
        !exec(u"PRAGMA cache_size = -65536"_s))
        return false;
    int rc = SQLITE_OK;
    // Indexes made by constraints have NULL sql and cannot be dropped, so only indexes made by
    // CREATE INDEX are listed; dropping them speeds the inserts.
    const QStringList indexes = firstColumn(
        m_handle, u"SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"_s, {},
        &rc);
    if (rc != SQLITE_OK) {
        m_error = SqliteHandle::error(m_handle, rc);
        return false;
    }
    for (const QString &index : indexes) {
        // Doubling any quote keeps the name a single quoted identifier.
        if (!exec(u"DROP INDEX \"%1\""_s.arg(QString(index).replace(u'"', u"\"\""_s))))
            return false;
    }
    return true;
}

bool BackupFile::finishFilling()
{
    // Leaves the file with an ordinary rollback journal again after the fill without one.
    return exec(u"PRAGMA journal_mode = DELETE"_s);
}

// Turns a numeric SQLite code into one line for the user; codes that are not numeric, such as
// "cut" or "damaged", keep their own message.
QString describeFileError(const DbError &error)
{
    bool numeric = false;
    const int code = error.code.toInt(&numeric);
    if (!numeric)
        return error.message;
    // The low byte of an extended code is its primary code. Example: SQLITE_IOERR_SHORT_READ is
    // 522, and 522 & 0xff is 10, SQLITE_IOERR.
    switch (code & 0xff) {
    case SQLITE_CORRUPT:
        return u"备份文件已损坏，无法读取"_s;
    case SQLITE_NOTADB:
        return u"所选文件不是备份文件"_s;
    case SQLITE_CANTOPEN:
        return u"不能打开或建立文件：文件夹不存在或没有权限"_s;
    case SQLITE_IOERR:
        return u"读写文件出错：文件不完整或磁盘有问题"_s;
    case SQLITE_FULL:
        return u"磁盘空间不足"_s;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return u"没有写入文件的权限"_s;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return u"文件正被其他程序使用，请稍候再试"_s;
    default:
        break;
    }
    return error.message;
}

namespace BackupFiles {

// Writes the file's data to the disk through a read-only descriptor; errno is read before close()
// can change it.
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

// Within one file system, rename() puts from in place of any existing to in one step, so the
// target holds either the old file or the new one.
bool replace(const QString &from, const QString &to, QString *error)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

// Goes by the two gzip magic bytes, so a SQLite file, whose header starts otherwise, is never
// taken as packed.
bool isCompressed(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(2) == QByteArrayView("\x1f\x8b", 2);
}

namespace {

// The extra field's subfield that holds a backup's summary.
constexpr char kSummaryId[2] = {'E', 'X'};

// One gzip member of a piece of the file; the summary, when given, in its header.
bool deflatePiece(const QByteArray &piece, QByteArray extra, std::string &out)
{
    // Level 3: about a tenth of the SQLite file, near pg_dump -Fc's size, at a fraction of
    // the time of the default level (bench_backup).
    z_stream z{};
    // Window bits 15 + 16 make zlib write a gzip header and trailer instead of a zlib wrapper.
    if (deflateInit2(&z, 3, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    gz_header header{};
    if (!extra.isEmpty()) {
        header.extra = reinterpret_cast<Bytef *>(extra.data());
        header.extra_len = uInt(extra.size());
        header.os = 3; // Unix
        deflateSetHeader(&z, &header);
    }
    // deflateBound plus room for the header's extra field lets one Z_FINISH call finish the whole
    // piece, and the test for Z_STREAM_END below checks this.
    out.resize(deflateBound(&z, uLong(piece.size())) + size_t(extra.size()) + 64);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(piece.constData()));
    z.avail_in = uInt(piece.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return rc == Z_STREAM_END;
}

} // namespace

// Packs from into a new file at to, created with mode 0600. On failure, error is set and the
// partly written file is left in place.
bool compress(const QString &from, const QString &to, QString *error, const QByteArray &summary)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = in.errorString();
        return false;
    }
    const int fd =
        ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    QFile out;
    if (!out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = out.errorString();
        return false;
    }
    QByteArray extra;
    // The extra field's length is 16 bits, and the four bytes of subfield id and length come on
    // top of the summary, so a larger summary is left out and the file is packed without it.
    if (!summary.isEmpty() && summary.size() <= 60000) {
        extra.append(kSummaryId, 2);
        // The subfield length is little-endian, as gzip requires.
        extra.append(char(summary.size() & 0xff));
        extra.append(char(summary.size() >> 8));
        extra.append(summary);
    }
    // The file is packed in pieces, as many at a time as the machine has cores, each piece
    // a gzip member of its own; the members one after another are one gzip file, which
    // gzread() and gzip read whole. The first member's header holds the summary.
    constexpr qint64 kPieceBytes = 8 << 20;
    // Each round reads up to this many 8 MiB pieces and packs them at once.
    const size_t atOnce = size_t(std::max(1, QThread::idealThreadCount()));
    std::vector<QByteArray> pieces(atOnce);
    std::vector<std::string> packed(atOnce);
    bool first = true;
    bool atEnd = false;
    while (!atEnd) {
        size_t count = 0;
        while (count < atOnce && !atEnd) {
            QByteArray &piece = pieces[count];
            piece.resize(kPieceBytes);
            const qint64 n = in.read(piece.data(), kPieceBytes);
            if (n < 0) {
                *error = in.errorString();
                return false;
            }
            piece.resize(n);
            // A short read ends the input. Example: a 16 MiB file read with four cores gives two
            // full pieces and then a read of 0, which is not counted, so two members are written;
            // a 20 MiB file gives pieces of 8, 8 and 4 MiB.
            atEnd = n < kPieceBytes;
            // An empty file is still one member, for its header.
            if (n > 0 || (first && count == 0))
                ++count;
        }
        // Every piece after the first is packed on a thread of its own; the first is packed here
        // and alone gets the summary.
        std::vector<std::future<bool>> others;
        for (size_t i = 1; i < count; ++i)
            others.push_back(std::async(std::launch::async, deflatePiece, std::cref(pieces[i]),
                                        QByteArray(), std::ref(packed[i])));
        bool ok = count == 0 || deflatePiece(pieces[0], first ? extra : QByteArray(), packed[0]);
        // Each future is waited on, even after a failure, so that no thread still reads pieces or
        // writes packed when they are refilled or destroyed.
        for (std::future<bool> &other : others)
            ok = other.get() && ok;
        if (!ok) {
            *error = u"zlib"_s;
            return false;
        }
        // Members are written in the order their pieces were read, so the output unpacks to the
        // input.
        for (size_t i = 0; i < count; ++i) {
            const qint64 size = qint64(packed[i].size());
            if (out.write(packed[i].data(), size) != size) {
                *error = out.errorString();
                return false;
            }
        }
        first = false;
    }
    if (!out.flush()) {
        *error = out.errorString();
        return false;
    }
    return true;
}

// Reads the summary from the first gzip member's header alone, without unpacking anything; a file
// without one gives an empty array.
QByteArray summaryOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = file.read(12);
    // Magic, deflate, flags with FEXTRA; then the time, the extra flags, the system.
    if (head.size() < 12 || quint8(head.at(0)) != 0x1f || quint8(head.at(1)) != 0x8b ||
        head.at(2) != 8 || !(head.at(3) & 4))
        return {};
    // Bytes 10 and 11 hold the length of the extra field, little-endian, right after the fixed
    // ten-byte header.
    const int length = quint8(head.at(10)) | quint8(head.at(11)) << 8;
    const QByteArray extra = file.read(length);
    // Walks the subfields, each a two-byte id and a two-byte length followed by its data, until it
    // meets the summary's id.
    for (qsizetype at = 0; at + 4 <= extra.size();) {
        const int size = quint8(extra.at(at + 2)) | quint8(extra.at(at + 3)) << 8;
        if (extra.at(at) == kSummaryId[0] && extra.at(at + 1) == kSummaryId[1])
            return extra.mid(at + 4, size);
        at += 4 + size;
    }
    return {};
}

// gzread reads the members one after another as one stream, so the pieces compress() writes come
// back as one file.
bool decompress(const QString &from, const QString &to, QString *error)
{
    gzFile in = gzopen(QFile::encodeName(from).constData(), "rb");
    QFile out(to);
    if (!in || !out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = u"不能读取备份文件或写入临时文件"_s;
        if (in)
            gzclose_r(in);
        return false;
    }
    gzbuffer(in, 1 << 20);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    bool ok = true;
    while (true) {
        // A negative count is a read or stream error; the message for it is chosen below.
        const int n = gzread(in, buffer.data(), unsigned(buffer.size()));
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (out.write(buffer.constData(), n) != n) {
            *error = u"不能写入临时文件：%1"_s.arg(out.errorString());
            gzclose_r(in);
            return false;
        }
    }
    // A cut stream ends early and a changed one fails its check: either is damage.
    const int closed = gzclose_r(in);
    // gzclose_r returns Z_BUF_ERROR when the input ends inside a member, which marks a truncated
    // file; any other failure is taken as damage.
    if (!ok || closed != Z_OK) {
        *error = closed == Z_BUF_ERROR ? u"备份文件不完整（文件被截断），不能使用"_s
                                       : u"备份文件已损坏，无法读取"_s;
        return false;
    }
    return true;
}

// The name beside target under which a file can be made before replace() moves it into place.
QString workingName(const QString &target)
{
    return target + u".part"_s;
}

// Removes the database together with the journal and WAL files that SQLite may leave beside it.
void remove(const QString &path)
{
    for (const QString &suffix : {QString(), u"-journal"_s, u"-wal"_s, u"-shm"_s})
        QFile::remove(path + suffix);
}

} // namespace BackupFiles

} // namespace exam
