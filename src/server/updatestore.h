#pragma once

#include "common/errorstate.h"
#include "common/examdatabase.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace exam {

class IniFile;

// One file stored in 更新目录, without its bytes.
struct StoredUpdate
{
    qint64 rowKey = 0; // the table's row key
    qint64 number = 0; // 编号
    QString name;      // 文件名
    QString path;      // 文件路径, relative to the site folder, beginning with "\"
    QString modified;  // 修改日期
    QString uploaded;  // 上传日期
};

// The files that the server distributes, kept in 更新目录: upload, list, delete, write a
// newer stored copy over the site's own ("对比"), and save a stored copy elsewhere. A
// failed operation says why in errorString().
class UpdateStore : public ErrorState
{
public:
    enum class Compare {
        Missing,  // no local copy of that name: nothing to do
        NotNewer, // the local copy is as new or newer ("BB")
        Written,  // the stored copy was written over the local one
        Refused,  // the stored path leaves the site folder
        Failed    // the local copy could not be written
    };

    UpdateStore(ExamDatabase &db, QString siteDir);

    QList<StoredUpdate> list(bool *ok = nullptr);
    // Stores the file; refused above maxBytes. 编号 is the highest so far + 1.
    bool upload(const QString &filePath, qint64 maxBytes);
    bool remove(const StoredUpdate &update);
    Compare compare(const StoredUpdate &update);
    bool download(const StoredUpdate &update, const QString &target);

    // 文件名: the file's name, at most 60 GBK bytes, never half a character.
    static QString storedName(const QString &filePath);
    // 文件路径: "\" and the path relative to the site folder with "\" between its parts
    // (only the name for a file outside it), at most 60 GBK bytes.
    static QString storedPath(const QString &siteDir, const QString &filePath);
    // The local copy of a stored path, or an empty text when the path would leave the site
    // folder (an absolute path, "..", a link that points out of it).
    static QString localPath(const QString &siteDir, const QString &storedPath);
    // 修改日期 and 上传日期: "yyyy-MM-dd HH:mm:ss.zzz", which reads back to the same moment.
    static QString timeText(const QDateTime &moment);
    static QDateTime parseTime(const QString &text);

    // The upload limit in bytes: "服务器配置.ini", section 上传更新, key 大小上限 (MB),
    // 256 MB when absent.
    static qint64 sizeLimit(const IniFile &serverIni);
    static QString limitSection(); // "上传更新"
    static QString limitKey();     // "大小上限"

private:
    bool bytes(const StoredUpdate &update, QByteArray *out);
    bool write(const QString &target, const QByteArray &bytes);

    ExamDatabase &m_db;
    QString m_site;
};

} // namespace exam
