/*
 * Prints specimen labels with a Code 128 barcode. Each specimen number is first encoded through
 * libzint, and the vector rectangles are turned into bar positions measured in whole modules. Each
 * label is then painted on its own page: name, sex and age; the bars, scaled to whole device dots
 * per module and centred; the number; then the item with the date at the right. job wraps this
 * painting in a ReportJob so it can go to any paged output.
 */
#include "workstation/reports/specimenlabels.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>

#include <zint.h>

#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

// Code 128 wants ten modules of white on both sides of the bars.
constexpr int kQuietModules = 10;

// Lets unique_ptr free the libzint symbol on every return path from encode.
struct SymbolDeleter
{
    void operator()(zint_symbol *symbol) const { ZBarcode_Delete(symbol); }
};

// The families are tried in order as fallbacks for Chinese text. The pixel size is at least 1,
// even on tiny lines.
QFont labelFont(qreal pixelHeight, bool bold = false)
{
    QFont font;
    font.setFamilies({u"WenQuanYi Zen Hei"_s, u"SimSun"_s, u"Microsoft YaHei"_s});
    font.setPixelSize(qMax(1, int(pixelHeight)));
    font.setBold(bold);
    return font;
}

// The text is sized to 85% of the line height and cut with an ellipsis at the right when it is
// wider than the line.
void drawLine(QPainter &painter, const QRectF &line, const QString &text, Qt::Alignment align,
              bool bold = false)
{
    painter.setFont(labelFont(line.height() * 0.85, bold));
    const QString shown =
        QFontMetricsF(painter.font()).elidedText(text, Qt::ElideRight, line.width());
    painter.drawText(line, int(align | Qt::AlignVCenter), shown);
}

} // namespace

std::optional<Code128> Code128::encode(const QString &text, QString *error)
{
    const std::unique_ptr<zint_symbol, SymbolDeleter> symbol(ZBarcode_Create());
    if (!symbol) {
        if (error)
            *error = u"libzint: out of memory"_s;
        return std::nullopt;
    }
    symbol->symbology = BARCODE_CODE128;
    symbol->input_mode = UNICODE_MODE;
    // No human-readable text is drawn under the bars, because paint draws the number itself. Zint
    // adds no whitespace, because paint places and centres the bars.
    symbol->show_hrt = 0;
    symbol->whitespace_width = 0;
    const QByteArray data = text.toUtf8();
    int result = ZBarcode_Encode(
        symbol.get(), reinterpret_cast<const unsigned char *>(data.constData()), int(data.size()));
    // Results below ZINT_ERROR are warnings, so the vector is still built for them.
    if (result < ZINT_ERROR)
        result = ZBarcode_Buffer_Vector(symbol.get(), 0);
    if (result >= ZINT_ERROR || !symbol->vector || symbol->width <= 0) {
        if (error)
            *error = u"libzint: %1"_s.arg(QString::fromUtf8(symbol->errtxt));
        return std::nullopt;
    }
    // The vector's units per module follow the library's scale; the bars are whole modules.
    Code128 code;
    code.modules = symbol->width;
    // The number of vector units per module is the vector width divided by the module count. For
    // example, a width of 134 over 67 modules gives 2, so a rectangle at x 22 with width 4 becomes
    // start 11 and width 2.
    const float unit = symbol->vector->width / float(symbol->width);
    for (const zint_vector_rect *r = symbol->vector->rectangles; r; r = r->next)
        code.bars.append({int(std::lround(r->x / unit)), int(std::lround(r->width / unit))});
    return code;
}

bool SpecimenLabels::paint(const QList<SpecimenLabel> &labels, QPagedPaintDevice *device,
                           QString *error)
{
    // Every label is encoded before painting starts, so one bad number leaves the device
    // unpainted.
    QList<Code128> codes;
    for (const SpecimenLabel &label : labels) {
        const std::optional<Code128> code = Code128::encode(label.specimen, error);
        if (!code)
            return false;
        codes << *code;
    }
    QPainter painter;
    if (!painter.begin(device)) {
        if (error)
            *error = u"cannot paint the labels"_s;
        return false;
    }
    const QRectF page = device->pageLayout().paintRectPixels(device->logicalDpiX());
    const qreal dotsPerMm = device->logicalDpiX() / 25.4;
    for (int i = 0; i < labels.size(); ++i) {
        if (i > 0)
            device->newPage();
        const SpecimenLabel &label = labels.at(i);
        const Code128 &code = codes.at(i);
        // Lines from the top: name, sex and age; the bars; the number; item and date.
        const qreal margin = qMin(1.5 * dotsPerMm, qMin(page.width(), page.height()) * 0.06);
        const QRectF body = page.adjusted(margin, margin, -margin, -margin);
        // The band fractions, with their gaps, add up to 100% of the body height.
        const qreal h = body.height();
        const QRectF head(body.left(), body.top(), body.width(), h * 0.17);
        const QRectF bars(body.left(), head.bottom() + h * 0.03, body.width(), h * 0.45);
        const QRectF number(body.left(), bars.bottom() + h * 0.02, body.width(), h * 0.15);
        const QRectF foot(body.left(), number.bottom() + h * 0.01, body.width(), h * 0.17);

        painter.setPen(Qt::black);
        drawLine(painter, head, u"%1  %2  %3"_s.arg(label.name, label.sex, label.age),
                 Qt::AlignLeft, true);

        // Whole dots per module; a label too narrow for one dot a module still gets one.
        const int total = code.modules + 2 * kQuietModules;
        // For example, a 320-dot-wide page with 68 modules gives 88 modules in all, so floor(3.6)
        // is 3 dots each. The bars span 204 dots and start 58 dots in. The centring uses the page,
        // not the body.
        const qreal module = qMax<qreal>(1, std::floor(page.width() / total));
        const qreal left = std::round(page.left() + (page.width() - code.modules * module) / 2);
        for (const Code128::Bar &bar : code.bars)
            painter.fillRect(QRectF(left + bar.start * module, std::round(bars.top()),
                                    bar.width * module, std::round(bars.height())),
                             Qt::black);

        drawLine(painter, number, label.specimen, Qt::AlignHCenter);
        const QString date =
            label.requested.isValid() ? label.requested.toString(u"yyyy-MM-dd"_s) : QString();
        // Uses the same font that drawLine sets for the foot, so the measured date width leaves
        // exactly enough room before the item text is cut.
        painter.setFont(labelFont(foot.height() * 0.85));
        const qreal dateWidth = QFontMetricsF(painter.font()).horizontalAdvance(date);
        drawLine(painter, foot.adjusted(0, 0, -dateWidth - margin, 0), label.item, Qt::AlignLeft);
        drawLine(painter, foot, date, Qt::AlignRight);
    }
    return painter.end();
}

ReportJob SpecimenLabels::job(const QList<SpecimenLabel> &labels, const QSizeF &sizeMm)
{
    ReportJob job;
    job.title = u"标本标签"_s;
    job.pageSizeMm = sizeMm;
    // The labels are copied into the lambda, so the job stays valid after the caller's list is
    // gone.
    job.paint = [labels](QPagedPaintDevice *device, QString *error) {
        return paint(labels, device, error);
    };
    return job;
}

} // namespace exam
