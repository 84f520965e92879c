/*
 * Tests the update window and its store against a site folder that lives inside one temporary
 * directory and is set as the program's site once for the whole run. Each test makes a scratch
 * database with the shared tables, builds an UpdateWindow with a ScriptedPrompter, drives its
 * buttons or calls upload() directly, and then checks the grid rows, the prompter's messages and
 * the files on disk. A file operation runs until the window's progress bar hides, so every click
 * that starts one is followed by finished(). Controls unlock in order: start(), then 新增, then
 * 选择文件, then 上传.
 */
#include "common/gbk.h"
#include "common/site.h"
#include "common/siteconfig.h"
#include "schema/schema.h"
#include "server/updatestore.h"
#include "server/updatewindow.h"
#include "support/testsupport.h"
#include "ui/prompter.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlRecord>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

// Makes the parent folders first so nested relative paths can be written, and reports false unless
// the whole byte array was written.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as empty, so a missing file and an empty file compare the
// same.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QVERIFY here returns only from this helper; the failure is still recorded, but the calling test
// goes on.
void setModified(const QString &path, const QDateTime &moment)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(moment, QFileDevice::FileModificationTime));
}

QPushButton *button(QWidget &w, const QString &name)
{
    return w.findChild<QPushButton *>(name);
}

// Null when the window has no progress bar, which makes finished() return false at once.
QProgressBar *progress(QWidget &w)
{
    return w.findChild<QProgressBar *>(u"进度条"_s);
}

// Waits for the window's file operation (上传, 对比, 下载) to end.
bool finished(UpdateWindow &w)
{
    // Uses isVisibleTo(&w) rather than isVisible() so the wait also ends for a window that was
    // never shown; it gives up after 60 seconds.
    const QProgressBar *bar = progress(w);
    return bar && QTest::qWaitFor([&] { return !bar->isVisibleTo(&w); }, 60000);
}

} // namespace

class TestUpdateWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        // The site is a folder of its own, so that "..\" from it stays in the test's folder.
        m_sitePath = m_root.filePath(u"site"_s);
        QVERIFY(QDir().mkpath(m_sitePath));
        // Every test in the run shares this site folder, so tests remove or overwrite the files
        // they rely on themselves.
        Site::setDir(m_sitePath);
    }
    // A shown window makes the offscreen platform note what it cannot do.
    void init() { test::failOnWarnings(u"^(?!This plugin does not support propagateSizeHints)"_s); }

    void storedNamesAreCutWithoutSplittingACharacter_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        // Each 报 takes two GBK bytes, so thirty of them fill the 60-byte limit exactly.
        const QString thirty = QString(30, QChar(u'报'));
        // The long name row expects a path of one backslash plus 29 报, which is 59 bytes; one more
        // 报 would make 61.
        QTest::newRow("inside") << u"报表/a.grf"_s << u"a.grf"_s << u"\\报表\\a.grf"_s;
        // 31 characters of two bytes and ".grf": 60 bytes are 30 characters.
        QTest::newRow("long name")
            << thirty + u"表.grf"_s << thirty << u"\\"_s + QString(29, QChar(u'报'));
        // 59 one-byte characters plus the two-byte 表 make 61 bytes, so 表 is dropped whole rather
        // than split; the path is one backslash plus the 59 characters, which is 60 bytes.
        QTest::newRow("odd byte") << QString(59, QChar(u'a')) + u"表"_s << QString(59, QChar(u'a'))
                                  << u"\\"_s + QString(59, QChar(u'a'));
    }
    void storedNamesAreCutWithoutSplittingACharacter()
    {
        QFETCH(QString, relative);
        QFETCH(QString, name);
        QFETCH(QString, path);
        const QString file = QDir(m_sitePath).filePath(relative);
        QVERIFY(writeFile(file, "x"));
        QCOMPARE(UpdateStore::storedName(file), name);
        QCOMPARE(UpdateStore::storedPath(m_sitePath, file), path);
        // Checks the limit directly, whatever the row's expected values are.
        QVERIFY(Gbk::byteLength(UpdateStore::storedName(file)) <= 60);
        // A file outside the site folder is stored under its name alone.
        QTemporaryDir elsewhere;
        const QString outside = elsewhere.filePath(u"b.grf"_s);
        QVERIFY(writeFile(outside, "y"));
        QCOMPARE(UpdateStore::storedPath(m_sitePath, outside), u"\\b.grf"_s);
    }

    void localCopyStaysInsideTheSite_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("local"); // relative to the site; empty: refused
        QTest::newRow("inside") << u"\\报表\\a.grf"_s << u"报表/a.grf"_s;
        QTest::newRow("dot dot") << u"\\..\\a.grf"_s << QString();
        QTest::newRow("dot dot inside") << u"\\报表\\..\\..\\a.grf"_s << QString();
        QTest::newRow("drive") << u"C:\\a.grf"_s << QString();
        QTest::newRow("link out") << u"\\外链\\a.grf"_s << QString();
        QTest::newRow("empty") << u"\\"_s << QString();
    }
    void localCopyStaysInsideTheSite()
    {
        QFETCH(QString, stored);
        QFETCH(QString, local);
        QTemporaryDir outside;
        // Each data row runs this function again and the previous row's target folder is already
        // gone; QFile::link does not replace an existing link, so the old one is removed first.
        QFile::remove(QDir(m_sitePath).filePath(u"外链"_s));
        QVERIFY(QFile::link(outside.path(), QDir(m_sitePath).filePath(u"外链"_s)));
        const QString expected =
            local.isEmpty() ? QString() : QDir(QDir(m_sitePath).canonicalPath()).filePath(local);
        QCOMPARE(UpdateStore::localPath(m_sitePath, stored), expected);
    }

    void uploadCompareAndDownload_data() { test::addEngineRows(); }
    void uploadCompareAndDownload()
    {
        EXAM_SCRATCH(scratch);
        QVERIFY(Schema::create(scratch.db(), Schema::sharedTables()));
        const QString file = QDir(m_sitePath).filePath(u"打印格式/检验报告.grf"_s);
        QVERIFY(writeFile(file, "version 1"));
        // The milliseconds are set so the grid's date column can be checked to show them (.345).
        setModified(file, QDateTime(QDate(2024, 3, 5), QTime(8, 1, 2, 345)));

        ScriptedPrompter prompter;
        UpdateWindow window(scratch.settings(), ServerConfig(m_sitePath), prompter);
        QVERIFY(window.start());
        auto *grid = window.findChild<QTableWidget *>(u"高级表格更新目录"_s);
        QCOMPARE(grid->rowCount(), 0);
        QVERIFY(button(window, u"按钮新增"_s)->isEnabled());
        QVERIFY(!button(window, u"按钮选择文件"_s)->isEnabled());
        QVERIFY(!button(window, u"按钮_上传"_s)->isEnabled());

        button(window, u"按钮新增"_s)->click();
        QVERIFY(!button(window, u"按钮新增"_s)->isEnabled());
        QVERIFY(button(window, u"按钮选择文件"_s)->isEnabled());
        prompter.answerFile(file);
        button(window, u"按钮选择文件"_s)->click();
        QCOMPARE(prompter.shown.last().title, u"请选择："_s);
        QVERIFY(button(window, u"按钮_上传"_s)->isEnabled());
        QVERIFY(!button(window, u"按钮选择文件"_s)->isEnabled());
        button(window, u"按钮_上传"_s)->click();
        QVERIFY(finished(window));
        // A successful upload shows no message at all.
        QCOMPARE(prompter.texts(), QStringList());
        QVERIFY(button(window, u"按钮新增"_s)->isEnabled());
        QVERIFY(!button(window, u"按钮_上传"_s)->isEnabled());
        QCOMPARE(grid->rowCount(), 1);
        // Column 0 is the stored number, which starts at 1 in a fresh database.
        QCOMPARE(grid->item(0, 0)->text(), u"1"_s);
        QCOMPARE(grid->item(0, 1)->text(), u"检验报告.grf"_s);
        QCOMPARE(grid->item(0, 2)->text(), u"2024-03-05 08:01:02.345"_s);
        // The stored path is relative to the site and uses backslashes.
        QCOMPARE(window.rows().first().path, u"\\打印格式\\检验报告.grf"_s);

        // The local copy changed and is newer: 对比 leaves it ("BB").
        QVERIFY(writeFile(file, "changed here"));
        grid->setCurrentCell(0, 1);
        button(window, u"按钮对比"_s)->click();
        QVERIFY(finished(window));
        QCOMPARE(prompter.lastText(), u"BB"_s);
        QCOMPARE(readFile(file), QByteArray("changed here"));
        // An older local copy: the stored one is written over it, which makes it newer.
        setModified(file, QDateTime(QDate(2024, 1, 1), QTime(0, 0)));
        prompter.clear();
        button(window, u"按钮对比"_s)->click();
        QVERIFY(finished(window));
        QCOMPARE(prompter.texts(), QStringList());
        QCOMPARE(readFile(file), QByteArray("version 1"));
        // After the overwrite the local file's time is now, so a second 对比 finds it newer and
        // leaves it.
        button(window, u"按钮对比"_s)->click();
        QVERIFY(finished(window));
        QCOMPARE(prompter.lastText(), u"BB"_s);
        // No local copy: nothing at all.
        QVERIFY(QFile::remove(file));
        prompter.clear();
        button(window, u"按钮对比"_s)->click();
        QVERIFY(finished(window));
        QCOMPARE(prompter.shown.size(), 0);
        QVERIFY(!QFile::exists(file));

        // 下载 asks where to put the file.
        QTemporaryDir target;
        const QString saved = target.filePath(u"取回.grf"_s);
        prompter.answerFile(saved);
        button(window, u"按钮下载"_s)->click();
        QVERIFY(finished(window));
        QCOMPARE(prompter.shown.last().kind, u"save"_s);
        QCOMPARE(readFile(saved), QByteArray("version 1"));
        // The folders in this path do not exist, so the save fails and the window reports it under
        // the title QQ.
        prompter.answerFile(target.filePath(u"没有/这个/目录.grf"_s));
        button(window, u"按钮下载"_s)->click();
        QVERIFY(finished(window));
        QVERIFY2(prompter.lastText().startsWith(u"qwert\n"_s) && prompter.lastText().size() > 6,
                 qPrintable(prompter.lastText()));
        QCOMPARE(prompter.shown.last().title, u"QQ"_s);
    }

    // A large file is stored on a thread of its own: the window's thread, which also beats
    // the server's heartbeat, keeps running its timers, every control waits for the upload,
    // and closing the window, or its going, lets it finish with the file stored whole.
    void uploadLeavesTheWindowsThreadFree_data() { test::addEngineRows(); }
    void uploadLeavesTheWindowsThreadFree()
    {
        EXAM_SCRATCH(scratch);
        QVERIFY(Schema::create(scratch.db(), Schema::sharedTables()));
        // 32 MiB with a value that depends on each position, so a stored copy that was cut or
        // reordered would not compare equal.
        QByteArray content(32 * 1024 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < content.size(); ++i)
            content[i] = char(i ^ (i >> 11));
        const QString file = QDir(m_sitePath).filePath(u"大文件.bin"_s);
        QVERIFY(writeFile(file, content));

        ScriptedPrompter prompter;
        UpdateWindow window(scratch.settings(), ServerConfig(m_sitePath), prompter);
        QVERIFY(window.start());
        window.show();
        auto *grid = window.findChild<QTableWidget *>(u"高级表格更新目录"_s);
        // Counts 5 ms ticks only while the grid is still empty, that is, before the upload's row
        // appears; three or more show the window's thread ran its event loop during the upload.
        int beatsDuringUpload = 0;
        QTimer heartbeat;
        heartbeat.setInterval(5);
        connect(&heartbeat, &QTimer::timeout, this, [&] {
            if (grid->rowCount() == 0)
                ++beatsDuringUpload;
        });
        heartbeat.start();

        window.findChild<QLineEdit *>(u"编辑框1"_s)->setText(file);
        // Called directly with the file already in the line edit, skipping the 新增 and 选择文件 steps.
        window.upload();
        QVERIFY(progress(window));
        QVERIFY(progress(window)->isVisible());
        QCOMPARE(progress(window)->accessibleName(), u"正在上传 大文件.bin…"_s);
        for (const QPushButton *b : window.findChildren<QPushButton *>())
            QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
        window.close();
        // The close is held back while the upload runs; the window hides only once the upload has
        // ended.
        QVERIFY(window.isVisible());
        QVERIFY(QTest::qWaitFor([&window] { return !window.isVisible(); }, 60000));

        QVERIFY2(beatsDuringUpload >= 3, qPrintable(QString::number(beatsDuringUpload)));
        QCOMPARE(prompter.shown.size(), 0);
        QCOMPARE(grid->rowCount(), 1);
        QVERIFY(!progress(window)->isVisibleTo(&window));
        QVERIFY(button(window, u"按钮新增"_s)->isEnabled());

        // A window that goes while its upload runs waits for it.
        {
            // The window is destroyed at the end of this block while its upload is still running.
            UpdateWindow leaving(scratch.settings(), ServerConfig(m_sitePath), prompter);
            QVERIFY(leaving.start());
            leaving.findChild<QLineEdit *>(u"编辑框1"_s)->setText(file);
            leaving.upload();
            QVERIFY(progress(leaving)->isVisibleTo(&leaving));
        }
        // Delivers anything queued by the destroyed window, so a late message would be seen before
        // the check below.
        QCoreApplication::processEvents();
        QCOMPARE(prompter.shown.size(), 0);
        const QList<QSqlRecord> stored = scratch.db().records(u"SELECT gg FROM 更新目录"_s);
        // One row from each window, and both hold the whole 32 MiB.
        QCOMPARE(stored.size(), 2);
        for (const QSqlRecord &r : stored)
            QVERIFY(r.value(0).toByteArray() == content);
    }

    void numbersNeverRepeat()
    {
        test::ScratchDatabase scratch(Engine::Sqlite);
        QVERIFY(Schema::create(scratch.db(), Schema::sharedTables()));
        UpdateStore store(scratch.db(), m_sitePath);
        const QString file = QDir(m_sitePath).filePath(u"a.txt"_s);
        QVERIFY(writeFile(file, "a"));
        QVERIFY(store.upload(file, 1024));
        QVERIFY(store.upload(file, 1024));
        // Removes the first listed entry, number 1; the next upload gets 3, so a removed number is
        // not reused.
        QVERIFY(store.remove(store.list().first()));
        QVERIFY(store.upload(file, 1024));
        QList<qint64> numbers;
        for (const StoredUpdate &u : store.list())
            numbers << u.number;
        QCOMPARE(numbers, (QList<qint64>{2, 3}));
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        QTest::newRow("no file chosen")
            << u"empty"_s << u"文件选择框不能为空！请选择："_s << u"警告："_s;
        QTest::newRow("too large")
            << u"large"_s << u"文件太大！上传的文件不能大于1MB。"_s << u"警告："_s;
        QTest::newRow("path out of the site")
            << u"outside"_s << u"qwert\n文件路径 \\..\\外面.txt 不在程序目录之内"_s << u"QQ"_s;
    }
    void refusals()
    {
        QFETCH(QString, what);
        QFETCH(QString, text);
        QFETCH(QString, title);
        test::ScratchDatabase scratch(Engine::Sqlite);
        QVERIFY(Schema::create(scratch.db(), Schema::sharedTables()));
        QTemporaryDir siteDir;
        ServerConfig config(siteDir.path());
        // Sets the limit to 1, which the too large row shows as 1MB; the test file there is 1024 *
        // 1024 + 1 bytes, one byte over.
        QVERIFY(config.write(UpdateStore::limitSection(), UpdateStore::limitKey(), u"1"_s));
        if (what == u"outside"_s) {
            // A stored row whose path climbs out of the site, dated 2099 so it would count as
            // newer than any local copy and be written over it.
            QVERIFY(scratch.db().exec(
                u"INSERT INTO 更新目录 (编号, 文件名, 文件路径, 修改日期, gg) VALUES (1, ?, ?, ?, ?)"_s,
                {u"外面.txt"_s, u"\\..\\外面.txt"_s, u"2099-01-01 00:00:00.000"_s,
                 QByteArray("evil")}));
            // The file the stored row points at, one level above the site folder but still inside
            // the test's temporary folder.
            QVERIFY(writeFile(QDir(m_sitePath).filePath(u"../外面.txt"_s), "old"));
        }
        ScriptedPrompter prompter;
        UpdateWindow window(scratch.settings(), config, prompter);
        QVERIFY(window.start());
        if (what == u"outside"_s) {
            window.findChild<QTableWidget *>(u"高级表格更新目录"_s)->setCurrentCell(0, 0);
            button(window, u"按钮对比"_s)->click();
            QVERIFY(finished(window));
            // The outside file must keep its old content: the refused download writes nothing.
            QCOMPARE(readFile(QDir(m_sitePath).filePath(u"../外面.txt"_s)), QByteArray("old"));
        } else {
            if (what == u"large"_s) {
                const QString big = siteDir.filePath(u"大.bin"_s);
                QVERIFY(writeFile(big, QByteArray(1024 * 1024 + 1, 'x')));
                window.findChild<QLineEdit *>(u"编辑框1"_s)->setText(big);
            }
            // For the no file chosen row the line edit stays empty.
            window.upload();
            QVERIFY(finished(window));
            QCOMPARE(window.rows().size(), 0);
        }
        QCOMPARE(prompter.lastText(), text);
        QCOMPARE(prompter.shown.last().title, title);
    }

    void noConnectionNoWindow()
    {
        ConnectionSettings settings;
        settings.engine = Engine::Sqlite;
        // The file does not exist and createFile is not set, so opening the connection fails and
        // start() returns false after a warning.
        settings.file = QDir(m_sitePath).filePath(u"没有.db"_s);
        ScriptedPrompter prompter;
        UpdateWindow window(settings, ServerConfig(m_sitePath), prompter);
        QVERIFY(!window.start());
        QCOMPARE(prompter.lastText(), u"没有连接SQL数据库"_s);
        QCOMPARE(prompter.shown.last().title, u"警告"_s);
    }

private:
    // Holds the site folder for the whole run and removes it when the test object goes.
    QTemporaryDir m_root;
    QString m_sitePath;
};

QTEST_MAIN(TestUpdateWindow)
#include "tst_updatewindow.moc"
