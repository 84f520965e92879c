#include "server/serverwindow.h"

#include "backup/backupflow.h"
#include "common/autostart.h"
#include "common/connectionkeeper.h"
#include "common/site.h"
#include "schema/upgrades.h"
#include "server/dailybackupservice.h"
#include "server/filesettingswindow.h"
#include "server/heartbeatservice.h"
#include "server/loglistmodel.h"
#include "server/monitordata.h"
#include "server/serverstartup.h"
#include "server/sqlsettingswindow.h"
#include "server/updatewindow.h"
#include "ui/prompter.h"
#include "ui/windowparts.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSqlQueryModel>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace exam {

// Shows its date-time column as plain text, whichever form the engine returns it in.
// Lets go of its query only while it holds one: QSqlQueryModel::clear() on a model whose
// connection has already gone (or twice in a row) reaches for a driver that is no more.
class TextQueryModel : public QSqlQueryModel
{
public:
    TextQueryModel(int dateColumn, QObject *parent)
        : QSqlQueryModel(parent)
        , m_dateColumn(dateColumn)
    {
    }

    void load(QSqlQuery &&query)
    {
        setQuery(std::move(query));
        m_loaded = true;
    }
    void release()
    {
        if (m_loaded)
            clear();
        m_loaded = false;
    }

    QVariant data(const QModelIndex &item, int role) const override
    {
        const QVariant value = QSqlQueryModel::data(item, role);
        if (role != Qt::DisplayRole || value.isNull())
            return value;
        if (item.column() == m_dateColumn) {
            const QDateTime moment = toDateTime(value);
            if (moment.isValid())
                return moment.toString(u"yyyy-MM-dd HH:mm:ss"_s);
        }
        return value.toString();
    }

private:
    int m_dateColumn = -1;
    bool m_loaded = false;
};

namespace {

constexpr int kShownRefreshMs = 1000;
constexpr int kHiddenRefreshMs = 5000;
constexpr int kLastColumnMinWidth = 120;

struct GridColumn
{
    QString title;
    int width;
};

const QList<GridColumn> &onlineColumns()
{
    static const QList<GridColumn> columns{
        {u"IP地址"_s, 100}, {u"主机名"_s, 140}, {u"操作员"_s, 140}, {u"登录时间"_s, 220}};
    return columns;
}

QList<int> logWidths()
{
    return {100, 120, 100, 100, 200};
}

// Widths only on a grid whose columns are new, so that a column the user has widened keeps
// its width across the refresh ticks.
void applyWidths(QTableView *grid, const QList<int> &widths)
{
    // The last column takes the rest of the tab, so that the grid does not scroll sideways
    // for a few pixels. A stretched last column never gets narrower than it was when the
    // stretch began, so it begins narrow.
    QHeaderView *header = grid->horizontalHeader();
    header->setStretchLastSection(false);
    for (int i = 0; i + 1 < widths.size(); ++i)
        grid->setColumnWidth(i, widths.at(i));
    grid->setColumnWidth(int(widths.size()) - 1, kLastColumnMinWidth);
    header->setStretchLastSection(true);
}

// Titles after every reload of a query model; widths only when its columns are new.
void applyColumns(QTableView *grid, QSqlQueryModel *model, const QList<GridColumn> &columns,
                  bool setWidths)
{
    QList<int> widths;
    for (int i = 0; i < columns.size(); ++i) {
        model->setHeaderData(i, Qt::Horizontal, columns.at(i).title);
        widths << columns.at(i).width;
    }
    if (setWidths)
        applyWidths(grid, widths);
}

QIcon serverIcon()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x1f, 0x6f, 0xb5));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(20);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, u"服"_s);
    painter.end();
    return QIcon(pixmap);
}

} // namespace

ServerWindow::ServerWindow(Prompter &prompter, QWidget *parent)
    : ServerWindow(ServerConfig(), CipherKeys::forSite(), prompter, systemClock(), parent)
{
    // A damaged keys file would scramble with the built-in keys: start() refuses it.
    CipherKeys::forSite(&m_keysError);
}

ServerWindow::ServerWindow(const ServerConfig &config, const CipherKeys &keys, Prompter &prompter,
                           Clock clock, QWidget *parent)
    : QWidget(parent)
    , m_config(config)
    , m_keys(keys)
    , m_prompter(prompter)
    , m_clock(std::move(clock))
    , m_intervals(PresenceIntervals::fromIni(config))
    , m_product(ServerStartup::productText(config))
{
    buildWindow();
    buildTray();
    connect(&m_refreshTimer, &QTimer::timeout, this, &ServerWindow::refresh);
}

ServerWindow::~ServerWindow()
{
    // The models' queries belong to the connection, which goes with this window; the
    // heartbeat's thread ends, and the keeper lets go of the connection before it goes.
    dropQueries();
    delete m_heartbeat;
    delete m_keeper;
}

void ServerWindow::buildWindow()
{
    setObjectName(u"服务器监控窗口"_s);
    setWindowTitle(m_product + u"服务器"_s);
    setWindowIcon(serverIcon());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const HeaderBand band = addHeaderBand(layout, this, u"岚川zidozo-服务器"_s);

    m_headerLabel = new QLabel(u"设置"_s, band.band);
    m_headerLabel->setObjectName(u"标题标签设置"_s);
    m_headerLabel->setToolTip(u"双击打开数据库连接设置"_s);
    m_headerLabel->setStyleSheet(u"color: white;"_s);
    m_headerLabel->installEventFilter(this);
    band.row->insertWidget(0, m_headerLabel);

    // The status texts come and go without moving the band's other parts.
    m_status = new QLabel(band.band);
    m_status->setObjectName(u"连接状态"_s);
    m_status->setStyleSheet(u"color: white;"_s);
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_status->setMinimumWidth(176);
    band.row->addWidget(m_status, 1);

    m_clockEdit = new QLineEdit(band.band);
    m_clockEdit->setObjectName(u"编辑框2"_s);
    m_clockEdit->setAccessibleName(u"服务器时间"_s);
    m_clockEdit->setReadOnly(true);
    m_clockEdit->setMinimumWidth(160);
    band.row->addWidget(m_clockEdit);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(u"选择夹1"_s);
    m_onlineModel = new TextQueryModel(3, this);
    m_logModel = new LogListModel(m_db, this);
    m_onlineGrid = makeGrid(u"高级表格在线主机"_s, m_onlineModel);
    m_logGrid = makeGrid(u"高级表格操作日志"_s, m_logModel);
    m_tabs->addTab(m_onlineGrid, u"在线主机"_s);
    m_tabs->addTab(m_logGrid, u"操作日志"_s);

    m_autostart = new QCheckBox(u"随Win系统启动"_s, this);
    m_autostart->setObjectName(u"选择框1"_s);

    const auto button = [this](const QString &name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(name);
        b->setMinimumSize(84, 34);
        return b;
    };
    m_resumeButton = button(u"按钮1"_s, u"自动刷新"_s);
    auto *updateButton = button(u"按钮4"_s, u"上传更新"_s);
    m_disconnectButton = button(u"按钮断开"_s, u"断开"_s);
    m_clearButton = button(u"按钮清空"_s, u"清空"_s);
    auto *hideButton = button(u"按钮隐藏"_s, u"隐藏"_s);
    auto *quitButton = button(u"按钮退出"_s, u"退出"_s);
    m_resumeButton->installEventFilter(this);
    m_disconnectButton->installEventFilter(this);
    m_clearButton->installEventFilter(this);

    // 断开 (online tab) and 清空 (log tab) share one place: the hidden one keeps its size
    // there, so the two always stand exactly where the other stood.
    auto *buttons = new QGridLayout;
    buttons->addWidget(m_autostart, 0, 0);
    buttons->setColumnStretch(1, 1);
    buttons->addWidget(m_resumeButton, 0, 2);
    buttons->addWidget(updateButton, 0, 3);
    for (QPushButton *shared : {m_disconnectButton, m_clearButton}) {
        QSizePolicy policy = shared->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        shared->setSizePolicy(policy);
        buttons->addWidget(shared, 0, 4);
    }
    m_clearButton->hide();
    buttons->addWidget(hideButton, 0, 5);
    buttons->addWidget(quitButton, 0, 6);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(8, 8, 8, 8);
    body->addWidget(m_tabs, 1);
    body->addLayout(buttons);
    layout->addLayout(body, 1);
    resize(636, 379);
    // Sizes settle before the window exists, not after it is shown.
    layout->activate();

    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        m_disconnectButton->setVisible(index == 0);
        m_clearButton->setVisible(index == 1);
    });
    connect(m_resumeButton, &QPushButton::clicked, this, [this] {
        resumeRefresh();
        m_resumeButton->setEnabled(false);
    });
    connect(updateButton, &QPushButton::clicked, this, &ServerWindow::openUpdates);
    connect(m_disconnectButton, &QPushButton::clicked, this, &ServerWindow::disconnectSelected);
    connect(m_clearButton, &QPushButton::clicked, this, &ServerWindow::clearLog);
    connect(hideButton, &QPushButton::clicked, this, &ServerWindow::hideToTray);
    connect(quitButton, &QPushButton::clicked, this, &ServerWindow::close);
    connect(m_autostart, &QCheckBox::clicked, this, &ServerWindow::setAutostart);
}

QTableView *ServerWindow::makeGrid(const QString &name, QAbstractItemModel *model)
{
    auto *grid = new QTableView;
    grid->setObjectName(name);
    grid->setModel(model);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->setDefaultSectionSize(22);
    grid->verticalHeader()->hide();
    grid->installEventFilter(this);
    connect(grid->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                if (current.isValid())
                    pauseRefresh();
            });
    return grid;
}

void ServerWindow::buildTray()
{
    m_trayMenu = new QMenu(this);
    m_trayMenu->setObjectName(u"托盘菜单"_s);
    const auto entry = [this](const QString &text) {
        QAction *action = m_trayMenu->addAction(text);
        action->setObjectName(u"菜单"_s + text);
        return action;
    };
    connect(entry(u"显示"_s), &QAction::triggered, this, &ServerWindow::showFromTray);
    connect(entry(u"隐藏"_s), &QAction::triggered, this, &ServerWindow::hideToTray);
    m_trayMenu->addSeparator();
    connect(entry(u"备份"_s), &QAction::triggered, this, &ServerWindow::openBackup);
    connect(entry(u"恢复"_s), &QAction::triggered, this, &ServerWindow::openRestore);
    m_trayMenu->addSeparator();
    connect(entry(u"退出"_s), &QAction::triggered, this, &ServerWindow::close);

    m_tray = new QSystemTrayIcon(serverIcon(), this);
    m_tray->setObjectName(u"托盘图标"_s);
    m_tray->setContextMenu(m_trayMenu);
    connect(m_tray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason != QSystemTrayIcon::Context)
                    m_trayMenu->popup(QCursor::pos());
            });
}

bool ServerWindow::start()
{
    m_tray->setToolTip(m_product + u"服务器"_s);
    const bool trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    if (trayAvailable)
        m_tray->show();

    if (!m_keysError.isEmpty()) {
        m_tray->hide();
        m_prompter.message(this, m_keysError, u"警告！"_s);
        close();
        return false;
    }
    QString why;
    if (!ServerStartup::open(m_db, m_config, m_keys, &why)) {
        const auto kind = ServerStartup::kind(m_config);
        m_tray->hide();
        // The text of the failure, and on a second line why, so that a file that is not
        // there or holds no tables is named.
        m_prompter.message(this, ServerStartup::failureText(kind) + u'\n' + why, u"警告！"_s);
        QDialog *window =
            kind == ServerStartup::Kind::File
                ? static_cast<QDialog *>(new FileSettingsWindow(m_config, m_keys, m_prompter))
                : new SqlSettingsWindow(m_config, m_keys, m_prompter);
        close();
        window->setAttribute(Qt::WA_DeleteOnClose);
        connect(window, &QDialog::finished, window, &QObject::deleteLater);
        m_settingsWindow = window;
        window->show();
        return false;
    }
    // A database of another schema version is neither read nor written.
    const QString versionProblem =
        SchemaUpgrades::startProblem(m_db, QFileInfo(m_config.path()).absolutePath());
    if (!versionProblem.isEmpty()) {
        m_tray->hide();
        m_prompter.message(this, versionProblem, u"警告！"_s);
        m_db.close();
        close();
        return false;
    }
    m_started = true;

    m_keeper = new ConnectionKeeper(m_db, m_intervals.heartbeatMs);
    connect(m_keeper, &ConnectionKeeper::aboutToReconnect, this, &ServerWindow::dropQueries);
    m_heartbeat = new HeartbeatThread(m_db.settings(), m_keys, m_intervals.heartbeatMs, m_clock);
    connect(m_heartbeat, &HeartbeatThread::beat, this, &ServerWindow::onBeat);
    connect(m_heartbeat, &HeartbeatThread::connectionChanged, this, &ServerWindow::updateStatus);
    m_heartbeat->start();
    // The first stamp's signal is still on its way: the header shows it now.
    if (m_heartbeat->lastMoment().isValid())
        onBeat(m_heartbeat->lastMoment());
    updateStatus();

    m_autostart->setChecked(m_config.read(u"QT"_s, u"QT"_s) != u"0"_s);

    m_dailyBackup = new DailyBackupService(m_db, m_config, embeddedDatabase(), m_clock, this);
    m_dailyBackup->start();

    // A server is never invisible: without a notification area the window is shown.
    if (trayAvailable)
        hide();
    else
        showFromTray();
    // The refresh starts at the shown rate; while hidden its ticks refill nothing.
    setRefresh(kShownRefreshMs);
    return true;
}

void ServerWindow::onBeat(const QDateTime &moment)
{
    m_clockEdit->setText(Heartbeat::displayText(moment));
}

void ServerWindow::updateStatus()
{
    m_status->setText(statusText());
    m_tray->setToolTip(trayToolTip());
}

QString ServerWindow::statusText() const
{
    if (!m_heartbeat)
        return {};
    return m_heartbeat->isConnected() ? u"数据库已连接"_s : u"数据库已断开，正在重新连接…"_s;
}

QString ServerWindow::trayToolTip() const
{
    const QString caption = m_product + u"服务器"_s;
    if (m_heartbeat && !m_heartbeat->isConnected())
        return caption + u"\n数据库已断开，正在重新连接…"_s;
    return caption;
}

void ServerWindow::dropQueries()
{
    m_onlineModel->release();
}

void ServerWindow::refresh()
{
    if (!isVisible() || !m_heartbeat || !m_heartbeat->isConnected())
        return;
    bool ok = false;
    QSqlQuery online = MonitorData::onlineQuery(m_db, &ok);
    if (ok) {
        const bool fresh = m_onlineModel->columnCount() == 0;
        m_onlineModel->load(std::move(online));
        applyColumns(m_onlineGrid, m_onlineModel, onlineColumns(), fresh);
    }
    // The log grid reads only what is new.
    if (m_logModel->refresh() && !m_logWidthsSet) {
        applyWidths(m_logGrid, logWidths());
        m_logWidthsSet = true;
    }
}

int ServerWindow::refreshInterval() const
{
    return m_refreshTimer.isActive() ? m_refreshTimer.interval() : 0;
}

void ServerWindow::setRefresh(int intervalMs)
{
    if (intervalMs <= 0)
        m_refreshTimer.stop();
    else
        m_refreshTimer.start(intervalMs);
}

void ServerWindow::resumeRefresh()
{
    setRefresh(isVisible() ? kShownRefreshMs : kHiddenRefreshMs);
}

void ServerWindow::pauseRefresh()
{
    setRefresh(0);
    m_resumeButton->setEnabled(true);
}

void ServerWindow::showFromTray()
{
    showNormal(); // also out of a minimised state
    // The offscreen platform cannot raise a window and warns when asked to.
    if (QGuiApplication::platformName() != u"offscreen"_s)
        raise();
    activateWindow();
    refresh();
    setRefresh(kShownRefreshMs);
}

void ServerWindow::hideToTray()
{
    hide();
    setRefresh(kHiddenRefreshMs);
}

void ServerWindow::disconnectSelected()
{
    const QModelIndex current = m_onlineGrid->currentIndex();
    if (current.isValid()) {
        const QString ip = m_onlineModel->index(current.row(), 0).data().toString();
        const SqlResult removed = MonitorData::disconnect(m_db, ip);
        m_onlineGrid->setCurrentIndex({});
        if (!removed)
            m_prompter.message(this, u"断开失败！\n"_s + removed.error.message, u"提示！"_s,
                               Prompter::Icon::Warning);
    }
    refresh();
    setRefresh(kShownRefreshMs);
}

void ServerWindow::clearLog()
{
    const auto answer =
        m_prompter.message(this, u"点击【是】清空！点击【否】不操作！"_s, u"是否清空操作日志！"_s,
                           Prompter::Icon::None, Prompter::Buttons::YesNo);
    if (answer != Prompter::Answer::Yes)
        return;
    const SqlResult cleared = MonitorData::clearLog(m_db);
    if (cleared)
        m_prompter.message(this, u"清空完成！"_s, u"提示！"_s);
    else
        m_prompter.message(this, u"清空失败！\n"_s + cleared.error.message, u"提示！"_s,
                           Prompter::Icon::Warning);
    refresh();
    setRefresh(kShownRefreshMs);
}

bool ServerWindow::embeddedDatabase() const
{
    return ServerStartup::kind(m_config) == ServerStartup::Kind::File;
}

QWidget *ServerWindow::openBackup()
{
    if (!m_started)
        return nullptr;
    return exam::openBackup(m_db, BackupOptions::server(embeddedDatabase()), m_prompter, this);
}

QWidget *ServerWindow::openRestore()
{
    if (!m_started)
        return nullptr;
    return exam::openRestore(m_db, BackupOptions::server(embeddedDatabase()), m_prompter, this);
}

void ServerWindow::openUpdates()
{
    UpdateWindow window(m_db.settings(), m_config, m_prompter, this);
    if (window.start())
        window.exec();
}

void ServerWindow::setAutostart(bool on)
{
    if (on)
        Autostart::server().enable(QApplication::applicationFilePath(), Site::dir());
    else
        Autostart::server().disable();
    m_config.write(u"QT"_s, u"QT"_s, on ? u"1"_s : u"0"_s);
}

void ServerWindow::closeEvent(QCloseEvent *event)
{
    if (m_closing || !m_started) {
        event->accept();
        return;
    }
    const auto answer = m_prompter.message(this, u"是否关闭！"_s, u"警告"_s,
                                           Prompter::Icon::Warning, Prompter::Buttons::OkCancel);
    if (answer != Prompter::Answer::Ok) {
        event->ignore();
        return;
    }
    m_closing = true;
    m_refreshTimer.stop();
    if (m_dailyBackup)
        m_dailyBackup->stop();
    dropQueries();
    m_heartbeat->stop();
    m_tray->hide();
    event->accept();
    emit closed();
}

bool ServerWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_headerLabel && event->type() == QEvent::MouseButtonDblClick) {
        SqlSettingsWindow window(m_config, m_keys, m_prompter, this);
        window.exec();
        return true;
    }
    if (watched == m_resumeButton && event->type() == QEvent::FocusOut)
        m_resumeButton->setEnabled(true);
    if ((watched == m_onlineGrid || watched == m_logGrid) && event->type() == QEvent::FocusOut) {
        // A click on 断开 or 清空 acts on the selected row; the button resumes the refresh.
        const QWidget *next = QApplication::focusWidget();
        if (next != m_disconnectButton && next != m_clearButton && m_started && !m_closing)
            resumeRefresh();
    }
    // The grid's loss of the focus resumes the refresh once the focus leaves 断开 or 清空
    // too (to the 清空 question, or elsewhere without a click).
    if ((watched == m_disconnectButton || watched == m_clearButton) &&
        event->type() == QEvent::FocusOut && m_started && !m_closing && !m_refreshTimer.isActive())
        resumeRefresh();
    return QWidget::eventFilter(watched, event);
}

} // namespace exam
