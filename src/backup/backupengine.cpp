#include "backup/backupengine.h"

#include "backup/backupfile.h"
#include "backup/sqlitestream.h"
#include "backup/tabledigest.h"
#include "backup/tablestream.h"
#include "common/examdatabase.h"
#include "common/logging.h"
#include "common/nativehandle.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <optional>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

using Failure = CopyOutcome::Failure;

// Removes a working file unless the work was put in place.
class WorkingFile
{
public:
    explicit WorkingFile(QString path)
        : m_path(std::move(path))
    {
        BackupFiles::remove(m_path);
    }
    ~WorkingFile()
    {
        if (!m_kept)
            BackupFiles::remove(m_path);
    }
    WorkingFile(const WorkingFile &) = delete;
    WorkingFile &operator=(const WorkingFile &) = delete;
    const QString &path() const { return m_path; }
    void keep() { m_kept = true; }

private:
    QString m_path;
    bool m_kept = false;
};

// The read-only snapshot of a database: begun on creation, ended on destruction.
class Snapshot
{
public:
    explicit Snapshot(ExamDatabase &db)
        : m_db(db)
    {
        const SqlResult r = db.exec(db.dialect().beginSnapshot());
        m_active = r.ok;
        m_error = r.error;
    }
    ~Snapshot()
    {
        if (m_active)
            m_db.exec(u"ROLLBACK"_s);
    }
    Snapshot(const Snapshot &) = delete;
    Snapshot &operator=(const Snapshot &) = delete;
    bool isActive() const { return m_active; }
    const DbError &error() const { return m_error; }

private:
    ExamDatabase &m_db;
    bool m_active = false;
    DbError m_error;
};

QString describe(const DbError &error)
{
    return error.message.isEmpty() ? u"未知错误"_s : error.message;
}

// A path with its folder's links and "." and ".." resolved, and the file's own link when
// it exists.
QString resolvedPath(const QString &path)
{
    const QFileInfo info(path);
    if (info.exists())
        return info.canonicalFilePath();
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? info.absolutePath() : folder) + u'/' + info.fileName();
}

// Refuses the embedded database's own file and its journal files as a backup's target: the
// finished backup would be put in place of the open database.
CopyOutcome refuseDatabaseFile(const ExamDatabase &db, const QString &target)
{
    if (db.engine() != Engine::Sqlite || db.settings().file.isEmpty())
        return {};
    const QString database = resolvedPath(db.settings().file);
    const QString chosen = resolvedPath(target);
    for (const QString &suffix : {QString(), u"-wal"_s, u"-shm"_s, u"-journal"_s}) {
        if (chosen == database + suffix)
            return CopyOutcome::failed(
                Failure::File,
                u"备份文件不能是正在使用的数据库文件：%1"_s.arg(QDir::toNativeSeparators(target)));
    }
    return {};
}

// The folder a new file goes into must exist: SQLite would only say "unable to open".
CopyOutcome refuseMissingFolder(const QString &target)
{
    const QFileInfo folder(QFileInfo(target).absolutePath());
    if (folder.isDir())
        return {};
    return CopyOutcome::failed(
        Failure::File,
        u"备份文件夹不存在：%1"_s.arg(QDir::toNativeSeparators(folder.absoluteFilePath())));
}

// Reads the tables back from the backup file and notes their rows, columns and digests.
CopyOutcome digestTables(sqlite3 *file, const QList<CopyTable> &tables,
                         QList<RecordedTable> *recorded)
{
    const std::unique_ptr<RowReader> reader = TableStreams::reader(file);
    for (const CopyTable &table : tables) {
        RecordedTable r{table.name, 0, table.columnNames(), {}};
        if (!TableDigest::compute(*reader, table, &r.digest, &r.rows))
            return CopyOutcome::failed(
                Failure::File, u"%1：%2"_s.arg(table.name, describeFileError(reader->error())));
        recorded->append(r);
    }
    return {};
}

// The table as the backup recorded it: its columns in the recorded order.
CopyTable recordedTable(const CopyTable &known, const RecordedTable &recorded)
{
    CopyTable out = known;
    out.columns.clear();
    for (const QString &name : recorded.columns) {
        const auto found = std::find_if(known.columns.cbegin(), known.columns.cend(),
                                        [&name](const Column &c) { return c.name == name; });
        out.columns.append(found != known.columns.cend() ? *found : Column{name, ColumnType::Text});
    }
    return out;
}

// What a compressed backup's header says of it, for the questions before a restore:
// "tables=标本类型,病人类别,…" and "digests=1", one a line.
QByteArray summaryText(const QList<RecordedTable> &recorded)
{
    QStringList tables;
    for (const RecordedTable &t : recorded)
        tables << t.name;
    return (u"tables="_s + tables.join(u',') + u"\ndigests=1"_s).toUtf8();
}

// Compresses the finished working file, syncs it and puts it in place of target; rows:
// what it holds.
CopyOutcome putInPlace(WorkingFile &working, const QString &target, qint64 rows,
                       const QList<RecordedTable> &recorded)
{
    QString error;
    WorkingFile packed(working.path() + u".gz"_s);
    if (!BackupFiles::compress(working.path(), packed.path(), &error, summaryText(recorded)) ||
        !BackupFiles::sync(packed.path(), &error) ||
        !BackupFiles::replace(packed.path(), target, &error))
        return CopyOutcome::failed(CopyOutcome::Failure::File,
                                   u"不能写入 %1：%2"_s.arg(target, error));
    packed.keep();
    CopyOutcome out;
    out.rows = rows;
    return out;
}

} // namespace

CopyOutcome CopyOutcome::failed(Failure failure, const QString &error)
{
    CopyOutcome out;
    out.failure = failure;
    out.error = error.simplified();
    return out;
}

BackupEngine::BackupEngine(CopySet set, int version)
    : BackupEngine(CopySets::tables(set, version), version)
{
}

BackupEngine::BackupEngine(QList<CopyTable> tables, int version)
    : m_tables(std::move(tables))
    , m_version(version)
{
}

void BackupEngine::report(qint64 done, qint64 total)
{
    if (m_progress)
        m_progress(done, total);
}

CopyOutcome BackupEngine::copyRows(const QList<CopyTable> &tables, RowReader &reader,
                                   Failure readFailure, RowWriter &writer, Failure writeFailure,
                                   qint64 &done, qint64 total, QList<RecordedTable> *written)
{
    const auto failed = [](Failure failure, const CopyTable &table, const DbError &error) {
        // The backup file's side is the file or its content; the other the database's.
        const bool file = failure == Failure::File || failure == Failure::Content;
        return CopyOutcome::failed(
            failure,
            u"%1：%2"_s.arg(table.name, file ? describeFileError(error) : describe(error)));
    };
    CopyRow row;
    CopyRow stored;
    for (const CopyTable &table : tables) {
        if (!writer.start(table))
            return failed(writeFailure, table, writer.error());
        if (!reader.start(table))
            return failed(readFailure, table, reader.error());
        // The digest of the rows as the backup file holds them, taken on the way in; a row
        // whose stored form the file decides leaves it to a reading of the file.
        std::optional<TableDigest> digest;
        QList<ColumnType> types;
        if (written) {
            digest.emplace(table);
            for (const Column &c : table.columns)
                types << c.type;
        }
        qint64 rows = 0;
        while (reader.next(row)) {
            if (!writer.write(row))
                return failed(writeFailure, table, writer.error());
            ++rows;
            if (digest) {
                if (SqliteRowWriter::storedForm(types, row, stored))
                    digest->add(stored);
                else
                    digest.reset();
            }
            if (++done % progressStep == 0)
                report(done, total);
        }
        if (reader.error().isError())
            return failed(readFailure, table, reader.error());
        if (!writer.finish())
            return failed(writeFailure, table, writer.error());
        if (written)
            written->append(
                {table.name, rows, table.columnNames(), digest ? digest->finish() : QByteArray()});
    }
    return {};
}

CopyOutcome BackupEngine::backup(ExamDatabase &db, const QString &templatePath,
                                 const QString &target)
{
    return logged(u"backup to"_s, target, [&] { return writeBackup(db, templatePath, target); });
}

CopyOutcome BackupEngine::snapshot(ExamDatabase &db, const QString &target)
{
    return logged(u"snapshot to"_s, target, [&] { return writeSnapshot(db, target); });
}

CopyOutcome BackupEngine::restore(ExamDatabase &db, const QString &file)
{
    return logged(u"restore from"_s, file, [&] { return replaceTables(db, file); });
}

CopyOutcome BackupEngine::logged(const QString &what, const QString &file,
                                 const std::function<CopyOutcome()> &copy)
{
    qCInfo(lcBackup).noquote() << what << file;
    QElapsedTimer timer;
    timer.start();
    const CopyOutcome out = copy();
    const QString seconds = QString::number(timer.elapsed() / 1000.0, 'f', 1);
    if (out.ok()) {
        qCInfo(lcBackup).noquote()
            << u"%1 %2: %3 rows in %4 s"_s.arg(what, file).arg(out.rows).arg(seconds);
        if (out.orphansRemoved > 0)
            qCInfo(lcBackup).noquote()
                << u"%1 rows of tables left as they were belonged to rows no longer there; "
                   "removed"_s.arg(out.orphansRemoved);
    } else if (out.failure == Failure::Database || out.failure == Failure::Content) {
        // The engine's message may quote a value of a row; the statement that failed is
        // in the log of exam.db.
        qCWarning(lcBackup).noquote() << u"%1 %2 failed after %3 s (%4)"_s.arg(
            what, file, seconds,
            out.failure == Failure::Database ? u"database"_s : u"backup file's content"_s);
    } else {
        qCWarning(lcBackup).noquote()
            << u"%1 %2 failed after %3 s: %4"_s.arg(what, file, seconds, out.error);
    }
    return out;
}

CopyOutcome BackupEngine::writeBackup(ExamDatabase &db, const QString &templatePath,
                                      const QString &target)
{
    report(0, 0);
    if (CopyOutcome refused = refuseDatabaseFile(db, target); !refused.ok())
        return refused;
    if (CopyOutcome refused = refuseMissingFolder(target); !refused.ok())
        return refused;
    if (!QFileInfo(templatePath).isFile())
        return CopyOutcome::failed(Failure::Template, u"没有找到备份模板 %1"_s.arg(templatePath));
    WorkingFile working(BackupFiles::workingName(target));
    QFile source(templatePath);
    if (!source.copy(working.path()))
        return CopyOutcome::failed(Failure::Template, u"不能复制备份模板到 %1：%2"_s.arg(
                                                          working.path(), source.errorString()));
    // The file holds the operators and their password hashes.
    QFile::setPermissions(working.path(), QFile::ReadOwner | QFile::WriteOwner);

    BackupFile file;
    if (!file.openForWriting(working.path()))
        return CopyOutcome::failed(Failure::File, describeFileError(file.error()));
    if (!file.complete(m_tables))
        return CopyOutcome::failed(Failure::Template, describe(file.error()));
    const QStringList lacking = file.missing(m_tables, m_version);
    if (!lacking.isEmpty())
        return CopyOutcome::failed(Failure::Template,
                                   u"备份模板不完整：%1"_s.arg(lacking.join(u"；"_s)));
    if (!file.prepareForFilling() || !file.exec(u"BEGIN"_s))
        return CopyOutcome::failed(Failure::File, describeFileError(file.error()));

    Snapshot snapshot(db);
    if (!snapshot.isActive())
        return CopyOutcome::failed(Failure::Database, describe(snapshot.error()));
    const std::unique_ptr<RowReader> reader = TableStreams::reader(db);
    const std::unique_ptr<RowWriter> writer = TableStreams::writer(file.handle());

    qint64 total = 0;
    for (const CopyTable &table : std::as_const(m_tables)) {
        const qint64 rows = reader->count(table);
        if (rows < 0)
            return CopyOutcome::failed(Failure::Database,
                                       u"%1：%2"_s.arg(table.name, describe(reader->error())));
        total += rows;
    }
    report(0, total);

    qint64 done = 0;
    QList<RecordedTable> recorded;
    if (CopyOutcome copied = copyRows(m_tables, *reader, Failure::Database, *writer, Failure::File,
                                      done, total, &recorded);
        !copied.ok())
        return copied;
    // Rows the counts did not see cannot come from one snapshot; a mismatch is a fault.
    if (done != total)
        return CopyOutcome::failed(
            Failure::Database, u"读出的行数（%1）与统计的行数（%2）不符"_s.arg(done).arg(total));
    // The tables whose stored form the file decided are read back, as a restore will read
    // them, for their digests.
    for (qsizetype i = 0; i < recorded.size(); ++i) {
        if (!recorded.at(i).digest.isEmpty())
            continue;
        qCInfo(lcBackup).noquote() << "read back for its digest:" << m_tables.at(i).name;
        QList<RecordedTable> readBack;
        if (CopyOutcome digested = digestTables(file.handle(), {m_tables.at(i)}, &readBack);
            !digested.ok())
            return digested;
        recorded[i] = readBack.first();
    }
    if (!file.record(recorded, m_version) || !file.exec(u"COMMIT"_s) || !file.finishFilling())
        return CopyOutcome::failed(Failure::File, describeFileError(file.error()));
    file.close();
    const CopyOutcome out = putInPlace(working, target, done, recorded);
    if (out.ok())
        report(done, total);
    return out;
}

CopyOutcome BackupEngine::writeSnapshot(ExamDatabase &db, const QString &target)
{
    report(0, 0);
    if (CopyOutcome refused = refuseDatabaseFile(db, target); !refused.ok())
        return refused;
    if (CopyOutcome refused = refuseMissingFolder(target); !refused.ok())
        return refused;
    sqlite3 *source = sqliteHandle(db.connection());
    if (!source)
        return CopyOutcome::failed(Failure::Database, u"数据库不是单文件数据库"_s);
    WorkingFile working(BackupFiles::workingName(target));
    BackupFile file;
    if (!file.create(working.path()))
        return CopyOutcome::failed(Failure::File, describeFileError(file.error()));
    QFile::setPermissions(working.path(), QFile::ReadOwner | QFile::WriteOwner);

    // One step copies every page under one read lock: the copy is one state of the
    // database, whatever other connections write meanwhile.
    sqlite3_backup *copy = sqlite3_backup_init(file.handle(), "main", source, "main");
    if (!copy)
        return CopyOutcome::failed(
            Failure::File, describeFileError(SqliteHandle::error(file.handle(), SQLITE_ERROR)));
    const int rc = sqlite3_backup_step(copy, -1);
    sqlite3_backup_finish(copy);
    if (rc != SQLITE_DONE) {
        const DbError error = SqliteHandle::error(file.handle(), rc);
        return CopyOutcome::failed(error.kind == DbError::Kind::Busy ? Failure::Database
                                                                     : Failure::File,
                                   describeFileError(error));
    }
    if (!file.finishFilling())
        return CopyOutcome::failed(Failure::File, describeFileError(file.error()));

    // The rows and digests of the copy set, recorded for the restore's check.
    QList<RecordedTable> recorded;
    if (CopyOutcome digested = digestTables(file.handle(), m_tables, &recorded); !digested.ok())
        return digested;
    qint64 total = 0;
    for (const RecordedTable &table : std::as_const(recorded))
        total += table.rows;
    if (!file.exec(u"BEGIN"_s) || !file.record(recorded, m_version) || !file.exec(u"COMMIT"_s))
        return CopyOutcome::failed(Failure::File, describeFileError(file.error()));
    file.close();
    const CopyOutcome out = putInPlace(working, target, total, recorded);
    if (out.ok())
        report(total, total);
    return out;
}

BackupSummary BackupEngine::summarize(const QString &path)
{
    BackupSummary out;
    // A compressed backup says it in its header, without being unpacked.
    const QByteArray summary = BackupFiles::summaryOf(path);
    if (!summary.isEmpty()) {
        for (const QByteArray &line : summary.split('\n')) {
            if (line.startsWith("tables="))
                out.tables = QString::fromUtf8(line.mid(7)).split(u',', Qt::SkipEmptyParts);
            else if (line == "digests=1")
                out.verifiable = true;
        }
        out.readable = !out.tables.isEmpty();
        return out;
    }
    BackupFile file;
    QList<RecordedTable> recorded;
    if (!file.openForReading(path) || !file.hasRecord() || !file.recordedTables(&recorded))
        return out;
    out.readable = true;
    out.verifiable = file.hasDigests();
    for (const RecordedTable &table : std::as_const(recorded))
        out.tables << table.name;
    return out;
}

CopyOutcome BackupEngine::check(const QString &path, QList<CopyTable> *tables)
{
    BackupFile file;
    if (!file.openForReading(path))
        return CopyOutcome::failed(Failure::File, describeFileError(file.error()));
    return checkFile(file, tables);
}

CopyOutcome BackupEngine::checkFile(BackupFile &file, QList<CopyTable> *tables)
{
    // A backup names the tables it copied; a restore replaces those of its own set. A
    // file without that record (the template chosen by mistake) would empty the tables.
    if (!file.hasRecord()) {
        if (file.error().isError())
            return CopyOutcome::failed(Failure::Content, describeFileError(file.error()));
        return CopyOutcome::failed(Failure::Content,
                                   u"不是备份文件：没有%1"_s.arg(BackupFile::infoTable()));
    }
    const int version = file.version();
    if (version > m_version)
        return CopyOutcome::failed(Failure::Content,
                                   u"备份文件来自较新版本的程序（数据库版本 %1，本程序的是 %2），"
                                   "请用新版本的程序恢复"_s.arg(version)
                                       .arg(m_version));
    QList<RecordedTable> recorded;
    if (!file.recordedTables(&recorded))
        return CopyOutcome::failed(Failure::Content, describeFileError(file.error()));
    const auto recordOf = [&recorded](const QString &name) -> const RecordedTable * {
        for (const RecordedTable &r : std::as_const(recorded)) {
            if (r.name == name)
                return &r;
        }
        return nullptr;
    };
    QList<CopyTable> chosen;
    for (const CopyTable &table : std::as_const(m_tables)) {
        if (recordOf(table.name))
            chosen.append(table);
    }
    if (chosen.isEmpty())
        return CopyOutcome::failed(Failure::Content, u"备份文件中没有可以恢复的表"_s);
    const QStringList lacking = file.missing(chosen, version);
    if (!lacking.isEmpty())
        return CopyOutcome::failed(Failure::Content,
                                   u"备份文件不完整：%1"_s.arg(lacking.join(u"；"_s)));
    // The columns of the file's version, or those the backup recorded it copied; those
    // that arrived since keep their defaults.
    const bool digests = file.hasDigests();
    for (CopyTable &table : chosen) {
        const QStringList present =
            digests ? recordOf(table.name)->columns : file.columnsOf(table.name);
        table.columns.removeIf([&](const Column &column) {
            return (!digests && column.since > version) ||
                   !present.contains(column.name, Qt::CaseInsensitive);
        });
    }
    const std::unique_ptr<RowReader> reader = TableStreams::reader(file.handle());
    CopyOutcome out;
    const auto wrongRows = [](const QString &table, qint64 expected, qint64 found) {
        return CopyOutcome::failed(
            Failure::Content,
            u"备份文件已损坏：表 %1 应有 %2 行，实有 %3 行"_s.arg(table).arg(expected).arg(found));
    };
    if (digests) {
        // Every table the file holds, read as the backup read it back when it was made.
        const QList<CopyTable> known = CopySets::tables(CopySet::Server, version);
        for (const RecordedTable &r : std::as_const(recorded)) {
            const CopyTable *table = CopySets::find(known, r.name);
            if (!table)
                continue;
            QByteArray digest;
            qint64 rows = 0;
            if (!TableDigest::compute(*reader, recordedTable(*table, r), &digest, &rows))
                return CopyOutcome::failed(
                    Failure::Content,
                    u"备份文件已损坏：表 %1：%2"_s.arg(r.name, describeFileError(reader->error())));
            if (rows != r.rows)
                return wrongRows(r.name, r.rows, rows);
            if (r.digest.isEmpty() || digest != r.digest)
                return CopyOutcome::failed(
                    Failure::Content,
                    u"备份文件已损坏或被改动：表 %1 的内容与备份时记下的校验值不符"_s.arg(r.name));
            if (CopySets::find(chosen, r.name))
                out.rows += rows;
        }
    } else {
        if (!m_acceptUnverified)
            return CopyOutcome::failed(
                Failure::Unverified,
                u"备份文件没有校验值（由旧版本的程序做成），无法验证其内容是否完好"_s);
        for (const CopyTable &table : std::as_const(chosen)) {
            const qint64 rows = reader->count(table);
            if (rows < 0)
                return CopyOutcome::failed(Failure::Content,
                                           u"备份文件已损坏：表 %1：%2"_s.arg(
                                               table.name, describeFileError(reader->error())));
            if (rows != recordOf(table.name)->rows)
                return wrongRows(table.name, recordOf(table.name)->rows, rows);
            out.rows += rows;
        }
    }
    if (tables)
        *tables = chosen;
    return out;
}

CopyOutcome BackupEngine::replaceTables(ExamDatabase &db, const QString &path)
{
    report(0, 0);
    // A compressed file is unpacked once, for the check and the copy.
    BackupFile file;
    if (!file.openForReading(path))
        return CopyOutcome::failed(Failure::File, describeFileError(file.error()));
    QList<CopyTable> tables;
    const CopyOutcome checked = checkFile(file, &tables);
    if (!checked.ok())
        return checked;
    const qint64 total = checked.rows;
    if (!file.exec(u"BEGIN"_s))
        return CopyOutcome::failed(Failure::File, describeFileError(file.error()));
    const std::unique_ptr<RowReader> reader = TableStreams::reader(file.handle());
    report(0, total);

    // Declared before the writer: the writer's statements end before the rollback.
    Transaction transaction(db);
    if (!transaction.isActive())
        return CopyOutcome::failed(Failure::Database, describe(transaction.error()));
    // The restore waits for the statements of others to end, however long; theirs give
    // up on the tables it holds.
    if (const QString wait = db.dialect().waitForLocks(); !wait.isEmpty()) {
        const SqlResult r = db.exec(wait);
        if (!r)
            return CopyOutcome::failed(Failure::Database, describe(r.error));
    }
    const std::unique_ptr<RowWriter> writer = TableStreams::writer(db);

    // A table filled with its indexes in place updates them row by row; built once after
    // the copy they cost a fraction. They are made again as the database defines them.
    QList<std::pair<QString, QString>> indexes; // table, statement
    for (const CopyTable &table : std::as_const(tables)) {
        const BoundStatement list = db.dialect().rebuildableIndexes(table.name);
        bool listed = false;
        const QList<QSqlRecord> rows = db.records(list.sql, list.values, &listed);
        if (!listed)
            return CopyOutcome::failed(Failure::Database,
                                       u"%1：%2"_s.arg(table.name, describe(db.lastError())));
        for (const QSqlRecord &row : rows) {
            const SqlResult dropped = db.exec(db.dialect().dropIndex(row.value(0).toString()));
            if (!dropped)
                return CopyOutcome::failed(Failure::Database,
                                           u"%1：%2"_s.arg(table.name, describe(dropped.error)));
            indexes.append({table.name, row.value(1).toString()});
        }
    }

    qint64 done = 0;
    if (CopyOutcome copied =
            copyRows(tables, *reader, Failure::Content, *writer, Failure::Database, done, total);
        !copied.ok())
        return copied;
    qint64 orphans = 0;
    if (CopyOutcome removed = removeOrphans(db, tables, &orphans); !removed.ok())
        return removed;
    for (const auto &[table, index] : std::as_const(indexes)) {
        const SqlResult made = db.exec(index);
        if (!made)
            return CopyOutcome::failed(Failure::Database,
                                       u"%1：%2"_s.arg(table, describe(made.error)));
    }
    // A table that arrived after the backup's version had no rows then: what it holds now
    // (the amendment history of the requests just replaced) goes with the rest.
    const int fileVersion = file.version();
    for (const CopyTable &table : std::as_const(m_tables)) {
        if (table.since <= fileVersion || CopySets::find(tables, table.name))
            continue;
        const SqlResult emptied = db.exec(u"DELETE FROM "_s + table.name);
        if (!emptied)
            return CopyOutcome::failed(Failure::Database,
                                       u"%1：%2"_s.arg(table.name, describe(emptied.error)));
    }
    for (const CopyTable &table : std::as_const(tables)) {
        const BoundStatement reset = db.dialect().resetAutoNumber(table.name, table.key);
        if (reset.sql.isEmpty())
            continue;
        const SqlResult r = db.exec(reset.sql, reset.values);
        if (!r)
            return CopyOutcome::failed(Failure::Database,
                                       u"%1：%2"_s.arg(table.name, describe(r.error)));
    }
    if (!transaction.commit())
        return CopyOutcome::failed(Failure::Database, describe(transaction.error()));
    report(done, total);
    CopyOutcome out;
    out.rows = done;
    out.orphansRemoved = orphans;
    return out;
}

CopyOutcome BackupEngine::removeOrphans(ExamDatabase &db, const QList<CopyTable> &replaced,
                                        qint64 *removed)
{
    // A row of the child belongs to the parent's row with the same key text.
    struct Dependent
    {
        QString child;
        QString parent;
        QString key;
    };
    static const QList<Dependent> dependents{{u"病人图片"_s, u"病人资料主表"_s, u"病人单号"_s}};
    for (const Dependent &d : dependents) {
        if (!CopySets::find(replaced, d.parent) || CopySets::find(replaced, d.child) ||
            !db.tableExists(d.child))
            continue;
        const SqlResult r =
            db.exec(u"DELETE FROM %1 WHERE NOT EXISTS (SELECT 1 FROM %2 WHERE %2.%3 = %1.%3)"_s.arg(
                d.child, d.parent, d.key));
        if (!r)
            return CopyOutcome::failed(Failure::Database,
                                       u"%1：%2"_s.arg(d.child, describe(r.error)));
        *removed += std::max(r.rowsAffected, 0);
    }
    return {};
}

} // namespace exam
