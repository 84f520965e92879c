#include "workstation/reports/reportrenderer.h"

#include <QAbstractTextDocumentLayout>
#include <QFileInfo>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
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
    font.setFamilies({u"WenQuanYi Zen Hei"_s, u"SimSun"_s, u"Microsoft YaHei"_s});
    font.setPointSizeF(10.5);
    return font;
}

} // namespace

bool ReportRenderer::render(const ReportJob &job, QPrinter *printer, QString *error)
{
    const qreal top = qMax(0, job.margins.top);
    const qreal left = qMax(0, job.margins.left);
    printer->setPageMargins(QMarginsF(left, top, left, top), QPageLayout::Millimeter);
    if (!job.title.isEmpty())
        printer->setDocName(job.title);

    ReportDocument document;
    document.setDocumentMargin(0);
    document.setDefaultFont(reportFont());
    document.documentLayout()->setPaintDevice(printer);
    if (job.baseUrl.isValid())
        document.setBaseUrl(job.baseUrl);
    document.setHtml(job.html);
    const QRectF body = printer->pageLayout().paintRectPixels(printer->resolution());
    document.setPageSize(body.size());

    QPainter painter;
    if (!painter.begin(printer)) {
        if (error)
            *error = printer->outputFileName().isEmpty()
                         ? u"打印机 %1 不能使用"_s.arg(printer->printerName())
                         : u"cannot write %1"_s.arg(printer->outputFileName());
        return false;
    }
    const int pages = document.pageCount();
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            printer->newPage();
        painter.save();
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
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setCreator(u"examstation"_s);
    if (!render(job, &printer, error))
        return false;
    if (!QFileInfo(path).isFile() || QFileInfo(path).size() == 0) {
        if (error)
            *error = u"cannot write %1"_s.arg(path);
        return false;
    }
    return true;
}

} // namespace exam
