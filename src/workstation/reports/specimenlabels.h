#pragma once

#include "workstation/reports/reportrenderer.h"

#include <QDateTime>
#include <QList>
#include <QSizeF>
#include <QString>

#include <optional>

class QPagedPaintDevice;

namespace exam {

// What the tube label of a laboratory request shows.
struct SpecimenLabel
{
    QString specimen; // 标本编号, also as the barcode
    QString name;
    QString sex;
    QString age;
    QString item;        // 检查项目
    QDateTime requested; // 送检日期
};

// The bars of a Code 128 symbol as libzint encodes it: each bar's first module and width
// in modules, and the symbol's width in modules (without quiet zones).
struct Code128
{
    struct Bar
    {
        int start = 0;
        int width = 0;
    };
    QList<Bar> bars;
    int modules = 0;

    // Nothing, with the library's reason in error, for a text it cannot encode.
    static std::optional<Code128> encode(const QString &text, QString *error = nullptr);
};

// Tube labels: one page each, of the label size of the personal settings, with the name,
// sex and age, the barcode of the specimen number with the number under it, the item and
// the request date. The bars are whole device dots wide, so every bar of a symbol has the
// width its modules give it on a label printer too.
namespace SpecimenLabels {

// Width × height in millimetres: 50 × 25 unless the personal settings say otherwise.
inline QSizeF defaultSize()
{
    return {50, 25};
}

// Paints the labels one per page onto a device whose page size is set. False when a
// number cannot be encoded (error says which) or the device cannot be painted on.
bool paint(const QList<SpecimenLabel> &labels, QPagedPaintDevice *device, QString *error = nullptr);

// A print job of the labels on pages of the size in millimetres.
ReportJob job(const QList<SpecimenLabel> &labels, const QSizeF &sizeMm);

} // namespace SpecimenLabels

} // namespace exam
