#pragma once

#include "common/errorstate.h"
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

namespace exam {

class ExamDatabase;

// The pictures of a request in 病人图片: one row per picture, with its 病人单号, 检查项目,
// 日期 and the bytes of the picture file in 图像 (BMP as captured; any format that Qt reads
// is shown). A request's pictures come in table order.
class PictureStore : public ErrorState
{
public:
    explicit PictureStore(ExamDatabase &db);

    // The bytes of the first `limit` pictures of the request.
    bool load(const QString &patientNumber, const QString &item, int limit,
              QList<QByteArray> *pictures);
    // Appends a picture (the bytes of its file) to the request, dated now.
    bool add(const QString &patientNumber, const QString &item, const QByteArray &picture);

    // The image as the bytes of a BMP file, made in memory; empty when it cannot be encoded.
    static QByteArray toBmp(const QImage &image);

private:
    ExamDatabase &m_db;
};

} // namespace exam
