#pragma once

#include "common/cipherkeys.h"
#include "common/examdatabase.h"
#include "common/site.h"
#include "common/siteconfig.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

// For tests that run `examserver --headless` as a process: the environment of a server
// machine without a desktop, and the server's heartbeat row read on a connection of the
// test's own.
namespace exam::test {

// No display, no Wayland, no platform plugin named: what systemd gives a service.
inline QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "EXAM_SITE"})
        env.remove(QString::fromLatin1(name));
    return env;
}

// The connection the server itself opens on the site (its 服务器配置.ini and keys).
inline ConnectionSettings serverConnection(const QString &site)
{
    return SiteConnection::server(ServerConfig(site),
                                  CipherKeys::fromFile(QDir(site).filePath(Site::keysIniName())));
}

// The heartbeat's stamp (AABB of 检测在线), or an empty text without a row; the number
// of rows in *rows.
inline QString heartbeatStamp(ExamDatabase &db, int *rows = nullptr)
{
    using namespace Qt::StringLiterals;
    if (rows)
        *rows = db.scalar(u"SELECT count(*) FROM 检测在线"_s).toInt();
    return db.scalar(u"SELECT AABB FROM 检测在线"_s).toString();
}

} // namespace exam::test
