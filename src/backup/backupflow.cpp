/*
 * The backup and restore commands as the operator meets them. openBackup and openRestore ask for a
 * file. A restore also needs the passphrase, answers about unverified or partial files, and the
 * other workstations' logout. Each then builds a BackupTask and hands it to runTask, which shows
 * the progress window and, once copying finishes, the message BackupTexts makes of the task's
 * outcome. The workstation entry points use BackupOptions::workstation(); server options are built
 * by callers with BackupOptions::server().
 */
#include "backup/backupflow.h"

#include "backup/backupprogresswindow.h"
#include "backup/backuptask.h"
#include "backup/restorequestions.h"
#include "common/examdatabase.h"
#include "common/site.h"
#include "presence/presence.h"
#include "ui/prompter.h"

#include <QDate>
#include <QDir>
#include <QHostInfo>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

using Failure = CopyOutcome::Failure;

// What a partial restore removed with the rows it replaced.
QString orphansNote(const CopyOutcome &outcome)
{
    // Empty when no pictures were removed, so both restore messages can append it unconditionally.
    return outcome.orphansRemoved > 0
               ? u"\n已删除%1张不属于任何病人登记的病人图片。"_s.arg(outcome.orphansRemoved)
               : QString();
}

QString backupFolder()
{
    return Site::path(u"备份"_s);
}

// Shows the progress window of the task and the result message after it.
QWidget *runTask(BackupTask *task, const BackupOptions &options, Prompter &prompter,
                 QWidget *parent)
{
    // The window deletes itself on close because of WA_DeleteOnClose, so the pointer returned to
    // the caller is valid only until the window is closed.
    auto *window = new BackupProgressWindow(task, parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowModality(Qt::ApplicationModal);
    // A QPointer turns into null if the parent is destroyed before copying ends, so the message
    // then gets no parent rather than a dangling one.
    QPointer<QWidget> owner = parent;
    QObject::connect(
        window, &BackupProgressWindow::copyFinished, window, [window, owner, options, &prompter] {
            const BackupTask *done = window->task();
            QString title;
            const QString text = done->kind() == BackupTask::Kind::Restore
                                     ? BackupTexts::restoreResult(done->outcome(), options, &title)
                                     : BackupTexts::backupResult(done->outcome(), options, &title);
            const auto icon =
                options.wholeFile ? Prompter::Icon::Information : Prompter::Icon::None;
            prompter.message(owner.data(), text, title, icon);
        });
    window->show();
    return window;
}

// The other workstations still on are asked to log out before a restore, and waited for
// until they have, or until the operator stops waiting (then they are named once more).
// Whether the restore goes on.
bool othersLoggedOut(ExamDatabase &db, const BackupOptions &options, Prompter &prompter,
                     QWidget *parent)
{
    const QList<OnlineWorkstation> others = RestoreQuestions::othersOnline(db);
    // With nobody else online the restore goes on without a question.
    if (others.isEmpty())
        return true;
    QStringList still = RestoreQuestions::describe(others);
    const auto answer = prompter.message(parent, RestoreQuestions::othersStillOn(still), u"警告"_s,
                                         Prompter::Icon::Warning, Prompter::Buttons::YesNoCancel);
    // No goes on without asking anyone to log out, Yes asks them and waits, and Cancel or any
    // other answer stops the restore.
    if (answer == Prompter::Answer::No)
        return true;
    if (answer != Prompter::Answer::Yes)
        return false;
    QStringList addresses;
    for (const OnlineWorkstation &w : others)
        addresses << w.ip;
    const QString requester = options.set == CopySet::Server
                                  ? u"服务器"_s
                                  : u"工作站 %1"_s.arg(QHostInfo::localHostName());
    // If the logout request cannot be written, the restore stops and the database's own message is
    // shown.
    if (!requestLogout(db, addresses, requester)) {
        prompter.message(parent, u"不能通知其他工作站退出：%1"_s.arg(db.lastError().message),
                         u"警告"_s, Prompter::Icon::Warning);
        return false;
    }

    QProgressDialog waiting(parent);
    waiting.setObjectName(u"等待工作站退出"_s);
    waiting.setWindowTitle(u"恢复数据"_s);
    waiting.setCancelButtonText(u"不再等待"_s);
    // A range of 0 to 0 gives a busy indicator with no percentage, and a minimum duration of 0
    // shows it at once.
    waiting.setRange(0, 0);
    waiting.setMinimumDuration(0);
    waiting.setWindowModality(Qt::ApplicationModal);
    waiting.setLabelText(RestoreQuestions::waitingForLogout(still));
    QTimer poll;
    // Every 500 ms the list is read again; once it is empty, reset() closes the dialog and exec()
    // returns. The lambda holds references to still, db and waiting, which the timer, declared
    // after them, does not outlive.
    QObject::connect(&poll, &QTimer::timeout, &waiting, [&] {
        still = RestoreQuestions::stillOn(db);
        if (still.isEmpty())
            waiting.reset();
        else
            waiting.setLabelText(RestoreQuestions::waitingForLogout(still));
    });
    poll.start(500);
    waiting.exec();
    poll.stop();
    // Otherwise the operator stopped waiting while some were still on, and decides after seeing
    // them named again; only Yes goes on.
    if (still.isEmpty())
        return true;
    return prompter.message(parent, RestoreQuestions::notLoggedOut(still), u"警告"_s,
                            Prompter::Icon::Warning,
                            Prompter::Buttons::YesNo) == Prompter::Answer::Yes;
}

} // namespace

BackupOptions BackupOptions::workstation()
{
    // The fields are positional: copy set, passphrase kind, then whole file. A workstation never
    // copies the whole database file.
    return {CopySet::Workstation, RestorePassphrase::Kind::Station, false};
}

BackupOptions BackupOptions::server(bool embeddedDatabase)
{
    // The whole file is copied only when the server uses an embedded database.
    return {CopySet::Server, RestorePassphrase::Kind::Server, embeddedDatabase};
}

QWidget *openBackup(ExamDatabase &db, const BackupOptions &options, Prompter &prompter,
                    QWidget *parent)
{
    const QString proposed =
        QDir(backupFolder()).filePath(BackupTexts::proposedName(QDate::currentDate()));
    const QString path = prompter.saveFile(parent, u"请选择要备份到的文件名："_s, proposed,
                                           BackupTexts::fileFilter(), u"bak"_s);
    if (path.isEmpty())
        return nullptr;
    // A name ending in "xls" is refused with a message before any task is made.
    if (path.endsWith(u"xls"_s)) {
        prompter.message(parent, u"此功能暂不能用！"_s, QString());
        return nullptr;
    }
    // A whole-file backup is a Snapshot with no template; any other backup fills a copy of the
    // site's backup template.
    auto *task = options.wholeFile
                     ? new BackupTask(BackupTask::Kind::Snapshot, options.set, db.settings(), path)
                     : new BackupTask(BackupTask::Kind::Backup, options.set, db.settings(), path,
                                      Site::path(Site::backupTemplateName()));
    return runTask(task, options, prompter, parent);
}

QWidget *openRestore(ExamDatabase &db, const BackupOptions &options, Prompter &prompter,
                     QWidget *parent)
{
    const QString keys = RestorePassphrase::sitePath();
    // The passphrase must have been set first, and a cancelled input yields no value and stops
    // here.
    if (!RestorePassphrase::isSet(keys, options.passphrase)) {
        prompter.message(parent, u"恢复口令尚未设置！请用 examsetup passphrase 设置口令。"_s,
                         u"口令"_s);
        return nullptr;
    }
    const auto passphrase =
        prompter.input(parent, u"口令"_s, u"请输入正确的口令！"_s, QString(), true);
    if (!passphrase)
        return nullptr;
    if (!RestorePassphrase::verify(keys, options.passphrase, *passphrase)) {
        prompter.message(parent, u"口令输入错误！"_s, QString());
        return nullptr;
    }
    const QString path = prompter.openFile(parent, u"请选择要恢复的文件："_s, backupFolder(),
                                           BackupTexts::fileFilter());
    if (path.isEmpty())
        return nullptr;
    if (path.endsWith(u"xls"_s)) {
        prompter.message(parent, u"暂不能从xls文件中恢复！"_s, u"警告"_s);
        return nullptr;
    }
    // Held in a unique_ptr so that every early return below deletes the task; it is released only
    // when runTask takes it.
    auto task =
        std::make_unique<BackupTask>(BackupTask::Kind::Restore, options.set, db.settings(), path);
    // A file the restore cannot read is reported by the restore itself.
    const BackupSummary summary = BackupEngine::summarize(path);
    // A file that can be read but not verified needs the operator's consent, which the task then
    // keeps; an unreadable file skips both questions.
    if (summary.readable && !summary.verifiable) {
        const auto answer = prompter.message(parent, RestoreQuestions::unverified(), u"警告"_s,
                                             Prompter::Icon::Warning, Prompter::Buttons::YesNo);
        if (answer != Prompter::Answer::Yes)
            return nullptr;
        task->setAcceptUnverified(true);
    }
    // The partial question is asked only when it has text and the file could be read.
    if (const QString question = RestoreQuestions::partial(summary.tables, options.set);
        summary.readable && !question.isEmpty()) {
        const auto answer = prompter.message(parent, question, u"恢复"_s, Prompter::Icon::Question,
                                             Prompter::Buttons::YesNo);
        if (answer != Prompter::Answer::Yes)
            return nullptr;
    }
    // The others are asked to log out only after every question about the file has been answered.
    if (!othersLoggedOut(db, options, prompter, parent))
        return nullptr;
    return runTask(task.release(), options, prompter, parent);
}

QWidget *openWorkstationBackup(ExamDatabase &db, Prompter &prompter, QWidget *parent)
{
    return openBackup(db, BackupOptions::workstation(), prompter, parent);
}

QWidget *openWorkstationRestore(ExamDatabase &db, Prompter &prompter, QWidget *parent)
{
    return openRestore(db, BackupOptions::workstation(), prompter, parent);
}

namespace BackupTexts {

QString fileFilter()
{
    return u"备份文件(*.bak);;所有文件(*.*)"_s;
}

QString proposedName(const QDate &date)
{
    // Month and day are not zero-padded, so month 3 and day 5 add the digits "35" after the year.
    return u"备份数据%1%2%3"_s.arg(date.year()).arg(date.month()).arg(date.day());
}

QString backupResult(const CopyOutcome &outcome, const BackupOptions &options, QString *title)
{
    // Whole-file results get titled messages; the others clear the title and carry a numeric code
    // instead.
    if (options.wholeFile) {
        if (outcome.ok()) {
            *title = u"备份完成"_s;
            return u"数据库备份完成！\n共备份%1条记录。"_s.arg(outcome.rows);
        }
        *title = u"备份失败"_s;
        return u"数据库备份失败！请检查你设置的备份文件是否可写。\n"_s + outcome.error;
    }
    title->clear();
    // Template gives 1330, File, Content and Unverified give 1311, and Connection and Database
    // fall through to 1332.
    switch (outcome.failure) {
    case Failure::None:
        return u"备份成功!\n共备份%1条记录。"_s.arg(outcome.rows);
    case Failure::Template:
        return u"备份失败!1330\n"_s + outcome.error;
    case Failure::File:
    case Failure::Content:
    case Failure::Unverified:
        return u"备份失败!1311\n"_s + outcome.error;
    case Failure::Connection:
    case Failure::Database:
        break;
    }
    return u"备份失败!1332\n"_s + outcome.error;
}

QString restoreResult(const CopyOutcome &outcome, const BackupOptions &options, QString *title)
{
    if (options.wholeFile) {
        if (outcome.ok()) {
            *title = u"恢复完成"_s;
            return u"数据库恢复完成！\n共恢复%1条记录。"_s.arg(outcome.rows) + orphansNote(outcome);
        }
        *title = u"恢复失败"_s;
        return u"数据库恢复失败！请检查你设置的备份文件是否可写。\n"_s + outcome.error;
    }
    title->clear();
    // Template, File, Content and Unverified give 1331, Connection gives 1332, and Database falls
    // through to 1330.
    switch (outcome.failure) {
    case Failure::None:
        return u"还原成功!！\n共恢复%1条记录。"_s.arg(outcome.rows) + orphansNote(outcome);
    case Failure::Template:
    case Failure::File:
    case Failure::Content:
    case Failure::Unverified:
        return u"备份失败!1331\n"_s + outcome.error;
    case Failure::Connection:
        return u"备份失败!1332\n"_s + outcome.error;
    case Failure::Database:
        break;
    }
    return u"还原失败!1330\n"_s + outcome.error;
}

} // namespace BackupTexts

} // namespace exam
