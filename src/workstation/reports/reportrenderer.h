#pragma once

#include <QString>
#include <QUrl>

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
};

// Lays out a filled template with Qt's rich-text engine and paints it page by page. A
// picture that cannot be loaded is left blank rather than drawn as a broken icon.
namespace ReportRenderer {

// Paints onto a printer or PDF writer set up by the caller (page size, output); sets the
// margins. False when the device cannot be painted on.
bool render(const ReportJob &job, QPagedPaintDevice *device);
// Writes an A4 PDF file.
bool writePdf(const ReportJob &job, const QString &path, QString *error = nullptr);

} // namespace ReportRenderer

} // namespace exam
