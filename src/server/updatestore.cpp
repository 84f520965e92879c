/*
 * Keeps distributable files as rows of 更新目录, with the bytes in gg and the name, site-relative path
 * and two timestamps beside them. It also maps a stored path back to a file under the site folder.
 * Static helpers fix the text forms: names and paths cut to 60 GBK bytes, and times in a
 * millisecond format that parses back. Failures go through the inherited fail(), so callers read
 * errorString(). compare() and download() both fetch bytes with bytes() and save them with
 * write().
 */
#include "server/updatestore.h"

#include "common/gbk.h"
#include "common/inifile.h"
#include "common/recordset.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSqlRecord>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

constexpr int kMaxStoredBytes = 60;
constexpr qint64 kDefaultLimitMb = 256;

const QString kTimeFormat = u"yyyy-MM-dd HH:mm:ss.zzz"_s;

// True for the folder itself or anything below it; the appended slash keeps a sibling such as
// /site2 from counting as inside /site.
bool inside(const QString &folder, const QString &path)
{
    return path == folder || path.startsWith(folder + u'/');
}

} // namespace

UpdateStore::UpdateStore(ExamDatabase &db, QString siteDir)
    : m_db(db)
    , m_site(QDir(siteDir).absolutePath())
{
}

QString UpdateStore::limitSection()
{
    return u"上传更新"_s;
}

QString UpdateStore::limitKey()
{
    return u"大小上限"_s;
}

qint64 UpdateStore::sizeLimit(const IniFile &serverIni)
{
    bool ok = false;
    const qint64 mb = serverIni.read(limitSection(), limitKey()).trimmed().toLongLong(&ok);
    // Falls back to 256 MB when the key is missing, not a number, zero or negative. For example,
    // 大小上限=10 gives 10 × 1024 × 1024 = 10485760 bytes.
    return (ok && mb > 0 ? mb : kDefaultLimitMb) * 1024 * 1024;
}

QString UpdateStore::timeText(const QDateTime &moment)
{
    return moment.toString(kTimeFormat);
}

QDateTime UpdateStore::parseTime(const QString &text)
{
    return QDateTime::fromString(text, kTimeFormat);
}

QString UpdateStore::storedName(const QString &filePath)
{
    return Gbk::leftBytes(QFileInfo(filePath).fileName(), kMaxStoredBytes);
}

QString UpdateStore::storedPath(const QString &siteDir, const QString &filePath)
{
    const QString site = QDir(siteDir).canonicalPath();
    const QFileInfo info(filePath);
    // canonicalFilePath() is empty for a file that does not exist, so the absolute path is used
    // instead to still have something to compare with the site.
    const QString file =
        info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
    // With site C:/exam and file C:/exam/bin/a.dll, the result is bin/a.dll, which becomes
    // \bin\a.dll. A file outside the site, or any file when the site folder cannot be resolved,
    // keeps only its name.
    QString relative =
        !site.isEmpty() && inside(site, file) ? QDir(site).relativeFilePath(file) : info.fileName();
    relative.replace(u'/', u'\\');
    return Gbk::leftBytes(u'\\' + relative, kMaxStoredBytes);
}

QString UpdateStore::localPath(const QString &siteDir, const QString &storedPath)
{
    QString relative = storedPath;
    relative.replace(u'\\', u'/');
    while (relative.startsWith(u'/'))
        relative.remove(0, 1);
    // These are refused without touching the disk: an empty path, a path still absolute after the
    // leading separators are stripped, a path with a drive colon, and any path with a .. part.
    if (relative.isEmpty() || QDir::isAbsolutePath(relative) || relative.contains(u':'))
        return {};
    for (const QString &part : relative.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u".."_s)
            return {};
    }
    const QString site = QDir(siteDir).canonicalPath();
    if (site.isEmpty())
        return {};
    const QString local = QDir(site).filePath(QDir::cleanPath(relative));
    // A folder or file on the way may be a link out of the site folder.
    QFileInfo existing(local);
    // Climbs to the nearest part of the path that exists, so a link in any existing part is
    // resolved by canonicalFilePath() and checked against the site.
    while (!existing.exists() && existing.absoluteFilePath() != site)
        existing = QFileInfo(existing.absolutePath());
    if (!inside(site, existing.canonicalFilePath()))
        return {};
    return local;
}

QList<StoredUpdate> UpdateStore::list(bool *ok)
{
    bool done = false;
    // The hidden row key orders the list and identifies a row for remove() and bytes(). A failed
    // query gives an empty list and sets *ok to false when ok is given.
    const QList<QSqlRecord> rows = m_db.records(
        u"SELECT %1, 编号, 文件名, 文件路径, 修改日期, 上传日期 FROM 更新目录 ORDER BY %1"_s.arg(
            hiddenRowKey()),
        {}, &done);
    if (ok)
        *ok = done;
    QList<StoredUpdate> out;
    for (const QSqlRecord &r : rows) {
        out.append({r.value(0).toLongLong(), r.value(1).toLongLong(), r.value(2).toString(),
                    r.value(3).toString(), r.value(4).toString(), r.value(5).toString()});
    }
    return out;
}

bool UpdateStore::upload(const QString &filePath, qint64 maxBytes)
{
    const QFileInfo info(filePath);
    if (!info.isFile())
        return fail(u"文件不存在：%1"_s.arg(filePath));
    if (info.size() > maxBytes)
        return fail(u"文件太大！上传的文件不能大于%1MB。"_s.arg(maxBytes / (1024 * 1024)));
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return fail(u"不能读取文件 %1：%2"_s.arg(filePath, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (bytes.size() != info.size())
        return fail(u"不能读取文件 %1：%2"_s.arg(filePath, file.errorString()));
    // The number follows the highest one, in the statement that stores the row.
    const SqlResult r =
        m_db.exec(u"INSERT INTO 更新目录 (编号, 文件名, 文件路径, 修改日期, 上传日期, gg) "
                  "SELECT coalesce(max(编号), 0) + 1, ?, ?, ?, ?, ? FROM 更新目录"_s,
                  {storedName(filePath), storedPath(m_site, filePath),
                   timeText(info.lastModified()), timeText(QDateTime::currentDateTime()), bytes});
    return r || fail(r.error);
}

bool UpdateStore::remove(const StoredUpdate &update)
{
    const SqlResult r =
        m_db.exec(u"DELETE FROM 更新目录 WHERE %1 = ?"_s.arg(hiddenRowKey()), {update.rowKey});
    return r || fail(r.error);
}

bool UpdateStore::bytes(const StoredUpdate &update, QByteArray *out)
{
    bool ok = false;
    const QList<QSqlRecord> rows = m_db.records(
        u"SELECT gg FROM 更新目录 WHERE %1 = ?"_s.arg(hiddenRowKey()), {update.rowKey}, &ok);
    if (!ok)
        return fail(m_db.lastError());
    if (rows.isEmpty())
        return fail(u"文件已不在更新目录中"_s);
    *out = rows.first().value(0).toByteArray();
    return true;
}

bool UpdateStore::write(const QString &target, const QByteArray &bytes)
{
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return fail(file.errorString());
    return true;
}

UpdateStore::Compare UpdateStore::compare(const StoredUpdate &update)
{
    const QString local = localPath(m_site, update.path);
    if (local.isEmpty()) {
        fail(u"文件路径 %1 不在程序目录之内"_s.arg(update.path));
        return Compare::Refused;
    }
    const QFileInfo info(local);
    if (!info.isFile() || info.fileName() != update.name)
        return Compare::Missing;
    const QDateTime stored = parseTime(update.modified);
    // An unparseable stored time counts as NotNewer, so nothing is overwritten. A local file is
    // replaced only when it is strictly older than the stored 修改日期.
    if (!stored.isValid() || info.lastModified() >= stored)
        return Compare::NotNewer;
    QByteArray content;
    // The local copy is touched only after the stored bytes were fetched. write() saves through
    // QSaveFile, so a failed write leaves the old file as it was.
    return bytes(update, &content) && write(local, content) ? Compare::Written : Compare::Failed;
}

bool UpdateStore::download(const StoredUpdate &update, const QString &target)
{
    QByteArray content;
    return bytes(update, &content) && write(target, content);
}

} // namespace exam
