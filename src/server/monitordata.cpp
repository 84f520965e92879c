#include "server/monitordata.h"

#include "common/recordset.h"

using namespace Qt::StringLiterals;

namespace exam::MonitorData {

namespace {

// The statements have no values; they run unprepared, so that a query left over from a
// lost connection has no server-side statement to free.
QSqlQuery scrollable(ExamDatabase &db, const QString &sql, bool *ok)
{
    QSqlQuery q(db.connection());
    const bool done = db.isOpen() && q.exec(sql);
    if (ok)
        *ok = done;
    return q;
}

} // namespace

QSqlQuery onlineQuery(ExamDatabase &db, bool *ok)
{
    return scrollable(
        db, u"SELECT IP地址, 主机名, 操作员, 登录时间 FROM 在线列表 ORDER BY "_s + hiddenRowKey(),
        ok);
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
