/*
 * Reads and appends a request's pictures in table 病人图片 through ExamDatabase, and turns a captured
 * QImage into the BMP bytes that are stored. Failures are kept through ErrorState's fail and
 * returned as false.
 */
#include "workstation/images/picturestore.h"

#include "common/examdatabase.h"
#include "common/recordset.h"

#include <QBuffer>
#include <QDateTime>
#include <QImageWriter>

using namespace Qt::StringLiterals;

namespace exam {

PictureStore::PictureStore(ExamDatabase &db)
    : m_db(db)
{
}

bool PictureStore::load(const QString &patientNumber, const QString &item, int limit,
                        QList<QByteArray> *pictures)
{
    // Cleared first, so a failed query leaves no pictures from an earlier call.
    pictures->clear();
    const QString select =
        u"SELECT 图像 FROM 病人图片 WHERE 病人单号 = ? AND 检查项目 = ? ORDER BY "_s +
        hiddenRowKey();
    bool ok = false;
    // The dialect wraps the select so it returns at most limit rows; the two values bind to the
    // placeholders in order, patient number then item.
    QSqlQuery q = m_db.query(m_db.dialect().limit(select, limit), {patientNumber, item}, &ok);
    if (!ok)
        return fail(m_db.lastError());
    while (q.next())
        pictures->append(q.value(0).toByteArray());
    return true;
}

bool PictureStore::add(const QString &patientNumber, const QString &item, const QByteArray &picture)
{
    // Empty bytes are refused before the database is touched.
    if (picture.isEmpty())
        return fail(u"没有图像数据"_s);
    const QString sql =
        m_db.dialect().insert(u"病人图片"_s, {u"病人单号"_s, u"日期"_s, u"图像"_s, u"检查项目"_s});
    // The values follow the insert's column order: 病人单号, 日期, 图像, 检查项目.
    const SqlResult r =
        m_db.exec(sql, {patientNumber, QDateTime::currentDateTime(), picture, item});
    if (!r)
        return fail(r.error);
    return true;
}

QByteArray PictureStore::toBmp(const QImage &image)
{
    // A null image and a failed write both give empty bytes, which add then refuses.
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "bmp");
    // Without alpha, as capture devices write their bitmaps.
    if (!writer.write(image.convertToFormat(QImage::Format_RGB32)))
        return {};
    return bytes;
}

} // namespace exam
