#include "server/serverstartup.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace exam::ServerStartup {

Kind kind(const ServerConfig &config)
{
    return SiteConnection::isFileMode(config) ? Kind::File : Kind::Sql;
}

bool open(ExamDatabase &db, const ServerConfig &config, const CipherKeys &keys)
{
    const ConnectionSettings settings = SiteConnection::server(config, keys);
    if (settings.engine == Engine::Sqlite && !QFileInfo(settings.file).isFile())
        return false;
    return db.open(settings);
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
