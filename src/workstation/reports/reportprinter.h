#pragma once

#include "common/examdatabase.h"
#include "workstation/reports/reportdata.h"
#include "workstation/reports/reportoutput.h"
#include "workstation/reports/specimenlabels.h"

#include <QString>

class QWidget;

namespace exam {

class Prompter;

// The print runs of the result entry and result query windows. A run reads the print
// settings afresh from "vozod.ini", loads the family's template from 打印格式, fills it,
// sends it to the output (printer dialog, preview or default printer), and when something
// was printed or previewed marks the patient's requests of the category as printed (not
// on a reprint) and keeps the report as PDF in the archive. A laboratory run holds its one
// row in 临时表 of the temporary database from before the report is rendered until the
// run ends, whatever the end. Every failure is shown through the window's prompter.
//
// The windows hand in the request as stored: ResultQueryStore::request() gives its values
// with the prompt symbols evaluated afresh, so the paper never shows what was not saved.
// The site texts (使用设置, 咨询信息) are read afresh by the run; 检验者 and 审核者 of 临时表
// are the logged-in operator (SessionContext).
//
// From a window:
//     PrinterOutput output;
//     ReportPrinter printer(db, output, context.prompter());
//     ResultQueryStore stored(db);
//     if (const auto data = stored.request(requestId))
//         printer.printForDepartment(department, *data, this);
class ReportPrinter
{
public:
    ReportPrinter(ExamDatabase &db, ReportOutput &output, Prompter &prompter, QString siteDir = {});

    // The result entry window's 打印: the operator's department chooses the report
    // (放射科, B超室, 检验室); any other department prints nothing.
    PrintOutcome printForDepartment(Department department, const ReportData &data,
                                    QWidget *parent = nullptr);
    // The result query window's 打印: the request's category (data.category) chooses the
    // report; the print flag is never touched.
    PrintOutcome reprint(const ReportData &data, QWidget *parent = nullptr);

    enum class Mode { Print, Reprint };
    PrintOutcome run(ReportFamily family, const ReportData &data, Mode mode,
                     QWidget *parent = nullptr);

    // The question after a save: true when the operator chose to print.
    static bool askToPrintAfterSave(Prompter &prompter, QWidget *parent = nullptr);
    // Asks, then prints as printForDepartment(); Nothing when the operator declined.
    PrintOutcome offerPrintAfterSave(Department department, const ReportData &data,
                                     QWidget *parent = nullptr);

    // 打印标签 of the request window: the tube labels, one a page, on the label size of the
    // personal settings, with the printer dialog and preview switches of the reports.
    // Labels are not archived. Failures are shown.
    PrintOutcome printLabels(const QList<SpecimenLabel> &labels, QWidget *parent = nullptr);

    // The archive file of the last run that printed; empty otherwise.
    QString lastArchivedReport() const { return m_lastArchived; }

    // Message texts.
    static QString loadErrorText(); // "打印格式载入错误！请检查…！"
    static QString messageTitle();  // "提示"

private:
    PrintOutcome render(ReportFamily family, ReportData data, Mode mode, QWidget *parent);
    PrintOutcome fail(QWidget *parent, const QString &what, const QString &detail);

    ExamDatabase &m_db;
    ReportOutput &m_output;
    Prompter &m_prompter;
    QString m_siteDir;
    QString m_lastArchived;
};

} // namespace exam
