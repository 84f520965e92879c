#pragma once

#include "backup/copyset.h"
#include "backup/restorepassphrase.h"

#include <QString>

class QWidget;

namespace exam {

class ExamDatabase;
class Prompter;
struct CopyOutcome;

// Where backup and restore are offered: the workstation (17 tables, its passphrase) or
// the server (20 tables, its passphrase; on the embedded database the backup is a copy of
// the whole database file made by SQLite's online backup).
struct BackupOptions
{
    CopySet set = CopySet::Workstation;
    RestorePassphrase::Kind passphrase = RestorePassphrase::Kind::Station;
    bool wholeFile = false;

    static BackupOptions workstation();
    static BackupOptions server(bool embeddedDatabase);
};

// Backup: the save dialog in the site's "备份" folder, then the progress window, which is
// returned (modal; it closes and deletes itself at the end), then the result message.
// nullptr when nothing was started (cancelled or refused).
QWidget *openBackup(ExamDatabase &db, const BackupOptions &options, Prompter &prompter,
                    QWidget *parent);
// Restore: the passphrase, the open dialog, the progress window (returned), the message.
QWidget *openRestore(ExamDatabase &db, const BackupOptions &options, Prompter &prompter,
                     QWidget *parent);

// The workstation's 数据备份 and 数据恢复 (the main window tests the 数据备份 permission).
QWidget *openWorkstationBackup(ExamDatabase &db, Prompter &prompter, QWidget *parent);
QWidget *openWorkstationRestore(ExamDatabase &db, Prompter &prompter, QWidget *parent);

// The texts of the backup and restore windows.
namespace BackupTexts {

QString fileFilter();                    // "备份文件(*.bak);;所有文件(*.*)"
QString proposedName(const QDate &date); // "备份数据" + year, month, day without leading zeros
// The message after a run, and its title, as the options' program shows them.
QString backupResult(const CopyOutcome &outcome, const BackupOptions &options, QString *title);
QString restoreResult(const CopyOutcome &outcome, const BackupOptions &options, QString *title);

} // namespace BackupTexts

} // namespace exam
