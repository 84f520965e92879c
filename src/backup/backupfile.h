#pragma once

#include "backup/copyset.h"
#include "common/dberror.h"

#include <QHash>
#include <QString>
#include <QStringList>

struct sqlite3;

namespace exam {

// A backup file: a SQLite database holding tables of a copy set with their column names,
// a small table 备份信息 that names the tables the backup copied and their rows, and the
// schema version of the tables as the file's user version (0 in files made before).
class BackupFile
{
public:
    BackupFile() = default;
    ~BackupFile();
    BackupFile(const BackupFile &) = delete;
    BackupFile &operator=(const BackupFile &) = delete;

    // An existing file, for reading only.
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
    // The tables the backup copied, with their rows, from 备份信息.
    QHash<QString, qint64> recordedTables();
    // Replaces 备份信息 with the tables and their rows and records the schema version of
    // the tables (in the caller's transaction).
    bool record(const QList<std::pair<QString, qint64>> &tables, int version);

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

    sqlite3 *m_handle = nullptr;
    DbError m_error;
};

namespace BackupFiles {

// Makes the file's data durable on disk (before it is renamed into place).
bool sync(const QString &path, QString *error);
// Puts a finished file in place of the target in one step, replacing an older file.
bool replace(const QString &from, const QString &to, QString *error);
// The working name of a target while it is being made.
QString workingName(const QString &target);
// Removes a SQLite file with its journal files.
void remove(const QString &path);

} // namespace BackupFiles

} // namespace exam
