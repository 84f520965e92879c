/*
 * Checks MainWindow's guarding of menu and toolbar entries, its closing and logout records, and
 * its presence check against the heartbeat row and online list. It also covers its open failures,
 * relogin, and the operator permissions and password change windows. initTestCase gives every
 * MainMenu entry a factory in m_registry that records the entry's caption in m_opened and returns
 * a bare QWidget, so a test sees which entry opened without building real windows. openMain builds
 * a scratch site with one operator, sets them as the session operator and opens the main window.
 * Tests then trigger actions by objectName and call presenceTick themselves. A presence interval
 * and a stepping clock decide how much time each check sees pass. cleanup deletes leftover main
 * windows and empties m_opened.
 */
#include "corefixture.h"
#include "support/widgets.h"
#include "workstation/core/mainmenu.h"
#include "workstation/core/mainwindow.h"
#include "workstation/core/operatorpermissionswindow.h"
#include "workstation/core/passwordchangewindow.h"
#include "workstation/core/permissionset.h"
#include "workstation/core/relogindialog.h"
#include "workstation/core/windowregistry.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

// The guarded entries and the flag each one tests, with the toolbar buttons that share them.
struct Guarded
{
    // Either a menu action or a toolbar button. Toolbar rows name the menu entry they open.
    QString action; // objectName of the menu or toolbar action
    QString opens;  // the entry whose window opens
    // The permission column that must be set for the entry to open.
    QString flag;
};

// 29 rows: 24 menu entries and five toolbar buttons. Several flags guard more than one entry, e.g.
// 报告打印 guards both 检查结果录入与打印 and 未匹配结果.
QList<Guarded> guardedList()
{
    return {
        {u"数据备份"_s, u"数据备份"_s, u"数据备份"_s},
        {u"病人信息录入"_s, u"病人信息录入"_s, u"病人信息录入"_s},
        {u"申请检查项目"_s, u"申请检查项目"_s, u"检查申请"_s},
        {u"检查结果录入与打印"_s, u"检查结果录入与打印"_s, u"报告打印"_s},
        {u"病人结果查询与打印"_s, u"病人结果查询与打印"_s, u"查询报告"_s},
        {u"结果审核"_s, u"结果审核"_s, u"是否审核"_s},
        {u"未匹配结果"_s, u"未匹配结果"_s, u"报告打印"_s},
        {u"日志浏览"_s, u"日志浏览"_s, u"日志浏览"_s},
        {u"统计"_s, u"统计"_s, u"统计"_s},
        {u"报表打印"_s, u"报表打印"_s, u"报表打印"_s},
        {u"科室医生"_s, u"科室医生"_s, u"医院信息"_s},
        {u"检查标本"_s, u"检查标本"_s, u"检查标本"_s},
        {u"检查项目"_s, u"检查项目"_s, u"检查项目"_s},
        {u"结果方式"_s, u"结果方式"_s, u"结果方式"_s},
        {u"常用结果值"_s, u"常用结果值"_s, u"常用结果"_s},
        {u"检验串口设置"_s, u"检验串口设置"_s, u"串口设置"_s},
        {u"仪器设置"_s, u"仪器设置"_s, u"串口设置"_s},
        {u"X光项目"_s, u"X光项目"_s, u"影像项目"_s},
        {u"X光影像范本"_s, u"X光影像范本"_s, u"影像范本"_s},
        {u"B超项目"_s, u"B超项目"_s, u"影像项目"_s},
        {u"B超影像范本"_s, u"B超影像范本"_s, u"影像范本"_s},
        {u"个性设置"_s, u"个性设置"_s, u"个性设置"_s},
        {u"医院名称"_s, u"医院名称"_s, u"医院信息"_s},
        {u"医院信息"_s, u"医院信息"_s, u"医院信息"_s},
        {u"工具条1按钮1"_s, u"病人信息录入"_s, u"病人信息录入"_s},
        {u"工具条1按钮2"_s, u"申请检查项目"_s, u"检查申请"_s},
        {u"工具条1按钮3"_s, u"检查结果录入与打印"_s, u"报告打印"_s},
        {u"工具条1按钮4"_s, u"病人结果查询与打印"_s, u"查询报告"_s},
        {u"工具条1按钮审核"_s, u"结果审核"_s, u"是否审核"_s},
    };
}

// The single text that every refused entry shows.
const QString refusal = u"对不起！你无权操作！请联系管理员！"_s;

using test::trigger;

} // namespace

// Uses the same QtTest layout as the login test: private slots are tests, and the "_data" slots
// give their rows.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before all tests, so the registry holds a stub factory for every menu entry in
    // every test.
    void initTestCase();
    void init() { test::failOnWarnings(); }
    // Runs after each test so main windows and recorded openings do not carry over.
    void cleanup();

    void guardedEntries_data();
    void guardedEntries();
    void operatorWithEveryBoxClearIsRefusedEverything();
    void administratorNameIsExact_data();
    void administratorNameIsExact();
    void entriesOpenForEveryone();
    void administratorAndFlag_data();
    void administratorAndFlag();
    void closeConfirmation_data();
    void closeConfirmation();
    void forcedCloseAfterTenSilentChecks();
    void forcedCloseWaitsForAnOpenMessageBox();
    void closeConfirmationStopsThePresenceCheck();
    void disconnectedByServer();
    void logoutRequestedByARestore_data();
    void logoutRequestedByARestore();
    void disconnectedWhileCountingDown();
    void openFailuresAreShown_data();
    void openFailuresAreShown();
    void reconnectsAndResumesPresence();
    void failedOperatorDeletionSaysSo();
    void savingAnOperatorDeletedMeanwhileSaysSo();
    void relogin();
    void reloginByEnterTriesOnce();
    void registrationScript();
    void permissionsWindowSaves_data() { test::addEngineRows(); }
    void permissionsWindowSaves();
    void passwordChange();

private:
    // A site with the operator logged in and the main window open.
    struct Fixture
    {
        // Owned, so the database and its site folder live exactly as long as the fixture.
        std::unique_ptr<test::ScratchDatabase> scratch;
        // A QPointer, because the window can delete itself on close; tests then see null instead
        // of a dangling pointer.
        QPointer<MainWindow> main;
        ExamDatabase &db() { return scratch->db(); }
    };
    // By default SQLite is used, checks run every 60000 ms so they never fire during a test, and
    // an empty clock leaves the window's own clock in place.
    void openMain(Fixture &f, const QString &name, const QStringList &flags,
                  Engine engine = Engine::Sqlite, int presenceMs = 60000, SteadyClock clock = {});

    WindowRegistry m_registry;
    // Captions in the order their windows opened; an entry that was refused adds nothing.
    QStringList m_opened;
};

void TestMainWindow::initTestCase()
{
    for (const MenuEntry &e : MainMenu::entries()) {
        // Copied into the factory, so it does not refer back to the loop's entry.
        const QString caption = e.caption;
        // Each factory ignores the context, records the caption and returns an empty widget
        // parented to the main window, named after the caption.
        m_registry.add(e.key, [this, caption](const WorkstationContext &, QWidget *parent) {
            m_opened.append(caption);
            auto *w = new QWidget(parent);
            w->setObjectName(caption);
            return w;
        });
    }
}

void TestMainWindow::cleanup()
{
    m_opened.clear();
    QList<QPointer<QWidget>> windows;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (qobject_cast<MainWindow *>(w))
            windows.append(w);
    }
    qDeleteAll(windows);
}

void TestMainWindow::openMain(Fixture &f, const QString &name, const QStringList &flags,
                              Engine engine, int presenceMs, SteadyClock clock)
{
    // Always comes with the shared tables, so prepareSite only adds the heartbeat row.
    f.scratch = std::make_unique<test::ScratchDatabase>(engine, test::Tables::Shared);
    QVERIFY2(f.scratch->isValid(), qPrintable(f.scratch->error()));
    test::prepareSite(f.scratch->dir(), f.db(), f.scratch->settings());
    test::addOperator(f.db(), name, u"pw"_s, u"检验室"_s, flags);
    // Set before the window is built, because open() loads this operator's permissions.
    SessionContext::instance().operatorName = name;
    f.main = new MainWindow(f.scratch->settings(), m_registry, test::installedPrompter());
    // Set before open(), so the presence timer starts with this interval.
    f.main->setPresenceInterval(presenceMs);
    if (clock)
        f.main->setPresenceClock(std::move(clock));
    // open() must succeed: it records the login, which later checks count as one log row and one
    // online row.
    QVERIFY(f.main->open());
    f.main->show();
}

// Each guarded entry gets an allowed row and a refused row, 58 rows in all.
void TestMainWindow::guardedEntries_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("opens");
    QTest::addColumn<QString>("flag");
    QTest::addColumn<bool>("allowed");
    for (const Guarded &g : guardedList()) {
        QTest::addRow("%s allowed", qPrintable(g.action)) << g.action << g.opens << g.flag << true;
        QTest::addRow("%s refused", qPrintable(g.action)) << g.action << g.opens << g.flag << false;
    }
}

void TestMainWindow::guardedEntries()
{
    QFETCH(QString, action);
    QFETCH(QString, opens);
    QFETCH(QString, flag);
    QFETCH(bool, allowed);
    // Allowed: only this flag is set; refused: every flag but this one.
    QStringList flags = Schema::permissionFlags();
    if (allowed)
        flags = {flag};
    else
        flags.removeAll(flag);
    Fixture f;
    openMain(f, u"张三"_s, flags);
    ScriptedPrompter prompter;
    trigger(*f.main, action);
    if (allowed) {
        QVERIFY(prompter.texts().isEmpty());
        // Exactly one window opened, the one the row names; for a toolbar button that is its menu
        // entry.
        QCOMPARE(m_opened, QStringList{opens});
    } else {
        QCOMPARE(prompter.texts(), QStringList{refusal});
        // A refusal is titled "提示" and opens nothing.
        QCOMPARE(prompter.shown.first().title, u"提示"_s);
        QVERIFY(m_opened.isEmpty());
    }
}

void TestMainWindow::operatorWithEveryBoxClearIsRefusedEverything()
{
    // The operator is saved through the permissions window with every box clear.
    Fixture f;
    openMain(f, u"系统管理员"_s, {});
    ScriptedPrompter prompter;
    OperatorPermissionsWindow accounts(f.db(), prompter);
    // The new operator is saved through the window, so the row holds whatever the window writes
    // for cleared boxes.
    accounts.addNew();
    accounts.findChild<QLineEdit *>(u"编辑框权限姓名"_s)->setText(u"王五"_s);
    accounts.findChild<QLineEdit *>(u"编辑框权限密码"_s)->setText(u"pw5"_s);
    accounts.findChild<QComboBox *>(u"组合框1"_s)->setCurrentText(u"放射科"_s);
    accounts.save();
    QCOMPARE(prompter.texts(), QStringList{u"保存成功！"_s});
    // The administrator's window is closed before the new operator's window opens in the same
    // site.
    delete f.main;

    // The session operator must change before the MainWindow is built, since open() reads the
    // operator's row.
    SessionContext::instance().operatorName = u"王五"_s;
    QPointer<MainWindow> main =
        new MainWindow(f.scratch->settings(), m_registry, test::installedPrompter());
    QVERIFY(main->open());
    prompter.clear();
    // Every guarded entry and 用户权限设置 are each refused once, so the list holds 30 refusals.
    for (const Guarded &g : guardedList())
        trigger(*main, g.action);
    trigger(*main, u"用户权限设置"_s);
    QCOMPARE(prompter.texts(), QStringList(guardedList().size() + 1, refusal));
    QVERIFY(m_opened.isEmpty());
    // open() took the department from the saved row.
    QCOMPARE(SessionContext::instance().department, u"放射科"_s);
    delete main;
}

void TestMainWindow::administratorNameIsExact_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("系统管理员") << u"系统管理员"_s << true;
    // One trailing space is enough to lose the administrator entry, even with every flag set.
    QTest::newRow("trailing space") << u"系统管理员 "_s << false;
}

void TestMainWindow::administratorNameIsExact()
{
    QFETCH(QString, name);
    QFETCH(bool, allowed);
    Fixture f;
    openMain(f, name, Schema::permissionFlags());
    ScriptedPrompter prompter;
    QWidget *opened = nullptr;
    // windowOpened carries the widget that opened, so the test can tell the real permissions
    // window from a stub.
    connect(f.main, &MainWindow::windowOpened, this, [&](MenuKey, QWidget *w) { opened = w; });
    trigger(*f.main, u"用户权限设置"_s);
    QCOMPARE(qobject_cast<OperatorPermissionsWindow *>(opened) != nullptr, allowed);
    QCOMPARE(prompter.texts(), allowed ? QStringList{} : QStringList{refusal});
}

// An operator with no flags can still open these three entries.
void TestMainWindow::entriesOpenForEveryone()
{
    Fixture f;
    openMain(f, u"张三"_s, {});
    ScriptedPrompter prompter;
    // 数据恢复, 帮助 and 关于 test nothing here: the restore asks for its own code.
    trigger(*f.main, u"数据恢复"_s);
    trigger(*f.main, u"帮助"_s);
    trigger(*f.main, u"关于"_s);
    QCOMPARE(m_opened, (QStringList{u"数据恢复"_s, u"帮助"_s, u"关于"_s}));
    QVERIFY(prompter.texts().isEmpty());
#ifndef Q_OS_WIN
    // Outside Windows the 注册控件 action is hidden.
    QVERIFY(!f.main->findChild<QAction *>(u"注册控件"_s)->isVisible());
#endif
}

void TestMainWindow::administratorAndFlag_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("flag");
    QTest::addColumn<bool>("allowed");
    // Each entry opens only for the administrator name together with the flag named like the
    // entry.
    for (const QString &entry : {u"修复数据库"_s, u"初始化"_s}) {
        const QByteArray e = entry.toUtf8();
        QTest::addRow("%s: administrator with the flag", e.constData())
            << entry << PermissionSet::administratorName() << true << true;
        QTest::addRow("%s: administrator without it", e.constData())
            << entry << PermissionSet::administratorName() << false << false;
        QTest::addRow("%s: operator with the flag", e.constData())
            << entry << u"张三"_s << true << false;
    }
}

void TestMainWindow::administratorAndFlag()
{
    QFETCH(QString, entry);
    QFETCH(QString, name);
    QFETCH(bool, flag);
    QFETCH(bool, allowed);
    Fixture f;
    // The flag list holds just the entry's caption, which is also its permission column.
    openMain(f, name, flag ? QStringList{entry} : QStringList{});
    ScriptedPrompter prompter;
    trigger(*f.main, entry);
    QCOMPARE(m_opened, allowed ? QStringList{entry} : QStringList{});
    QCOMPARE(prompter.texts(), allowed ? QStringList{} : QStringList{refusal});
}

void TestMainWindow::closeConfirmation_data()
{
    QTest::addColumn<QString>("way");
    // Four ways of closing that must all ask first: menu, toolbar, tray and the window's close
    // box.
    QTest::newRow("menu") << u"关闭"_s;
    QTest::newRow("toolbar") << u"工具条1按钮5"_s;
    QTest::newRow("tray") << u"托盘退出"_s;
    QTest::newRow("close box") << QString();
}

void TestMainWindow::closeConfirmation()
{
    QFETCH(QString, way);
    Fixture f;
    openMain(f, u"张三"_s, {});
    // An empty way means the close box, which is simulated by close().
    const auto closeOnce = [&] {
        if (way.isEmpty())
            f.main->close();
        else
            trigger(*f.main, way);
    };
    const QString ip = SessionContext::instance().ip();
    const QString logRows = u"SELECT count(*) FROM 系统日志 WHERE 操作方式 = ?"_s;
    const QString onlineRows = u"SELECT count(*) FROM 在线列表 WHERE IP地址 = ?"_s;
    // The state open() left: one 登录 log row and one online row for this IP.
    QCOMPARE(test::count(f.db(), logRows, {u"登录"_s}), 1);
    QCOMPARE(test::count(f.db(), onlineRows, {ip}), 1);

    ScriptedPrompter prompter;
    // Cancel keeps the window, shows one OkCancel prompt and writes nothing: one log row in total,
    // and the online row is still there.
    prompter.answer(Prompter::Answer::Cancel);
    if (way == u"托盘退出"_s)
        f.main->hide(); // the tray path works on a hidden window too
    closeOnce();
    QVERIFY(f.main);
    QCOMPARE(prompter.texts(), QStringList{u"是否关闭！"_s});
    QCOMPARE(prompter.shown.first().buttons, Prompter::Buttons::OkCancel);
    QCOMPARE(test::count(f.db(), u"SELECT count(*) FROM 系统日志"_s), 1);
    QCOMPARE(test::count(f.db(), onlineRows, {ip}), 1);

    // OK asks once more (two prompts in all), then closes or deletes the window.
    prompter.answer(Prompter::Answer::Ok);
    closeOnce();
    QCOMPARE(prompter.texts().size(), 2);
    QVERIFY(!f.main || !f.main->isVisible());
    // Closing writes a 退出 log row, a log row for this user with 自动编号 "AX-2", and removes the
    // online row.
    QCOMPARE(test::count(f.db(), logRows, {u"退出"_s}), 1);
    QCOMPARE(test::count(f.db(),
                         u"SELECT count(*) FROM 系统日志 WHERE 用户名 = ? AND 自动编号 = ?"_s,
                         {u"张三"_s, u"AX-2"_s}),
             1);
    QCOMPARE(test::count(f.db(), onlineRows, {ip}), 0);
}

namespace {

// A presence clock that moves by a step at every reading (the client reads it once per
// check): checks a few milliseconds apart count like checks that far apart.
SteadyClock steppingClock(qint64 stepMs)
{
    // Each reading adds stepMs, starting from 0; e.g. with step 5000 the readings are 5000, 10000,
    // 15000 ms. The mutable counter belongs to each copy of the clock.
    return [stepMs, now = qint64(0)]() mutable { return now += stepMs; };
}

} // namespace

void TestMainWindow::forcedCloseAfterTenSilentChecks()
{
    Fixture f;
    // The timer fires every 5 ms in real time, while each check reads 5 s on the clock.
    openMain(f, u"张三"_s, {}, Engine::Sqlite, 5, steppingClock(5000));
    // A heartbeat that never changes: the first check sees it change from nothing.
    QVERIFY(f.db().exec(u"UPDATE 检测在线 SET AA = 'ABCD'"_s).ok);
    ScriptedPrompter prompter;
    // Waits up to 20 s in real time for the checks to close the window on their own.
    QTRY_VERIFY_WITH_TIMEOUT(!f.main || !f.main->isVisible(), 20000);
    if (f.main)
        QCOMPARE(f.main->balloonText(),
                 u"服务器程序停止运行了，软件将在50秒后强行关闭！【50】秒"_s);
    // A forced close shows no message, removes the online row and writes no 退出 row.
    QVERIFY(prompter.texts().isEmpty());
    QCOMPARE(test::count(f.db(), u"SELECT count(*) FROM 在线列表"_s), 0);
    QCOMPARE(test::count(f.db(), u"SELECT count(*) FROM 系统日志 WHERE 操作方式 = '退出'"_s), 0);
}

// The server stops while a window's message box waits for an answer (the real dialogs
// here): the box is answered, the window's handler goes on with its window intact, and the
// main window closes after it has returned. Closing under the box freed it as a child of
// the closing window (a crash).
void TestMainWindow::forcedCloseWaitsForAnOpenMessageBox()
{
    Fixture f;
    // The timer never fires here; each manual tick sees 60 s pass on the clock.
    openMain(f, u"张三"_s, {u"病人信息录入"_s}, Engine::Sqlite, 60000, steppingClock(60000));
    QVERIFY(f.db().exec(u"UPDATE 检测在线 SET AA = 'ABCD'"_s).ok);
    QPointer<QWidget> window;
    connect(f.main, &MainWindow::windowOpened, this, [&](MenuKey, QWidget *w) { window = w; });
    trigger(*f.main, u"病人信息录入"_s);
    QVERIFY(window);
    QPointer<MainWindow> main = f.main;
    // Closing now deletes the window, so the QPointer turns null once the close really happens.
    main->setAttribute(Qt::WA_DeleteOnClose); // as the program opens it
    bool closedMeanwhile = false;
    // In the box's own event loop: the first check sees the stamp change, the second sees it
    // standing for 60 s and closes the workstation.
    QTimer::singleShot(0, main, [&] {
        main->presenceTick();
        main->presenceTick();
        // The window must still be open when the ticks return; the close waits for the box.
        closedMeanwhile = !main || !main->isVisible();
    });
    // Should the box not be answered, it is closed here, so that the test ends.
    QTimer::singleShot(3000, this, [] {
        if (QWidget *box = QApplication::activeModalWidget())
            box->close();
    });
    // The box logs this platform warning, and failOnWarnings would otherwise fail the test.
    QTest::ignoreMessage(QtWarningMsg, "This plugin does not support propagateSizeHints()");
    const Prompter::Answer answer =
        Prompter::instance().message(window, u"【病人姓名】不能为空！"_s, u"提示"_s);
    // The window that owns the box survived and can still be used after the box returns.
    QVERIFY(window);
    window->setWindowTitle(u"after the box"_s);
    // The box comes back with Cancel.
    QCOMPARE(answer, Prompter::Answer::Cancel);
    QVERIFY(!closedMeanwhile);
    // The deferred close happens after the handler has returned, and it removes the online row.
    QTRY_VERIFY(!main);
    QCOMPARE(test::count(f.db(), u"SELECT count(*) FROM 在线列表"_s), 0);

    // Once the close is done, a box waits for its answer again.
    QTimer::singleShot(0, this, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            box->button(QMessageBox::Ok)->click();
    });
    QTest::ignoreMessage(QtWarningMsg, "This plugin does not support propagateSizeHints()");
    QCOMPARE(Prompter::instance().message(nullptr, u"保存成功！"_s, QString()),
             Prompter::Answer::Ok);
}

// The presence check waits while the close confirmation is open: a forced close then would
// delete the online row, and Cancel would leave a window with no timer and no online row.
void TestMainWindow::closeConfirmationStopsThePresenceCheck()
{
    Fixture f;
    // The timer fires every 5 ms, and each check would see 60 s pass, so any check run while the
    // box is open would force a close.
    openMain(f, u"张三"_s, {}, Engine::Sqlite, 5, steppingClock(60000));
    QVERIFY(f.db().exec(u"UPDATE 检测在线 SET AA = 'ABCD'"_s).ok);
    QPointer<MainWindow> main = f.main;
    bool tickingMeanwhile = true;
    // After 300 ms, while close() waits on its confirmation, records whether the presence timer
    // runs, then answers Cancel.
    QTimer::singleShot(300, this, [&] {
        tickingMeanwhile = main && main->presenceTimerActive();
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            box->button(QMessageBox::Cancel)->click();
    });
    QTest::ignoreMessage(QtWarningMsg, "This plugin does not support propagateSizeHints()");
    // close() returns false on Cancel.
    QVERIFY(!main->close());
    QVERIFY(main);
    // The timer was stopped while the box was open and runs again afterwards.
    QVERIFY(!tickingMeanwhile);
    QVERIFY(main->isVisible());
    QVERIFY(main->presenceTimerActive());
    // The online row and the single 登录 log row are untouched.
    QCOMPARE(test::count(f.db(), u"SELECT count(*) FROM 在线列表"_s), 1);
    QCOMPARE(test::count(f.db(), u"SELECT count(*) FROM 系统日志"_s), 1);
}

void TestMainWindow::disconnectedByServer()
{
    Fixture f;
    openMain(f, u"张三"_s, {});
    QVERIFY(f.db().exec(u"UPDATE 检测在线 SET AA = 'ABCD'"_s).ok);
    // The online row is gone while the heartbeat has changed, as when the server has disconnected
    // this workstation.
    QVERIFY(f.db().exec(u"DELETE FROM 在线列表"_s).ok);
    ScriptedPrompter prompter;
    // One check closes the window with one message titled "警告：" and writes no 退出 row.
    f.main->presenceTick();
    QVERIFY(!f.main || !f.main->isVisible());
    QCOMPARE(prompter.shown.size(), 1);
    QCOMPARE(prompter.shown.first().title, u"警告："_s);
    QCOMPARE(test::count(f.db(), u"SELECT count(*) FROM 系统日志 WHERE 操作方式 = '退出'"_s), 0);
}

// A restore asks the workstation to log out: OK logs out (the 退出 row written, the online
// row gone) and closes; Cancel keeps working, and the same request is not asked again.
void TestMainWindow::logoutRequestedByARestore_data()
{
    // OK logs out through the normal path; Cancel keeps working.
    QTest::addColumn<bool>("ok");
    QTest::newRow("ok") << true;
    QTest::newRow("cancel") << false;
}

void TestMainWindow::logoutRequestedByARestore()
{
    QFETCH(bool, ok);
    Fixture f;
    openMain(f, u"张三"_s, {});
    // The IP of this workstation's online row is the one the request is addressed to.
    const QString ip = f.db().scalar(u"SELECT IP地址 FROM 在线列表"_s).toString();
    QVERIFY(!ip.isEmpty());
    // The request names "服务器" as its source, and the prompt text is built from it.
    QVERIFY(requestLogout(f.db(), {ip}, u"服务器"_s));
    ScriptedPrompter prompter;
    prompter.answer(ok ? Prompter::Answer::Ok : Prompter::Answer::Cancel);
    // The request is seen on the next check and asked once, with OK and Cancel.
    f.main->presenceTick();
    QCOMPARE(prompter.shown.size(), 1);
    QCOMPARE(prompter.shown.first().text, PresenceClient::logoutRequestText(u"服务器"_s));
    QCOMPARE(prompter.shown.first().buttons, Prompter::Buttons::OkCancel);
    if (ok) {
        // OK removes the online row and writes one 退出 row before closing.
        QTRY_VERIFY(!f.main || !f.main->isVisible());
        QCOMPARE(test::count(f.db(), u"SELECT count(*) FROM 在线列表"_s), 0);
        QCOMPARE(test::count(f.db(), u"SELECT count(*) FROM 系统日志 WHERE 操作方式 = '退出'"_s),
                 1);
        return;
    }
    QVERIFY(f.main->isVisible());
    QVERIFY(f.main->presenceTimerActive());
    // A second check after Cancel asks nothing new, and the online row stays.
    f.main->presenceTick();
    QCOMPARE(prompter.shown.size(), 1);
    QCOMPARE(test::count(f.db(), u"SELECT count(*) FROM 在线列表"_s), 1);
}

// The server stopped and then disconnected the workstation: the check that finds the row
// gone has counted first, and shows that count before the warning.
void TestMainWindow::disconnectedWhileCountingDown()
{
    Fixture f;
    // The timer never fires; each manual tick sees 5 s pass on the clock.
    openMain(f, u"张三"_s, {}, Engine::Sqlite, 60000, steppingClock(5000));
    QVERIFY(f.db().exec(u"UPDATE 检测在线 SET AA = 'ABCD'"_s).ok);
    // The first check sees the stamp change from nothing and counts nothing.
    f.main->presenceTick();
    QVERIFY(f.main->balloonText().isEmpty());
    QVERIFY(f.db().exec(u"DELETE FROM 在线列表"_s).ok);
    ScriptedPrompter prompter;
    // The clock reads 10000 against 5000 at the last check, so 5 s are counted before the missing
    // row is found, and the window is hidden, not deleted.
    f.main->presenceTick();
    QVERIFY(f.main);
    QVERIFY(!f.main->isVisible());
    // The balloon shows that count of 5 while the warning is shown.
    QCOMPARE(f.main->balloonText(), u"服务器程序停止运行了，软件将在50秒后强行关闭！【5】秒"_s);
    QCOMPARE(prompter.shown.size(), 1);
    QCOMPARE(prompter.shown.first().title, u"警告："_s);
}

void TestMainWindow::openFailuresAreShown_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("message");
    // A missing permissions table gives one message; a missing online list or log table gives the
    // other.
    QTest::newRow("permissions") << u"权限表"_s << u"读取操作员权限失败！"_s;
    QTest::newRow("online list") << u"在线列表"_s << u"记录登录失败！"_s;
    QTest::newRow("log") << u"系统日志"_s << u"记录登录失败！"_s;
}

// The main window cannot read the operator's permissions or record the login: it says so
// and closes, instead of working with no permissions or without its online row.
void TestMainWindow::openFailuresAreShown()
{
    QFETCH(QString, table);
    QFETCH(QString, message);
    // A fresh database without shared tables, so prepareSite builds the schema that is then
    // broken.
    test::ScratchDatabase scratch(Engine::Sqlite);
    QVERIFY(scratch.isValid());
    test::prepareSite(scratch.dir(), scratch.db(), scratch.settings());
    test::addOperator(scratch.db(), u"张三"_s, u"pw"_s, u"检验室"_s, {});
    QVERIFY(scratch.db().exec(u"ALTER TABLE %1 RENAME TO 不在了"_s.arg(table)));
    SessionContext::instance().operatorName = u"张三"_s;
    ScriptedPrompter prompter;
    // The scripted prompter is passed directly, so open() shows its message through it.
    QPointer<MainWindow> main = new MainWindow(scratch.settings(), m_registry, prompter);
    // open() fails with one message and leaves the window hidden or deleted.
    QVERIFY(!main->open());
    QCOMPARE(prompter.texts().size(), 1);
    QVERIFY2(prompter.texts().first().startsWith(message), qPrintable(prompter.texts().first()));
    QVERIFY(!main || !main->isVisible());
    // Even when only the log table is missing, no online row is left behind.
    QCOMPARE(test::count(scratch.db(), u"SELECT count(*) FROM 在线列表"_s), 0);
    // Deleting through the QPointer deletes nothing if the window is already gone.
    delete main.data();
}

// The database drops the workstation's connection: the status bar says it is reconnecting,
// the presence check counts nothing meanwhile and goes on on the renewed connection, and
// the workstation keeps its one online row.
void TestMainWindow::reconnectsAndResumesPresence()
{
    if (!test::postgresConfigured())
        QSKIP("no PostgreSQL server configured");
    Fixture f;
    // Needs PostgreSQL, where connections can be refused and cut from a second, administrative
    // connection.
    openMain(f, u"张三"_s, {}, Engine::PostgreSql, 60000, steppingClock(60000));
    ExamDatabase admin;
    QVERIFY(admin.open(test::postgresServer()));
    const QString name = f.scratch->settings().database;
    // Turns new connections to the scratch database on or off.
    const auto allow = [&](bool on) {
        QVERIFY(admin.exec(u"ALTER DATABASE "_s + name +
                           (on ? u" ALLOW_CONNECTIONS true"_s : u" ALLOW_CONNECTIONS false"_s)));
    };
    // Ends every connection to the scratch database except the admin's own, including the main
    // window's and the test's.
    const auto cut = [&] {
        QVERIFY(admin.exec(u"SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                           "WHERE datname = ? AND pid <> pg_backend_pid()"_s,
                           {name}));
    };
    QVERIFY(f.db().exec(u"UPDATE 检测在线 SET AA = 'ABCD'"_s).ok);
    // First check: the stamp changes and the connection is fine, so the status text is empty.
    f.main->presenceTick();
    QVERIFY(f.main->connectionText().isEmpty());

    // With new connections refused, the main window cannot reconnect after the cut.
    allow(false);
    cut();
    ScriptedPrompter prompter;
    for (int i = 0; i < 3; ++i)
        f.main->presenceTick(); // 180 s on the presence clock: nothing is counted
    // The window stays open, shows the reconnecting text and counts no seconds in the balloon.
    QVERIFY(f.main->isVisible());
    QCOMPARE(f.main->connectionText(), ExamDatabase::reconnectingText());
    QVERIFY(f.main->balloonText().isEmpty());

    allow(true);
    // Once connections are allowed again, the main window reconnects within 15 s of real time
    // without any tick.
    QTRY_VERIFY_WITH_TIMEOUT(f.main->connectionText().isEmpty(), 15000);
    // The test's own connection was cut too and must reconnect before it can write the next stamp.
    QVERIFY(f.db().reconnect());
    // A new stamp, so the next check sees a change and counts nothing.
    QVERIFY(f.db().exec(u"UPDATE 检测在线 SET AA = 'EFGH'"_s).ok);
    f.main->presenceTick();
    QVERIFY(f.main->isVisible());
    QVERIFY(f.main->balloonText().isEmpty());
    // A window's next action works on the renewed connection.
    cut();
    QCOMPARE(f.main->context().db().scalar(u"SELECT count(*) FROM 在线列表"_s).toInt(), 1);
    QVERIFY(f.db().reconnect());
    // After all of this the workstation still has exactly one online row for its IP.
    QCOMPARE(test::count(f.db(), u"SELECT count(*) FROM 在线列表 WHERE IP地址 = ?"_s,
                         {SessionContext::instance().ip()}),
             1);
    // No message was shown at any step.
    QVERIFY(prompter.texts().isEmpty());
}

void TestMainWindow::failedOperatorDeletionSaysSo()
{
    Fixture f;
    openMain(f, u"系统管理员"_s, Schema::permissionFlags());
    test::addOperator(f.db(), u"赵六"_s, u"pw"_s, u"放射科"_s, {});
    ScriptedPrompter prompter;
    OperatorPermissionsWindow w(f.db(), prompter);
    // The trigger aborts every delete on the table with the text '只读', which the message must pass
    // on.
    QVERIFY(f.db().exec(
        u"CREATE TRIGGER 不删 BEFORE DELETE ON 权限表 BEGIN SELECT RAISE(ABORT, '只读'); END"_s));
    // Row 1 is expected to hold 赵六.
    w.chooseRow(1);
    w.remove();
    // One message beginning "删除失败！" and a line break, with the database's text. The row stays, and
    // the window stays in Edit mode.
    QCOMPARE(prompter.texts().size(), 1);
    QVERIFY2(prompter.texts().first().startsWith(u"删除失败！\n"_s),
             qPrintable(prompter.texts().first()));
    QVERIFY(prompter.texts().first().contains(u"只读"_s));
    QCOMPARE(test::count(f.db(), u"SELECT count(*) FROM 权限表 WHERE 操作员 = ?"_s, {u"赵六"_s}),
             1);
    QCOMPARE(w.mode(), OperatorAccounts::Mode::Edit);
}

// Another workstation deleted the chosen operator: 保存 says so, and no other operator
// takes the chosen one's place in the window.
void TestMainWindow::savingAnOperatorDeletedMeanwhileSaysSo()
{
    Fixture f;
    openMain(f, u"系统管理员"_s, Schema::permissionFlags());
    test::addOperator(f.db(), u"赵六"_s, u"pw"_s, u"放射科"_s, {});
    test::addOperator(f.db(), u"钱七"_s, u"pw"_s, u"放射科"_s, {});
    ScriptedPrompter prompter;
    OperatorPermissionsWindow w(f.db(), prompter);
    w.chooseRow(1);
    // Deleted behind the window's back after the row was chosen.
    QVERIFY(f.db().exec(u"DELETE FROM 权限表 WHERE 操作员 = ?"_s, {u"赵六"_s}));
    w.findChild<QLineEdit *>(u"编辑框权限姓名"_s)->setText(u"赵六六"_s);
    w.save();
    // The save reports that the row changed elsewhere and leaves the window in mode None.
    QCOMPARE(prompter.texts(), QStringList{u"保存失败！\n该记录已被其他工作站删除或修改"_s});
    QCOMPARE(w.mode(), OperatorAccounts::Mode::None);
    // A save in mode None writes nothing: 钱七 is unchanged and the table still holds only the
    // administrator and 钱七.
    w.save();
    QCOMPARE(test::count(f.db(), u"SELECT count(*) FROM 权限表 WHERE 操作员 = ?"_s, {u"钱七"_s}),
             1);
    QCOMPARE(test::count(f.db(), u"SELECT count(*) FROM 权限表"_s), 2);
}

void TestMainWindow::relogin()
{
    Fixture f;
    openMain(f, u"系统管理员"_s, Schema::permissionFlags());
    test::addOperator(f.db(), u"张三"_s, u"zs"_s, u"B超室"_s, {});
    ScriptedPrompter prompter;
    // Opens the relogin dialog through the menu and tries one name and password. It returns null
    // if no dialog opened.
    const auto attempt = [&](const QString &name,
                             const QString &password) -> QPointer<ReloginDialog> {
        QPointer<ReloginDialog> dialog;
        auto c = connect(f.main, &MainWindow::windowOpened, this,
                         [&](MenuKey, QWidget *w) { dialog = qobject_cast<ReloginDialog *>(w); });
        trigger(*f.main, u"重新登录"_s);
        // The connection captures this call's local pointer by reference, so it must not outlive
        // the call.
        disconnect(c);
        if (!dialog)
            return dialog;
        dialog->findChild<QComboBox *>(u"组合框重登录用户"_s)->setCurrentText(name);
        dialog->findChild<QLineEdit *>(u"编辑框重登录密码"_s)->setText(password);
        dialog->login();
        return dialog;
    };

    QPointer<ReloginDialog> d = attempt(u"张三"_s, u"bad"_s);
    // The dialog counts failures and shows the remaining chances the way the login window does.
    QVERIFY(d);
    QCOMPARE(d->findChild<QLabel *>(u"透明标签登录提示12"_s)->text(),
             u"密码错误！你还有2次机会！"_s);
    d->findChild<QLineEdit *>(u"编辑框重登录密码"_s)->setText(u"bad again"_s);
    d->login();
    QCOMPARE(d->findChild<QLabel *>(u"透明标签登录提示12"_s)->text(),
             u"密码错误！你还有1次机会！"_s);
    d->findChild<QLineEdit *>(u"编辑框重登录密码"_s)->setText(u"zs"_s);
    // The right password closes the dialog, and the status bar and session switch to 张三 and the
    // department from their row.
    d->login();
    QVERIFY(!d || !d->isVisible());
    QCOMPARE(f.main->findChild<QLabel *>(u"状态条1第一格"_s)->text(),
             u"当前操作科室：B超室      当前操作员：张三"_s);
    QCOMPARE(SessionContext::instance().operatorName, u"张三"_s);

    // Column-tested entries keep the first operator's row; 用户权限设置 follows the new one.
    prompter.clear();
    trigger(*f.main, u"申请检查项目"_s);
    QCOMPARE(m_opened, QStringList{u"申请检查项目"_s});
    trigger(*f.main, u"用户权限设置"_s);
    QCOMPARE(prompter.texts(), QStringList{refusal});
    // Relogin writes no log row: still only the first 登录 row.
    QCOMPARE(test::count(f.db(), u"SELECT count(*) FROM 系统日志"_s), 1);

    // The counter lasts for the run: one more failure is the third.
    prompter.clear();
    d = attempt(u"张三"_s, u"wrong"_s);
    // Two failures before the success plus this one make three, which closes both the dialog and
    // the main window.
    QCOMPARE(prompter.texts(), QStringList{u"登录失败！请输入正确密码！"_s});
    QVERIFY(!d || !d->isVisible());
    QVERIFY(!f.main || !f.main->isVisible());
    // The close after the third failure writes no log row and leaves the online row.
    QCOMPARE(test::count(f.db(), u"SELECT count(*) FROM 系统日志"_s), 1);
    QCOMPARE(test::count(f.db(), u"SELECT count(*) FROM 在线列表"_s), 1);
}

void TestMainWindow::reloginByEnterTriesOnce()
{
    Fixture f;
    openMain(f, u"张三"_s, {});
    ScriptedPrompter prompter;
    QPointer<ReloginDialog> dialog;
    connect(f.main, &MainWindow::windowOpened, this,
            [&](MenuKey, QWidget *w) { dialog = qobject_cast<ReloginDialog *>(w); });
    trigger(*f.main, u"重新登录"_s);
    QVERIFY(dialog);
    dialog->findChild<QComboBox *>(u"组合框重登录用户"_s)->setCurrentText(u"张三"_s);
    auto *password = dialog->findChild<QLineEdit *>(u"编辑框重登录密码"_s);
    password->setText(u"bad"_s);
    // Return in the password box triggers one attempt only: one message, and the hint counts a
    // single failure.
    QTest::keyClick(password, Qt::Key_Return);
    QCOMPARE(prompter.texts(), QStringList{u"登录失败！请输入正确密码！"_s});
    QCOMPARE(dialog->findChild<QLabel *>(u"透明标签登录提示12"_s)->text(),
             u"密码错误！你还有2次机会！"_s);
}

void TestMainWindow::registrationScript()
{
    Fixture f;
    openMain(f, u"张三"_s, {});
    ScriptedPrompter prompter;
    // Without a script in the site folder, one message and nothing run.
    trigger(*f.main, u"注册控件"_s);
    QCOMPARE(prompter.texts(), QStringList{u"【注册控件.bat】不能运行注册！请手动注册…！"_s});

    // The script of the site folder runs there, whatever the current directory.
    prompter.clear();
    QFile script(Site::path(u"注册控件.bat"_s));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("echo done > registered.txt\n");
    script.close();
    // The current directory is not the site folder, so the output file can only land there if the
    // script runs with the site folder as its working directory.
    QVERIFY(QDir::current().absolutePath() != Site::dir());
    trigger(*f.main, u"注册控件"_s);
    QVERIFY(prompter.texts().isEmpty());
    // The script runs as a separate process, so the test waits for its output file.
    QTRY_VERIFY(QFile::exists(Site::path(u"registered.txt"_s)));
}

// Runs once per engine row.
void TestMainWindow::permissionsWindowSaves()
{
    EXAM_FETCH_ENGINE(eng);
    Fixture f;
    openMain(f, u"系统管理员"_s, Schema::permissionFlags(), eng);
    // Two departments are expected to fill the department box.
    QVERIFY(f.db().exec(u"INSERT INTO 科室(科室) VALUES('检验室'), ('放射科')"_s).ok);
    ScriptedPrompter prompter;
    OperatorPermissionsWindow w(f.db(), prompter);
    auto *grid = w.findChild<QTableWidget *>(u"高级表格权限"_s);
    auto *name = w.findChild<QLineEdit *>(u"编辑框权限姓名"_s);
    auto *password = w.findChild<QLineEdit *>(u"编辑框权限密码"_s);
    auto *department = w.findChild<QComboBox *>(u"组合框1"_s);
    QCOMPARE(department->count(), 2);
    // The name box stays disabled until 新增 or a chosen row.
    QVERIFY(!name->isEnabled());

    // New: the empty fields in order.
    w.addNew();
    department->setCurrentText(QString());
    // The three saves fail in check order: password first, then name, then department.
    w.save();
    password->setText(u"Pw1"_s);
    w.save();
    name->setText(u"赵六"_s);
    w.save();
    QCOMPARE(prompter.texts(),
             (QStringList{u"【密码框】不能为空！请输入"_s, u"【用户名】不能为空！请输入"_s,
                          u"【所属科室】不能为空！请输入"_s}));
    prompter.clear();
    department->setCurrentText(u"放射科"_s);
    w.findChild<QCheckBox *>(u"检查申请"_s)->setChecked(true);
    // Checking 用户权限 does not block the save.
    w.findChild<QCheckBox *>(u"用户权限"_s)->setChecked(true); // stores nothing
    w.save();
    QCOMPARE(prompter.texts(), QStringList{u"保存成功！"_s});
    // The grid now lists the administrator and 赵六.
    QCOMPARE(grid->rowCount(), 2);

    const auto stored = [&] {
        return f.db().scalar(u"SELECT 密码 FROM 权限表 WHERE 操作员 = ?"_s, {u"赵六"_s}).toString();
    };
    // The stored password is a hash that verifies against the typed one, and the grid's password
    // column never shows a hash.
    const QString hash = stored();
    QVERIFY(hash != u"Pw1"_s);
    QVERIFY(PasswordHash::verify(u"Pw1"_s, hash));
    for (int r = 0; r < grid->rowCount(); ++r)
        QVERIFY(!PasswordHash::isHash(grid->item(r, 2)->text()));
    PermissionSet set;
    // The saved row gives 赵六 the checked flag and the chosen department.
    QVERIFY(set.load(f.db(), u"赵六"_s));
    QVERIFY(set.allows(u"检查申请"_s));
    QCOMPARE(set.department(), u"放射科"_s);

    // Edit: the password box stays empty and keeps the stored password.
    w.chooseRow(1);
    QCOMPARE(w.mode(), OperatorAccounts::Mode::Edit);
    QCOMPARE(name->text(), u"赵六"_s);
    QVERIFY(password->text().isEmpty());
    QVERIFY(w.findChild<QCheckBox *>(u"检查申请"_s)->isChecked());
    w.findChild<QCheckBox *>(u"检查申请"_s)->setChecked(false);
    prompter.clear();
    w.save();
    QCOMPARE(prompter.texts(), QStringList{u"保存成功！"_s});
    QCOMPARE(stored(), hash);
    QVERIFY(set.load(f.db(), u"赵六"_s));
    // Unchecking a box does clear the stored flag.
    QVERIFY(!set.allows(u"检查申请"_s));

    // A typed password replaces it.
    w.chooseRow(1);
    // A typed password replaces the stored hash.
    password->setText(u"Neu2"_s);
    w.save();
    QVERIFY(PasswordHash::verify(u"Neu2"_s, stored()));

    // 删除 removes the chosen row at once.
    w.chooseRow(1);
    // Removing the chosen row deletes it from the database and the grid, then returns to mode None
    // with the name box disabled.
    w.remove();
    QCOMPARE(grid->rowCount(), 1);
    QCOMPARE(test::count(f.db(), u"SELECT count(*) FROM 权限表 WHERE 操作员 = ?"_s, {u"赵六"_s}),
             0);
    QCOMPARE(w.mode(), OperatorAccounts::Mode::None);
    QVERIFY(!name->isEnabled());

    // 删除 while entering a new operator only empties the boxes; the entry goes on.
    w.chooseRow(0);
    QVERIFY(!password->placeholderText().isEmpty()); // an empty box keeps the password
    w.addNew();
    QVERIFY(password->placeholderText().isEmpty()); // a new operator needs one
    QVERIFY(grid->selectedItems().isEmpty());
    name->setText(u"钱七"_s);
    w.findChild<QCheckBox *>(u"检查申请"_s)->setChecked(true);
    // In New mode 删除 only empties the boxes and unchecks the flags; the mode stays New and deletes
    // nothing.
    w.remove();
    QVERIFY(name->text().isEmpty());
    QVERIFY(!w.findChild<QCheckBox *>(u"检查申请"_s)->isChecked());
    QCOMPARE(w.mode(), OperatorAccounts::Mode::New);
    name->setText(u"钱七"_s);
    password->setText(u"q7"_s);
    prompter.clear();
    w.save();
    QCOMPARE(prompter.texts(), QStringList{u"保存成功！"_s});
    QCOMPARE(test::count(f.db(), u"SELECT count(*) FROM 权限表 WHERE 操作员 = ?"_s, {u"钱七"_s}),
             1);
}

void TestMainWindow::passwordChange()
{
    Fixture f;
    openMain(f, u"张三"_s, {});
    ScriptedPrompter prompter;
    PasswordChangeWindow w(f.db(), prompter);
    // The name box starts with the session operator, 张三.
    QCOMPARE(w.findChild<QLineEdit *>(u"编辑框修改密码姓名"_s)->text(), u"张三"_s);
    auto *oldBox = w.findChild<QLineEdit *>(u"编辑框修改密码旧密码"_s);
    auto *new1 = w.findChild<QLineEdit *>(u"编辑框修改密码新密码1"_s);
    auto *new2 = w.findChild<QLineEdit *>(u"编辑框修改密码新密码2"_s);
    const QString before = f.db().scalar(u"SELECT 密码 FROM 权限表"_s).toString();

    // Each call fails at the next check in order: old password empty, first new one empty, second
    // new one empty.
    w.change();
    oldBox->setText(u"PW"_s);
    w.change();
    new1->setText(u"n1"_s);
    w.change();
    new2->setText(u"n2"_s);
    // "PW" against the stored "pw" fails the old-password check, so it is case-sensitive.
    w.change();
    oldBox->setText(u"pw"_s);
    // With the right old password, the two different new ones give the mismatch message.
    w.change();
    QCOMPARE(prompter.texts(),
             (QStringList{u"旧密码编辑框不能为空！"_s, u"新密码1编辑框不能为空！"_s,
                          u"新密码2编辑框不能为空！"_s, u"请输入正确的原密码！"_s,
                          u"你输入两次的密码不相符！请修改"_s}));
    // None of the failures changed the stored hash.
    QCOMPARE(f.db().scalar(u"SELECT 密码 FROM 权限表"_s).toString(), before);

    prompter.clear();
    new2->setText(u"n1"_s);
    // Matching new passwords are saved as a hash of "n1", and all three boxes are cleared.
    w.change();
    QCOMPARE(prompter.texts(), QStringList{u"密码修改成功！请记住此密码！"_s});
    const QString after = f.db().scalar(u"SELECT 密码 FROM 权限表"_s).toString();
    QVERIFY(after != u"n1"_s);
    QVERIFY(PasswordHash::verify(u"n1"_s, after));
    QVERIFY(oldBox->text().isEmpty() && new1->text().isEmpty() && new2->text().isEmpty());
}

// Creates the QApplication and runs every test slot of TestMainWindow.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
