#pragma once

#include <QSizeF>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QPagedPaintDevice;

namespace exam {

// Page margins in millimetres (section DYJBZ of "vozod.ini"): the report starts this far
// from the top and the left edge of the sheet and keeps the same distance from the
// bottom and the right.
struct PageMargins
{
    int top = 0;
    int left = 0;
};

// One filled report ready to go to paper or PDF.
struct ReportJob
{
    QString html;
    QUrl baseUrl; // where relative picture names of the template are looked up
    PageMargins margins;
    QString title; // the print job's name
    // Width × height of the sheet in millimetres; without it the device's own (A4 in PDF).
    std::optional<QSizeF> pageSizeMm;
    // Paints the pages itself instead of the HTML (labels), on a device whose page is set;
    // false, with the reason in the text when there is one, when it could not.
    std::function<bool(QPagedPaintDevice *, QString *)> paint;
};

// Lays out a filled template with Qt's rich-text engine and paints it page by page. A
// picture that cannot be loaded is left blank rather than drawn as a broken icon.
namespace ReportRenderer {

// Paints onto a printer or PDF writer set up by the caller (output, and page size unless
// the job has one); sets the margins. False when the device cannot be painted on.
bool render(const ReportJob &job, QPagedPaintDevice *device, QString *error = nullptr);
// Writes a PDF file, on A4 unless the job names its page size.
bool writePdf(const ReportJob &job, const QString &path, QString *error = nullptr);

} // namespace ReportRenderer

} // namespace exam
