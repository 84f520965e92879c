#pragma once

#include "common/examdatabase.h"

#include <QSqlQuery>
#include <QString>

namespace exam {

// The statements of the server's monitor window.
namespace MonitorData {

// IP地址, 主机名, 操作员, 登录时间 of every 在线列表 row, in table order. The query is
// scrollable, as a QSqlQueryModel needs it, and a lost connection is renewed for it; ok
// tells whether it ran.
QSqlQuery onlineQuery(ExamDatabase &db, bool *ok = nullptr);
// Disconnects a workstation: deletes the 在线列表 rows of its IP address.
SqlResult disconnect(ExamDatabase &db, const QString &ip);
// Empties 系统日志.
SqlResult clearLog(ExamDatabase &db);

} // namespace MonitorData

} // namespace exam
