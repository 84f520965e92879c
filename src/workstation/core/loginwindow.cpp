/*
 * Runs the login: start() checks, in order, the cipher keys, the database connection, the schema
 * version and the heartbeat, then fills the window from the remembered settings. login() checks
 * the entered name and password against the database, counts failures, stores the remembered
 * settings and opens the main window. A one-second timer drives an optional countdown that logs in
 * or closes the window. Any failed check in start() closes the window; a failed connection also
 * opens the connection settings.
 */
#include "workstation/core/loginwindow.h"

#include "common/cipherkeys.h"
#include "common/connectionkeeper.h"
#include "common/site.h"
#include "common/siteconfig.h"
#include "presence/presence.h"
#include "schema/upgrades.h"
#include "ui/prompter.h"
#include "workstation/core/connectionsettingswindow.h"
#include "workstation/core/loginsettings.h"
#include "workstation/core/mainwindow.h"
#include "workstation/core/sessioncontext.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace exam {

LoginWindow::LoginWindow(const WindowRegistry &registry, Prompter &prompter, QWidget *parent)
    : QWidget(parent)
    , m_registry(registry)
    , m_prompter(prompter)
    , m_db(std::make_unique<ExamDatabase>())
{
    setObjectName(u"登录窗口"_s);
    setWindowTitle(u"用户登录"_s);
    buildControls();
}

LoginWindow::~LoginWindow()
{
    // The keeper lets go of the connection before the connection goes.
    delete m_keeper;
}

void LoginWindow::buildControls()
{
    m_title = new QLabel(this);
    m_title->setObjectName(u"透明标签软件名"_s);
    QFont titleFont = m_title->font();
    titleFont.setPointSize(titleFont.pointSize() + 8);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_title->setAlignment(Qt::AlignCenter);
    m_version = new QLabel(this);
    m_version->setObjectName(u"透明标签版本"_s);
    m_version->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    m_operator = new QComboBox(this);
    m_operator->setObjectName(u"组合框1"_s);
    m_operator->setEditable(true);
    m_operator->setInsertPolicy(QComboBox::NoInsert);
    m_operator->setMinimumWidth(180);
    m_password = new QLineEdit(this);
    m_password->setObjectName(u"编辑框密码"_s);
    m_password->setEchoMode(QLineEdit::Password);
    auto *moreButton = new QPushButton(u"…"_s, this);
    moreButton->setObjectName(u"按钮1"_s);
    moreButton->setFixedWidth(28);
    m_loginButton = new QPushButton(u"登录"_s, this);
    m_loginButton->setObjectName(u"登录按钮"_s);
    m_loginButton->setDefault(true);
    m_quitButton = new QPushButton(u"退出"_s, this);
    m_quitButton->setObjectName(u"按钮退出"_s);
    m_remember = new QCheckBox(u"记住密码"_s, this);
    m_remember->setObjectName(u"选择框记住密码"_s);
    m_autoLogin = new QCheckBox(u"自动登录"_s, this);
    m_autoLogin->setObjectName(u"选择框自动登录"_s);
    m_hint = new QLabel(this);
    m_hint->setObjectName(u"透明标签登录提示"_s);
    QPalette warn = m_hint->palette();
    warn.setColor(QPalette::WindowText, Qt::red);
    m_hint->setPalette(warn);
    // Texts that change while the window is shown must not change its size.
    m_hint->setMinimumSize(240, m_hint->fontMetrics().height() + 4);
    for (QPushButton *b : {m_loginButton, m_quitButton})
        b->setMinimumWidth(b->fontMetrics().horizontalAdvance(u"退出（100）"_s) + 24);
    m_countdown = new QTimer(this);
    m_countdown->setObjectName(u"时钟自动登录"_s);
    m_countdown->setInterval(1000);

    auto *userLabel = new QLabel(u"用户名："_s, this);
    auto *passwordLabel = new QLabel(u"密  码："_s, this);

    auto *grid = new QGridLayout;
    grid->addWidget(userLabel, 0, 0);
    grid->addWidget(m_operator, 0, 1, 1, 2);
    grid->addWidget(passwordLabel, 1, 0);
    grid->addWidget(m_password, 1, 1);
    grid->addWidget(moreButton, 1, 2);
    auto *checks = new QHBoxLayout;
    checks->addWidget(m_remember);
    checks->addWidget(m_autoLogin);
    checks->addStretch();
    grid->addLayout(checks, 2, 1, 1, 2);
    grid->addWidget(m_hint, 3, 1, 1, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_loginButton);
    buttons->addWidget(m_quitButton);
    grid->addLayout(buttons, 4, 1, 1, 2);

    auto *form = new QHBoxLayout;
    form->addStretch();
    form->addLayout(grid);
    form->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->addSpacing(20);
    layout->addWidget(m_title);
    layout->addWidget(m_version);
    layout->addStretch();
    layout->addLayout(form);
    layout->addStretch();
    resize(480, 320);
    // Sizes settle before the window exists, not after it is shown.
    layout->activate();

    connect(m_operator, &QComboBox::activated, this, [this] { m_password->setFocus(); });
    connect(m_password, &QLineEdit::returnPressed, this, &LoginWindow::login);
    connect(m_loginButton, &QPushButton::clicked, this, &LoginWindow::login);
    connect(m_quitButton, &QPushButton::clicked, this, &QWidget::close);
    connect(moreButton, &QPushButton::clicked, this,
            [this] { m_prompter.message(this, u"功能未做！"_s, u"提示："_s); });
    connect(m_countdown, &QTimer::timeout, this, &LoginWindow::countdownTick);
}

// Returns Ended when the program cannot go on, SettingsOpened when only the connection failed, and
// Ready when the user can log in.
LoginWindow::StartResult LoginWindow::start()
{
    SessionContext &session = SessionContext::instance();
    const WorkstationConfig ini;
    // A damaged keys file would decode every setting wrongly: nothing goes on.
    QString keysError;
    const CipherKeys keys = CipherKeys::forSite(&keysError);
    if (!keysError.isEmpty()) {
        m_prompter.message(this, keysError, u"警告！"_s);
        close();
        return StartResult::Ended;
    }

    SqlValues decoded;
    m_settings = SiteConnection::workstation(ini, keys, &decoded);
    // The decoded SQL values are kept in the session for later use, apart from m_settings.
    session.sqlServer = decoded.server;
    session.sqlDatabase = decoded.database;
    session.sqlLogin = decoded.login;
    session.sqlPassword = decoded.password;

    if (!m_db->open(m_settings)) {
        m_prompter.message(
            this, ExamDatabase::connectionFailureText(u"没有连接SQL数据库"_s, m_db->lastError()),
            u"警告"_s);
        close();
        // The settings window lives on alone after this window closes, so the user can correct the
        // values for the next start.
        ConnectionSettingsWindow::openAlone(m_prompter);
        return StartResult::SettingsOpened;
    }

    // The login window's own connection is kept alive like the main window's: a login
    // after a restart of the database simply works.
    m_keeper = new ConnectionKeeper(*m_db, 1000, this);

    // A database of another schema version is neither read nor written. The upgrade
    // command names the server's site folder: this one, when the server shares it.
    const bool serverSite = QFileInfo::exists(Site::path(Site::serverIniName()));
    const QString versionProblem =
        SchemaUpgrades::startProblem(*m_db, serverSite ? Site::dir() : QString());
    if (!versionProblem.isEmpty()) {
        m_prompter.message(this, versionProblem, u"警告！"_s);
        close();
        return StartResult::Ended;
    }

    const HeartbeatState state = checkHeartbeat(*m_db, keys);
    if (state != HeartbeatState::Running) {
        m_prompter.message(this, heartbeatMessage(state), u"警告！"_s);
        close();
        return StartResult::Ended;
    }

    m_background.load(Site::path(u"背景/背景2.JPG"_s));

    session.productTitle = ini.read(u"ertr"_s, u"lqwr"_s);
    session.productVersion = ini.read(u"ertr"_s, u"thsg"_s);
    m_title->setText(session.productTitle);
    m_version->setText(session.productVersion);

    m_operator->addItems(OperatorLogin(*m_db).operatorNames());

    const LoginSettings remembered = LoginSettings::read(ini, keys);
    m_operator->setCurrentText(remembered.name);
    m_password->setText(remembered.password);
    m_autoLogin->setChecked(remembered.autoLogin);
    // The countdown starts only when automatic login was remembered; countdownTick() decides when
    // to log in or close.
    if (remembered.autoLogin)
        m_countdown->start();
    m_remember->setChecked(remembered.rememberPassword);
    layout()->activate();
    return StartResult::Ready;
}

void LoginWindow::login()
{
    // Once a main window exists, further calls from the button, Return or the countdown do
    // nothing.
    if (m_main)
        return;
    const QString name = m_operator->currentText();
    const QString password = m_password->text();
    if (const QString missing = LoginAttempts::missingText(name, password); !missing.isEmpty()) {
        m_prompter.message(this, missing, u"警告"_s, Prompter::Icon::Warning);
        return;
    }

    const OperatorLogin::Match match = OperatorLogin(*m_db).check(name, password);
    // A database that cannot answer is no wrong password: nothing is counted.
    if (!match.ok && !match.error.isEmpty()) {
        m_prompter.message(this, match.error, u"警告"_s, Prompter::Icon::Warning);
        return;
    }
    if (!match.ok) {
        m_prompter.message(this, LoginAttempts::failedText(), u"提示"_s);
        // The attempt counter supplies the hint. On the final failure the button is disabled and
        // the window closes; otherwise only the password is cleared for another try.
        const LoginAttempts::Failure failure = m_attempts.fail();
        m_hint->setText(failure.hint);
        if (failure.final) {
            m_loginButton->setEnabled(false);
            close();
        } else {
            m_password->clear();
        }
        return;
    }

    SessionContext::instance().operatorName = name;
    WorkstationConfig ini;
    // The login stands; only what the file cannot keep is not remembered, and that is said.
    if (!LoginSettings::write(ini, CipherKeys::forSite(),
                              {name, password, m_remember->isChecked(), m_autoLogin->isChecked()}))
        m_prompter.message(this, u"不能记住登录：\n"_s + ini.errorString(), u"提示"_s,
                           Prompter::Icon::Warning);

    // Stopped before the main window opens, so no tick arrives during or after the change of
    // windows.
    m_countdown->stop();
    m_main = new MainWindow(m_settings, m_registry, m_prompter);
    m_main->setAttribute(Qt::WA_DeleteOnClose);
    // The main window is shown and announced only when open() succeeds. The login window closes in
    // both cases.
    if (m_main->open()) {
        m_main->show();
        emit loggedIn(m_main);
    }
    close();
}

// Reads both seconds from the configuration on every tick. Example: with DL at 3 and GB at 10, the
// third tick logs in if both the name and password are filled. Otherwise the quit button counts on
// until the eleventh tick, which closes the window.
void LoginWindow::countdownTick()
{
    ++m_ticks;
    const WorkstationConfig ini;
    const int loginAt = LoginSettings::loginSecond(ini);
    const int closeAfter = LoginSettings::closeSecond(ini);
    const QString tick = QString::number(m_ticks);
    if (!m_operator->currentText().isEmpty() && !m_password->text().isEmpty()) {
        if (m_ticks == loginAt)
            login();
        m_loginButton->setText(u"登录（"_s + tick + u"）"_s);
    }
    // After a successful login the window is already closing, so the quit button is left alone.
    if (m_main)
        return;
    if (m_ticks > closeAfter)
        close();
    else
        m_quitButton->setText(u"退出（"_s + tick + u"）"_s);
}

void LoginWindow::paintEvent(QPaintEvent *event)
{
    // Without a loaded background only the base class paints; otherwise the picture is stretched
    // over the whole window first.
    if (!m_background.isNull()) {
        QPainter painter(this);
        painter.drawPixmap(rect(), m_background);
    }
    QWidget::paintEvent(event);
}

void LoginWindow::closeEvent(QCloseEvent *event)
{
    // Stopping here keeps ticks from calling login() or close() on a window that is already
    // closing.
    m_countdown->stop();
    QWidget::closeEvent(event);
}

} // namespace exam
