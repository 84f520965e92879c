/*
 * Paints a ReportJob onto a paged device, either through the job's own paint function or by laying
 * out its HTML as a QTextDocument. The document is cut into page-high slices that are drawn one
 * per sheet. The PDF writer uses the same path and then checks the file on disk.
 */
#include "workstation/reports/reportrenderer.h"

#include <QAbstractTextDocumentLayout>
#include <QFileInfo>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

// A document whose missing pictures load as a transparent pixel.
class ReportDocument : public QTextDocument
{
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl &name) override
    {
        QVariant resource = QTextDocument::loadResource(type, name);
        // Only image lookups are patched. The blank is registered with addResource, so later
        // lookups of the same name find it without retrying.
        if (type == QTextDocument::ImageResource && !resource.isValid()) {
            QImage blank(1, 1, QImage::Format_ARGB32);
            blank.fill(Qt::transparent);
            resource = blank;
            addResource(type, name, resource);
        }
        return resource;
    }
};

QFont reportFont()
{
    QFont font;
    // The first of these families installed on the system is used.
    font.setFamilies({u"WenQuanYi Zen Hei"_s, u"SimSun"_s, u"Microsoft YaHei"_s});
    font.setPointSizeF(10.5);
    return font;
}

} // namespace

bool ReportRenderer::render(const ReportJob &job, QPagedPaintDevice *device, QString *error)
{
    if (job.pageSizeMm) {
        // A sheet wider than high (a label) is a portrait size turned on its side.
        const QSizeF size = *job.pageSizeMm;
        // For example, a 50 × 30 mm label becomes a 30 × 50 mm page turned to landscape, with no
        // margins.
        const bool landscape = size.width() > size.height();
        const QPageSize page(landscape ? size.transposed() : size, QPageSize::Millimeter, {},
                             QPageSize::ExactMatch);
        device->setPageLayout(
            QPageLayout(page, landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                        QMarginsF(), QPageLayout::Millimeter));
    }
    // A paint job keeps the page set above and never gets the template margins.
    if (job.paint)
        return job.paint(device, error);
    // Negative margins count as 0. The same values are reused for the bottom and the right.
    const qreal top = qMax(0, job.margins.top);
    const qreal left = qMax(0, job.margins.left);
    device->setPageMargins(QMarginsF(left, top, left, top), QPageLayout::Millimeter);

    ReportDocument document;
    document.setDocumentMargin(0);
    document.setDefaultFont(reportFont());
    // The layout works in the device's units, so the page size taken from its paint rect matches.
    document.documentLayout()->setPaintDevice(device);
    if (job.baseUrl.isValid())
        document.setBaseUrl(job.baseUrl);
    document.setHtml(job.html);
    const QRectF body = device->pageLayout().paintRectPixels(device->logicalDpiX());
    document.setPageSize(body.size());

    QPainter painter;
    if (!painter.begin(device))
        return false;
    const int pages = document.pageCount();
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            device->newPage();
        painter.save();
        // Each page shifts the document up and clips to that page's slice. With a body 1000 px
        // high, the third page draws document y 2000–3000.
        painter.translate(0, -page * body.height());
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = QRectF(0, page * body.height(), body.width(), body.height());
        painter.setClipRect(context.clip);
        document.documentLayout()->draw(&painter, context);
        painter.restore();
    }
    return painter.end();
}

bool ReportRenderer::writePdf(const ReportJob &job, const QString &path, QString *error)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setCreator(u"examstation"_s);
    writer.setTitle(job.title);
    QString reason;
    // A render that reports success but leaves no file, or an empty one, also counts as failure.
    if (!render(job, &writer, &reason) || !QFileInfo(path).isFile() ||
        QFileInfo(path).size() == 0) {
        if (error)
            *error = reason.isEmpty() ? u"cannot write %1"_s.arg(path) : reason;
        return false;
    }
    return true;
}

} // namespace exam
