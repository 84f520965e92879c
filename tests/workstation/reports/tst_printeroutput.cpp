/*
 * Drives PrinterOutput::deliver through the real Qt printer and preview dialogs with no one at the
 * keyboard. closeWhenShown arms a timer before deliver is called; the timer finds the modal dialog
 * of the given type and accepts or rejects it. The switch pair passed to deliver is {true, false}
 * where the printer dialog is expected and {false, true} where the preview is expected. Each test
 * then checks the outcome and that the dialog really appeared.
 */
#include "support/testsupport.h"
#include "support/widgets.h"
#include "workstation/reports/reportoutput.h"

#include <QApplication>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

ReportJob sampleJob()
{
    ReportJob job;
    job.html = u"<h1>示范人民医院</h1><p>检验报告单</p>"_s;
    job.margins = {10, 15};
    return job;
}

// Closes the modal dialog of type T once it is shown; records whether it was seen.
template<typename T> void closeWhenShown(bool *seen, bool accept)
{
    // Polls every 50 ms. If no modal dialog of type T exists yet, it re-arms itself with the same
    // arguments, so it waits however long the dialog takes to open.
    QTimer::singleShot(50, qApp, [seen, accept] {
        auto *dialog = test::modalDialog<T>();
        if (!dialog) {
            closeWhenShown<T>(seen, accept);
            return;
        }
        *seen = true;
        // Rejecting is the operator's Cancel. The printer-dialog test expects this to give
        // Cancelled, while the preview test still expects Previewed.
        accept ? dialog->accept() : dialog->reject();
    });
}

} // namespace

// The workstation's printers, driven as the operator would.
class TestPrinterOutput : public QObject
{
    Q_OBJECT
private slots:
    // Any warning fails, except the offscreen platform's note on the dialogs' size hints.
    void init()
    {
        // The negative lookahead matches every message except those starting with that note, so
        // only that note is tolerated.
        QTest::failOnWarning(
            QRegularExpression(u"^(?!This plugin does not support propagateSizeHints)"_s));
    }

    void cancellingThePrinterDialogPrintsNothing()
    {
        PrinterOutput output;
        bool seen = false;
        closeWhenShown<QPrintDialog>(&seen, false);
        QString error;
        QCOMPARE(output.deliver(sampleJob(), {true, false}, nullptr, &error),
                 PrintOutcome::Cancelled);
        QVERIFY(seen);
    }

    void closedPreviewCountsAsPreviewed()
    {
        PrinterOutput output;
        bool seen = false;
        closeWhenShown<QPrintPreviewDialog>(&seen, false);
        QString error;
        QCOMPARE(output.deliver(sampleJob(), {false, true}, nullptr, &error),
                 PrintOutcome::Previewed);
        QVERIFY(seen);
    }

    void directPrintNeedsADefaultPrinter()
    {
        // The Failed outcome and its message can only be reached without a default printer. Where
        // one exists, deliver would send the sample page to it.
        if (!QPrinterInfo::defaultPrinter().isNull())
            QSKIP("this machine has a default printer; the test would print on it");
        PrinterOutput output;
        QString error;
        QCOMPARE(output.deliver(sampleJob(), {false, false}, nullptr, &error),
                 PrintOutcome::Failed);
        QVERIFY(error.startsWith(u"没有默认打印机"_s));
    }
};

QTEST_MAIN(TestPrinterOutput)
#include "tst_printeroutput.moc"
