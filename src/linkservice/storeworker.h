#pragma once

#include "analysers/analyserstore.h"
#include "common/connectionkeeper.h"
#include "common/examdatabase.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

namespace exam {

// What the store worker tells the links' side; each runs in the thread of `context`.
struct StoreReplies
{
    QObject *context = nullptr;
    // The analysers' settings, read every ReloadMs.
    std::function<void(const QList<AnalyserConfig> &)> configured;
    // Where an analyser's messages are stored up to (its journal position); ok false when
    // the database cannot say now.
    std::function<void(const QString &analyser, const QString &position, bool ok)> positioned;
    // The analyser's messages that end at or before `end` (the link's offset) are stored.
    std::function<void(const QString &analyser, qint64 end)> stored;
    // The answer to a host query.
    std::function<void(const QString &analyser, const AnalyserMessage &query,
                       const QList<Astm::QueryAnswer> &found)>
        answered;
};

// The database side of examlink, on a thread and a connection of its own so that a slow
// or absent database never holds up a link. It reads the analysers' settings, stores what
// the links hand over (in order, in batches, each batch all or nothing, tried again until
// it is stored), looks up host queries, and tells a link starting where its analyser's
// messages are stored up to, after storing everything handed over before it asked.
//
// Its functions run in its thread: call them through QMetaObject::invokeMethod.
class StoreWorker : public QObject
{
    Q_OBJECT
public:
    StoreWorker(QString siteDir, StoreReplies replies);
    ~StoreWorker() override;

    void start();
    void store(const ReceivedMessage &message, qint64 end);
    void lookUp(const QString &analyser, const AnalyserMessage &query);
    void position(const QString &analyser);

    static constexpr int ReloadMs = 10'000;
    static constexpr int RetryMs = 1000;
    static constexpr int MaxBatch = 500;

private:
    struct Waiting
    {
        ReceivedMessage message;
        qint64 end = 0;
    };

    bool openDatabase();
    void reload();
    bool flush();
    // How many of the messages it stored, in order, before the connection failed.
    qsizetype storeOneByOne(const QList<ReceivedMessage> &messages);
    template<typename F> void reply(F &&f)
    {
        QMetaObject::invokeMethod(m_replies.context, std::forward<F>(f), Qt::QueuedConnection);
    }

    QString m_site;
    StoreReplies m_replies;
    std::unique_ptr<ExamDatabase> m_db;
    std::unique_ptr<ConnectionKeeper> m_keeper;
    std::unique_ptr<AnalyserStore> m_store;
    QList<Waiting> m_queue;
    QTimer *m_reloadTimer = nullptr;
    QTimer *m_flushTimer = nullptr;
    bool m_reportedClosed = false;
    bool m_storeFailing = false;
};

} // namespace exam
