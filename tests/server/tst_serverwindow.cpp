/*
 * Drives ServerWindow and its two settings windows in the test's own process, against scratch
 * SQLite or PostgreSQL databases, and checks what the user sees and what ends up in the database.
 * Each case builds a ServerSite whose config file points at the scratch database, hands it to the
 * window with a ScriptedPrompter, and calls start(). The prompter stands in for every message box
 * and file or input dialog: it records each shown text, title, icon and button set, and returns
 * answers queued before the action that asks. Cases that close a started window queue Ok first,
 * because closing asks "是否关闭！" and only Ok lets the window end and remove its heartbeat row.
 */
#include "backup/restorepassphrase.h"
#include "common/autostart.h"
#include "common/site.h"
#include "common/textcipher.h"
#include "schema/schema.h"
#include "server/filesettingswindow.h"
#include "server/heartbeatservice.h"
#include "server/loglistmodel.h"
#include "server/serverwindow.h"
#include "server/sqlsettingswindow.h"
#include "support/testsupport.h"
#include "support/widgets.h"
#include "ui/prompter.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSqlQueryModel>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

// A site folder whose "服务器配置.ini" points at a scratch database with the tables.
struct ServerSite
{
    // Declared before config so that the folder exists when config is built from its path;
    // swapping the two members would hand ServerConfig an unset path.
    QTemporaryDir dir;
    ServerConfig config{dir.path()};

    // SQLite sites get the database file path written directly in plain text; other engines go
    // through writeServerSettings with the default cipher keys.
    void pointAt(const test::ScratchDatabase &scratch)
    {
        const ConnectionSettings s = scratch.settings();
        if (s.engine == Engine::Sqlite) {
            config.write(u"SQL/ACCESS"_s, u"FS"_s, u"ACCESS"_s);
            config.write(u"ertr"_s, u"szgmc"_s, s.file);
        } else {
            test::writeServerSettings(config, s, CipherKeys::defaults());
        }
        // These two values plus "服务器" make up the window title that gridsDisconnectAndLog expects,
        // "岚川检查V1.0服务器".
        config.write(u"WWEE"_s, u"lqwr"_s, u"岚川检查"_s);
        config.write(u"WWEE"_s, u"thsg"_s, u"V1.0"_s);
    }
};

// Reads the first column of the first row; a query that yields no value converts to 0.
qlonglong count(ExamDatabase &db, const QString &sql, const QVariantList &values = {})
{
    return db.scalar(sql, values).toLongLong();
}

using test::child;

} // namespace

// Each case builds its own site, prompter and window on the stack, so nothing carries over between
// cases except the site directory that some cases set through Site::setDir.
class TestServerWindow : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls this before every test function.
    void init() { test::failOnWarnings(); }

    // Wrong settings: the matching message with the reason on its second line, the
    // matching settings window, no heartbeat. A database file that is missing or empty
    // (no tables) is named, never created, and never leaves the server reconnecting.
    void failedStartOpensTheSettingsWindow_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("reason");
        // With the config file left untouched, the SQL path has no server name, which is the
        // reason the message must carry.
        QTest::newRow("sql") << u"sql"_s << u"没有连接上SQL数据库！"_s << u"没有指定服务器"_s;
        // The site is switched to file mode but no file is written, so the expected database file
        // does not exist.
        QTest::newRow("missing file")
            << u"missing"_s << u"没有连接上ACCESS数据库！"_s << u"数据库文件不存在"_s;
        // A zero-byte file opens as a database with none of the system's tables.
        QTest::newRow("zero-byte file")
            << u"empty"_s << u"没有连接上ACCESS数据库！"_s << u"没有本系统的表"_s;
    }
    void failedStartOpensTheSettingsWindow()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        QFETCH(QString, reason);
        const bool fileMode = fault != u"sql"_s;
        ServerSite site;
        if (fileMode) // a missing file is not created empty
            site.config.write(u"SQL/ACCESS"_s, u"FS"_s, u"ACCESS"_s);
        // The file name the server looks for in the site folder; the message's second line must
        // contain this full path in both file cases.
        const QString file = site.dir.filePath(u"zidozo数据库.mdb"_s);
        if (fault == u"empty"_s) {
            QFile empty(file);
            QVERIFY(empty.open(QIODevice::WriteOnly));
        }
        ScriptedPrompter prompter;
        ServerWindow window(site.config, CipherKeys::defaults(), prompter);
        // start() returns false and shows exactly one warning, and the heartbeat is never created.
        QVERIFY(!window.start());
        QCOMPARE(prompter.texts().size(), 1);
        // The message is split on its first newline: line one is the fixed headline, line two the
        // reason; value(1) yields an empty string instead of failing when there is no second line.
        const QStringList lines = prompter.texts().first().split(u'\n');
        QCOMPARE(lines.first(), message);
        QVERIFY2(lines.value(1).contains(reason), qPrintable(prompter.texts().first()));
        if (fileMode)
            QVERIFY(lines.value(1).contains(file));
        QCOMPARE(prompter.shown.first().title, u"警告！"_s);
        QVERIFY(!window.heartbeat());
        // The main window stays hidden; only the settings window matching the mode is shown.
        QVERIFY(!window.isVisible());
        QPointer<QWidget> settings = window.settingsWindow();
        QVERIFY(settings);
        QVERIFY(settings->isVisible());
        if (fileMode) {
            QVERIFY(qobject_cast<FileSettingsWindow *>(settings.data()));
            // Only the empty case has a file on disk; the missing case proves a failed start
            // creates no file.
            QCOMPARE(QFile::exists(file), fault == u"empty"_s);
            QCOMPARE(child<QLineEdit>(settings, u"编辑框密码"_s)->echoMode(), QLineEdit::Password);
        } else {
            QVERIFY(qobject_cast<SqlSettingsWindow *>(settings.data()));
            QCOMPARE(child<QLineEdit>(settings, u"编辑框服务器名"_s)->text(), QString());
            // With nothing saved, the SQL window shows these defaults for the database name and
            // the login.
            QCOMPARE(child<QLineEdit>(settings, u"编辑框数据库名称1"_s)->text(), u"EXAMSYSTEM"_s);
            QCOMPARE(child<QLineEdit>(settings, u"编辑框登录名"_s)->text(), u"sa"_s);
            QCOMPARE(child<QLineEdit>(settings, u"编辑框密码1"_s)->echoMode(), QLineEdit::Password);
        }
        // 退出 closes it without saving; the program then ends.
        child<QPushButton>(settings, fileMode ? u"按钮退出"_s : u"按钮1"_s)->click();
        QTRY_VERIFY(!settings);
        // Leaving through the exit button saves nothing: either no config file was written at all,
        // or it has no SQL fwqt value.
        QVERIFY(!QFile::exists(site.config.path()) ||
                site.config.read(u"SQL"_s, u"fwqt"_s).isEmpty());
    }

    // A database of another schema version: the server says so, names the command that
    // upgrades an older one, and starts nothing (no settings window: they are right).
    void otherSchemaVersionStopsTheStart_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("says");
        // "%1" is replaced with the site folder before the search, so the message must name the
        // exact upgrade command for this site.
        QTest::newRow("older") << Schema::currentVersion() - 1 << u"upgrade --site %1"_s;
        QTest::newRow("newer") << Schema::currentVersion() + 1 << u"本程序不能使用这个数据库"_s;
    }
    void otherSchemaVersionStopsTheStart()
    {
        QFETCH(int, version);
        QFETCH(QString, says);
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        QVERIFY2(scratch.isValid(), qPrintable(scratch.error()));
        // The scratch database is stamped one version below or above the one this build expects.
        QVERIFY(Schema::stampVersion(scratch.db(), version));
        ServerSite site;
        site.pointAt(scratch);
        ScriptedPrompter prompter;
        ServerWindow window(site.config, CipherKeys::defaults(), prompter);
        QVERIFY(!window.start());
        QCOMPARE(prompter.texts().size(), 1);
        QVERIFY2(prompter.texts().first().contains(QString(says).replace(u"%1"_s, site.dir.path())),
                 qPrintable(prompter.texts().first()));
        QCOMPARE(prompter.shown.first().title, u"警告！"_s);
        QVERIFY(!window.heartbeat());
        // Unlike a connection fault, a version mismatch opens no settings window, since changing
        // the settings cannot help.
        QVERIFY(!window.settingsWindow());
        // No heartbeat row was written, so the start stopped before stamping.
        QCOMPARE(count(scratch.db(), u"SELECT count(*) FROM 检测在线"_s), 0);
    }

    // A damaged keys file: the server says so and starts nothing.
    void damagedKeysStopTheStart()
    {
        ServerSite site;
        IniFile keys(site.dir.filePath(Site::keysIniName()));
        // A keys file holding only this single entry counts as damaged.
        QVERIFY(keys.write(u"KEYS"_s, u"AA"_s, u"123"_s));
        // Points the site directory at the temporary folder before the window that takes only the
        // prompter is built.
        Site::setDir(site.dir.path());
        ScriptedPrompter prompter;
        ServerWindow window(prompter);
        QVERIFY(!window.start());
        QCOMPARE(prompter.texts().size(), 1);
        QVERIFY2(prompter.texts().first().contains(Site::keysIniName()),
                 qPrintable(prompter.texts().first()));
        QVERIFY(!window.settingsWindow());
        QVERIFY(!window.heartbeat());
    }

    // Saving the settings says 保存成功！ only when the file took them.
    void settingsThatCannotBeSavedSaySo()
    {
        ServerSite site;
        const CipherKeys keys = CipherKeys::defaults();
        ScriptedPrompter prompter;
        SqlSettingsWindow window(site.config, keys, prompter);
        window.show();
        child<QLineEdit>(&window, u"编辑框服务器名"_s)->setText(u"db1"_s);
        // Together with the server name this input makes the save fail, as the checks below show:
        // the window stays open and SQL fwqt stays empty.
        child<QLineEdit>(&window, u"编辑框密码1"_s)->setText(u"pw😀"_s);
        child<QPushButton>(&window, u"按钮2"_s)->click();
        QCOMPARE(prompter.texts().size(), 1);
        QVERIFY2(prompter.texts().first().startsWith(u"保存失败！"_s),
                 qPrintable(prompter.texts().first()));
        QVERIFY(window.isVisible());
        QVERIFY(site.config.read(u"SQL"_s, u"fwqt"_s).isEmpty());

        FileSettingsWindow files(site.config, keys, prompter);
        files.show();
        // A database path containing a newline also makes the save fail.
        child<QLineEdit>(&files, u"编辑框数据库名称"_s)->setText(site.dir.filePath(u"a\nb.db"_s));
        // Cleared so that lastText comes only from this save click.
        prompter.clear();
        child<QPushButton>(&files, u"按钮保存"_s)->click();
        QVERIFY2(prompter.lastText().startsWith(u"保存失败！"_s), qPrintable(prompter.lastText()));
        QVERIFY(files.isVisible());
    }

    void sqlSettingsAreSavedScrambled()
    {
        ServerSite site;
        const CipherKeys keys = CipherKeys::defaults();
        ScriptedPrompter prompter;
        SqlSettingsWindow window(site.config, keys, prompter);
        child<QLineEdit>(&window, u"编辑框服务器名"_s)->setText(u"db1:5433"_s);
        child<QLineEdit>(&window, u"编辑框数据库名称1"_s)->setText(u"检查库"_s);
        child<QLineEdit>(&window, u"编辑框登录名"_s)->setText(u"exam"_s);
        child<QLineEdit>(&window, u"编辑框密码1"_s)->setText(u"秘密pw"_s);
        child<QPushButton>(&window, u"按钮2"_s)->click();
        QCOMPARE(prompter.texts(), QStringList{u"保存成功！"_s});
        QCOMPARE(prompter.shown.first().title, QString());
        // The workstation reads the same values with the same key.
        const WorkstationConfig station(site.dir.path());
        // A separate IniFile on the same path reads what is in the file, and readSqlValues
        // decrypts it with the same keys as the workstation would.
        IniFile copy(site.config.path());
        const SqlValues values = SiteConnection::readSqlValues(copy, keys);
        QCOMPARE(values.server, u"db1:5433"_s);
        QCOMPARE(values.database, u"检查库"_s);
        QCOMPARE(values.login, u"exam"_s);
        QCOMPARE(values.password, u"秘密pw"_s);
        // The stored password must not contain the plain text, so it was written encrypted.
        QVERIFY(!site.config.read(u"SQL"_s, u"dnmm"_s).contains(u"pw"_s));
    }

    void fileSettingsKeepThePasswordScrambled()
    {
        ServerSite site;
        const CipherKeys keys = CipherKeys::defaults();
        const QString file = site.dir.filePath(u"检查.db"_s);
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        ScriptedPrompter prompter;
        {
            FileSettingsWindow window(site.config, keys, prompter);
            // An empty answer stands for a cancelled file dialog: the text box keeps its previous
            // (empty) text.
            prompter.answerFile(QString()); // cancelled: the box keeps its text
            child<QPushButton>(&window, u"按钮选择数据库"_s)->click();
            QCOMPARE(child<QLineEdit>(&window, u"编辑框数据库名称"_s)->text(), QString());
            prompter.answerFile(file);
            child<QPushButton>(&window, u"按钮选择数据库"_s)->click();
            QCOMPARE(prompter.shown.last().title, u"选择数据库文件"_s);
            QCOMPARE(child<QLineEdit>(&window, u"编辑框数据库名称"_s)->text(), file);
            child<QLineEdit>(&window, u"编辑框密码"_s)->setText(u"mdbpw"_s);
            child<QPushButton>(&window, u"按钮保存"_s)->click();
        }
        QCOMPARE(prompter.lastText(), u"保存成功！"_s);
        QCOMPARE(prompter.shown.last().title, u"提示"_s);
        QCOMPARE(site.config.read(u"ertr"_s, u"szgmc"_s), file);
        QVERIFY(site.config.read(u"ertr"_s, u"mm"_s) != u"mdbpw"_s);
        // A fresh window on the same config decrypts the stored value back to the plain password.
        FileSettingsWindow again(site.config, keys, prompter);
        QCOMPARE(child<QLineEdit>(&again, u"编辑框密码"_s)->text(), u"mdbpw"_s);
    }

    // The tray's 备份 and 恢复 run on the embedded database by SQLite's online backup;
    // 上传更新 opens the update distribution window, modal.
    void trayBackupRestoreAndUpdates()
    {
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        QVERIFY2(scratch.isValid(), qPrintable(scratch.error()));
        // A single row, so both backup and restore must report 1 record.
        QVERIFY(scratch.db().exec(u"INSERT INTO 性别 (性别) VALUES (?)"_s, {u"男"_s}));
        ServerSite site;
        site.pointAt(scratch);
        // Kept so that the site directory can be set back when the case ends.
        const QString previousSite = Site::dir();
        Site::setDir(site.dir.path());
        // The restore checks the passphrase typed into the input prompt against this stored one;
        // the answer queued below gives the same text.
        QVERIFY(RestorePassphrase::store(RestorePassphrase::sitePath(),
                                         RestorePassphrase::Kind::Server, u"服务器口令"_s));
        ScriptedPrompter prompter;
        ServerWindow window(site.config, CipherKeys::defaults(), prompter);
        QVERIFY(window.start());

        const QString file = site.dir.filePath(u"整库.bak"_s);
        prompter.answerFile(file);
        child<QMenu>(&window, u"托盘菜单"_s)->findChild<QAction *>(u"菜单备份"_s)->trigger();
        QTRY_COMPARE(prompter.lastText(), u"数据库备份完成！\n共备份1条记录。"_s);
        QVERIFY(scratch.db().exec(u"DELETE FROM 性别"_s));
        // Queued in the order the restore asks: the passphrase first, then the backup file.
        prompter.answerInput(u"服务器口令"_s);
        prompter.answerFile(file);
        child<QMenu>(&window, u"托盘菜单"_s)->findChild<QAction *>(u"菜单恢复"_s)->trigger();
        // The row deleted after the backup comes back, so the count returns to 1.
        QTRY_COMPARE(prompter.lastText(), u"数据库恢复完成！\n共恢复1条记录。"_s);
        QCOMPARE(count(scratch.db(), u"SELECT count(*) FROM 性别"_s), 1);

        QString opened;
        // A zero-time timer fires inside the modal dialog's own event loop, which the click below
        // enters and only leaves once the dialog is closed, so this lambda can read and close it.
        QTimer::singleShot(0, &window, [&opened] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                opened = modal->objectName();
                modal->close();
            }
        });
        child<QPushButton>(&window, u"按钮4"_s)->click();
        QCOMPARE(opened, u"上传更新窗口"_s);
        Site::setDir(previousSite);
    }

    // The window fills its grids, pauses while a row is selected, disconnects exactly the
    // selected workstation and keeps the log when the question is answered No.
    void gridsDisconnectAndLog_data() { test::addEngineRows(); }
    void gridsDisconnectAndLog()
    {
        EXAM_SCRATCH_TABLES(scratch);
        ExamDatabase &db = scratch.db();
        // Two logins give two rows in 在线列表 and two log rows, which the grid counts below rely on.
        PresenceClient first(db, u"10.0.0.1"_s, u"ws1"_s, u"张医生"_s);
        PresenceClient second(db, u"10.0.0.2"_s, u"ws2"_s, u"李医生"_s);
        QVERIFY(first.recordLogin());
        QVERIFY(second.recordLogin());
        ServerSite site;
        site.pointAt(scratch);

        ScriptedPrompter prompter;
        ServerWindow window(site.config, CipherKeys::defaults(), prompter);
        QVERIFY(window.start());
        QVERIFY(prompter.shown.isEmpty());
        QCOMPARE(window.windowTitle(), u"岚川检查V1.0服务器"_s);
        // No notification area under the offscreen platform: the window is shown.
        QVERIFY(window.isVisible());
        // The refresh interval encodes the window's state: 1000 ms while shown, 5000 ms while
        // hidden, 0 while paused on a selection.
        QCOMPARE(window.refreshInterval(), 1000);
        QVERIFY(window.heartbeat()->isConnected());
        QCOMPARE(count(db, u"SELECT count(*) FROM 检测在线"_s), 1);
        QVERIFY(!child<QLineEdit>(&window, u"编辑框2"_s)->text().isEmpty());
        // Without a QT/QT value in the config the autostart box starts checked;
        // autostartEntryFollowsTheBox writes 0 to see it unchecked.
        QVERIFY(child<QCheckBox>(&window, u"选择框1"_s)->isChecked());

        auto *onlineGrid = child<QTableView>(&window, u"高级表格在线主机"_s);
        auto *logGrid = child<QTableView>(&window, u"高级表格操作日志"_s);
        QAbstractItemModel *online = onlineGrid->model();
        QAbstractItemModel *log = logGrid->model();
        QCOMPARE(online->rowCount(), 2);
        QCOMPARE(online->columnCount(), 4);
        QCOMPARE(online->headerData(3, Qt::Horizontal).toString(), u"登录时间"_s);
        // Rows are ordered by login, so the second workstation is row 1.
        QCOMPARE(online->index(1, 0).data().toString(), u"10.0.0.2"_s);
        QCOMPARE(online->index(1, 2).data().toString(), u"李医生"_s);
        QVERIFY(!online->index(1, 3).data().toString().isEmpty());
        // The columns keep their widths, the last one takes the rest of the tab: neither
        // grid scrolls sideways, and a column the user widened stays so after a refresh.
        QCOMPARE(onlineGrid->columnWidth(0), 100);
        QVERIFY(onlineGrid->columnWidth(3) >= 220);
        QTRY_COMPARE(onlineGrid->horizontalScrollBar()->maximum(), 0);
        onlineGrid->setColumnWidth(1, 150);
        // A refresh must not reset the width the user set.
        window.refresh();
        QCOMPARE(onlineGrid->columnWidth(1), 150);
        QCOMPARE(online->headerData(1, Qt::Horizontal).toString(), u"主机名"_s);
        QCOMPARE(log->rowCount(), 2);
        QCOMPARE(log->headerData(4, Qt::Horizontal).toString(), u"操作时间"_s);
        QCOMPARE(log->index(0, 0).data().toString(), u"AX-1"_s);
        QCOMPARE(log->index(1, 2).data().toString(), u"登录"_s);

        // Selecting a row pauses the refresh, leaving the grid resumes it; 断开 deletes
        // the selected workstation's row.
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        onlineGrid->setFocus();
        QVERIFY(onlineGrid->hasFocus());
        onlineGrid->selectRow(0);
        // Selecting a row while the grid has focus sets the interval to 0; moving focus to another
        // button restores 1000.
        QCOMPARE(window.refreshInterval(), 0);
        child<QPushButton>(&window, u"按钮1"_s)->setFocus();
        QCOMPARE(window.refreshInterval(), 1000);
        onlineGrid->setFocus();
        onlineGrid->selectRow(1);
        QCOMPARE(window.refreshInterval(), 0);
        auto *disconnect = child<QPushButton>(&window, u"按钮断开"_s);
        disconnect->setFocus();
        // Focus on 断开 keeps the pause, so the click still acts on the selected row.
        QCOMPARE(window.refreshInterval(), 0);
        disconnect->click();
        QCOMPARE(count(db, u"SELECT count(*) FROM 在线列表 WHERE IP地址 = ?"_s, {u"10.0.0.2"_s}),
                 0);
        QCOMPARE(count(db, u"SELECT count(*) FROM 在线列表"_s), 1);
        // After the deletion the refresh resumes and the grid re-reads, dropping to one row.
        QCOMPARE(window.refreshInterval(), 1000);
        QCOMPARE(online->rowCount(), 1);
        // Without a selected row 断开 deletes nothing.
        disconnect->click();
        QCOMPARE(count(db, u"SELECT count(*) FROM 在线列表"_s), 1);

        // The log tab shows 清空 in the place of 断开.
        auto *tabs = child<QTabWidget>(&window, u"选择夹1"_s);
        auto *clear = child<QPushButton>(&window, u"按钮清空"_s);
        tabs->setCurrentIndex(1);
        QVERIFY(clear->isVisible());
        QVERIFY(!disconnect->isVisible());
        // The two buttons share one place; the current tab decides which one is visible.
        QCOMPARE(clear->geometry(), disconnect->geometry());
        QCOMPARE(logGrid->columnWidth(3), 100);
        QTRY_COMPARE(logGrid->horizontalScrollBar()->maximum(), 0);

        // A selected log row pauses the refresh until the focus has left the grid and,
        // when it went to 清空, that button too.
        logGrid->setFocus();
        logGrid->selectRow(0);
        QCOMPARE(window.refreshInterval(), 0);
        clear->setFocus();
        // Unlike 断开 on the other tab, focus on 清空 keeps the log pause as well.
        QCOMPARE(window.refreshInterval(), 0);
        // The answer No leaves the log untouched, so both rows remain.
        prompter.answer(Prompter::Answer::No);
        clear->click();
        QCOMPARE(prompter.lastText(), u"点击【是】清空！点击【否】不操作！"_s);
        QCOMPARE(prompter.shown.last().title, u"是否清空操作日志！"_s);
        QCOMPARE(prompter.shown.last().buttons, Prompter::Buttons::YesNo);
        QCOMPARE(prompter.shown.last().icon, Prompter::Icon::None);
        QCOMPARE(count(db, u"SELECT count(*) FROM 系统日志"_s), 2);
        // Focus leaving both the grid and 清空 ends the pause.
        child<QCheckBox>(&window, u"选择框1"_s)->setFocus();
        QCOMPARE(window.refreshInterval(), 1000);

        prompter.answer(Prompter::Answer::Yes);
        clear->click();
        QCOMPARE(prompter.lastText(), u"清空完成！"_s);
        QCOMPARE(prompter.shown.last().title, u"提示！"_s);
        QCOMPARE(count(db, u"SELECT count(*) FROM 系统日志"_s), 0);
        QCOMPARE(log->rowCount(), 0);

        // Hidden, the grids keep their content and the refresh slows down.
        child<QPushButton>(&window, u"按钮隐藏"_s)->click();
        QVERIFY(!window.isVisible());
        QCOMPARE(window.refreshInterval(), 5000);
        // Logging out while hidden removes the online row and writes one log row.
        QVERIFY(first.logout());
        window.refresh();
        // While hidden, a refresh leaves the grid at its old content.
        QCOMPARE(online->rowCount(), 1);
        window.showFromTray();
        QCOMPARE(window.refreshInterval(), 1000);
        // Showing again refreshes: 0 online rows, and 1 log row, the logout written after the log
        // was cleared.
        QCOMPARE(online->rowCount(), 0);
        QCOMPARE(log->rowCount(), 1);

        // 显示 brings a minimised window back too.
        window.showMinimized();
        window.showFromTray();
        QVERIFY(!window.isMinimized());

        // A double click on the header's label opens the SQL connection settings, modal.
        bool sqlWindowShown = false;
        // The dialog must be modal with the main window as its parent.
        QTimer::singleShot(0, &window, [&sqlWindowShown, &window] {
            QWidget *modal = QApplication::activeModalWidget();
            sqlWindowShown =
                qobject_cast<SqlSettingsWindow *>(modal) && modal->parentWidget() == &window;
            if (modal)
                modal->close();
        });
        QTest::mouseDClick(child<QLabel>(&window, u"标题标签设置"_s), Qt::LeftButton);
        QVERIFY(sqlWindowShown);

        // Cancelling the close keeps the heartbeat; OK deletes the row and ends. The tray
        // menu's 退出 asks on a hidden window too.
        QSignalSpy closed(&window, &ServerWindow::closed);
        window.hideToTray();
        // Cancel on the tray's 退出 keeps the window alive even when it is hidden.
        prompter.answer(Prompter::Answer::Cancel);
        child<QAction>(&window, u"菜单退出"_s)->trigger();
        QCOMPARE(prompter.lastText(), u"是否关闭！"_s);
        QCOMPARE(closed.size(), 0);
        window.showFromTray();
        prompter.answer(Prompter::Answer::Cancel);
        // close() returns false when the question is cancelled, and the heartbeat and its row
        // remain.
        QVERIFY(!window.close());
        QCOMPARE(prompter.lastText(), u"是否关闭！"_s);
        QCOMPARE(prompter.shown.last().icon, Prompter::Icon::Warning);
        QVERIFY(window.heartbeat()->isRunning());
        QCOMPARE(count(db, u"SELECT count(*) FROM 检测在线"_s), 1);
        prompter.answer(Prompter::Answer::Ok);
        // With Ok, the exit button stops the heartbeat, deletes its row and emits closed once.
        child<QPushButton>(&window, u"按钮退出"_s)->click();
        QCOMPARE(closed.size(), 1);
        QVERIFY(!window.heartbeat()->isRunning());
        QCOMPARE(count(db, u"SELECT count(*) FROM 检测在线"_s), 0);
    }

    // 清空 and 断开 that fail say so: never "清空完成！" after a DELETE that did nothing.
    void failedClearAndDisconnectSaySo()
    {
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        QVERIFY(scratch.isValid());
        ExamDatabase &db = scratch.db();
        PresenceClient station(db, u"10.0.0.1"_s, u"ws1"_s, u"张医生"_s);
        QVERIFY(station.recordLogin());
        ServerSite site;
        site.pointAt(scratch);
        ScriptedPrompter prompter;
        ServerWindow window(site.config, CipherKeys::defaults(), prompter);
        QVERIFY(window.start());
        // Both tables refuse deletions from now on.
        for (const QString &table : {u"系统日志"_s, u"在线列表"_s})
            QVERIFY(db.exec(
                u"CREATE TRIGGER 不删%1 BEFORE DELETE ON %1 BEGIN SELECT RAISE(ABORT, '只读'); END"_s
                    .arg(table)));
        prompter.answer(Prompter::Answer::Yes);
        window.clearLog();
        // Two prompts: the yes/no question, then the failure carrying the database's reason.
        QCOMPARE(prompter.texts().size(), 2);
        QVERIFY2(prompter.texts().at(1).startsWith(u"清空失败！"_s),
                 qPrintable(prompter.texts().at(1)));
        QVERIFY(prompter.texts().at(1).contains(u"只读"_s));
        QCOMPARE(count(db, u"SELECT count(*) FROM 系统日志"_s), 1);

        prompter.clear();
        auto *grid = child<QTableView>(&window, u"高级表格在线主机"_s);
        // Setting the current index is what disconnectSelected acts on.
        grid->setCurrentIndex(grid->model()->index(0, 0));
        window.disconnectSelected();
        QCOMPARE(prompter.texts().size(), 1);
        QVERIFY2(prompter.texts().first().startsWith(u"断开失败！"_s),
                 qPrintable(prompter.texts().first()));
        QCOMPARE(count(db, u"SELECT count(*) FROM 在线列表"_s), 1);
        prompter.answer(Prompter::Answer::Ok);
        window.close();
    }

    // The log grid pages like the visit grid: the refresh tick reads what is new, not the
    // whole table, and rows added at the end appear once the rows before them are shown.
    void logGridPages()
    {
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        QVERIFY(scratch.isValid());
        ExamDatabase &db = scratch.db();
        // More than three pages, so the grid first holds only pageSize rows and the rest must be
        // fetched.
        const int rows = 3 * LogListModel::pageSize + 10;
        {
            Transaction t(db);
            for (int i = 1; i <= rows; ++i)
                QVERIFY(db.exec(
                    u"INSERT INTO 系统日志(自动编号, 用户名, 操作方式, IP) VALUES(?, ?, ?, ?)"_s,
                    {u"AX-%1"_s.arg(i), u"张医生"_s, u"登录"_s, u"10.0.0.1"_s}));
            QVERIFY(t.commit());
        }
        ServerSite site;
        site.pointAt(scratch);
        ScriptedPrompter prompter;
        ServerWindow window(site.config, CipherKeys::defaults(), prompter);
        QVERIFY(window.start());
        auto *grid = child<QTableView>(&window, u"高级表格操作日志"_s);
        QAbstractItemModel *log = grid->model();
        QCOMPARE(log->rowCount(), LogListModel::pageSize);
        QCOMPARE(log->index(0, 0).data().toString(), u"AX-1"_s);
        QVERIFY(writeLogRow(db, u"李医生"_s, u"退出"_s, u"10.0.0.2"_s));
        window.refresh();
        // While earlier rows are still unfetched, the refresh does not append the new row.
        QCOMPARE(log->rowCount(), LogListModel::pageSize); // the new row waits at the end
        // The tester reads a page of its own.
        QAbstractItemModelTester tester(log,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        while (log->canFetchMore({}))
            log->fetchMore({});
        QCOMPARE(log->rowCount(), rows + 1);
        // The row written after the insert loop takes the next number in the AX- sequence, rows +
        // 1.
        QCOMPARE(log->index(rows, 0).data().toString(), u"AX-%1"_s.arg(rows + 1));
        QVERIFY(writeLogRow(db, u"李医生"_s, u"登录"_s, u"10.0.0.2"_s));
        window.refresh();
        // Once every row is loaded, a refresh appends just the new one: rows + 2 in total.
        QCOMPARE(log->rowCount(), rows + 2);
        QCOMPARE(log->index(rows + 1, 2).data().toString(), u"登录"_s);
        prompter.answer(Prompter::Answer::Ok);
        window.close();
    }

    void autostartEntryFollowsTheBox_data() { test::addEngineRows(); }
    void autostartEntryFollowsTheBox()
    {
        EXAM_SCRATCH_TABLES(scratch);
        QTemporaryDir home;
        // Redirects XDG_CONFIG_HOME for this case so the autostart entry lands in the temporary
        // home.
        const test::ScopedEnv config("XDG_CONFIG_HOME", home.path());
        ServerSite site;
        site.pointAt(scratch);
        // A 0 here makes the box start unchecked.
        site.config.write(u"QT"_s, u"QT"_s, u"0"_s);
        ScriptedPrompter prompter;
        ServerWindow window(site.config, CipherKeys::defaults(), prompter);
        QVERIFY(window.start());
        auto *box = child<QCheckBox>(&window, u"选择框1"_s);
        QVERIFY(!box->isChecked());
        QCOMPARE(Autostart::server().entryPath(), home.filePath(u"autostart/examserver.desktop"_s));

        // Checking the box both writes the desktop entry and stores 1 under QT/QT; unchecking
        // removes the entry and stores 0.
        box->click();
        QVERIFY(Autostart::server().isEnabled());
        QCOMPARE(site.config.read(u"QT"_s, u"QT"_s), u"1"_s);
        QFile entry(Autostart::server().entryPath());
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(entry.readAll());
        // The entry's Exec line starts the running test binary with the current site directory.
        QVERIFY(
            text.contains(u"Exec="_s + Autostart::execLine(QCoreApplication::applicationFilePath(),
                                                           Site::dir())));
        entry.close();

        box->click();
        QVERIFY(!Autostart::server().isEnabled());
        QCOMPARE(site.config.read(u"QT"_s, u"QT"_s), u"0"_s);
        prompter.answer(Prompter::Answer::Ok);
        window.close();
    }

    void execLineIsQuoted()
    {
        // Paths with spaces are wrapped in double quotes, embedded quotes become backslash-quote,
        // and % is doubled, as desktop entry Exec lines require.
        QCOMPARE(Autostart::execLine(u"/opt/exam server/examserver"_s, u"/srv/site \"a\" 100%"_s),
                 u"\"/opt/exam server/examserver\" --site \"/srv/site \\\"a\\\" 100%%\""_s);
    }

    // The database drops the server's connection: the window says so, the heartbeat
    // comes back by itself with one row, and the grids work again.
    void survivesALostConnection()
    {
        if (!test::postgresConfigured())
            QSKIP("no PostgreSQL server configured");
        test::ScratchDatabase scratch(Engine::PostgreSql, test::Tables::Shared);
        QVERIFY2(scratch.isValid(), qPrintable(scratch.error()));
        ExamDatabase &db = scratch.db();
        PresenceClient station(db, u"10.0.0.1"_s, u"ws1"_s, u"张医生"_s);
        QVERIFY(station.recordLogin());
        ServerSite site;
        site.pointAt(scratch);
        // A fixed clock injected into the window makes each stamp predictable; every successful
        // tick below first moves it by one second.
        QDateTime now(QDate(2024, 3, 3), QTime(8, 7, 9));
        ScriptedPrompter prompter;
        ServerWindow window(site.config, CipherKeys::defaults(), prompter, [&now] { return now; });
        QVERIFY(window.start());
        HeartbeatThread *heartbeat = window.heartbeat();
        QSignalSpy changes(heartbeat, &HeartbeatThread::connectionChanged);
        const int interval = heartbeat->intervalMs();

        ExamDatabase admin;
        QVERIFY(admin.open(test::postgresServer()));
        // With allow false no new connection is accepted and every connection but the admin's own
        // is ended; with allow true only the existing connections are ended.
        const auto cut = [&](bool allow) {
            QVERIFY(
                admin.exec(u"ALTER DATABASE "_s + scratch.settings().database +
                           (allow ? u" ALLOW_CONNECTIONS true"_s : u" ALLOW_CONNECTIONS false"_s)));
            QVERIFY(admin.exec(u"SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                               "WHERE datname = ? AND pid <> pg_backend_pid()"_s,
                               {scratch.settings().database}));
        };
        cut(false);
        // The test's own connection fails to reconnect too, showing the database refuses
        // connections.
        QVERIFY(db.reconnect() == false);
        now = now.addSecs(1);
        // Ticks are driven directly instead of waiting for the timer.
        heartbeat->tick();
        QVERIFY(!heartbeat->isConnected());
        QCOMPARE(changes.size(), 1);
        QCOMPARE(window.statusText(), u"数据库已断开，正在重新连接…"_s);
        QVERIFY(window.trayToolTip().contains(u"断开"_s));
        window.refresh(); // keeps the old content and warns about nothing
        // Failed ticks back off: the first retry interval is at least the normal one and the next
        // is longer.
        const int first = heartbeat->currentInterval();
        heartbeat->tick();
        QVERIFY(heartbeat->currentInterval() > first);
        QVERIFY(first >= interval);

        cut(true);
        now = now.addSecs(1);
        heartbeat->tick();
        QVERIFY(heartbeat->isConnected());
        // A successful reconnect resets the retry interval to the normal one.
        QCOMPARE(heartbeat->currentInterval(), interval);
        QCOMPARE(window.statusText(), u"数据库已连接"_s);
        QVERIFY(db.reconnect());
        QCOMPARE(count(db, u"SELECT count(*) FROM 检测在线"_s), 1);
        // The clock is now 2024-03-03 08:07:11, after two steps of one second, and the stamp holds
        // its fields unpadded: 2024, 3, 3, 8, 7, 11.
        QCOMPARE(db.scalar(u"SELECT AABB FROM 检测在线"_s).toString(), u"2024338711"_s);
        window.refresh();
        QCOMPARE(child<QTableView>(&window, u"高级表格在线主机"_s)->model()->rowCount(), 1);

        // A connection cut while the database stays reachable comes back at the next tick.
        cut(true);
        now = now.addSecs(1);
        heartbeat->tick();
        QVERIFY(heartbeat->isConnected());
        QVERIFY(db.reconnect());
        QCOMPARE(count(db, u"SELECT count(*) FROM 检测在线"_s), 1);
        QCOMPARE(db.scalar(u"SELECT AABB FROM 检测在线"_s).toString(), u"2024338712"_s);

        prompter.answer(Prompter::Answer::Ok);
        window.close();
        QCOMPARE(count(db, u"SELECT count(*) FROM 检测在线"_s), 0);
    }

    // A restore holds its tables until it commits: the window's log refresh waits for the
    // lock (up to the lock timeout) while the heartbeat goes on stamping on its own.
    void heartbeatGoesOnWhileTheWindowWaits()
    {
        if (!test::postgresConfigured())
            QSKIP("no PostgreSQL server configured");
        test::ScratchDatabase scratch(Engine::PostgreSql, test::Tables::Shared);
        QVERIFY2(scratch.isValid(), qPrintable(scratch.error()));
        ServerSite site;
        site.pointAt(scratch);
        // A 100 ms heartbeat gives several beats during one lock wait.
        site.config.write(PresenceIntervals::section(), PresenceIntervals::heartbeatKey(),
                          u"100"_s);
        ScriptedPrompter prompter;
        ServerWindow window(site.config, CipherKeys::defaults(), prompter);
        QVERIFY(window.start());
        QVERIFY(window.isVisible());
        std::atomic_int beats{0};
        // A direct connection runs the counter on the heartbeat's thread; a queued one would wait
        // for the main thread, which is blocked inside refresh, and the counter is atomic because
        // it is bumped off the main thread.
        connect(
            window.heartbeat(), &HeartbeatThread::beat, this, [&beats] { ++beats; },
            Qt::DirectConnection);

        ExamDatabase restore;
        QVERIFY(restore.open(scratch.settings()));
        Transaction holding(restore);
        // The open transaction holds this lock until the commit, so any read of the log table
        // waits.
        QVERIFY(restore.exec(u"LOCK TABLE 系统日志 IN ACCESS EXCLUSIVE MODE"_s));
        QElapsedTimer waited;
        waited.start();
        window.refresh();
        // The refresh must have blocked at least half the lock timeout, or the case did not test a
        // wait.
        QVERIFY2(waited.elapsed() >= ExamDatabase::lockTimeoutMs / 2,
                 "the refresh did not meet the lock");
        const int during = beats;
        // At least three beats during the wait show the heartbeat ran while the main thread was
        // blocked.
        QVERIFY2(during >= 3, qPrintable(u"%1 stamps while the window waited"_s.arg(during)));
        QVERIFY(holding.commit());

        prompter.answer(Prompter::Answer::Ok);
        window.close();
        // Closing with Ok removes the heartbeat row, checked through the scratch database's own
        // connection.
        QCOMPARE(count(scratch.db(), u"SELECT count(*) FROM 检测在线"_s), 0);
    }
};

// QTEST_MAIN creates a QApplication, which the widgets here need.
QTEST_MAIN(TestServerWindow)
#include "tst_serverwindow.moc"
