/*
 * Keeps one AnalyserChannel per enabled analyser, keyed by name, and a StoreWorker moved to the
 * store thread, which every database call reaches through queued calls. The worker's replies carry
 * this object as their context and are routed by analyser name: a new configuration reconciles the
 * channels, a stored position starts a waiting channel, and stored ends and query answers go to
 * the channel of that name if it still exists. A channel starts in two steps: configure() asks the
 * worker for its position, and startChannel() creates the channel when the answer comes.
 */
#include "linkservice/linkservice.h"

#include "common/logging.h"
#include "linkservice/analyserchannel.h"
#include "linkservice/storeworker.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace exam {

LinkService::LinkService(QString siteDir, QObject *parent)
    : QObject(parent)
    , m_site(std::move(siteDir))
{
    StoreReplies replies;
    replies.context = this;
    replies.configured = [this](const QList<AnalyserConfig> &configs) { configure(configs); };
    replies.positioned = [this](const QString &name, const QString &position, bool ok) {
        startChannel(name, position, ok);
    };
    replies.stored = [this](const QString &name, qint64 end) {
        if (AnalyserChannel *c = channel(name))
            c->stored(end);
    };
    replies.answered = [this](const QString &name, const AnalyserMessage &query,
                              const QList<Astm::QueryAnswer> &found) {
        if (AnalyserChannel *c = channel(name))
            c->answer(query, found);
    };
    // The worker has no parent so that it can move to the thread; it is deleted there once the
    // thread finishes.
    m_worker = new StoreWorker(m_site, std::move(replies));
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.setObjectName(u"store"_s);
}

LinkService::~LinkService()
{
    // The channels go first, while the worker's thread still runs; the thread is then stopped and
    // waited for.
    m_channels.clear();
    m_thread.quit();
    m_thread.wait();
}

QString LinkService::journalFolderName()
{
    return u"仪器接收"_s;
}

void LinkService::start()
{
    m_thread.start();
    toWorker([w = m_worker] { w->start(); });
}

AnalyserChannel *LinkService::channel(const QString &name) const
{
    const auto it = m_channels.find(name);
    return it == m_channels.end() ? nullptr : it->second.get();
}

void LinkService::configure(const QList<AnalyserConfig> &configs)
{
    for (auto it = m_channels.begin(); it != m_channels.end();) {
        const QString name = it->first;
        const auto config =
            std::find_if(configs.cbegin(), configs.cend(),
                         [&name](const AnalyserConfig &c) { return c.name == name; });
        // A channel whose settings differ in any way is stopped here and started again by the loop
        // below, from its stored position.
        if (config == configs.cend() || !config->enabled || !(*config == it->second->config())) {
            qCInfo(lcLink).noquote()
                << u"analyser %1: stopped (its settings changed or it was removed)"_s.arg(name);
            it = m_channels.erase(it);
        } else {
            ++it;
        }
    }
    for (const AnalyserConfig &config : configs) {
        // m_starting keeps a name from being asked for twice while its position is on its way.
        if (!config.enabled || m_channels.contains(config.name) || m_starting.contains(config.name))
            continue;
        // Asked after every message a channel of this name handed over: the position is
        // where they are all stored.
        m_starting.insert(config.name, config);
        toWorker([w = m_worker, name = config.name] { w->position(name); });
    }
}

void LinkService::startChannel(const QString &name, const QString &position, bool ok)
{
    // take() gives an empty config when the name is not waiting, and that case is dropped like a
    // failed position.
    const AnalyserConfig config = m_starting.take(name);
    if (!ok || config.name.isEmpty())
        return; // tried again at the next reload
    AnalyserChannel::Handover handover;
    // Handovers run on the worker's thread; the channel never waits for them.
    handover.store = [this](const ReceivedMessage &message, qint64 end) {
        toWorker([w = m_worker, message, end] { w->store(message, end); });
    };
    handover.lookUp = [this, name](const AnalyserMessage &query) {
        toWorker([w = m_worker, name, query] { w->lookUp(name, query); });
    };
    auto channel = std::make_unique<AnalyserChannel>(
        config, QDir(m_site).filePath(journalFolderName()), std::move(handover));
    if (!channel->start(position)) {
        qCWarning(lcLink).noquote()
            << u"analyser %1: cannot start: %2"_s.arg(name, channel->errorString());
        return;
    }
    // The erase is queued because broken() is emitted from inside the channel, which must not be
    // destroyed while its own method runs.
    connect(channel.get(), &AnalyserChannel::broken, this, [this, name] {
        // Started anew at the next reload, once the journal can be opened again.
        QMetaObject::invokeMethod(
            this, [this, name] { m_channels.erase(name); }, Qt::QueuedConnection);
    });
    m_channels[name] = std::move(channel);
}

} // namespace exam
