#pragma once

#include "analysers/analyserstore.h"
#include "common/connectionkeeper.h"
#include "common/examdatabase.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <map>
#include <memory>

namespace exam {

class AnalyserChannel;

// examlink: the analysers configured in the shared database (table 仪器), each on a link
// of its own (AnalyserChannel), their messages stored and their host queries answered.
// The configuration is read again every ReloadMs: analysers added, changed, disabled or
// removed are started or stopped without a restart. The database connection is the site's
// server connection ("服务器配置.ini"); while it cannot be opened, it is tried again.
class LinkService : public QObject
{
    Q_OBJECT
public:
    explicit LinkService(QString siteDir, QObject *parent = nullptr);
    ~LinkService() override;

    void start();
    // The site's folder of analyser journals: "仪器接收".
    static QString journalFolderName();

    static constexpr int ReloadMs = 10'000;

private:
    bool openDatabase();
    void reload();
    void startChannel(const AnalyserConfig &config);

    QString m_site;
    ExamDatabase m_db;
    std::unique_ptr<ConnectionKeeper> m_keeper;
    AnalyserStore m_store{m_db};
    std::map<QString, std::unique_ptr<AnalyserChannel>> m_channels;
    QTimer m_reloadTimer;
    bool m_reportedClosed = false;
};

} // namespace exam
