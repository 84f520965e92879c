#pragma once

#include "backup/copyset.h"
#include "common/dberror.h"

#include <QString>
#include <QStringList>

struct sqlite3;

namespace exam {

// What 备份信息 says of one table of a backup: its rows, the columns that were copied and
// the digest of its rows (TableDigest). Files made before digests were kept have neither
// columns nor digest.
struct RecordedTable
{
    QString name;
    qint64 rows = 0;
    QStringList columns;
    QByteArray digest; // hex SHA-256; empty in older files
};

// A backup file: a SQLite database, stored compressed (gzip; files of programs before were
// stored as they are, and are read as they are), holding tables of a copy set with their column
// names, a small table 备份信息 that names the tables the backup copied with their rows, columns
// and digests, and the schema version of the tables as the file's user version (0 in
// files made before).
class BackupFile
{
public:
    BackupFile() = default;
    ~BackupFile();
    BackupFile(const BackupFile &) = delete;
    BackupFile &operator=(const BackupFile &) = delete;

    // An existing file, for reading only; a compressed one is unpacked into a temporary
    // file first, removed on close.
    bool openForReading(const QString &path);
    // An existing file (a copy of the template), for filling.
    bool openForWriting(const QString &path);
    // A new file, made by the caller's copy (SQLite's online backup).
    bool create(const QString &path);
    void close();
    sqlite3 *handle() const { return m_handle; }
    const DbError &error() const { return m_error; }

    // What the file lacks of the tables and their columns as a file of that schema version
    // holds them, one text per missing table or column; empty when it holds them all. A
    // file that cannot be read reports that.
    QStringList missing(const QList<CopyTable> &tables, int version);
    // Adds the tables and columns that arrived with a schema version and the file lacks: a
    // template made before they arrived has not got them.
    bool complete(const QList<CopyTable> &tables);
    // The names of the table's columns in the file; empty when it has no such table.
    QStringList columnsOf(const QString &table);
    // The schema version of the file's tables.
    int version();

    // Whether the file has 备份信息: the template and files of another origin have not.
    bool hasRecord();
    // Whether 备份信息 keeps digests: files made before they were kept do not.
    bool hasDigests();
    // The tables the backup copied, from 备份信息; false (error()) when it cannot be read.
    bool recordedTables(QList<RecordedTable> *tables);
    // Replaces 备份信息 with the tables and records the schema version of the tables (in
    // the caller's transaction).
    bool record(const QList<RecordedTable> &tables, int version);

    // Readies a copy of the template for filling: no journal (the file is put in place only
    // once complete) and no indexes, which a backup file does not search.
    bool prepareForFilling();
    // A self-contained file again: the rollback journal, so that no "-wal" file belongs to it.
    bool finishFilling();

    // Runs statements without rows or values; false with error() when one fails.
    bool exec(const QString &sql);

    static QString infoTable(); // "备份信息"

private:
    bool open(const QString &path, int flags);
    // Refuses a file shorter than its header says: a copy cut short.
    bool checkLength(const QString &path);

    sqlite3 *m_handle = nullptr;
    DbError m_error;
    // Journal files ("-wal", "-shm") that opening a file in WAL mode for reading made
    // beside it; removed again on close.
    QStringList m_madeBeside;
    QString m_unpacked; // the temporary file a compressed backup was unpacked into
};

// The engine's error on a backup file in words for the user: a damaged, cut or foreign
// file, a missing folder, a full disk. Other errors keep the engine's message.
QString describeFileError(const DbError &error);

namespace BackupFiles {

// Makes the file's data durable on disk (before it is renamed into place).
bool sync(const QString &path, QString *error);
// Puts a finished file in place of the target in one step, replacing an older file.
bool replace(const QString &from, const QString &to, QString *error);
// Whether the file is a compressed backup (gzip).
bool isCompressed(const QString &path);
// Writes the compressed copy of a file (readable by its owner only), with the summary in
// its gzip header (an extra field), to be read without unpacking the file; unpacks one.
bool compress(const QString &from, const QString &to, QString *error,
              const QByteArray &summary = {});
// The summary in a compressed file's header; empty when it has none.
QByteArray summaryOf(const QString &path);
bool decompress(const QString &from, const QString &to, QString *error);
// The working name of a target while it is being made.
QString workingName(const QString &target);
// Removes a SQLite file with its journal files.
void remove(const QString &path);

} // namespace BackupFiles

} // namespace exam
