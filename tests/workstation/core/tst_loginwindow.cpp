/*
 * Drives LoginWindow from start-up to a logged-in main window against a scratch database prepared
 * by test::prepareSite. Each test builds a site, creates a ScriptedPrompter before the window so
 * the messages the window shows can be checked, and calls startLogin. It then finds widgets by
 * objectName, fills them in and calls login() or countdownTick() directly instead of clicking or
 * waiting on timers. The start() result (Ended, SettingsOpened or Ready) tells where start-up
 * stopped. The workstation config is read back to check what was remembered. cleanup deletes the
 * main windows and the connection settings window that tests leave at top level.
 */
#include "corefixture.h"
#include "workstation/core/connectionsettingswindow.h"
#include "workstation/core/loginsettings.h"
#include "workstation/core/loginwindow.h"
#include "workstation/core/mainwindow.h"
#include "workstation/core/windowregistry.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace exam;

// One QtTest object: each private slot is a test function, and each "_data" slot supplies the rows
// of the test of the same name.
class TestLoginWindow : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this before every test function, so the warning rule holds in each one.
    void init() { test::failOnWarnings(); }
    // Runs after every test function, including failed ones, so a window left open by one test
    // cannot be found by the next one's top-level scans.
    void cleanup();

    void startUpStopsOnHeartbeat_data();
    void startUpStopsOnHeartbeat();
    void startUpStopsOnSchemaVersion_data();
    void startUpStopsOnSchemaVersion();
    void failedConnectionOpensSettings_data();
    void failedConnectionOpensSettings();
    void damagedKeysEnd();
    void unreadableOperatorsAreNoWrongPassword();
    void unsavableConnectionSettingsSaySo();
    void unrememberableLoginSaysSo();
    // One row per database engine; loginMessagesInOrder takes its scratch database from that row.
    void loginMessagesInOrder_data() { test::addEngineRows(); }
    void loginMessagesInOrder();
    void thirdFailureEnds();
    void rememberedLoginWrittenAndCleared();
    void autoLoginOnlyForTrue_data();
    void autoLoginOnlyForTrue();
    void countdown_data();
    void countdown();

private:
    // Keeps the window alive after start() returns, so a test can still inspect it, log in through
    // it or check that it stayed hidden.
    struct Started
    {
        std::unique_ptr<LoginWindow> window;
        LoginWindow::StartResult result;
    };
    Started startLogin();
    QString text(LoginWindow &w, const QString &name);

    // Handed to every LoginWindow; nothing is added to it in this file.
    WindowRegistry m_registry;
};

void TestLoginWindow::cleanup()
{
    // The windows are gathered as QPointers first: if deleting one also deletes another, its
    // pointer turns null and qDeleteAll then deletes null, which does nothing.
    QList<QPointer<QWidget>> windows;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        // The name is the connection settings window that failedConnectionOpensSettings expects to
        // see open.
        if (qobject_cast<MainWindow *>(w) || w->objectName() == u"连接数据库窗口"_s)
            windows.append(w);
    }
    qDeleteAll(windows);
}

// The window exists before start() so that start() can show messages through the installed
// prompter and open other windows; ownership then moves into Started.
TestLoginWindow::Started TestLoginWindow::startLogin()
{
    auto window = std::make_unique<LoginWindow>(m_registry, test::installedPrompter());
    const auto result = window->start();
    return {std::move(window), result};
}

// Looks for a label, then a push button, then a line edit with that objectName. The name must
// belong to one of the three, because the last lookup is used without a check.
QString TestLoginWindow::text(LoginWindow &w, const QString &name)
{
    if (auto *l = w.findChild<QLabel *>(name))
        return l->text();
    if (auto *b = w.findChild<QPushButton *>(name))
        return b->text();
    return w.findChild<QLineEdit *>(name)->text();
}

// Each heartbeat row is written "AA|BB", with both halves already encoded. A row with "|" alone
// gives two empty halves.
void TestLoginWindow::startUpStopsOnHeartbeat_data()
{
    QTest::addColumn<QStringList>("rows"); // AA|BB per heartbeat row
    QTest::addColumn<QString>("message");
    const CipherKeys keys = CipherKeys::defaults();
    const QString stamp = u"2024338709"_s;
    // With no row and with two rows the message is the same, so start-up needs exactly one
    // heartbeat row.
    QTest::newRow("no row") << QStringList{} << u"服务器程序未打开！1568"_s;
    QTest::newRow("two rows") << QStringList{u"|"_s, u"|"_s} << u"服务器程序未打开！1568"_s;
    // The AA half is a 21-character text, encoded with the heartbeatA key and paired with a valid
    // stamp in BB.
    QTest::newRow("too long") << QStringList{TextCipher::encode(u"123456789012345678901"_s,
                                                                keys.heartbeatA) +
                                             u'|' + TextCipher::encode(stamp, keys.heartbeatB)}
                              << u"服务器程序出错！1168"_s;
    // Both halves decode, but to stamps one apart.
    QTest::newRow("stamps differ")
        << QStringList{TextCipher::encode(stamp, keys.heartbeatA) + u'|' +
                       TextCipher::encode(u"2024338710"_s, keys.heartbeatB)}
        << u"验证信息出错！1268"_s;
}

// Start-up ends on a bad heartbeat with a single warning and never shows the login window.
void TestLoginWindow::startUpStopsOnHeartbeat()
{
    QFETCH(QStringList, rows);
    QFETCH(QString, message);
    test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
    QVERIFY(scratch.isValid());
    test::prepareSite(scratch.dir(), scratch.db(), scratch.settings());
    // Removes the row prepareSite inserted, so only this row's heartbeat rows remain.
    scratch.db().exec(u"DELETE FROM 检测在线"_s);
    for (const QString &row : rows) {
        const QStringList ab = row.split(u'|');
        QVERIFY(scratch.db()
                    .exec(u"INSERT INTO 检测在线(ID, AA, BB) VALUES(1, ?, ?)"_s, {ab[0], ab[1]})
                    .ok);
    }
    ScriptedPrompter prompter;
    Started s = startLogin();
    // Ended means the login window was never shown, and no other message came before the heartbeat
    // one.
    QCOMPARE(s.result, LoginWindow::StartResult::Ended);
    QCOMPARE(prompter.texts(), QStringList{message});
    QCOMPARE(prompter.shown.first().title, u"警告！"_s);
    QVERIFY(!s.window->isVisible());
}

void TestLoginWindow::startUpStopsOnSchemaVersion_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("serverSite"); // the server's settings are in the same folder
    QTest::addColumn<QString>("says");
    // One version below and one above the current schema. Only the older one should name the
    // upgrade command.
    const int current = Schema::currentVersion();
    QTest::newRow("older") << current - 1 << false
                           << u"examsetup upgrade --site 服务器的站点文件夹"_s;
    // In the server's own folder the message names this site folder; "%1" stands for it and is
    // filled in below.
    QTest::newRow("older, the server's folder") << current - 1 << true << u"upgrade --site %1"_s;
    QTest::newRow("newer") << current + 1 << false << u"本程序不能使用这个数据库"_s;
}

// A database of another schema version: one message, before the heartbeat is read; an
// older one names the command that upgrades it.
void TestLoginWindow::startUpStopsOnSchemaVersion()
{
    QFETCH(int, version);
    QFETCH(bool, serverSite);
    QFETCH(QString, says);
    test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
    QVERIFY(scratch.isValid());
    test::prepareSite(scratch.dir(), scratch.db(), scratch.settings());
    // Overwrites the version stamped when prepareSite built the schema.
    QVERIFY(Schema::stampVersion(scratch.db(), version));
    // Writes a server config into the same folder, which makes this the server's folder in the
    // message.
    if (serverSite)
        QVERIFY(ServerConfig(scratch.dir()).write(u"WWEE"_s, u"lqwr"_s, u"岚川检查"_s));
    // With no heartbeat row a heartbeat check would give its own message. Getting only the version
    // message shows the version is checked first.
    scratch.db().exec(u"DELETE FROM 检测在线"_s);
    ScriptedPrompter prompter;
    Started s = startLogin();
    QCOMPARE(s.result, LoginWindow::StartResult::Ended);
    QCOMPARE(prompter.texts().size(), 1);
    const QString text = prompter.texts().first();
    // The message carries the found version in full-width parentheses, e.g. "（41）" for version 41.
    QVERIFY2(text.contains(u"（%1）"_s.arg(version)), qPrintable(text));
    QVERIFY2(text.contains(QString(says).replace(u"%1"_s, scratch.dir())), qPrintable(text));
    QCOMPARE(prompter.shown.first().title, u"警告！"_s);
    QVERIFY(!s.window->isVisible());
}

void TestLoginWindow::failedConnectionOpensSettings_data()
{
    // The stored value is written to ertr/szgmc; "%1" in its decoded text is replaced with the
    // site folder before writing.
    QTest::addColumn<QString>("stored"); // ertr/szgmc as written, "%1" the site folder
    const QString key = CipherKeys::defaults().databaseFile;
    QTest::newRow("missing folder") << TextCipher::encode(u"%1/missing/dir/x.mdb"_s, key);
    QTest::newRow("missing file") << TextCipher::encode(u"%1/x.mdb"_s, key);
    // A value that is no cipher text at all.
    QTest::newRow("does not decode") << u"ABC"_s;
    // A value encoded with a key other than the default databaseFile key.
    QTest::newRow("other key") << TextCipher::encode(u"%1/x.mdb"_s, u"999999"_s);
}

// The database file of "vozod.ini" cannot be opened: the connection settings open, and no
// file is made for it (no empty database, no file named "错误").
void TestLoginWindow::failedConnectionOpensSettings()
{
    QFETCH(QString, stored);
    QTemporaryDir site;
    const test::ScopedSiteDir siteDir(site.path());
    WorkstationConfig ini(site.path());
    ini.write(SiteConnection::fileModeSection(), SiteConnection::fileModeKey(),
              SiteConnection::fileModeValue());
    const QString key = CipherKeys::defaults().databaseFile;
    // Values that decode with the default key into a path template get the site folder filled in
    // and are encoded again. The other rows are written exactly as stored.
    const QString plain = TextCipher::decode(stored, key);
    ini.write(u"ertr"_s, u"szgmc"_s,
              plain.contains(u"%1"_s) ? TextCipher::encode(plain.arg(site.path()), key) : stored);
    // Lists the folder before start-up, so the check at the end can show that opening the database
    // made no file.
    const QStringList before = QDir(site.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    ScriptedPrompter prompter;
    Started s = startLogin();
    // SettingsOpened: one warning, then the connection settings window instead of the login
    // window.
    QCOMPARE(s.result, LoginWindow::StartResult::SettingsOpened);
    QCOMPARE(prompter.texts(), QStringList{u"没有连接SQL数据库"_s});
    QCOMPARE(prompter.shown.first().title, u"警告"_s);
    // Without settings the defaults apply in memory only.
    QCOMPARE(SessionContext::instance().sqlDatabase, u"EXAMSYSTEM"_s);
    QCOMPARE(SessionContext::instance().sqlLogin, u"sa"_s);
    // The settings window is top-level and not owned by the login window, so it is found among the
    // application's top-level widgets.
    bool settingsShown = false;
    for (QWidget *w : QApplication::topLevelWidgets())
        settingsShown |= w->objectName() == u"连接数据库窗口"_s && w->isVisible();
    QVERIFY(settingsShown);
    // The same entries as before start-up: no database file and no other file was made.
    QCOMPARE(QDir(site.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
}

// The database cannot answer at login: that is said, and it is no failed attempt.
void TestLoginWindow::unreadableOperatorsAreNoWrongPassword()
{
    // No shared tables come with this scratch database, so prepareSite creates the schema.
    test::ScratchDatabase scratch(Engine::Sqlite);
    QVERIFY(scratch.isValid());
    test::prepareSite(scratch.dir(), scratch.db(), scratch.settings());
    test::addOperator(scratch.db(), u"张三"_s, u"pw"_s, u"检验室"_s, {});
    ScriptedPrompter prompter;
    Started s = startLogin();
    QCOMPARE(s.result, LoginWindow::StartResult::Ready);
    // Renamed after start-up succeeded, so only the login's own operator query fails.
    QVERIFY(scratch.db().exec(u"ALTER TABLE 权限表 RENAME TO 不在了"_s));
    s.window->findChild<QComboBox *>(u"组合框1"_s)->setCurrentText(u"张三"_s);
    s.window->findChild<QLineEdit *>(u"编辑框密码"_s)->setText(u"pw"_s);
    s.window->login();
    QCOMPARE(prompter.texts().size(), 1);
    // One message, but not the wrong-password text.
    QVERIFY(prompter.texts().first() != LoginAttempts::failedText());
    // The attempts hint stays empty, so the failure was not counted against the operator.
    QVERIFY(text(*s.window, u"透明标签登录提示"_s).isEmpty());
    // With the table back, the same name and password log in, so no attempt was used up.
    QVERIFY(scratch.db().exec(u"ALTER TABLE 不在了 RENAME TO 权限表"_s));
    s.window->login();
    QVERIFY(s.window->mainWindow());
}

// The connection settings window says nothing when it saves, but a value the file cannot
// keep is refused aloud and nothing is written.
void TestLoginWindow::unsavableConnectionSettingsSaySo()
{
    // Only the site folder is set; this test needs no database.
    QTemporaryDir site;
    Site::setDir(site.path());
    ScriptedPrompter prompter;
    ConnectionSettingsWindow w(prompter);
    w.findChild<QLineEdit *>(u"编辑框服务器名"_s)->setText(u"db1"_s);
    // The emoji is the value the config file cannot keep.
    w.findChild<QLineEdit *>(u"编辑框密码1"_s)->setText(u"pw😀"_s);
    // The first save must refuse aloud, with one message beginning "保存失败！".
    w.save();
    QCOMPARE(prompter.texts().size(), 1);
    QVERIFY2(prompter.texts().first().startsWith(u"保存失败！"_s),
             qPrintable(prompter.texts().first()));
    // The server name typed above was not written either: the save is refused as a whole.
    QVERIFY(WorkstationConfig(site.path()).read(u"SQL"_s, u"fwqt"_s).isEmpty());
    w.findChild<QLineEdit *>(u"编辑框密码1"_s)->setText(u"pw"_s);
    prompter.clear();
    // A plain password saves with no message and reads back decoded with the default keys.
    w.save();
    QVERIFY(prompter.texts().isEmpty());
    QCOMPARE(SiteConnection::readSqlValues(WorkstationConfig(site.path()), CipherKeys::defaults())
                 .password,
             u"pw"_s);
}

void TestLoginWindow::damagedKeysEnd()
{
    test::ScratchDatabase scratch(Engine::Sqlite);
    QVERIFY(scratch.isValid());
    test::prepareSite(scratch.dir(), scratch.db(), scratch.settings());
    // The keys ini of the site folder, which start-up reads.
    IniFile keys(QDir(scratch.dir()).filePath(Site::keysIniName()));
    QVERIFY(keys.write(u"KEYS"_s, u"MM"_s, u"1"_s)); // the other keys are missing
    ScriptedPrompter prompter;
    Started s = startLogin();
    // Start-up ends with a single message that names the keys file.
    QCOMPARE(s.result, LoginWindow::StartResult::Ended);
    QCOMPARE(prompter.texts().size(), 1);
    QVERIFY2(prompter.texts().first().contains(Site::keysIniName()),
             qPrintable(prompter.texts().first()));
}

// A name or password that "vozod.ini" cannot keep is not remembered, and that is said; the
// login itself goes on.
void TestLoginWindow::unrememberableLoginSaysSo()
{
    test::ScratchDatabase scratch(Engine::Sqlite);
    QVERIFY(scratch.isValid());
    test::prepareSite(scratch.dir(), scratch.db(), scratch.settings());
    // The password is stored hashed in the database, so the emoji logs in even though the config
    // cannot keep it.
    test::addOperator(scratch.db(), u"张三"_s, u"pw😀"_s, u"检验室"_s, {});
    ScriptedPrompter prompter;
    Started s = startLogin();
    QCOMPARE(s.result, LoginWindow::StartResult::Ready);
    s.window->findChild<QComboBox *>(u"组合框1"_s)->setCurrentText(u"张三"_s);
    s.window->findChild<QLineEdit *>(u"编辑框密码"_s)->setText(u"pw😀"_s);
    s.window->findChild<QCheckBox *>(u"选择框记住密码"_s)->setChecked(true);
    s.window->login();
    // One message, naming the character that could not be kept.
    QCOMPARE(prompter.texts().size(), 1);
    QVERIFY2(prompter.texts().first().contains(u"😀"_s), qPrintable(prompter.texts().first()));
    // The login still opens the main window.
    QVERIFY(s.window->mainWindow());
    const WorkstationConfig ini(scratch.dir());
    // Neither the password nor the name was remembered.
    QVERIFY(ini.read(u"DNMM"_s, u"MM"_s).isEmpty());
    QVERIFY(ini.read(u"DNMM"_s, u"DNM"_s).isEmpty());
}

void TestLoginWindow::loginMessagesInOrder()
{
    EXAM_SCRATCH_TABLES(scratch);
    test::prepareSite(scratch.dir(), scratch.db(), scratch.settings());
    test::addOperator(scratch.db(), u"张三"_s, u"Secret"_s, u"检验室"_s, {u"检查申请"_s});
    test::addOperator(scratch.db(), u"李四"_s, u"other"_s, u"B超室"_s, {});
    ScriptedPrompter prompter;
    Started s = startLogin();
    QCOMPARE(s.result, LoginWindow::StartResult::Ready);
    LoginWindow &w = *s.window;
    auto *name = w.findChild<QComboBox *>(u"组合框1"_s);
    auto *password = w.findChild<QLineEdit *>(u"编辑框密码"_s);
    // Both operators are listed, 张三 first.
    QCOMPARE(name->count(), 2);
    QCOMPARE(name->itemText(0), u"张三"_s);
    // The software name label shows the value prepareSite wrote to ertr/lqwr.
    QCOMPARE(text(w, u"透明标签软件名"_s), u"医技检查管理系统"_s);

    // Each login below should fail at a different check.
    name->setCurrentText(QString());
    // With no name, the first message.
    w.login();
    name->setCurrentText(u"张三"_s);
    // With a name but an empty password, the second message.
    w.login();
    password->setText(u"secret"_s); // other letter case
    // A password that differs only in letter case is wrong, so the check is case-sensitive, and
    // the hint counts down to 2.
    w.login();
    QCOMPARE(text(w, u"透明标签登录提示"_s), u"密码错误！你还有2次机会！"_s);
    // A failed password clears the box.
    QVERIFY(password->text().isEmpty());
    password->setText(u"other"_s); // another operator's password
    // The password of another operator is also wrong, and the counter goes on to 1.
    w.login();
    QCOMPARE(text(w, u"透明标签登录提示"_s), u"密码错误！你还有1次机会！"_s);
    // Blank name and blank password give a message but are not counted; only the two wrong
    // passwords were.
    QCOMPARE(prompter.texts(),
             (QStringList{u"请选择用户名！"_s, u"密码不能为空！请输入密码！"_s,
                          u"登录失败！请输入正确密码！"_s, u"登录失败！请输入正确密码！"_s}));
    // The first message uses the Warning icon, and the third is titled "提示".
    QCOMPARE(prompter.shown[0].icon, Prompter::Icon::Warning);
    QCOMPARE(prompter.shown[2].title, u"提示"_s);

    prompter.clear();
    password->setText(u"Secret"_s);
    // Success shows no message, shows the main window and hides the login window.
    w.login();
    QVERIFY(prompter.texts().isEmpty());
    QPointer<MainWindow> main = w.mainWindow();
    QVERIFY(main);
    QVERIFY(main->isVisible());
    QVERIFY(!w.isVisible());
    // The session now holds the operator's name and the department from their row.
    QCOMPARE(SessionContext::instance().operatorName, u"张三"_s);
    QCOMPARE(SessionContext::instance().department, u"检验室"_s);
    // Logging in recorded exactly one online row for this operator.
    QCOMPARE(
        test::count(scratch.db(), u"SELECT count(*) FROM 在线列表 WHERE 操作员 = ?"_s, {u"张三"_s}),
        1);
    // Deleted here because cleanup only looks for top-level main windows, and a pointer that is
    // still held must not outlive the test.
    delete main;
}

void TestLoginWindow::thirdFailureEnds()
{
    test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
    test::prepareSite(scratch.dir(), scratch.db(), scratch.settings());
    test::addOperator(scratch.db(), u"张三"_s, u"Secret"_s, u"检验室"_s, {});
    ScriptedPrompter prompter;
    Started s = startLogin();
    // Shown first, so that the isVisible checks below can tell whether the window was hidden.
    s.window->show();
    s.window->findChild<QComboBox *>(u"组合框1"_s)->setCurrentText(u"张三"_s);
    // The window stays visible before each of the three attempts.
    for (int i = 0; i < 3; ++i) {
        QVERIFY(s.window->isVisible());
        s.window->findChild<QLineEdit *>(u"编辑框密码"_s)->setText(u"wrong"_s);
        s.window->login();
    }
    // The third failure hides the window, opens no main window, changes the hint and disables the
    // login button.
    QVERIFY(!s.window->isVisible());
    QVERIFY(!s.window->mainWindow());
    QCOMPARE(text(*s.window, u"透明标签登录提示"_s), u"你只有1次机会！请输入…"_s);
    QVERIFY(!s.window->findChild<QPushButton *>(u"登录按钮"_s)->isEnabled());
}

void TestLoginWindow::rememberedLoginWrittenAndCleared()
{
    test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
    test::prepareSite(scratch.dir(), scratch.db(), scratch.settings());
    test::addOperator(scratch.db(), u"张三"_s, u"Secret"_s, u"检验室"_s, {});
    ScriptedPrompter prompter;
    const WorkstationConfig ini(scratch.dir());
    // Both passes use one site: the pass without remembering must clear what the first pass wrote.
    for (const bool remember : {true, false}) {
        Started s = startLogin();
        s.window->findChild<QComboBox *>(u"组合框1"_s)->setCurrentText(u"张三"_s);
        s.window->findChild<QLineEdit *>(u"编辑框密码"_s)->setText(u"Secret"_s);
        s.window->findChild<QCheckBox *>(u"选择框记住密码"_s)->setChecked(remember);
        s.window->login();
        QVERIFY(s.window->mainWindow());
        // Deleted so that the next pass starts with no main window of its own.
        delete s.window->mainWindow();
        if (remember) {
            QCOMPARE(ini.read(u"DNMM"_s, u"DNM"_s), u"张三"_s);
            // The password is not stored as plain text; it decodes with the site's
            // rememberedPassword key.
            QVERIFY(ini.read(u"DNMM"_s, u"MM"_s) != u"Secret"_s);
            QCOMPARE(TextCipher::decode(ini.read(u"DNMM"_s, u"MM"_s),
                                        CipherKeys::forSite().rememberedPassword),
                     u"Secret"_s);
            // The remember flag is stored as "真"; below, when it is off, as "假".
            QCOMPARE(ini.read(u"MMYDN"_s, u"记住密码"_s), u"真"_s);
            // The next start restores both boxes.
            Started again = startLogin();
            QCOMPARE(again.window->findChild<QComboBox *>(u"组合框1"_s)->currentText(), u"张三"_s);
            QCOMPARE(again.window->findChild<QLineEdit *>(u"编辑框密码"_s)->text(), u"Secret"_s);
            QVERIFY(again.window->findChild<QCheckBox *>(u"选择框记住密码"_s)->isChecked());
        } else {
            QVERIFY(ini.read(u"DNMM"_s, u"DNM"_s).isEmpty());
            QVERIFY(ini.read(u"DNMM"_s, u"MM"_s).isEmpty());
            QCOMPARE(ini.read(u"MMYDN"_s, u"记住密码"_s), u"假"_s);
        }
        // The auto-login value is "假" in both passes, since its box was never checked.
        QCOMPARE(ini.read(u"MMYDN"_s, u"自动登录"_s), u"假"_s);
    }
}

// Only the exact text "真" turns auto-login on. The other true-looking values below leave it off.
void TestLoginWindow::autoLoginOnlyForTrue_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("on");
    QTest::newRow("真") << u"真"_s << true;
    QTest::newRow("1") << u"1"_s << false;
    QTest::newRow("true") << u"true"_s << false;
}

void TestLoginWindow::autoLoginOnlyForTrue()
{
    QFETCH(QString, value);
    QFETCH(bool, on);
    test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
    test::prepareSite(scratch.dir(), scratch.db(), scratch.settings());
    WorkstationConfig(scratch.dir()).write(u"MMYDN"_s, u"自动登录"_s, value);
    Started s = startLogin();
    QCOMPARE(s.window->findChild<QCheckBox *>(u"选择框自动登录"_s)->isChecked(), on);
    // The box and the auto-login timer follow the same value.
    QCOMPARE(s.window->findChild<QTimer *>(u"时钟自动登录"_s)->isActive(), on);
}

// The countdown runs only when auto-login is stored on. With a remembered password it logs in;
// without one it closes the window.
void TestLoginWindow::countdown_data()
{
    QTest::addColumn<bool>("withPassword");
    QTest::newRow("remembered password logs in at DL") << true;
    QTest::newRow("no password closes after GB") << false;
}

void TestLoginWindow::countdown()
{
    QFETCH(bool, withPassword);
    test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
    test::prepareSite(scratch.dir(), scratch.db(), scratch.settings());
    test::addOperator(scratch.db(), u"张三"_s, u"Secret"_s, u"检验室"_s, {});
    WorkstationConfig ini(scratch.dir());
    // Stores 张三, the password only in the first row, and the two flags for remembering and
    // auto-login.
    LoginSettings::write(ini, CipherKeys::forSite(),
                         {u"张三"_s, withPassword ? u"Secret"_s : QString(), withPassword, true});
    // DL and GB are the two counts the rows depend on: 3 for logging in, 10 for closing.
    ini.write(u"CDNMM"_s, u"DL"_s, u"3"_s);
    ini.write(u"CDNMM"_s, u"GB"_s, u"10"_s);
    ScriptedPrompter prompter;
    Started s = startLogin();
    s.window->show();
    LoginWindow &w = *s.window;
    if (withPassword) {
        // Ticks are driven by hand instead of by the timer.
        w.countdownTick();
        w.countdownTick();
        QVERIFY(!w.mainWindow());
        // After two of the three ticks there is still no main window, and both buttons show the
        // count 2.
        QCOMPARE(text(w, u"登录按钮"_s), u"登录（2）"_s);
        QCOMPARE(text(w, u"按钮退出"_s), u"退出（2）"_s);
        // The third tick (DL 3) logs in and hides the login window.
        w.countdownTick();
        QVERIFY(w.mainWindow());
        QVERIFY(!w.isVisible());
        delete w.mainWindow();
    } else {
        // Without a password ten ticks (GB 10) leave the window visible, with the exit button
        // showing 10.
        for (int i = 0; i < 10; ++i)
            w.countdownTick();
        QVERIFY(w.isVisible());
        QCOMPARE(text(w, u"按钮退出"_s), u"退出（10）"_s);
        // The eleventh tick hides the window without logging in.
        w.countdownTick();
        QVERIFY(!w.isVisible());
        QVERIFY(!w.mainWindow());
    }
    // Neither path shows a message.
    QVERIFY(prompter.texts().isEmpty());
}

// Creates the QApplication that the widgets need and runs every test slot.
QTEST_MAIN(TestLoginWindow)
#include "tst_loginwindow.moc"
