/*
 * Drives each print run. It checks that the request's result may leave the department, loads the
 * family's template under the site's print settings, fills it with the report data and the site
 * texts, and hands the job to the ReportOutput. After a print or preview it either sets the print
 * flag (Print mode) or counts a reprint, then archives the job. Failures go to the log and to the
 * window's prompter. A laboratory run renders between filling and clearing a row of the temporary
 * table.
 */
#include "workstation/reports/reportprinter.h"

#include "common/logging.h"
#include "common/site.h"
#include "common/siteconfig.h"
#include "ui/prompter.h"
#include "workstation/core/sessioncontext.h"
#include "workstation/reports/printsettings.h"
#include "workstation/reports/reportarchive.h"
#include "workstation/reports/reportstore.h"
#include "workstation/reports/reporttemplate.h"
#include "workstation/reports/reviewstore.h"
#include "workstation/reports/tempprinttable.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace exam {

ReportPrinter::ReportPrinter(ExamDatabase &db, ReportOutput &output, Prompter &prompter,
                             QString siteDir)
    : m_db(db)
    , m_output(output)
    , m_prompter(prompter)
    , m_siteDir(siteDir.isEmpty() ? Site::dir() : std::move(siteDir))
{
}

QString ReportPrinter::loadErrorText()
{
    return u"打印格式载入错误！请检查…！"_s;
}

QString ReportPrinter::messageTitle()
{
    return u"提示"_s;
}

PrintOutcome ReportPrinter::printForDepartment(Department department, const ReportData &data,
                                               QWidget *parent)
{
    const auto family = ReportFamilies::forDepartment(department);
    // A department with no report family prints nothing and shows no message.
    return family ? run(*family, data, Mode::Print, parent) : PrintOutcome::Nothing;
}

PrintOutcome ReportPrinter::reprint(const ReportData &data, QWidget *parent)
{
    const auto family = ReportFamilies::forCategory(data.category);
    // The stored request's category chooses the family, not the operator's department.
    return family ? run(*family, data, Mode::Reprint, parent) : PrintOutcome::Nothing;
}

bool ReportPrinter::askToPrintAfterSave(Prompter &prompter, QWidget *parent)
{
    return prompter.message(parent, u"点击【确定】打印！点击【取消】退出打印！"_s, u"是否打印！"_s,
                            Prompter::Icon::None,
                            Prompter::Buttons::OkCancel) == Prompter::Answer::Ok;
}

PrintOutcome ReportPrinter::offerPrintAfterSave(Department department, const ReportData &data,
                                                QWidget *parent)
{
    return askToPrintAfterSave(m_prompter, parent) ? printForDepartment(department, data, parent)
                                                   : PrintOutcome::Nothing;
}

PrintOutcome ReportPrinter::fail(QWidget *parent, const QString &what, const QString &detail)
{
    // The detail may name the patient (a file of the archive, a value in an engine's
    // message): the log says what failed, the window says why.
    qCWarning(lcPrint).noquote() << what;
    // The detail is added on its own line only when there is one.
    m_prompter.message(parent, detail.isEmpty() ? what : what + u'\n' + detail, messageTitle(),
                       Prompter::Icon::Critical);
    return PrintOutcome::Failed;
}

PrintOutcome ReportPrinter::run(ReportFamily family, const ReportData &data, Mode mode,
                                QWidget *parent)
{
    // This is cleared first so that lastArchivedReport() describes this run only; any early return
    // leaves it empty.
    m_lastArchived.clear();
    // A result pending review, or returned, does not leave the department.
    if (data.requestId > 0) {
        ReviewStore review(m_db);
        const auto refusal = review.printRefusal(data.requestId);
        // No value means the review state could not be read; an empty text means printing is
        // allowed; any other text is the refusal shown to the operator.
        if (!refusal)
            return fail(parent, u"审核状态读取失败！"_s, review.errorString());
        if (!refusal->isEmpty()) {
            qCInfo(lcPrint) << "print refused: the result is not released";
            m_prompter.message(parent, *refusal, messageTitle(), Prompter::Icon::Warning);
            // A refusal is shown as a warning without going through fail(), so it is logged only
            // at info level.
            return PrintOutcome::Failed;
        }
    }
    if (family != ReportFamily::Laboratory)
        return render(family, data, mode, parent);

    // The row is committed before the report renders, and goes again however the run ends.
    // It is there for templates that read it; the report itself never needs it, so a
    // temporary database that cannot be written is logged, and the report prints. (The
    // reason is SQLite's about the file; 临时表 has no constraint that would quote a value.)
    TempPrintTable temp(m_siteDir);
    if (!temp.fill(data, SessionContext::instance().operatorName)) {
        qCWarning(lcPrint) << "the row of 临时表 could not be written:" << temp.errorString();
        // Clearing after a failed fill removes anything partly written; the report still renders.
        temp.clear();
    }
    const PrintOutcome outcome = render(family, data, mode, parent);
    // This runs after render() whatever its outcome, so the row never outlives the run.
    if (!temp.clear())
        qCWarning(lcPrint) << "临时表 could not be emptied:" << temp.errorString();
    return outcome;
}

PrintOutcome ReportPrinter::printLabels(const QList<SpecimenLabel> &labels, QWidget *parent)
{
    m_lastArchived.clear();
    // An empty list returns before the settings are read and before anything reaches the output.
    if (labels.isEmpty())
        return PrintOutcome::Nothing;
    const PrintSettings settings = PrintSettings::read(WorkstationConfig(m_siteDir));
    QString error;
    const PrintOutcome outcome =
        m_output.deliver(SpecimenLabels::job(labels, settings.labelSize),
                         {settings.showDialog, settings.preview}, parent, &error);
    // Only Failed is shown; Cancelled, Previewed and Printed are handed back as they are.
    if (outcome == PrintOutcome::Failed)
        return fail(parent, u"标签打印失败！"_s, error);
    return outcome;
}

// The data is taken by value so that the site texts and the logo URL change only this copy.
PrintOutcome ReportPrinter::render(ReportFamily family, ReportData data, Mode mode, QWidget *parent)
{
    const PrintSettings settings = PrintSettings::read(WorkstationConfig(m_siteDir));
    ReportTemplate reportTemplate;
    if (!reportTemplate.load(
            PrintSettings::templatePath(m_siteDir, settings.templateName(family)))) {
        qCWarning(lcPrint).noquote()
            << "report template not loaded:" << settings.templateName(family);
        m_prompter.message(parent, loadErrorText(), messageTitle(), Prompter::Icon::Critical);
        return PrintOutcome::Failed;
    }

    ReportStore store(m_db);
    const auto site = store.siteTexts();
    if (!site)
        return fail(parent, u"打印失败！"_s, store.errorString());
    // The site texts are always reread here, replacing whatever the caller passed in.
    data.site = *site;
    ReportParameters parameters = reportParameters(family, data);
    for (ReportParameter &p : parameters) {
        if (p.name == u"医院标志"_s)
            p.value = ReportTemplate::logoUrl(m_siteDir, p.value);
    }

    ReportJob job;
    job.html = reportTemplate.fill(parameters);
    // The trailing slash makes relative picture names resolve inside the template folder rather
    // than beside it.
    job.baseUrl = QUrl::fromLocalFile(PrintSettings::templateFolder(m_siteDir) + u'/');
    job.margins = settings.margins;
    job.title = data.patientNumber + u' ' + data.item;

    QString error;
    const PrintOutcome outcome =
        m_output.deliver(job, {settings.showDialog, settings.preview}, parent, &error);
    if (outcome == PrintOutcome::Failed)
        return fail(parent, u"打印失败！"_s, error);
    // Cancelled returns here, with no flag written and no archive.
    if (outcome != PrintOutcome::Printed && outcome != PrintOutcome::Previewed)
        return outcome;

    PrintOutcome result = outcome;
    ReviewStore review(m_db);
    // In Print mode a preview also sets the flag. A reprint is counted only when it really went to
    // a printer and the request id is known.
    if (mode == Mode::Print) {
        const SqlResult flagged =
            store.setPrinted(data.patientNumber, ReportFamilies::category(family),
                             review.reviewRequired().value_or(false));
        if (!flagged)
            result = fail(parent, u"打印标志写入失败！"_s, flagged.error.message);
    } else if (outcome == PrintOutcome::Printed && data.requestId > 0 &&
               !review.countReprint(data.requestId)) {
        result = fail(parent, u"重打印次数写入失败！"_s, review.errorString());
    }
    ReportArchive archive(m_siteDir);
    m_lastArchived =
        archive.store(job, data.patientNumber, data.item, QDateTime::currentDateTime());
    // A failed archive is only a warning; the outcome of the print stands.
    if (m_lastArchived.isEmpty()) {
        qCWarning(lcPrint) << "the printed report was not archived";
        m_prompter.message(parent, u"报告存档失败！\n"_s + archive.errorString(), messageTitle(),
                           Prompter::Icon::Warning);
    }
    return result;
}

} // namespace exam
