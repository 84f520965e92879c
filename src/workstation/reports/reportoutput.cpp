/*
 * Sends a rendered report to a printer chosen in the print dialog or to the system's default
 * printer, or opens it in the print preview. The printer object is built first. It then goes
 * either to the preview, which renders through ReportRenderer each time it asks for pages, or
 * straight to the renderer.
 */
#include "workstation/reports/reportoutput.h"

#include <QGuiApplication>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>
#include <QWidget>

#include <memory>

using namespace Qt::StringLiterals;

namespace exam {

PrintOutcome PrinterOutput::deliver(const ReportJob &job, const Options &options, QWidget *parent,
                                    QString *error)
{
    std::unique_ptr<QPrinter> printer;
    if (options.showDialog) {
        printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        QPrintDialog dialog(printer.get(), parent);
        if (dialog.exec() != QDialog::Accepted)
            return PrintOutcome::Cancelled;
    } else {
        const QPrinterInfo info = QPrinterInfo::defaultPrinter();
        // Without a default printer only a preview can go ahead; it paints onto an unnamed
        // high-resolution printer.
        if (info.isNull() && !options.preview) {
            if (error)
                *error = u"没有默认打印机（请设定默认打印机，或在个性设置中选择显示打印对话框）"_s;
            return PrintOutcome::Failed;
        }
        printer = info.isNull() ? std::make_unique<QPrinter>(QPrinter::HighResolution)
                                : std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    }

    if (!job.title.isEmpty())
        printer->setDocName(job.title);
    if (options.preview) {
        QPrintPreviewDialog preview(printer.get(), parent);
        // Large enough to read the page: most of the screen the window is on.
        if (const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
            const QSize room = screen->availableGeometry().size();
            // For example, an available area of 1920 × 1040 gives a dialog of 1440 × 936.
            preview.resize(room.width() * 3 / 4, room.height() * 9 / 10);
        }
        // The job is captured by reference, which holds because exec() blocks until the dialog
        // closes.
        QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                         [&job](QPrinter *target) { ReportRenderer::render(job, target); });
        preview.exec();
        // Previewed is returned whatever the operator does inside the preview.
        return PrintOutcome::Previewed;
    }
    QString reason;
    if (ReportRenderer::render(job, printer.get(), &reason))
        return PrintOutcome::Printed;
    if (error)
        *error = reason.isEmpty() ? u"打印机 %1 不能使用"_s.arg(printer->printerName()) : reason;
    return PrintOutcome::Failed;
}

} // namespace exam
