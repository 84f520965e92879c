#pragma once

#include "workstation/reports/reportrenderer.h"

#include <QString>

class QWidget;

namespace exam {

// How a print run ended.
enum class PrintOutcome {
    Nothing,   // no report for this department or category
    Printed,   // sent to a printer
    Previewed, // shown in the print preview
    Cancelled, // the operator cancelled the printer dialog
    Failed,    // the template did not load, a write failed, the printer could not be used
};

// Where a filled report goes: paper, a preview, or (in tests) a file.
class ReportOutput
{
public:
    struct Options
    {
        bool showDialog = false; // DYDHK/DYDHK: let the operator choose the printer first
        bool preview = false;    // DYDHK/DHYN: open the print preview instead of printing
    };

    virtual ~ReportOutput() = default;
    // Printed, Previewed, Cancelled or Failed (with the reason in *error).
    virtual PrintOutcome deliver(const ReportJob &job, const Options &options, QWidget *parent,
                                 QString *error) = 0;
};

// The workstation's printers: the printer dialog, the print preview and the default
// printer of the system.
class PrinterOutput : public ReportOutput
{
public:
    PrintOutcome deliver(const ReportJob &job, const Options &options, QWidget *parent,
                         QString *error) override;
};

} // namespace exam
