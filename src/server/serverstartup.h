#pragma once

#include "common/cipherkeys.h"
#include "common/examdatabase.h"
#include "common/siteconfig.h"

#include <QString>

namespace exam {

// The server's start-up connection from "服务器配置.ini": the shared PostgreSQL database,
// or the embedded single-file database when SQL/ACCESS, FS = "ACCESS".
namespace ServerStartup {

enum class Kind { Sql, File };

Kind kind(const ServerConfig &config);
// Opens the database. A database file that does not exist counts as a failure: it is
// not created empty; so does a database without the system's tables (an empty file).
// why: the reason of a failure, for the message.
bool open(ExamDatabase &db, const ServerConfig &config, const CipherKeys &keys,
          QString *why = nullptr);
// "没有连接上SQL数据库！" or "没有连接上ACCESS数据库！".
QString failureText(Kind kind);
// productTitle + productVersion from WWEE/lqwr and WWEE/thsg.
QString productText(const ServerConfig &config);

} // namespace ServerStartup

} // namespace exam
