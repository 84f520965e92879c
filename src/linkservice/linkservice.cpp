#include "linkservice/linkservice.h"

#include "common/cipherkeys.h"
#include "common/logging.h"
#include "common/site.h"
#include "common/siteconfig.h"
#include "linkservice/analyserchannel.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace exam {

LinkService::LinkService(QString siteDir, QObject *parent)
    : QObject(parent)
    , m_site(std::move(siteDir))
{
    connect(&m_reloadTimer, &QTimer::timeout, this, &LinkService::reload);
}

LinkService::~LinkService() = default;

QString LinkService::journalFolderName()
{
    return u"仪器接收"_s;
}

void LinkService::start()
{
    reload();
    m_reloadTimer.start(ReloadMs);
}

bool LinkService::openDatabase()
{
    QString error;
    const CipherKeys keys =
        CipherKeys::fromFile(QDir(m_site).filePath(Site::keysIniName()), &error);
    const ConnectionSettings settings = SiteConnection::server(ServerConfig(m_site), keys);
    if (error.isEmpty() && settings.engine == Engine::Sqlite && !QFileInfo::exists(settings.file))
        error = u"no database file %1"_s.arg(settings.file);
    if (error.isEmpty() && !m_db.open(settings))
        error = m_db.lastError().message;
    if (!error.isEmpty()) {
        if (!m_reportedClosed)
            qCWarning(lcLink).noquote() << u"cannot open the database (%1): %2; trying again"_s.arg(
                settings.describe(), error);
        m_reportedClosed = true;
        return false;
    }
    qCInfo(lcLink).noquote() << "database open:" << settings.describe();
    m_reportedClosed = false;
    m_keeper = std::make_unique<ConnectionKeeper>(m_db);
    connect(m_keeper.get(), &ConnectionKeeper::connectionChanged, this, [](bool connected) {
        if (connected)
            qCInfo(lcLink) << "database connection back";
        else
            qCWarning(lcLink) << "database connection lost; reconnecting";
    });
    connect(
        m_keeper.get(), &ConnectionKeeper::reconnected, this,
        [this] {
            for (auto &[name, channel] : m_channels)
                channel->storePending();
        },
        Qt::QueuedConnection);
    return true;
}

void LinkService::reload()
{
    if (!m_db.isOpen() && !openDatabase())
        return;
    QList<AnalyserConfig> configs;
    if (!m_store.analysers(&configs)) {
        qCWarning(lcLink).noquote() << m_store.errorString();
        return;
    }
    QStringList wanted;
    for (const AnalyserConfig &config : configs) {
        if (config.enabled)
            wanted << config.name;
    }
    for (auto it = m_channels.begin(); it != m_channels.end();) {
        const auto config =
            std::find_if(configs.cbegin(), configs.cend(),
                         [&it](const AnalyserConfig &c) { return c.name == it->first; });
        if (!wanted.contains(it->first) || config == configs.cend() ||
            !(*config == it->second->config())) {
            qCInfo(lcLink).noquote() << u"analyser %1: stopped (its settings changed or it was "
                                        "removed)"_s.arg(it->first);
            it = m_channels.erase(it);
        } else {
            ++it;
        }
    }
    for (const AnalyserConfig &config : configs) {
        if (config.enabled && !m_channels.contains(config.name))
            startChannel(config);
    }
}

void LinkService::startChannel(const AnalyserConfig &config)
{
    auto channel = std::make_unique<AnalyserChannel>(
        config, QDir(m_site).filePath(journalFolderName()), m_store);
    if (!channel->start()) {
        qCWarning(lcLink).noquote()
            << u"analyser %1: cannot start: %2"_s.arg(config.name, channel->errorString());
        return; // tried again at the next reload
    }
    connect(channel.get(), &AnalyserChannel::broken, this, [this, name = config.name] {
        // Started anew at the next reload, once the journal can be opened again.
        QMetaObject::invokeMethod(
            this, [this, name] { m_channels.erase(name); }, Qt::QueuedConnection);
    });
    m_channels[config.name] = std::move(channel);
}

} // namespace exam
