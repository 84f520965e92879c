/*
 * Holds the monitor window's statements: the online list as a scrollable query ordered by
 * hiddenRowKey(), and deletes of one IP's 在线列表 rows or of the whole 系统日志.
 */
#include "server/monitordata.h"

#include "common/recordset.h"

using namespace Qt::StringLiterals;

namespace exam::MonitorData {

QSqlQuery onlineQuery(ExamDatabase &db, bool *ok)
{
    return db.scrollableQuery(
        u"SELECT IP地址, 主机名, 操作员, 登录时间 FROM 在线列表 ORDER BY "_s + hiddenRowKey(), ok);
}

SqlResult disconnect(ExamDatabase &db, const QString &ip)
{
    return db.exec(u"DELETE FROM 在线列表 WHERE IP地址 = ?"_s, {ip});
}

SqlResult clearLog(ExamDatabase &db)
{
    return db.exec(u"DELETE FROM 系统日志"_s);
}

} // namespace exam::MonitorData
