/*
 * Tests the operator's backup and restore flows (openWorkstationBackup, openWorkstationRestore,
 * openBackup, openRestore), each driven by a ScriptedPrompter that is loaded with answers
 * beforehand and records every dialog it shows. initTestCase points Site at a temporary folder
 * holding a 备份 subfolder, the backup template and both stored passphrases, and every later test
 * relies on that setup. A typical test fills a scratch database, writes a backup with
 * BackupEngine, calls a flow, waits through waitForWindow for the progress window to close, then
 * checks what the window showed, the prompter's dialogs and the database. The tests cover proposed
 * names, refused names, passphrase order, unverified and partial backups, workstations still
 * logged in, failures and whole-file server copies.
 */
#include "backup/backupengine.h"
#include "backup/backupflow.h"
#include "backup/backupprogresswindow.h"
#include "backup/restorepassphrase.h"
#include "backup/restorequestions.h"
#include "backupfixture.h"
#include "common/site.h"
#include "presence/presence.h"
#include "support/testsupport.h"
#include "ui/prompter.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

// Every column filled, but no workstation in the online list: a restore would ask them to
// log out first and wait for them, which workstationsStillOnAreAskedToLogOut looks at.
bool fillOffline(ExamDatabase &db, int rows, int seed)
{
    // The DELETE runs only if the fill succeeded. Emptying 在线列表 afterwards means a restore finds
    // no logged-in workstation, so no log-out question is added to the recorded dialogs.
    return test::fillEveryColumn(db, rows, seed) && db.exec(u"DELETE FROM 在线列表"_s).ok;
}

// The station and server passphrases stored in initTestCase. Tests type one or the other to show
// that each kind of restore accepts only its own.
const QString kStationPassphrase = u"station-pass"_s;
const QString kServerPassphrase = u"server-pass"_s;

// What the progress window showed when its copy ended.
struct Seen
{
    // Stays false when the widget is not a BackupProgressWindow or does not close within 60
    // seconds.
    bool gone = false;
    QString caption;
    QString maximum;
    // The -1 values remain when copyFinished never fired, so a test can tell that nothing was
    // captured.
    int barMaximum = -1;
    int barValue = -1;
};

// Waits for the progress window to go; returns what it showed at the end.
Seen waitForWindow(QWidget *widget)
{
    Seen seen;
    auto *window = qobject_cast<BackupProgressWindow *>(widget);
    // A null or other widget returns the default Seen, which callers detect through gone being
    // false.
    if (!window)
        return seen;
    // Reads the labels and bar when copyFinished fires, before the window is deleted. The window
    // is the connection's context, so the lambda goes with it. The children are found by object
    // name, so the window must keep the names 标签1, 标签2 and 进度条1.
    QObject::connect(window, &BackupProgressWindow::copyFinished, window, [window, &seen] {
        seen.caption = window->findChild<QLabel *>(u"标签2"_s)->text();
        seen.maximum = window->findChild<QLabel *>(u"标签1"_s)->text();
        seen.barMaximum = window->findChild<QProgressBar *>(u"进度条1"_s)->maximum();
        seen.barValue = window->findChild<QProgressBar *>(u"进度条1"_s)->value();
    });
    // The QPointer becomes null once the window is destroyed, which is how its closing is
    // detected. qWaitFor keeps the event loop running so the copy and its signals can proceed.
    QPointer<QWidget> guard = window;
    seen.gone = QTest::qWaitFor([&guard] { return guard.isNull(); }, 60000);
    return seen;
}

} // namespace

class TestBackupWindows : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_site.isValid());
        // From here on every Site::path resolves inside the temporary folder. The template and the
        // passphrase file must exist before any flow is opened.
        Site::setDir(m_site.path());
        QVERIFY(QDir(m_site.path()).mkpath(u"备份"_s));
        QVERIFY(test::makeTemplate(Site::path(Site::backupTemplateName())));
        const QString keys = RestorePassphrase::sitePath();
        QVERIFY(
            RestorePassphrase::store(keys, RestorePassphrase::Kind::Station, kStationPassphrase));
        QVERIFY(RestorePassphrase::store(keys, RestorePassphrase::Kind::Server, kServerPassphrase));
    }
    void init() { test::failOnWarnings(); }

    void backupWritesTheFileAndReportsItsRows_data() { test::addEngineRows(); }
    // With 3 rows in each of the 18 workstation tables, the copy counts 18 × 3 = 54 rows. The
    // window label, the bar maximum, the bar value and the final message must all show 54.
    void backupWritesTheFileAndReportsItsRows()
    {
        EXAM_SCRATCH(scratch);
        QVERIFY(test::createSharedTables(scratch.db()));
        QVERIFY(fillOffline(scratch.db(), 3, 1));
        ScriptedPrompter prompter;
        const QString file = Site::path(u"备份/工作站.bak"_s);
        // The file answers the save dialog. The recorded dialogs are therefore that save box
        // followed by the result message, which makes two.
        prompter.answerFile(file);

        QWidget *window = openWorkstationBackup(scratch.db(), prompter, nullptr);
        QVERIFY(window);
        QVERIFY(window->isModal());
        const Seen seen = waitForWindow(window);
        QVERIFY(seen.gone);
        QCOMPARE(seen.caption, u"正在备份……"_s);
        QCOMPARE(seen.maximum, u"54"_s);
        QCOMPARE(seen.barMaximum, 54);
        QCOMPARE(seen.barValue, 54);

        QCOMPARE(prompter.shown.size(), 2);
        const auto &dialog = prompter.shown.first();
        QCOMPARE(dialog.kind, u"save"_s);
        QCOMPARE(dialog.title, u"请选择要备份到的文件名："_s);
        // The expected name is built from today's date in the same unpadded form as proposedName,
        // so the check holds on any day.
        const QDate today = QDate::currentDate();
        QCOMPARE(
            dialog.text,
            QDir(Site::path(u"备份"_s))
                .filePath(
                    u"备份数据%1%2%3"_s.arg(today.year()).arg(today.month()).arg(today.day())));
        QCOMPARE(prompter.shown.last().text, u"备份成功!\n共备份54条记录。"_s);
        QCOMPARE(prompter.shown.last().title, QString());
        // check confirms that the file on disk is a readable workstation backup, not merely that
        // the message reported success.
        QVERIFY(BackupEngine(CopySet::Workstation).check(file).ok());
    }

    void proposedNameHasNoLeadingZeros()
    {
        // Month and day are written without padding: 5 March 2024 gives 202435, while 25 December
        // 2024 keeps all its digits.
        QCOMPARE(BackupTexts::proposedName(QDate(2024, 3, 5)), u"备份数据202435"_s);
        QCOMPARE(BackupTexts::proposedName(QDate(2024, 12, 25)), u"备份数据20241225"_s);
    }

    void xlsNameIsRefused_data()
    {
        // Only lower-case .xls is refused. The upper-case rows have an empty refusal and are
        // expected to run through as ordinary files.
        QTest::addColumn<bool>("restore");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("backup xls") << false << u"数据.xls"_s << u"此功能暂不能用！"_s;
        QTest::newRow("backup XLS") << false << u"数据.XLS"_s << QString();
        QTest::newRow("restore xls") << true << u"数据.xls"_s << u"暂不能从xls文件中恢复！"_s;
        QTest::newRow("restore XLS") << true << u"数据.XLS"_s << QString();
    }
    void xlsNameIsRefused()
    {
        QFETCH(bool, restore);
        QFETCH(QString, name);
        QFETCH(QString, refusal);
        test::ScratchDatabase scratch(Engine::Sqlite);
        QVERIFY(test::createSharedTables(scratch.db()));
        const QString file = QDir(m_site.path()).filePath(name);
        // For a restore the named file must already be a real backup, so the upper-case row can
        // complete a restore.
        if (restore) {
            QVERIFY(BackupEngine(CopySet::Workstation)
                        .backup(scratch.db(), Site::path(Site::backupTemplateName()), file)
                        .ok());
        }
        ScriptedPrompter prompter;
        // A restore asks for the passphrase before the file, so the input answer is queued first.
        if (restore)
            prompter.answerInput(kStationPassphrase);
        prompter.answerFile(file);
        QWidget *window = restore ? openWorkstationRestore(scratch.db(), prompter, nullptr)
                                  : openWorkstationBackup(scratch.db(), prompter, nullptr);
        // A refusal opens no window. The restore refusal has the title 警告, while the backup
        // refusal has no title.
        if (!refusal.isEmpty()) {
            QVERIFY(!window);
            QCOMPARE(prompter.lastText(), refusal);
            QCOMPARE(prompter.shown.last().title, restore ? u"警告"_s : QString());
            return;
        }
        QVERIFY(window);
        QVERIFY(waitForWindow(window).gone);
        QVERIFY2(prompter.lastText().contains(u"成功"_s), qPrintable(prompter.lastText()));
    }

    void passphraseComesBeforeAnyDialog_data()
    {
        // kinds lists, in order, the kinds of dialog expected to be shown.
        QTest::addColumn<QString>("typed"); // "<cancel>" cancels the input box
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong") << u"123"_s << QStringList{u"input"_s, u"message"_s}
                               << u"口令输入错误！"_s;
        // The server's passphrase is rejected for a workstation restore, just like any wrong text.
        QTest::newRow("the server's")
            << kServerPassphrase << QStringList{u"input"_s, u"message"_s} << u"口令输入错误！"_s;
        // Cancelling the input box ends the flow with no further dialog.
        QTest::newRow("cancelled") << u"<cancel>"_s << QStringList{u"input"_s} << QString();
        // The right passphrase leads on to the open dialog. No file answer is queued, so the flow
        // still returns no window.
        QTest::newRow("right") << kStationPassphrase << QStringList{u"input"_s, u"open"_s}
                               << QString();
    }
    void passphraseComesBeforeAnyDialog()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, kinds);
        QFETCH(QString, message);
        test::ScratchDatabase scratch(Engine::Sqlite);
        ScriptedPrompter prompter;
        // std::nullopt is how a cancelled input box is scripted.
        prompter.answerInput(typed == u"<cancel>"_s ? std::nullopt : std::optional<QString>(typed));
        QVERIFY(!openWorkstationRestore(scratch.db(), prompter, nullptr));
        QStringList shownKinds;
        for (const auto &s : prompter.shown)
            shownKinds << s.kind;
        QCOMPARE(shownKinds, kinds);
        // Whatever was typed, the first dialog is always the passphrase box with this title and
        // text.
        QCOMPARE(prompter.shown.first().title, u"口令"_s);
        QCOMPARE(prompter.shown.first().text, u"请输入正确的口令！"_s);
        if (!message.isEmpty()) {
            QCOMPARE(prompter.lastText(), message);
            QCOMPARE(prompter.shown.last().title, QString());
        }
        if (kinds.contains(u"open"_s))
            QCOMPARE(prompter.shown.last().title, u"请选择要恢复的文件："_s);
    }

    void siteWithoutPassphraseRefusesRestore()
    {
        QTemporaryDir other;
        // An empty site folder has no stored passphrase. The folder is reset before any QVERIFY,
        // so a failing check cannot leave later tests pointed at the empty folder.
        Site::setDir(other.path());
        test::ScratchDatabase scratch(Engine::Sqlite);
        ScriptedPrompter prompter;
        const QWidget *window = openWorkstationRestore(scratch.db(), prompter, nullptr);
        Site::setDir(m_site.path());
        QVERIFY(!window);
        // The refusal is the only dialog shown: no passphrase box appears.
        QCOMPARE(prompter.shown.size(), 1);
        QVERIFY(prompter.lastText().startsWith(u"恢复口令尚未设置"_s));
    }

    void restoreBringsTheBackupBack_data() { test::addEngineRows(); }
    void restoreBringsTheBackupBack()
    {
        EXAM_SCRATCH(scratch);
        ExamDatabase &db = scratch.db();
        QVERIFY(test::createSharedTables(db));
        QVERIFY(fillOffline(db, 3, 1));
        const auto tables = CopySets::tables(CopySet::Workstation);
        const auto before = test::dumpTables(db, tables);
        const QString file = Site::path(u"备份/恢复.bak"_s);
        QVERIFY(BackupEngine(CopySet::Workstation)
                    .backup(db, Site::path(Site::backupTemplateName()), file)
                    .ok());
        // A registration added after the backup. The restore must remove it, so the dump matches
        // the one taken before the backup.
        QVERIFY(db.exec(u"INSERT INTO 病人资料主表 (病人单号, 流水号) VALUES (?, ?)"_s,
                        {u"20990101001"_s, u"KXRD-999999"_s}));

        ScriptedPrompter prompter;
        prompter.answerInput(kStationPassphrase);
        prompter.answerFile(file);
        QWidget *window = openWorkstationRestore(db, prompter, nullptr);
        QVERIFY(window);
        const Seen seen = waitForWindow(window);
        QVERIFY(seen.gone);
        QCOMPARE(seen.caption, u"正在恢复中……"_s);
        QCOMPARE(seen.maximum, u"54"_s);
        // The restore count is 54 again: 18 tables × 3 rows.
        QCOMPARE(prompter.lastText(), u"还原成功!！\n共恢复54条记录。"_s);
        QCOMPARE(test::dumpTables(db, tables), before);
    }

    // A backup made before digests were kept: the restore says it cannot be verified and
    // restores only when the operator says yes.
    void unverifiedBackupIsRestoredOnlyOnYes_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("no") << false;
        QTest::newRow("yes") << true;
    }
    void unverifiedBackupIsRestoredOnlyOnYes()
    {
        QFETCH(bool, yes);
        test::ScratchDatabase scratch(Engine::Sqlite);
        ExamDatabase &db = scratch.db();
        QVERIFY(test::createSharedTables(db));
        QVERIFY(fillOffline(db, 2, 1));
        const QString file = Site::path(u"备份/旧版.bak"_s);
        QVERIFY(BackupEngine(CopySet::Workstation)
                    .backup(db, Site::path(Site::backupTemplateName()), file)
                    .ok());
        // Stripping the digests makes the restore unable to verify the file. Emptying 项目 gives a
        // visible result: 0 rows after No and 2 rows after Yes.
        QVERIFY(test::withoutDigests(file));
        QVERIFY(db.exec(u"DELETE FROM 项目"_s));

        ScriptedPrompter prompter;
        prompter.answerInput(kStationPassphrase);
        prompter.answerFile(file);
        prompter.answer(yes ? Prompter::Answer::Yes : Prompter::Answer::No);
        QWidget *window = openWorkstationRestore(db, prompter, nullptr);
        // Finds the first message dialog. The passphrase input and the open dialog come before it,
        // so this is the question.
        const auto question = std::find_if(prompter.shown.cbegin(), prompter.shown.cend(),
                                           [](const auto &s) { return s.kind == u"message"_s; });
        QVERIFY(question != prompter.shown.cend());
        QCOMPARE(question->text, RestoreQuestions::unverified());
        QVERIFY(question->text.contains(u"无法验证"_s));
        QCOMPARE(question->buttons, Prompter::Buttons::YesNo);
        if (!yes) {
            QVERIFY(!window);
            QCOMPARE(db.scalar(u"SELECT count(*) FROM 项目"_s).toInt(), 0);
            return;
        }
        QVERIFY(window);
        QVERIFY(waitForWindow(window).gone);
        QVERIFY2(prompter.lastText().startsWith(u"还原成功"_s), qPrintable(prompter.lastText()));
        QCOMPARE(db.scalar(u"SELECT count(*) FROM 项目"_s).toInt(), 2);
    }

    // The server restoring a workstation's backup says which kind it is, what stays as it
    // is, and restores only on 是; the pictures of visits the backup lacks go.
    void serverAsksBeforeAPartialRestore_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<bool>("yes");
        for (const Engine engine : {Engine::Sqlite, Engine::PostgreSql}) {
            QTest::addRow("%s no", qPrintable(test::engineName(engine))) << int(engine) << false;
            QTest::addRow("%s yes", qPrintable(test::engineName(engine))) << int(engine) << true;
        }
    }
    void serverAsksBeforeAPartialRestore()
    {
        QFETCH(int, engine);
        QFETCH(bool, yes);
        // Rows for PostgreSQL are skipped when no server is configured. The SQLite rows always
        // run.
        if (Engine(engine) == Engine::PostgreSql && !test::postgresConfigured())
            QSKIP("no PostgreSQL server configured");
        test::ScratchDatabase scratch{Engine(engine)};
        QVERIFY2(scratch.isValid(), qPrintable(scratch.error()));
        ExamDatabase &db = scratch.db();
        QVERIFY(test::createSharedTables(db));
        QVERIFY(fillOffline(db, 2, 1));
        const QString file = Site::path(u"备份/工作站的.bak"_s);
        QVERIFY(BackupEngine(CopySet::Workstation)
                    .backup(db, Site::path(Site::backupTemplateName()), file)
                    .ok());
        QVERIFY(db.exec(u"DELETE FROM 项目"_s));
        // A visit registered after the backup, with its picture.
        QVERIFY(db.exec(u"INSERT INTO 病人资料主表 (病人单号, 流水号) VALUES (?, ?)"_s,
                        {u"后来"_s, u"后来"_s}));
        // A picture for the later visit. The backup has no registration for it, so a confirmed
        // restore deletes it.
        QVERIFY(db.exec(u"INSERT INTO 病人图片 (病人单号, 检查项目) VALUES (?, ?)"_s,
                        {u"后来"_s, u"胸片"_s}));

        ScriptedPrompter prompter;
        prompter.answerInput(kServerPassphrase);
        prompter.answerFile(file);
        prompter.answer(yes ? Prompter::Answer::Yes : Prompter::Answer::No);
        // server(false) restores as the server. The file is a workstation backup, so the restore
        // asks before going on.
        QWidget *window = openRestore(db, BackupOptions::server(false), prompter, nullptr);
        QVERIFY(prompter.shown.size() >= 3);
        // Index 2 comes after the passphrase input and the open dialog.
        const auto &question = prompter.shown.at(2);
        QCOMPARE(question.buttons, Prompter::Buttons::YesNo);
        QVERIFY2(question.text.startsWith(u"所选文件是工作站的备份（18 个表）。"_s),
                 qPrintable(question.text));
        QVERIFY2(question.text.contains(u"病人图片、串口对比表、检验项目"_s),
                 qPrintable(question.text));
        if (!yes) {
            QVERIFY(!window);
            QCOMPARE(db.scalar(u"SELECT count(*) FROM 项目"_s).toInt(), 0);
            // The 3 pictures are 2 from fillOffline plus the one added above, all untouched after
            // No.
            QCOMPARE(db.scalar(u"SELECT count(*) FROM 病人图片"_s).toInt(), 3);
            return;
        }
        QVERIFY(window);
        QVERIFY(waitForWindow(window).gone);
        QCOMPARE(prompter.lastText(),
                 u"还原成功!！\n共恢复36条记录。\n已删除1张不属于任何病人登记的病人图片。"_s);
        QCOMPARE(db.scalar(u"SELECT count(*) FROM 项目"_s).toInt(), 2);
        // Only the two pictures written by fillOffline remain.
        QCOMPARE(db.column(u"SELECT 病人单号 FROM 病人图片 ORDER BY 病人单号"_s),
                 (QStringList{u"病人单号-1-0"_s, u"病人单号-1-1"_s}));
    }

    void kindOfBackupIsNamed()
    {
        QStringList station;
        for (const CopyTable &t : CopySets::tables(CopySet::Workstation))
            station << t.name;
        QStringList server;
        for (const CopyTable &t : CopySets::tables(CopySet::Server))
            server << t.name;
        QCOMPARE(RestoreQuestions::kind(station), u"工作站的备份（18 个表）"_s);
        QCOMPARE(RestoreQuestions::kind(server), u"服务器的备份（21 个表）"_s);
        // Dropping two names leaves 16, which matches neither set, so the backup is named partial.
        QCOMPARE(RestoreQuestions::kind(station.mid(2)), u"部分数据的备份（16 个表）"_s);
        QVERIFY(RestoreQuestions::partial(station, CopySet::Workstation).isEmpty());
        QVERIFY(RestoreQuestions::partial(server, CopySet::Server).isEmpty());
        // Server tables restored into the workstation set name the three tables that lie outside
        // its scope.
        QVERIFY(RestoreQuestions::partial(server, CopySet::Workstation)
                    .contains(u"其中 病人图片、串口对比表、检验项目 不在这里恢复的范围内"_s));
    }

    // Other workstations still logged in are named before a restore: it asks them to log
    // out and waits for them, restores at once, or not at all; when the operator stops
    // waiting, those still on are named once more.
    void workstationsStillOnAreAskedToLogOut_data()
    {
        using A = Prompter::Answer;
        // first answers the Yes/No/Cancel question about stations still on. second answers the
        // follow-up question, which is asked only after waiting in vain.
        QTest::addColumn<int>("first");
        QTest::addColumn<bool>("logsOut");
        QTest::addColumn<int>("second"); // after waiting in vain
        QTest::addColumn<bool>("restored");
        QTest::newRow("restore now") << int(A::No) << false << int(A::No) << true;
        QTest::newRow("not at all") << int(A::Cancel) << false << int(A::No) << false;
        QTest::newRow("they log out") << int(A::Yes) << true << int(A::No) << true;
        QTest::newRow("they stay, then no") << int(A::Yes) << false << int(A::No) << false;
        QTest::newRow("they stay, then yes") << int(A::Yes) << false << int(A::Yes) << true;
    }
    void workstationsStillOnAreAskedToLogOut()
    {
        QFETCH(int, first);
        QFETCH(bool, logsOut);
        QFETCH(int, second);
        QFETCH(bool, restored);
        // Yes to the first question means the restore asks the stations to log out and waits for
        // them.
        const bool askToLogOut = Prompter::Answer(first) == Prompter::Answer::Yes;
        test::ScratchDatabase scratch(Engine::Sqlite);
        ExamDatabase &db = scratch.db();
        QVERIFY(test::createSharedTables(db));
        const QString file = Site::path(u"备份/在线.bak"_s);
        QVERIFY(BackupEngine(CopySet::Workstation)
                    .backup(db, Site::path(Site::backupTemplateName()), file)
                    .ok());
        const QString ip = u"10.9.8.7"_s;
        PresenceClient station(db, ip, u"检验室2"_s, u"张三"_s);
        // Recording a login puts the station in the online list, which is why fillOffline is not
        // used here.
        QVERIFY(station.recordLogin());
        // The backup was taken with 项目 empty. Afterwards 0 rows means the restore ran and 1 row
        // means it did not.
        QVERIFY(db.exec(u"INSERT INTO 项目 (项目名称) VALUES (?)"_s, {u"血常规"_s}));

        ScriptedPrompter prompter;
        prompter.answerInput(kStationPassphrase);
        prompter.answerFile(file);
        prompter.answer(Prompter::Answer(first));
        // Both answers are queued up front. The second is used only when the question is asked
        // again.
        prompter.answer(Prompter::Answer(second));
        // While the restore waits, the workstation sees the request at its presence check
        // and logs out, or the operator stops waiting.
        PresenceClient::Tick seen;
        // The timer can only fire while the flow runs an event loop, such as its wait for
        // workstations. It then plays the station's presence check, or the operator giving up.
        QTimer meanwhile;
        meanwhile.setSingleShot(true);
        connect(&meanwhile, &QTimer::timeout, this, [&] {
            seen = station.tick();
            if (logsOut) {
                QVERIFY(station.logout());
            } else if (auto *waiting =
                           qobject_cast<QProgressDialog *>(QApplication::activeModalWidget())) {
                // The waiting dialog is found as the active modal widget, and it must name the
                // station before it is cancelled.
                QCOMPARE(waiting->objectName(), u"等待工作站退出"_s);
                QVERIFY(waiting->labelText().contains(u"10.9.8.7 检验室2 张三"_s));
                waiting->cancel();
            }
        });
        meanwhile.start(300);
        QPointer<QWidget> window = openWorkstationRestore(db, prompter, nullptr);
        QCOMPARE(prompter.shown.at(2).text,
                 RestoreQuestions::othersStillOn({u"10.9.8.7 检验室2 张三"_s}));
        QCOMPARE(prompter.shown.at(2).buttons, Prompter::Buttons::YesNoCancel);
        if (askToLogOut) {
            // The tick taken during the wait saw the log-out request. A second tick reports Alive,
            // so each request is delivered once.
            QCOMPARE(seen.kind, PresenceClient::Tick::LogoutRequested);
            QVERIFY(seen.balloonText.startsWith(u"工作站 "_s));
            // Once per request.
            if (!logsOut)
                QCOMPARE(station.tick().kind, PresenceClient::Tick::Alive);
        }
        // Only asking and then waiting in vain adds the fourth dialog, the notLoggedOut question.
        const bool askedAgain = askToLogOut && !logsOut;
        QCOMPARE(prompter.shown.size(), askedAgain ? 4 : 3);
        if (askedAgain)
            QCOMPARE(prompter.shown.at(3).text,
                     RestoreQuestions::notLoggedOut({u"10.9.8.7 检验室2 张三"_s}));
        QCOMPARE(bool(window), restored);
        if (window)
            QVERIFY(waitForWindow(window).gone);
        QCOMPARE(db.scalar(u"SELECT count(*) FROM 项目"_s).toInt(), restored ? 0 : 1);
    }

    void failureShowsItsReasonAndNoSuccess_data()
    {
        QTest::addColumn<bool>("restore");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("message");
        QTest::newRow("no template")
            << false << u"template"_s << u"备份失败!1330\n没有找到备份模板"_s;
        QTest::newRow("the database's own file")
            << false << u"database file"_s
            << u"备份失败!1311\n备份文件不能是正在使用的数据库文件"_s;
        QTest::newRow("not a backup") << true << u"text"_s << u"备份失败!1331\n"_s;
        QTest::newRow("no database") << true << u"database"_s << u"备份失败!1332\n"_s;
    }
    void failureShowsItsReasonAndNoSuccess()
    {
        QFETCH(bool, restore);
        QFETCH(QString, problem);
        QFETCH(QString, message);
        test::ScratchDatabase scratch(Engine::Sqlite);
        QVERIFY(test::createSharedTables(scratch.db()));
        const QString file = Site::path(u"备份/坏.bak"_s);
        QVERIFY(BackupEngine(CopySet::Workstation)
                    .backup(scratch.db(), Site::path(Site::backupTemplateName()), file)
                    .ok());
        const QString templatePath = Site::path(Site::backupTemplateName());
        const QString moved = templatePath + u".away"_s;
        // The template is moved away for this row. It is moved back after the window closes and
        // before the message checks, so later tests find it again.
        if (problem == u"template"_s)
            QVERIFY(QFile::rename(templatePath, moved));
        // Overwriting the backup with plain text leaves a file that is not a backup.
        if (problem == u"text"_s) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("no database");
        }
        // A database whose file went away after it was opened: the copy's own connection fails.
        ExamDatabase gone;
        const QString goneFile = QDir(m_site.path()).filePath(u"没有这个库.db"_s);
        QVERIFY(gone.openSqlite(goneFile, true));
        gone.close();
        QFile::remove(goneFile);
        ExamDatabase &db = problem == u"database"_s ? gone : scratch.db();

        ScriptedPrompter prompter;
        if (restore)
            prompter.answerInput(kStationPassphrase);
        // This row answers the save dialog with the scratch database's own file.
        prompter.answerFile(problem == u"database file"_s ? scratch.settings().file : file);
        QWidget *window = restore ? openWorkstationRestore(db, prompter, nullptr)
                                  : openWorkstationBackup(db, prompter, nullptr);
        // A failing copy still opens the window, and the failure is reported after the window
        // closes.
        QVERIFY(window);
        QVERIFY(waitForWindow(window).gone);
        if (problem == u"template"_s)
            QVERIFY(QFile::rename(moved, templatePath));
        QVERIFY2(prompter.lastText().startsWith(message), qPrintable(prompter.lastText()));
        // Each message must carry a reason after its fixed prefix, so the bare 1331 and 1332
        // prefixes alone do not pass.
        QVERIFY(prompter.lastText().size() > message.size());
        for (const QString &text : prompter.texts())
            QVERIFY2(!text.contains(u"成功"_s), qPrintable(text));
    }

    void serverOnTheEmbeddedDatabaseCopiesTheWholeFile()
    {
        test::ScratchDatabase scratch(Engine::Sqlite);
        QVERIFY(test::createSharedTables(scratch.db()));
        QVERIFY(fillOffline(scratch.db(), 2, 1));
        // server(true) on SQLite copies the whole database file. The count is 21 tables × 2 rows =
        // 42.
        const BackupOptions options = BackupOptions::server(true);
        const QString file = Site::path(u"备份/整库.bak"_s);

        ScriptedPrompter prompter;
        prompter.answerFile(file);
        QWidget *window = openBackup(scratch.db(), options, prompter, nullptr);
        QVERIFY(window);
        QVERIFY(waitForWindow(window).gone);
        QCOMPARE(prompter.lastText(), u"数据库备份完成！\n共备份42条记录。"_s);
        QCOMPARE(prompter.shown.last().title, u"备份完成"_s);
        QCOMPARE(prompter.shown.last().icon, Prompter::Icon::Information);
        // The whole database: the tables no backup copies are in the file too.
        ExamDatabase copy;
        QVERIFY(copy.openSqlite(test::unpack(file)));
        // 更新目录 belongs to no copy set, yet its 2 rows are in the file, which shows the whole file
        // was copied.
        QCOMPARE(copy.scalar(u"SELECT count(*) FROM 更新目录"_s).toInt(), 2);
        copy.close();

        // Deleting the pictures gives the whole-file restore something to bring back, and the
        // count returns to 2.
        QVERIFY(scratch.db().exec(u"DELETE FROM 病人图片"_s));
        prompter.clear();
        prompter.answerInput(kServerPassphrase);
        prompter.answerFile(file);
        window = openRestore(scratch.db(), options, prompter, nullptr);
        QVERIFY(window);
        QVERIFY(waitForWindow(window).gone);
        QCOMPARE(prompter.lastText(), u"数据库恢复完成！\n共恢复42条记录。"_s);
        QCOMPARE(prompter.shown.last().title, u"恢复完成"_s);
        QCOMPARE(scratch.db().scalar(u"SELECT count(*) FROM 病人图片"_s).toInt(), 2);
    }

private:
    QTemporaryDir m_site;
};

// QTEST_MAIN is used here because the windows and dialogs need a QApplication.
QTEST_MAIN(TestBackupWindows)
#include "tst_backupwindows.moc"
