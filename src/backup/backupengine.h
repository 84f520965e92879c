#pragma once

#include "backup/copyset.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace exam {

class BackupFile;
class ExamDatabase;
class RowReader;
class RowWriter;
struct RecordedTable;

// How a backup or a restore ended.
struct CopyOutcome
{
    enum class Failure {
        None,
        Template,   // the template is missing or lacks tables of the copy set
        File,       // the backup file cannot be made, written or read
        Content,    // the backup file lacks tables or columns of the copy set, or is damaged
        Connection, // no connection to the database
        Database,   // the database cannot be read or written
        Unverified  // the file keeps no digests (an older program's) and was not accepted so
    };

    Failure failure = Failure::None;
    QString error; // one line, for the message box
    qint64 rows = 0;
    // A restore of some tables only: rows of the tables it left that belonged to rows it
    // replaced and were removed with them (pictures of visits the backup does not hold).
    qint64 orphansRemoved = 0;

    bool ok() const { return failure == Failure::None; }
    static CopyOutcome failed(Failure failure, const QString &error);
};

// What a backup file says of itself, read from its record without reading its rows.
struct BackupSummary
{
    bool readable = false;   // a backup file whose record can be read
    bool verifiable = false; // it keeps digests of its tables
    QStringList tables;      // the tables it copied, in copy order
};

// The copy engine of backup and restore. A backup reads every table of the copy set in
// one snapshot of the database and writes a backup file that appears at its place only
// when complete; a restore checks the file first and then replaces the tables in one
// transaction, so that the database holds either its old rows or the backup's. The file
// keeps a digest of every table's rows; a restore verifies them all before it begins. Every
// column of a table is copied, its row key too, so that nothing is lost on the way.
//
// The engine copies the tables as a database of its schema version has them. A backup
// records that version; a restore takes a backup of an older version too, leaving the
// columns that arrived since at their defaults, and refuses one of a newer version.
class BackupEngine
{
public:
    // Rows copied so far, of all rows; total 0 while the amount is not known.
    using Progress = std::function<void(qint64 done, qint64 total)>;

    explicit BackupEngine(CopySet set, int version = Schema::currentVersion());
    // The engine of these tables, as a database of that schema version has them.
    BackupEngine(QList<CopyTable> tables, int version);

    void setProgress(Progress progress) { m_progress = std::move(progress); }
    // Whether a restore takes a file without digests, which cannot be verified (made by a
    // program before they were kept); without this such a file is refused as Unverified.
    void setAcceptUnverified(bool accept) { m_acceptUnverified = accept; }
    const QList<CopyTable> &tables() const { return m_tables; }

    // A new backup file at target, made from the template and filled from the database.
    CopyOutcome backup(ExamDatabase &db, const QString &templatePath, const QString &target);
    // The whole embedded database into a new file at target, by SQLite's online backup.
    CopyOutcome snapshot(ExamDatabase &db, const QString &target);
    // Replaces the tables of the copy set that the file holds by the file's rows.
    CopyOutcome restore(ExamDatabase &db, const QString &file);
    // What the file says of itself (for the questions before a restore).
    static BackupSummary summarize(const QString &file);
    // Whether a restore could use the file, its digests verified; tables: the tables it
    // would replace.
    CopyOutcome check(const QString &file, QList<CopyTable> *tables = nullptr);

    // Progress is reported after this many rows.
    static constexpr qint64 progressStep = 2048;

private:
    // Removes the rows that the tables left as they were hold of rows no longer there.
    static CopyOutcome removeOrphans(ExamDatabase &db, const QList<CopyTable> &replaced,
                                     qint64 *removed);
    // Runs one backup, snapshot or restore and logs its start and its outcome.
    static CopyOutcome logged(const QString &what, const QString &file,
                              const std::function<CopyOutcome()> &copy);
    CopyOutcome writeBackup(ExamDatabase &db, const QString &templatePath, const QString &target);
    CopyOutcome writeSnapshot(ExamDatabase &db, const QString &target);
    CopyOutcome replaceTables(ExamDatabase &db, const QString &file);
    CopyOutcome checkFile(BackupFile &file, QList<CopyTable> *tables);
    void report(qint64 done, qint64 total);
    // Every row of the tables from reader to writer, adding to done; a failure names the
    // table and is the reader's or the writer's kind.
    CopyOutcome copyRows(const QList<CopyTable> &tables, RowReader &reader,
                         CopyOutcome::Failure readFailure, RowWriter &writer,
                         CopyOutcome::Failure writeFailure, qint64 &done, qint64 total,
                         QList<RecordedTable> *written = nullptr);

    QList<CopyTable> m_tables;
    int m_version;
    Progress m_progress;
    bool m_acceptUnverified = false;
};

} // namespace exam
