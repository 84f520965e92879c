/*
 * Tests PersonalSettingsWindow, which loads the site's GBK vozod.ini and the 提示符 symbol row into
 * its widgets and writes them back when its save button is clicked, together with PrintSettings
 * label sizes and the desktop start-up entry. SettingsSite builds a temporary site folder with the
 * shared tables and points XDG_CONFIG_HOME at a private folder, so the start-up entry is written
 * there. ScriptedPrompter records each message the window shows and supplies the answers to file
 * dialogs. Each test opens the window, sets child widgets found by object name, clicks save, and
 * checks the ini file, the table rows and the messages shown.
 */
#include "common/autostart.h"
#include "common/gbk.h"
#include "common/siteconfig.h"
#include "schema/schema.h"
#include "support/testsupport.h"
#include "support/workstationcontextfixture.h"
#include "ui/prompter.h"
#include "workstation/core/sessioncontext.h"
#include "workstation/reports/personalsettingswindow.h"
#include "workstation/reports/printsettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

// Looks up a child widget by object name and ends the run with qFatal when it is missing, so a
// renamed widget fails loudly instead of dereferencing null.
template<typename T> T *child(QWidget &w, const QString &name)
{
    T *c = w.findChild<T *>(name);
    if (!c)
        qFatal("no child %s", qPrintable(name));
    return c;
}

// vozod.ini of a site that has every key of the window; %1, %2 and %3 are the switches
// SFTS/FH, CTQT/QT and DYDHK/DYDHK.
const QString kIni =
    u"[ertr]\r\nlqwr=医技科室检查管理系统\r\n\r\n; 打印\r\n[DYWQ]\r\nJNGS=检验.html\r\n"
    "WQDZ=放射.html\r\nBQGS=B超.html\r\n\r\n[DYJBZ]\r\n上=2.5\r\n左=15\r\n\r\n[SFTS]\r\n"
    "SC=真\r\nFH=%1\r\n\r\n[CTQT]\r\nQT=%2\r\n\r\n[CTBFSJ]\r\n备份时间=3\r\n\r\n"
    "[DYDHK]\r\nDYDHK=%3\r\nDHYN=真\r\n"_s;

// Returns an empty array when the file cannot be opened, which no comparison against the prepared
// file will match.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True only when the file opened and every byte was written.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Every field of 提示符, NULL shown as "<null>", row by row.
QStringList promptRows(ExamDatabase &db)
{
    QStringList rows;
    QSqlQuery q = db.query(
        u"SELECT 数字类提示符1, 数字类提示符2, 数字类提示符3, 文字类提示符1, 文字类提示符2, "
        "符号类提示符1, 符号类提示符2, 为空时提示 FROM 提示符 ORDER BY 记录顺序"_s);
    while (q.next()) {
        QStringList fields;
        // The eight columns in SELECT order, keeping NULL apart from an empty text: the row from
        // addPromptRow reads "↓|↑||阴|阳|+|++|<null>".
        for (int i = 0; i < 8; ++i)
            fields << (q.value(i).isNull() ? u"<null>"_s : q.value(i).toString());
        rows << fields.join(u'|');
    }
    return rows;
}

// A site folder with vozod.ini, two templates and the shared tables, and the start-up
// entries of the desktop session in a folder of its own.
struct SettingsSite
{
    // dir is the site folder; home receives the desktop start-up entries.
    QTemporaryDir dir;
    QTemporaryDir home;

    bool prepare(ExamDatabase &db, const QString &ini)
    {
        // The start-up entry is written under this variable's folder (changesAreSaved checks
        // home/autostart), keeping the real desktop session untouched.
        qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
        // Writes both templates and the ini file encoded as GBK, then creates the shared tables;
        // any failing step makes prepare return false.
        return QDir(dir.path()).mkpath(u"打印格式"_s) &&
               writeFile(path(u"打印格式/检验.html"_s), "<html/>") &&
               writeFile(path(u"打印格式/检验2.html"_s), "<html/>") &&
               writeFile(iniPath(), Gbk::encode(ini)) && Schema::create(db, Schema::sharedTables());
    }
    // Unsets the variable so that later tests do not point at a deleted folder.
    ~SettingsSite() { qunsetenv("XDG_CONFIG_HOME"); }

    QString path(const QString &relative) const { return QDir(dir.path()).filePath(relative); }
    // The ini file's location as WorkstationConfig resolves it in the site folder.
    QString iniPath() const { return WorkstationConfig(dir.path()).path(); }
    QString iniText() const { return Gbk::decode(fileBytes(iniPath())); }
};

// Stores one symbol row with an empty third symbol and a NULL empty-value prompt, so a save can be
// shown to keep both as they were.
bool addPromptRow(ExamDatabase &db)
{
    return db
        .exec(u"INSERT INTO 提示符 (数字类提示符1, 数字类提示符2, 数字类提示符3, 文字类提示符1, "
              "文字类提示符2, 符号类提示符1, 符号类提示符2, 为空时提示) VALUES ('↓', '↑', '', "
              "'阴', '阳', "
              "'+', '++', NULL)"_s)
        .ok;
}

} // namespace

class TestPersonalSettings : public QObject
{
    Q_OBJECT
private slots:
    // Each test starts with the same operator and product title in the shared session.
    void init()
    {
        test::failOnWarnings();
        SessionContext::instance().operatorName = u"系统管理员"_s;
        SessionContext::instance().productTitle = u"医技科室检查管理系统"_s;
    }

    // Opening and saving without a change leaves the file byte for byte and the prompt
    // symbols (a NULL too) as they were; only a switch that was neither 真 nor 假 becomes 假.
    void openAndSaveChangesNothing_data()
    {
        // The engine travels as an int column.
        QTest::addColumn<int>("engine");
        QTest::addColumn<QStringList>("switches");
        QTest::addColumn<QStringList>("saved");
        for (Engine engine : {Engine::Sqlite, Engine::PostgreSql}) {
            const QString e = test::engineName(engine);
            QTest::addRow("%s, 真 and 假", qPrintable(e))
                << int(engine) << QStringList{u"假"_s, u"真"_s, u"假"_s}
                << QStringList{u"假"_s, u"真"_s, u"假"_s};
            // "1", "true" and an empty text are neither 真 nor 假, so the save writes 假 for all
            // three switches.
            QTest::addRow("%s, other texts", qPrintable(e))
                << int(engine) << QStringList{u"1"_s, u"true"_s, QString()}
                << QStringList{u"假"_s, u"假"_s, u"假"_s};
        }
    }
    void openAndSaveChangesNothing()
    {
        EXAM_SCRATCH(scratch);
        QFETCH(QStringList, switches);
        QFETCH(QStringList, saved);
        ExamDatabase &db = scratch.db();
        SettingsSite site;
        // The three switches go into SFTS/FH, CTQT/QT and DYDHK/DYDHK, in that order.
        const QString before = kIni.arg(switches.at(0), switches.at(1), switches.at(2));
        QVERIFY(site.prepare(db, before));
        QVERIFY(addPromptRow(db));
        const QStringList prompts = promptRows(db);
        const QByteArray bytes = fileBytes(site.iniPath());

        ScriptedPrompter prompter;
        test::ContextFixture context(db, site.dir.path());
        PersonalSettingsWindow w(context);
        QCOMPARE(child<QComboBox>(w, u"组合框打印格式"_s)->currentText(), u"检验.html"_s);
        QCOMPARE(child<QComboBox>(w, u"组合框打印格式2"_s)->currentText(), u"B超.html"_s);
        QCOMPARE(child<QLineEdit>(w, u"编辑框上边距"_s)->text(), u"2.5"_s);
        QCOMPARE(child<QLineEdit>(w, u"编辑框提示符2"_s)->text(), u"↑"_s);
        // The start-up box shows CTQT/QT; only 真 checks it.
        QCOMPARE(child<QCheckBox>(w, u"选择框自动启动"_s)->isChecked(), switches.at(1) == u"真"_s);
        child<QPushButton>(w, u"按钮个性设置保存"_s)->click();

        QCOMPARE(prompter.texts(), QStringList{u"保存成功！"_s});
        QCOMPARE(prompter.shown.first().title, u"提示"_s);
        // Unchanged switches must leave the file identical byte for byte; otherwise only the
        // switch values may differ from the text written before.
        if (switches == saved)
            QCOMPARE(fileBytes(site.iniPath()), bytes);
        else
            QCOMPARE(site.iniText(), kIni.arg(saved.at(0), saved.at(1), saved.at(2)));
        QCOMPARE(promptRows(db), prompts);
    }

    // What the operator changes is saved: a template chosen in 打印格式 by its bare name
    // (one from elsewhere is refused), margins as typed, a prompt symbol; the start-up
    // entry comes and goes with its box, also when it was never written.
    void changesAreSaved()
    {
        test::ScratchDatabase scratch(Engine::Sqlite);
        ExamDatabase &db = scratch.db();
        SettingsSite site;
        QVERIFY(site.prepare(db, kIni.arg(u"假"_s, u"假"_s, u"假"_s)));
        QVERIFY(addPromptRow(db));
        // With XDG_CONFIG_HOME set by prepare, the workstation entry resolves inside the private
        // home folder.
        const Autostart entry = Autostart::workstation();
        QCOMPARE(entry.entryPath(),
                 QDir(site.home.path()).filePath(u"autostart/examstation.desktop"_s));
        ScriptedPrompter prompter;
        test::ContextFixture context(db, site.dir.path());
        {
            PersonalSettingsWindow w(context);
            auto *lab = child<QComboBox>(w, u"组合框打印格式"_s);
            // The next file dialog answers with this template inside the site's 打印格式 folder.
            prompter.answerFile(site.path(u"打印格式/检验2.html"_s));
            child<QPushButton>(w, u"按钮个性设置选择"_s)->click();
            QCOMPARE(lab->currentText(), u"检验2.html"_s);
            QCOMPARE(prompter.shown.last().title, u"请选择打印格式："_s);
            QCOMPARE(prompter.shown.last().kind, u"open"_s);
            // The dialog opens in the site's template folder; canonical paths make the check
            // independent of symlinks.
            QCOMPARE(QDir(prompter.shown.last().text).canonicalPath(),
                     QDir(site.path(u"打印格式"_s)).canonicalPath());

            QTemporaryDir elsewhere;
            QVERIFY(writeFile(QDir(elsewhere.path()).filePath(u"别处.html"_s), "<html/>"));
            prompter.answerFile(QDir(elsewhere.path()).filePath(u"别处.html"_s));
            // A template outside the folder is refused: the combo box keeps 放射.html and the window
            // explains why.
            child<QPushButton>(w, u"按钮个性设置选择1"_s)->click();
            QCOMPARE(child<QComboBox>(w, u"组合框打印格式1"_s)->currentText(), u"放射.html"_s);
            QCOMPARE(prompter.lastText(), u"请选择打印格式文件夹中的文件！"_s);

            child<QLineEdit>(w, u"编辑框左边距"_s)->setText(u"20"_s);
            child<QLineEdit>(w, u"编辑框标签宽度"_s)->setText(u"70"_s);
            // Spaces around the height are accepted, since the label size later reads back as 70 ×
            // 30.
            child<QLineEdit>(w, u"编辑框标签高度"_s)->setText(u" 30 "_s);
            child<QLineEdit>(w, u"编辑框提示符1"_s)->setText(u"L"_s);
            child<QLineEdit>(w, u"编辑框提示符9"_s)->setText(u"Δ"_s); // 差值提示符
            child<QCheckBox>(w, u"选择框自动启动"_s)->setChecked(true);
            child<QCheckBox>(w, u"选择框是否启动打印预览"_s)->setChecked(false);
            prompter.clear();
            child<QPushButton>(w, u"按钮个性设置保存"_s)->click();
            QCOMPARE(prompter.texts(), QStringList{u"保存成功！"_s});
        }
        const WorkstationConfig ini(site.dir.path());
        QCOMPARE(ini.read(u"DYWQ"_s, u"JNGS"_s), u"检验2.html"_s);
        QCOMPARE(ini.read(u"DYJBZ"_s, u"左"_s), u"20"_s);
        // The top margin was not touched and keeps 2.5 from the prepared file.
        QCOMPARE(ini.read(u"DYJBZ"_s, u"上"_s), u"2.5"_s);
        QCOMPARE(PrintSettings::read(ini).labelSize, QSizeF(70, 30));
        // Unchecking the print-preview box wrote 假 to DYDHK/DHYN.
        QCOMPARE(ini.read(u"DYDHK"_s, u"DHYN"_s), u"假"_s);
        // Checking the start-up box wrote 真 to CTQT/QT.
        QCOMPARE(ini.read(u"CTQT"_s, u"QT"_s), u"真"_s);
        // Only the first symbol changed; the empty third symbol and the NULL prompt are kept.
        QCOMPARE(promptRows(db), QStringList{u"L|↑||阴|阳|+|++|<null>"_s});
        QCOMPARE(db.scalar(u"SELECT 差值提示符 FROM 提示符"_s).toString(), u"Δ"_s);
        QVERIFY(entry.isEnabled());
        QFile desktop(entry.entryPath());
        QVERIFY(desktop.open(QIODevice::ReadOnly));
        // The entry's Exec line starts this program with the site folder, as built by
        // Autostart::execLine.
        QVERIFY(
            QString::fromUtf8(desktop.readAll())
                .contains(u"Exec="_s + Autostart::execLine(QCoreApplication::applicationFilePath(),
                                                           site.dir.path())));
        desktop.close();

        // Round 0 opens with the box checked from the save above and removes the entry; round 1
        // opens with it unchecked and no entry present, and saving must still succeed.
        for (int round = 0; round < 2; ++round) {
            PersonalSettingsWindow w(context);
            QVERIFY(child<QCheckBox>(w, u"选择框自动启动"_s)->isChecked() == (round == 0));
            child<QCheckBox>(w, u"选择框自动启动"_s)->setChecked(false);
            prompter.clear();
            child<QPushButton>(w, u"按钮个性设置保存"_s)->click();
            QCOMPARE(prompter.texts(), QStringList{u"保存成功！"_s});
            QVERIFY(!entry.isEnabled());
            QCOMPARE(ini.read(u"CTQT"_s, u"QT"_s), u"假"_s);
        }
    }

    // The label size in millimetres; what is missing, not a number or not a label's size
    // gives the default 50 × 25.
    void labelSize_data()
    {
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("height");
        QTest::addColumn<QSizeF>("size");
        QTest::newRow("not set") << QString() << QString() << QSizeF(50, 25);
        QTest::newRow("set") << u"62.5"_s << u"29"_s << QSizeF(62.5, 29);
        // "宽" is not a number and -1 is not a label's size, so both fall back to 50 × 25.
        QTest::newRow("not numbers") << u"宽"_s << u"-1"_s << QSizeF(50, 25);
        QTest::newRow("out of range") << u"5"_s << u"600"_s << QSizeF(50, 25);
    }
    void labelSize()
    {
        QFETCH(QString, width);
        QFETCH(QString, height);
        QFETCH(QSizeF, size);
        QTemporaryDir dir;
        WorkstationConfig ini(dir.path());
        // An empty column leaves the key unwritten, which covers the "not set" row.
        if (!width.isEmpty())
            QVERIFY(ini.write(u"DYBQ"_s, u"宽"_s, width));
        if (!height.isEmpty())
            QVERIFY(ini.write(u"DYBQ"_s, u"高"_s, height));
        QCOMPARE(PrintSettings::read(ini).labelSize, size);
    }

    // A value the file cannot hold is refused before anything is written; a prompt table
    // that cannot be written says so; neither reports success. Symbols that could not be
    // read are not overwritten.
    void failedWritesAreShown()
    {
        test::ScratchDatabase scratch(Engine::Sqlite);
        ExamDatabase &db = scratch.db();
        SettingsSite site;
        QVERIFY(site.prepare(db, kIni.arg(u"假"_s, u"假"_s, u"假"_s)));
        QVERIFY(addPromptRow(db));
        const QByteArray bytes = fileBytes(site.iniPath());
        ScriptedPrompter prompter;
        test::ContextFixture context(db, site.dir.path());
        {
            PersonalSettingsWindow w(context);
            // An emoji cannot be written in GBK, so the save is refused before anything is
            // written: one critical message, the file unchanged, and the table still holding ↓
            // although L was typed.
            child<QComboBox>(w, u"组合框打印格式"_s)->setEditText(u"报告😀.html"_s);
            child<QLineEdit>(w, u"编辑框提示符1"_s)->setText(u"L"_s);
            child<QPushButton>(w, u"按钮个性设置保存"_s)->click();
            QCOMPARE(prompter.shown.size(), 1);
            QVERIFY2(prompter.lastText().startsWith(u"保存失败！"_s),
                     qPrintable(prompter.lastText()));
            QCOMPARE(prompter.shown.last().icon, Prompter::Icon::Critical);
            QCOMPARE(fileBytes(site.iniPath()), bytes);
            QCOMPARE(promptRows(db).value(0).left(1), u"↓"_s);

            child<QComboBox>(w, u"组合框打印格式"_s)->setEditText(u"检验.html"_s);
            // Renaming the table makes the symbol write fail after the ini file has been accepted.
            QVERIFY(db.exec(u"ALTER TABLE 提示符 RENAME TO 提示符旧"_s));
            prompter.clear();
            child<QPushButton>(w, u"按钮个性设置保存"_s)->click();
            QCOMPARE(prompter.shown.size(), 1);
            QVERIFY2(prompter.lastText().startsWith(u"保存失败！\n提示符写入失败："_s),
                     qPrintable(prompter.lastText()));
        }

        // Without the table the symbols are not shown and not saved; the rest is.
        prompter.clear();
        // Opening without the table reports the read failure at once and disables the symbol
        // fields, so they cannot overwrite symbols that were never read.
        PersonalSettingsWindow w(context);
        QCOMPARE(prompter.shown.size(), 1);
        QVERIFY2(prompter.lastText().startsWith(u"提示符读取失败！"_s),
                 qPrintable(prompter.lastText()));
        QVERIFY(!child<QLineEdit>(w, u"编辑框提示符1"_s)->isEnabled());
        child<QLineEdit>(w, u"编辑框上边距"_s)->setText(u"9"_s);
        prompter.clear();
        // The other settings still save; the top margin becomes 9.
        child<QPushButton>(w, u"按钮个性设置保存"_s)->click();
        QCOMPARE(prompter.texts(), QStringList{u"保存成功！"_s});
        QCOMPARE(WorkstationConfig(site.dir.path()).read(u"DYJBZ"_s, u"上"_s), u"9"_s);
    }

    // The shared symbols live in one row: a table without it gets it at the first save,
    // and later saves update that row.
    void missingPromptRowIsAdded_data() { test::addEngineRows(); }
    // No prompt row is added here: the first save must insert the single row and the second must
    // update it, so exactly one row remains each time.
    void missingPromptRowIsAdded()
    {
        EXAM_SCRATCH(scratch);
        ExamDatabase &db = scratch.db();
        SettingsSite site;
        QVERIFY(site.prepare(db, kIni.arg(u"假"_s, u"假"_s, u"假"_s)));
        ScriptedPrompter prompter;
        test::ContextFixture context(db, site.dir.path());
        for (const QString &symbol : {u"↓"_s, u"低"_s}) {
            PersonalSettingsWindow w(context);
            child<QLineEdit>(w, u"编辑框提示符1"_s)->setText(symbol);
            child<QPushButton>(w, u"按钮个性设置保存"_s)->click();
            QCOMPARE(prompter.lastText(), u"保存成功！"_s);
            QCOMPARE(promptRows(db), QStringList{symbol + u"|||||||"_s});
        }
    }
};

// QTEST_MAIN creates a full application, as the window under test is a widget.
QTEST_MAIN(TestPersonalSettings)
#include "tst_personalsettings.moc"
