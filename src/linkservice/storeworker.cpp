/*
 * Does all database work for the link service on the store thread. It opens the site's server
 * database, reads the analysers' configuration every ReloadMs, stores the messages that channels
 * hand over, reports each analyser's stored position and answers host queries. Messages queue in
 * m_queue and are written in batches by flush(): a zero-delay timer runs it after a burst of
 * store() calls, reload() and position() run it before their own work, and a RetryMs timer repeats
 * it while storing fails. Results go back through reply() to the StoreReplies callbacks. start()
 * must run first, in the worker's thread, because the other methods use the database and timers it
 * creates.
 */
#include "linkservice/storeworker.h"

#include "common/cipherkeys.h"
#include "common/logging.h"
#include "common/site.h"
#include "common/siteconfig.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

using namespace Qt::StringLiterals;

namespace exam {

StoreWorker::StoreWorker(QString siteDir, StoreReplies replies)
    : m_site(std::move(siteDir))
    , m_replies(std::move(replies))
{
}

StoreWorker::~StoreWorker() = default;

void StoreWorker::start()
{
    // Made here, in the worker's thread, which the connection belongs to.
    m_db = std::make_unique<ExamDatabase>();
    m_store = std::make_unique<AnalyserStore>(*m_db);
    // The timers are children of the worker, so they live in its thread.
    m_reloadTimer = new QTimer(this);
    connect(m_reloadTimer, &QTimer::timeout, this, &StoreWorker::reload);
    m_reloadTimer->start(ReloadMs);
    m_flushTimer = new QTimer(this);
    m_flushTimer->setSingleShot(true);
    connect(m_flushTimer, &QTimer::timeout, this, &StoreWorker::flush);
    // The first configuration is read at once rather than after ReloadMs.
    reload();
}

bool StoreWorker::openDatabase()
{
    if (m_db->isOpen())
        return true;
    QString error;
    const CipherKeys keys =
        CipherKeys::fromFile(QDir(m_site).filePath(Site::keysIniName()), &error);
    const ConnectionSettings settings = SiteConnection::server(ServerConfig(m_site), keys);
    // A SQLite file that does not exist counts as an error, and the open is tried again at the
    // next call.
    if (error.isEmpty() && settings.engine == Engine::Sqlite && !QFileInfo::exists(settings.file))
        error = u"no database file %1"_s.arg(settings.file);
    if (error.isEmpty() && !m_db->open(settings))
        error = m_db->lastError().message;
    if (!error.isEmpty()) {
        // The failure is logged once until an open succeeds again.
        if (!m_reportedClosed)
            qCWarning(lcLink).noquote() << u"cannot open the database (%1): %2; trying again"_s.arg(
                settings.describe(), error);
        m_reportedClosed = true;
        return false;
    }
    qCInfo(lcLink).noquote() << "database open:" << settings.describe();
    m_reportedClosed = false;
    // A new keeper is made on each successful open; its connection changes are only logged.
    m_keeper = std::make_unique<ConnectionKeeper>(*m_db);
    connect(m_keeper.get(), &ConnectionKeeper::connectionChanged, this, [](bool connected) {
        if (connected)
            qCInfo(lcLink) << "database connection back";
        else
            qCWarning(lcLink) << "database connection lost; reconnecting";
    });
    return true;
}

void StoreWorker::reload()
{
    if (!openDatabase())
        return;
    // Queued messages go out before the configuration is read, while the database is known to be
    // open.
    flush();
    QList<AnalyserConfig> configs;
    if (!m_store->analysers(&configs)) {
        qCWarning(lcLink).noquote() << m_store->errorString();
        return;
    }
    reply([r = m_replies, configs] { r.configured(configs); });
}

void StoreWorker::position(const QString &analyser)
{
    // Everything handed over before the question is stored first.
    QString position;
    // The position is read only after flush() has stored everything queued, so it covers every
    // message handed over before the question; a failure still replies, with ok false.
    const bool ok = openDatabase() && flush() && m_store->committedPosition(analyser, &position);
    // A closed database was already reported by openDatabase().
    if (!ok && m_db->isOpen())
        qCWarning(lcLink).noquote()
            << u"analyser %1: cannot start: %2"_s.arg(analyser, m_store->errorString());
    reply([r = m_replies, analyser, position, ok] { r.positioned(analyser, position, ok); });
}

void StoreWorker::store(const ReceivedMessage &message, qint64 end)
{
    m_queue << Waiting{message, end};
    // A zero-delay timer gathers the store() calls queued in one burst into a single flush.
    if (!m_flushTimer->isActive())
        m_flushTimer->start(0);
}

bool StoreWorker::flush()
{
    while (!m_queue.isEmpty()) {
        // Up to MaxBatch messages go at a time; when a whole batch fails, it is tried one by one
        // to find how many of its first messages can go.
        const QList<Waiting> batch = m_queue.mid(0, MaxBatch);
        QList<ReceivedMessage> messages;
        for (const Waiting &w : batch)
            messages << w.message;
        qsizetype done = 0;
        if (openDatabase())
            done = m_store->storeMessages(messages) ? batch.size() : storeOneByOne(messages);
        // Each analyser's last message stored tells its link how far it is stored.
        QHash<QString, qint64> ends;
        // With A ending at 10, B at 20 and A at 30 all stored, A is told 30 and B 20; if only the
        // first was stored, only A is told, with 10.
        for (qsizetype i = 0; i < done; ++i)
            ends.insert(batch.at(i).message.analyser, batch.at(i).end);
        for (auto it = ends.cbegin(); it != ends.cend(); ++it)
            reply([r = m_replies, analyser = it.key(), end = it.value()] {
                r.stored(analyser, end);
            });
        // Only the stored prefix leaves the queue; the rest keeps its order and is tried again
        // after RetryMs.
        m_queue.remove(0, done);
        if (done < batch.size()) {
            // The warning comes once per failing spell, and not while the database is closed.
            if (!m_storeFailing && m_db->isOpen())
                qCWarning(lcLink).noquote()
                    << "messages wait to be stored:" << m_store->errorString();
            m_storeFailing = true;
            m_flushTimer->start(RetryMs);
            return false;
        }
        if (m_storeFailing)
            qCInfo(lcLink) << "storing again";
        m_storeFailing = false;
    }
    return true;
}

qsizetype StoreWorker::storeOneByOne(const QList<ReceivedMessage> &messages)
{
    // The database refused a batch while it works: something in a message is refused.
    // Such a message is kept as refused, so that it holds up nothing after it.
    if (!m_db->ping())
        return 0;
    // Returns how many leading messages were stored, as they are or as refused; a database that
    // stops answering ends the count at the message that failed.
    for (qsizetype i = 0; i < messages.size(); ++i) {
        if (m_store->storeMessages({messages.at(i)}))
            continue;
        const QString why = m_store->errorString();
        // A failed ping means the database went away rather than refused this message, so the
        // message is kept to be tried again.
        if (!m_db->ping())
            return i;
        qCWarning(lcLink).noquote() << u"analyser %1: a message the database refuses (%2) is kept "
                                       "as refused"_s.arg(messages.at(i).analyser, why);
        // The refused copy keeps the message but none of its results or queries, and carries the
        // reason in its error.
        ReceivedMessage refused = messages.at(i);
        refused.message.results.clear();
        refused.message.queries.clear();
        refused.message.error = u"cannot be stored: "_s + why;
        if (!m_store->storeMessages({refused}))
            return i;
    }
    return messages.size();
}

void StoreWorker::lookUp(const QString &analyser, const AnalyserMessage &query)
{
    QList<Astm::QueryAnswer> found;
    // A query that cannot be looked up gets no reply, so the channel's answer() is never called
    // for it.
    if (!openDatabase() || !m_store->answerQueries(analyser, query.queries, &found)) {
        qCWarning(lcLink).noquote() << u"analyser %1: host query not answered: %2"_s.arg(
            analyser, m_db->isOpen() ? m_store->errorString() : u"no database"_s);
        return;
    }
    reply([r = m_replies, analyser, query, found] { r.answered(analyser, query, found); });
}

} // namespace exam
