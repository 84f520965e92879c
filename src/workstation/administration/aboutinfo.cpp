/*
 * Builds what the 关于 window shows, as caption and value pairs taken from the session's product
 * strings, the build macros, the open database and the site folder, plus a fixed licence list.
 */
#include "workstation/administration/aboutinfo.h"

#include "common/examdatabase.h"
#include "schema/schema.h"

#include <QDir>
#include <QStringList>

using namespace Qt::StringLiterals;

#ifndef EXAM_PROGRAM_VERSION
// A build that does not define the version gets the literal "unknown"; the build date below falls
// back the same way.
#define EXAM_PROGRAM_VERSION "unknown"
#endif
#ifndef EXAM_BUILD_DATE
#define EXAM_BUILD_DATE "unknown"
#endif

namespace exam::AboutInfo {

QList<Line> lines(ExamDatabase &db, const QString &productTitle, const QString &productVersion,
                  const QString &siteDir)
{
    const QString engine =
        db.engine() == Engine::Sqlite ? u"SQLite（单机数据库文件）"_s : u"PostgreSQL"_s;
    // When the server gives no version string, the database line shows only the engine's name.
    const QString serverVersion = db.scalar(db.dialect().serverVersion()).toString();
    bool ok = false;
    // `ok` stays false when the schema version cannot be read, and the line then says 不能读取 instead
    // of showing a number.
    const int stored = Schema::storedVersion(db, &ok);
    return {
        {u"产品"_s, productTitle + productVersion},
        {u"程序版本"_s, QString::fromLatin1(EXAM_PROGRAM_VERSION)},
        {u"编译日期"_s, QString::fromLatin1(EXAM_BUILD_DATE)},
        {u"数据库"_s, serverVersion.isEmpty() ? engine : engine + u' ' + serverVersion},
        {u"数据库版本"_s, ok ? QString::number(stored) : u"不能读取"_s},
        {u"站点文件夹"_s, QDir::toNativeSeparators(siteDir)},
    };
}

QString licences()
{
    // The entries keep this fixed order and are joined with newlines, so the editor shows one
    // library per line.
    return QStringList{
        u"Qt 6（Core、Gui、Widgets、Sql、Network、PrintSupport、SerialPort、Multimedia、Charts）"
        "：GNU LGPL 3（Qt Charts：GNU GPL 3）"_s,
        u"OpenSSL 3：Apache License 2.0"_s,
        u"SQLite：公有领域（public domain）"_s,
        u"libpq（PostgreSQL）：PostgreSQL License"_s,
        u"libxlsxwriter：BSD 2-Clause"_s,
        u"FreeXL：MPL 1.1 / GPL 2+ / LGPL 2.1+"_s,
        u"libzip：BSD 3-Clause"_s,
        u"Zint（libzint）：BSD 3-Clause"_s,
        u"文泉驿正黑字体：GNU GPL 2（字体例外）"_s,
    }
        .join(u'\n');
}

} // namespace exam::AboutInfo
