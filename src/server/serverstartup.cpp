/*
 * Chooses the server's connection kind from the configuration and opens it. A database file that
 * is absent, or a database without the 检测在线 table, counts as a failure, with a reason for the
 * message. The other helpers give the failure caption and the product text read from the
 * configuration.
 */
#include "server/serverstartup.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace exam::ServerStartup {

Kind kind(const ServerConfig &config)
{
    return SiteConnection::isFileMode(config) ? Kind::File : Kind::Sql;
}

bool open(ExamDatabase &db, const ServerConfig &config, const CipherKeys &keys, QString *why)
{
    const auto failed = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    const ConnectionSettings settings = SiteConnection::server(config, keys);
    // The file check comes before open(), so an absent path is reported as missing rather than
    // opened as a new database.
    if (settings.engine == Engine::Sqlite && !QFileInfo(settings.file).isFile())
        return failed(u"数据库文件不存在：%1"_s.arg(settings.file));
    if (!db.open(settings))
        return failed(db.lastError().message);
    // The heartbeat needs its table; a new empty file (or another database) has none.
    if (!db.tableExists(u"检测在线"_s)) {
        const QString where =
            settings.engine == Engine::Sqlite ? settings.file : settings.describe();
        // Closed on this failure, so the database is left closed whenever open() returns false.
        db.close();
        return failed(u"数据库中没有本系统的表：%1"_s.arg(where));
    }
    return true;
}

QString failureText(Kind kind)
{
    return kind == Kind::File ? u"没有连接上ACCESS数据库！"_s : u"没有连接上SQL数据库！"_s;
}

QString productText(const ServerConfig &config)
{
    return config.read(u"WWEE"_s, u"lqwr"_s) + config.read(u"WWEE"_s, u"thsg"_s);
}

} // namespace exam::ServerStartup
