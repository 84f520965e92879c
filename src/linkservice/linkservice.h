#pragma once

#include "analysers/analyserstore.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QThread>

#include <map>
#include <memory>

namespace exam {

class AnalyserChannel;
class StoreWorker;

// examlink: the analysers configured in the shared database (table 仪器), each on a link
// of its own (AnalyserChannel) in this thread, their messages stored and their host queries
// looked up by a StoreWorker on a thread of its own. The configuration is read again every
// StoreWorker::ReloadMs: analysers added, changed, disabled or removed are started or
// stopped without a restart. The database is the site's server connection
// ("服务器配置.ini"); while it cannot be reached, the links go on receiving and
// acknowledging into their journals, and what they received is stored when it is back.
class LinkService : public QObject
{
    Q_OBJECT
public:
    explicit LinkService(QString siteDir, QObject *parent = nullptr);
    ~LinkService() override;

    void start();
    // The site's folder of analyser journals: "仪器接收".
    static QString journalFolderName();

private:
    void configure(const QList<AnalyserConfig> &configs);
    void startChannel(const QString &name, const QString &position, bool ok);
    AnalyserChannel *channel(const QString &name) const;
    template<typename F> void toWorker(F &&f)
    {
        QMetaObject::invokeMethod(m_worker, std::forward<F>(f), Qt::QueuedConnection);
    }

    QString m_site;
    QThread m_thread;
    StoreWorker *m_worker = nullptr;
    std::map<QString, std::unique_ptr<AnalyserChannel>> m_channels;
    QHash<QString, AnalyserConfig> m_starting; // waiting for their stored position
};

} // namespace exam
