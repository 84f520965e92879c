#pragma once

#include <QLoggingCategory>
#include <QString>

// The programs' diagnostics, for the person who looks after a site. Every message goes
// through one of these categories:
//
//   qCInfo(lcBackup) << "backup written," << rows << "rows";
//
// Information and warnings are on by default, detail (debug) is off; QT_LOGGING_RULES
// turns it on ("exam.db.debug=true", "exam.*.debug=true"). A log line never carries a
// patient's value or a secret: log what happened, counts, codes and statement texts
// (whose values are bound, never written in), not what was stored or typed.
namespace exam {

Q_DECLARE_LOGGING_CATEGORY(lcDb)       // exam.db: statements, connection losses, reconnects
Q_DECLARE_LOGGING_CATEGORY(lcPresence) // exam.presence: heartbeat, online list, start and stop
Q_DECLARE_LOGGING_CATEGORY(lcSerial)   // exam.serial: ports opened, closed, failing
Q_DECLARE_LOGGING_CATEGORY(lcBackup)   // exam.backup: backups, restores, daily backups
Q_DECLARE_LOGGING_CATEGORY(lcPrint)    // exam.print: printing and report archives
Q_DECLARE_LOGGING_CATEGORY(lcUpgrade)  // exam.upgrade: schema versions and upgrade steps
Q_DECLARE_LOGGING_CATEGORY(lcSetup)    // exam.setup: program start, site set-up, settings
Q_DECLARE_LOGGING_CATEGORY(lcUi)       // exam.ui: windows
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)   // exam.update: update distribution
Q_DECLARE_LOGGING_CATEGORY(lcLink)     // exam.link: analyser links, their messages and host queries

// Where the messages of a program go: a log file in the site, kept below a size by
// rotation, and standard error when the program was started from a terminal or as a
// systemd service (its standard error is the journal). The log file holds what happened
// on a workstation, so it is readable by its owner only, in a folder readable by its
// owner only.
class LogFile
{
public:
    // The site's folder of log files: "日志".
    static QString folderName();
    // The log file of a program in the site: <site>/日志/<program>.log.
    static QString sitePath(const QString &program);

    // Sends every message of the process (Qt's own too) to `path`, formatted with the
    // message pattern (see messagePattern()), and to standard error when that is a
    // terminal. When the file cannot be written the messages still go to standard error;
    // false then, with the reason in *error. Replaces an earlier start.
    static bool start(const QString &path, QString *error = nullptr);
    // The program's log in the site (sitePath()), beginning with a line that the program
    // started; a file that cannot be written is reported on standard error.
    static bool startForProgram(const QString &program);
    // Every message goes to standard error too, terminal or not: a service's standard
    // error is systemd's journal. Holds across a later start(). On the journal's stream
    // (JOURNAL_STREAM) a line carries its priority ("<4>exam.db: …") instead of the time.
    static void echoToStandardError();
    // Back to the handling of messages before start(); closes the file.
    static void stop();

    // "<time> <type> <category>: <message>"; QT_MESSAGE_PATTERN overrides it.
    static QString messagePattern();

    // A file that reaches maxSize bytes becomes <file>.1 (the one before, <file>.2, and so
    // on up to keptFiles old files; the oldest goes).
    static constexpr qint64 maxSize = 1024 * 1024;
    static constexpr int keptFiles = 3;
};

} // namespace exam
