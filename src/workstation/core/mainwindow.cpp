/*
 * Implements the main window that takes over after login. The constructor builds the menus from
 * the menu table, the toolbar, the background with its labels, the tray menu and the status bar.
 * open() then connects the database, loads permissions, creates the shared WorkstationContext,
 * records the login through PresenceClient and starts the ConnectionKeeper and the presence timer.
 * Each menu or toolbar action goes through runEntry: first the gate test, then a built-in window
 * or a registry factory. presenceTick reacts to the server's state with balloons or closeDirectly,
 * which skips closeEvent's confirmation and logout.
 */
#include "workstation/core/mainwindow.h"

#include "common/connectionkeeper.h"
#include "common/site.h"
#include "common/siteconfig.h"
#include "presence/presence.h"
#include "ui/prompter.h"
#include "workstation/core/connectionsettingswindow.h"
#include "workstation/core/mainmenu.h"
#include "workstation/core/operatorpermissionswindow.h"
#include "workstation/core/passwordchangewindow.h"
#include "workstation/core/relogindialog.h"
#include "workstation/core/sessioncontext.h"
#include "workstation/core/windowregistry.h"

#include <QAction>
#include <QCloseEvent>
#include <QCursor>
#include <QFileInfo>
#include <QHostInfo>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QNetworkInterface>
#include <QPainter>
#include <QProcess>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

// The centre of the main window: the background picture behind the labels.
class Backdrop : public QWidget
{
public:
    using QWidget::QWidget;
    // This stays null until open() loads the site picture. A null picture is painted as a flat
    // fill.
    QPixmap picture;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // drawPixmap into rect() stretches the picture over the whole widget.
        if (picture.isNull())
            painter.fillRect(rect(), QColor(0xe8, 0xf0, 0xf8));
        else
            painter.drawPixmap(rect(), picture);
    }
};

// Keeps only IPv4 addresses and puts non-loopback ones first, so the first entry is a network
// address whenever one exists. The result is empty without any IPv4 interface, and open() then
// falls back to the loopback address.
QStringList hostAddresses()
{
    QStringList first;
    QStringList rest;
    for (const QHostAddress &a : QNetworkInterface::allAddresses()) {
        if (a.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        (a.isLoopback() ? rest : first).append(a.toString());
    }
    return first + rest;
}

} // namespace

// m_db is created unopened here and only connected in open(). The presence interval read from the
// ini replaces the member's default of 5000. setPresenceInterval can still change it before open()
// starts the timer.
MainWindow::MainWindow(ConnectionSettings settings, const WindowRegistry &registry,
                       Prompter &prompter, QWidget *parent)
    : QMainWindow(parent)
    , m_settings(std::move(settings))
    , m_registry(registry)
    , m_prompter(prompter)
    , m_db(std::make_unique<ExamDatabase>())
    , m_presenceInterval(PresenceIntervals::fromIni(WorkstationConfig()).presenceMs)
{
    setObjectName(u"主窗口"_s);
    setWindowIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
    resize(1020, 720);

    // The timer is started only by open(), and the Cancel paths restart it. closeDirectly and
    // closeEvent stop it.
    m_timer = new QTimer(this);
    m_timer->setObjectName(u"时钟1"_s);
    connect(m_timer, &QTimer::timeout, this, &MainWindow::presenceTick);

    // buildTray uses windowIcon(), so the icon must be set before this sequence runs.
    buildMenus();
    buildToolbar();
    buildCentre();
    buildTray();

    statusBar()->setObjectName(u"状态条1"_s);
    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(u"状态条1第一格"_s);
    statusBar()->addWidget(m_statusLabel, 1);
    m_connectionLabel = new QLabel(this);
    m_connectionLabel->setObjectName(u"状态条1连接"_s);
    // The connection label is drawn in red and stays empty while the database is connected.
    QPalette warn = m_connectionLabel->palette();
    warn.setColor(QPalette::WindowText, Qt::red);
    m_connectionLabel->setPalette(warn);
    statusBar()->addPermanentWidget(m_connectionLabel);
    // Sizes settle before the window exists, not after it is shown.
    layout()->activate();
}

// Children are deleted by ~QObject, which runs after m_db has already been destroyed. Deleting the
// keeper here keeps it from outliving the database it refers to.
MainWindow::~MainWindow()
{
    // The keeper lets go of the connection before the connection goes.
    delete m_keeper;
}

// Hidden entries still get an action, and their gate is still applied by runEntry. Object names
// are the captions, so two entries sharing a caption would share a name.
void MainWindow::buildMenus()
{
    QString current;
    QMenu *menu = nullptr;
    for (const MenuEntry &entry : MainMenu::entries()) {
        if (entry.menu != current) {
            current = entry.menu;
            menu = menuBar()->addMenu(current);
            menu->setObjectName(current);
        }
        QAction *action = menu->addAction(entry.caption);
        action->setObjectName(entry.caption);
        action->setVisible(!entry.hidden);
        const MenuKey key = entry.key;
        // The key is captured by value. Using this as the context object ends the connection when
        // the window goes.
        connect(action, &QAction::triggered, this, [this, key] { runEntry(key); });
    }
}

void MainWindow::buildToolbar()
{
    QToolBar *bar = addToolBar(u"工具条1"_s);
    bar->setObjectName(u"工具条1"_s);
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->addSeparator();
    // The icons are matched to buttons by position. A button beyond the fifth would get a
    // default-constructed icon value from icons.value(i).
    const QList<QStyle::StandardPixmap> icons = {
        QStyle::SP_FileDialogNewFolder, QStyle::SP_FileDialogDetailedView,
        QStyle::SP_DialogSaveButton, QStyle::SP_FileDialogContentsView,
        QStyle::SP_DialogApplyButton};
    const QList<ToolbarEntry> &entries = MainMenu::toolbar();
    for (int i = 0; i < entries.size(); ++i) {
        QAction *action =
            bar->addAction(style()->standardIcon(icons.value(i)), entries.at(i).caption);
        // An unnamed button is named by its 1-based position, so the first four buttons become
        // 工具条1按钮1 to 工具条1按钮4.
        action->setObjectName(entries.at(i).name.isEmpty()
                                  ? u"工具条1按钮"_s + QString::number(i + 1)
                                  : entries.at(i).name);
        const MenuKey key = entries.at(i).key;
        connect(action, &QAction::triggered, this, [this, key] { runEntry(key); });
    }
    // The quit button is not a menu entry and has no gate. Because it calls close(), closeEvent's
    // confirmation applies to it.
    QAction *quit = bar->addAction(style()->standardIcon(QStyle::SP_DialogCloseButton), u"退出"_s);
    quit->setObjectName(u"工具条1按钮5"_s);
    connect(quit, &QAction::triggered, this, &QWidget::close);
}

// The tray menu is built even without a system tray, but only the tray icon pops it up. m_tray
// stays null then, and every later use of it checks for that.
void MainWindow::buildTray()
{
    m_trayMenu = new QMenu(this);
    m_trayMenu->setObjectName(u"托盘菜单"_s);
    QAction *show = m_trayMenu->addAction(u"显示"_s);
    show->setObjectName(u"托盘显示"_s);
    QAction *hide = m_trayMenu->addAction(u"隐藏"_s);
    hide->setObjectName(u"托盘隐藏"_s);
    QAction *quit = m_trayMenu->addAction(u"退出"_s);
    quit->setObjectName(u"托盘退出"_s);
    connect(show, &QAction::triggered, this, [this] {
        showNormal();
        raise();
    });
    connect(hide, &QAction::triggered, this, &QWidget::hide);
    connect(quit, &QAction::triggered, this, &QWidget::close);

    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_tray = new QSystemTrayIcon(windowIcon(), this);
    m_tray->setObjectName(u"托盘图标"_s);
    // Any kind of activation pops the menu at the cursor.
    connect(m_tray, &QSystemTrayIcon::activated, this,
            [this] { m_trayMenu->popup(QCursor::pos()); });
}

// The labels are placed at fixed positions on the backdrop without a layout. m_info5 and m_info6
// are repositioned on every resize, and their text is not set here.
void MainWindow::buildCentre()
{
    auto *backdrop = new Backdrop(this);
    backdrop->setObjectName(u"主窗口背景"_s);
    m_centre = backdrop;
    setCentralWidget(backdrop);

    auto *title = new QLabel(u"rezavizi"_s, backdrop);
    title->setObjectName(u"透明标签标题"_s);
    QFont big = title->font();
    // The title is 14 points larger than the label's default font.
    big.setPointSize(big.pointSize() + 14);
    big.setBold(true);
    title->setFont(big);
    title->move(40, 30);

    m_versionLabel = new QLabel(backdrop);
    m_versionLabel->setObjectName(u"透明标签4"_s);
    m_versionLabel->move(44, 90);

    // "岚川" twice, the second 3 px right and 2 px lower: a shadowed signature.
    QFont sign = title->font();
    // This starts from the title's enlarged font, so the signature ends up default + 20 points.
    // For example, a 9-point default gives a 23-point title and a 29-point signature.
    sign.setPointSize(sign.pointSize() + 6);
    auto *shadow = new QLabel(u"岚川"_s, backdrop);
    shadow->setObjectName(u"透明标签岚川1"_s);
    shadow->setFont(sign);
    shadow->setStyleSheet(u"color: #607080"_s);
    shadow->move(40, 130);
    auto *front = new QLabel(u"岚川"_s, backdrop);
    front->setObjectName(u"透明标签岚川2"_s);
    front->setFont(sign);
    front->setStyleSheet(u"color: #1a3c6e"_s);
    front->move(43, 132);

    m_info5 = new QLabel(backdrop);
    m_info5->setObjectName(u"透明标签5"_s);
    m_info6 = new QLabel(backdrop);
    m_info6->setObjectName(u"透明标签6"_s);
    // Each label is sized to its current text. The version label is still empty here, so open()
    // sizes it again after setting its text.
    for (QLabel *l : {title, m_versionLabel, shadow, front, m_info5, m_info6})
        l->adjustSize();
}

// Every failure path goes through closeDirectly, so the window closes without asking and without
// logout writes.
bool MainWindow::open()
{
    SessionContext &session = SessionContext::instance();
    if (!m_db->open(m_settings)) {
        m_prompter.message(
            this, ExamDatabase::connectionFailureText(u"没有连接SQL数据库"_s, m_db->lastError()),
            u"警告"_s);
        // The main window is closed first, so the settings window opens alone.
        closeDirectly();
        ConnectionSettingsWindow::openAlone(m_prompter);
        return false;
    }

    session.localAddresses = hostAddresses();
    if (session.localAddresses.isEmpty())
        session.localAddresses = {u"127.0.0.1"_s};

    // If the file is missing, the picture stays null and the backdrop paints its fill colour.
    static_cast<Backdrop *>(m_centre)->picture.load(Site::path(u"图片/背景1.jpg"_s));

    // An operator without a row is refused everything; a failed read is no such operator.
    if (!m_permissions.load(*m_db, session.operatorName) &&
        !m_permissions.errorString().isEmpty()) {
        // Only a failed load that carries error text stops here.
        m_prompter.message(this, u"读取操作员权限失败！\n"_s + m_permissions.errorString(),
                           u"警告"_s, Prompter::Icon::Warning);
        closeDirectly();
        return false;
    }
    // The menus keep m_permissions for the whole run. The context is handed m_operatorPermissions,
    // which a re-login reloads.
    m_operatorPermissions = m_permissions;
    session.department = m_permissions.department();
    // The context is given m_db, the session, m_operatorPermissions and the prompter. m_context is
    // declared after m_db and m_operatorPermissions, so it is destroyed before them.
    m_context = std::make_unique<WorkstationContext>(*m_db, session, m_operatorPermissions,
                                                     m_prompter, Site::dir());

    // Only heartbeatMs is taken from this second read. The timer keeps the interval from the
    // constructor or the setter.
    const PresenceIntervals intervals = PresenceIntervals::fromIni(WorkstationConfig());
    m_presence = std::make_unique<PresenceClient>(*m_db, session.ip(), QHostInfo::localHostName(),
                                                  session.operatorName, m_presenceClock,
                                                  intervals.heartbeatMs);
    // Without its online row the workstation would be taken for one the server logged off.
    if (!m_presence->recordLogin()) {
        m_prompter.message(this, u"记录登录失败！\n"_s + m_presence->errorString(), u"警告"_s,
                           Prompter::Icon::Warning);
        // With m_presence reset, presenceTick returns at once and closeEvent skips its logout
        // branch.
        m_presence.reset();
        closeDirectly();
        return false;
    }

    // From here on the one connection of the program is kept alive.
    m_keeper = new ConnectionKeeper(*m_db, 1000, this);
    connect(m_keeper, &ConnectionKeeper::connectionChanged, this, &MainWindow::updateConnection);

    updateStatus();
    setWindowTitle(session.fullCaption());
    m_versionLabel->setText(session.productVersion);
    m_versionLabel->adjustSize();
    // The tray icon is shown only once open() has succeeded.
    if (m_tray) {
        m_tray->setToolTip(session.productTitle + session.productVersion + u"工作站"_s);
        m_tray->show();
    }
    m_timer->start(m_presenceInterval);
    return true;
}

// The text is read from the session on every call, so updateStatus after a re-login picks up
// whatever the session holds then.
QString MainWindow::statusText() const
{
    const SessionContext &session = SessionContext::instance();
    return u"当前操作科室："_s + session.department + u"      当前操作员："_s +
           session.operatorName;
}

void MainWindow::updateStatus()
{
    m_statusLabel->setText(statusText());
}

QString MainWindow::connectionText() const
{
    return m_connectionLabel->text();
}

// The reconnecting text stays in the label until the keeper reports the connection is back. At
// that point the label clears and a five-second notice shows.
void MainWindow::updateConnection(bool connected)
{
    m_connectionLabel->setText(connected ? QString() : ExamDatabase::reconnectingText());
    if (connected)
        statusBar()->showMessage(u"数据库已重新连接"_s, 5000);
}

bool MainWindow::presenceTimerActive() const
{
    return m_timer->isActive();
}

// Flag gates test m_permissions, loaded for the first operator. Administrator gates test the
// operator name currently in the session. A refusal shows a prompt, while a Nothing gate returns
// silently.
void MainWindow::runEntry(MenuKey key)
{
    const MenuEntry &entry = MainMenu::entry(key);
    const SessionContext &session = SessionContext::instance();
    bool allowed = true;
    switch (entry.gate) {
    case MenuEntry::Gate::Nothing:
        return;
    case MenuEntry::Gate::None:
        break;
    case MenuEntry::Gate::Flag:
        allowed = m_permissions.allows(entry.flag);
        break;
    case MenuEntry::Gate::Administrator:
        allowed = PermissionSet::isAdministrator(session.operatorName);
        break;
    case MenuEntry::Gate::AdministratorFlag:
        allowed = PermissionSet::isAdministrator(session.operatorName) &&
                  m_permissions.allows(entry.flag);
        break;
    }
    if (!allowed) {
        m_prompter.message(this, PermissionSet::refusalText(), u"提示"_s);
        return;
    }

    switch (key) {
    case MenuKey::Close:
        close();
        break;
    case MenuKey::Relogin:
        openRelogin();
        break;
    case MenuKey::PasswordChange:
        showOpened(key, new PasswordChangeWindow(*m_db, m_prompter, this));
        break;
    case MenuKey::OperatorPermissions:
        showOpened(key, new OperatorPermissionsWindow(*m_db, m_prompter, this));
        break;
    case MenuKey::ServerSettings: {
        auto *w = new ConnectionSettingsWindow(m_prompter, this);
        w->setAttribute(Qt::WA_DeleteOnClose);
        showOpened(key, w);
        break;
    }
    case MenuKey::RegisterControls:
        runRegistrationScript();
        break;
    // PersonalSettings is opened without a parent, so it is a top-level window not owned by the
    // main window. Every other registry window is a child of this window.
    default:
        openRegistered(key, key == MenuKey::PersonalSettings ? nullptr : this);
        break;
    }
}

void MainWindow::showOpened(MenuKey key, QWidget *window)
{
    window->show();
    emit windowOpened(key, window);
}

// A key with no factory, or a factory that returns null, does nothing. Child widgets get
// Qt::Window so they still appear as separate windows, and each is deleted when it closes.
void MainWindow::openRegistered(MenuKey key, QWidget *parent)
{
    if (!m_registry.contains(key))
        return;
    QWidget *w = m_registry.factory(key)(*m_context, parent);
    if (!w)
        return;
    if (!w->isWindow())
        w->setWindowFlag(Qt::Window, true);
    w->setAttribute(Qt::WA_DeleteOnClose);
    showOpened(key, w);
}

// open() shows the dialog window-modal and returns at once. m_reloginAttempts is shared across
// every re-login dialog, so its count carries over from one dialog to the next.
void MainWindow::openRelogin()
{
    auto *dialog = new ReloginDialog(*m_db, m_reloginAttempts, m_prompter, this);
    connect(dialog, &ReloginDialog::reloggedIn, this, [this](const QString &name) {
        if (m_presence)
            m_presence->setOperatorName(name);
        // The menus keep the first operator's flags; the windows test the new operator's.
        m_operatorPermissions.load(*m_db, name);
        updateStatus();
    });
    connect(dialog, &ReloginDialog::endProgram, this, &MainWindow::closeDirectly);
    dialog->open();
    emit windowOpened(MenuKey::Relogin, dialog);
}

// The script is run detached and not waited for. The message appears only when the file is missing
// or the process fails to start.
void MainWindow::runRegistrationScript()
{
    const QString script = Site::path(u"注册控件.bat"_s);
    bool started = false;
    if (QFileInfo(script).isFile()) {
#ifdef Q_OS_WIN
        started = QProcess::startDetached(u"cmd.exe"_s, {u"/c"_s, script}, Site::dir());
#else
        started = QProcess::startDetached(u"sh"_s, {script}, Site::dir());
#endif
    }
    if (!started)
        m_prompter.message(this, u"【注册控件.bat】不能运行注册！请手动注册…！"_s, QString());
}

// This does nothing before open() succeeds or after recording the login failed, because m_presence
// is null then.
void MainWindow::presenceTick()
{
    if (!m_presence)
        return;
    const PresenceClient::Tick tick = m_presence->tick();
    switch (tick.kind) {
    case PresenceClient::Tick::Alive:
    case PresenceClient::Tick::Unreachable: // the keeper reconnects; the status bar says so
        break;
    case PresenceClient::Tick::CountingDown:
        showBalloon(tick.balloonText);
        break;
    case PresenceClient::Tick::ForcedClose:
        showBalloon(tick.balloonText);
        closeDirectly();
        break;
    case PresenceClient::Tick::LogoutRequested: {
        // No further check while the question waits: a second request would ask again.
        m_timer->stop();
        statusBar()->showMessage(tick.balloonText, 4000);
        const auto answer =
            m_prompter.message(this, tick.balloonText, u"恢复数据"_s, Prompter::Icon::Question,
                               Prompter::Buttons::OkCancel);
        // The answer is given only after a modal wait, so m_presence is tested again before it is
        // used.
        if (answer == Prompter::Answer::Ok && m_presence) {
            m_presence->logout();
            closeDirectly();
        } else if (m_presence) {
            // start() without an argument reuses the interval the timer was last started with.
            m_timer->start();
        }
        break;
    }
    case PresenceClient::Tick::Disconnected:
        // A check that counted down before it found the row gone has shown the count.
        if (!tick.balloonText.isEmpty())
            showBalloon(tick.balloonText);
        // The timer is stopped before the modal warning, so no further check runs while the
        // warning waits.
        m_timer->stop();
        m_prompter.message(this, PresenceClient::disconnectedText(), u"警告："_s);
        closeDirectly();
        break;
    }
}

// The text is remembered for balloonText() even without a visible tray icon. The status bar shows
// it for 4 s either way.
void MainWindow::showBalloon(const QString &text)
{
    m_balloonText = text;
    if (m_tray && m_tray->isVisible())
        m_tray->showMessage(SessionContext::instance().productTitle, text, QSystemTrayIcon::Warning,
                            4000);
    statusBar()->showMessage(text, 4000);
}

// m_closeDirectly makes closeEvent skip the confirmation and the logout. Nothing shown here resets
// it.
void MainWindow::closeDirectly()
{
    m_timer->stop();
    m_closeDirectly = true;
    // A message box of this window or of one of its windows may be waiting for an answer,
    // inside the handler of a window that closing would delete: it is answered, and the
    // window closes once the handler has gone back to the event loop.
    Prompter::dismissAll();
    Prompter::whenIdle(this, [this] { close(); });
}

// There are three paths. A direct close is accepted at once. A normal close with presence asks
// first, and on Cancel restarts the timer only if it had been running. Without presence (open()
// never succeeded), the close is accepted without asking.
void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!m_closeDirectly && m_presence) {
        // No presence check while the question waits: a forced close then would delete the
        // online row under a window that Cancel keeps.
        const bool ticking = m_timer->isActive();
        m_timer->stop();
        const auto answer = m_prompter.message(
            this, u"是否关闭！"_s, u"警告"_s, Prompter::Icon::Warning, Prompter::Buttons::OkCancel);
        if (answer != Prompter::Answer::Ok) {
            if (ticking)
                m_timer->start();
            event->ignore();
            return;
        }
        m_presence->logout();
    }
    // The timer is stopped again for the paths that skip the branch above.
    m_timer->stop();
    if (m_tray)
        m_tray->hide();
    event->accept();
}

// Positions are computed in window coordinates from the bottom-right corner and mapped into the
// backdrop, which sits below the menu bar and toolbar. For example, at 1020×720, m_info6 goes to
// the backdrop point matching window point (700, 512).
void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    m_info6->move(m_centre->mapFrom(this, QPoint(width() - 320, height() - 208)));
    m_info5->move(m_centre->mapFrom(this, QPoint(width() - 300, height() - 158)));
}

} // namespace exam
