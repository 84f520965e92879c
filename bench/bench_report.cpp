// Rendering laboratory reports: filling the default template and writing the PDF, a whole
// laboratory print run (临时表 row, template, print flag, archive) on SQLite, and finding a
// request's archived reports in archives of growing size.
// Prints median, 95th percentile and maximum; asserts nothing.

#include "benchsupport.h"
#include "common/examdatabase.h"
#include "schema/schema.h"
#include "ui/prompter.h"
#include "workstation/core/sessioncontext.h"
#include "workstation/reports/defaultreporttemplates.h"
#include "workstation/reports/printsettings.h"
#include "workstation/reports/reportarchive.h"
#include "workstation/reports/reportprinter.h"
#include "workstation/reports/reportstore.h"
#include "workstation/reports/reporttemplate.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

// Writes each delivered report as PDF, as a printer would take it.
class PdfOutput : public ReportOutput
{
public:
    explicit PdfOutput(QString path)
        : m_path(std::move(path))
    {
    }
    PrintOutcome deliver(const ReportJob &job, const Options &, QWidget *, QString *error) override
    {
        return ReportRenderer::writePdf(job, m_path, error) ? PrintOutcome::Printed
                                                            : PrintOutcome::Failed;
    }

private:
    QString m_path;
};

QString figures(QList<double> ms)
{
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms.at(qMin(ms.size() - 1, qsizetype(q * ms.size()))); };
    return u"median %1 ms, p95 %2 ms, max %3 ms (%4 runs)"_s.arg(at(0.5), 0, 'f', 1)
        .arg(at(0.95), 0, 'f', 1)
        .arg(ms.last(), 0, 'f', 1)
        .arg(ms.size());
}

ReportData laboratoryReport()
{
    ReportData d;
    d.patientNumber = u"20240305001"_s;
    d.name = u"张三丰"_s;
    d.sex = u"男"_s;
    d.age = u"45"_s;
    d.visitKind = u"初诊"_s;
    d.department = u"内科"_s;
    d.doctor = u"李医生"_s;
    d.registrationDate = u"2024-03-05"_s;
    d.category = u"检验类"_s;
    d.item = u"血常规"_s;
    d.specimen = u"全血"_s;
    d.examDate = u"2024-03-06 09:15:30"_s;
    d.examiner = u"王检查"_s;
    d.reviewer = u"赵审核"_s;
    d.requestTime = QDateTime(QDate(2024, 3, 5), QTime(8, 30));
    for (int k = 0; k < ReportData::lineCount; ++k) {
        d.lines[k] = {u"检验子项%1"_s.arg(k + 1), QString::number(3.5 + k, 'f', 1),
                      k % 3 == 0 ? u"↑"_s : QString(), u"%1-%2"_s.arg(k).arg(k + 10), u"g/L"_s};
    }
    return d;
}

// An archive of `visits` visits with two reports each (empty files under the archive's
// names), and the time to list one request's reports in it: what the query window does
// at every click.
QString archiveLookup(int visits, int runs)
{
    QTemporaryDir site;
    const QDateTime printed(QDate(2024, 3, 6), QTime(9, 0));
    for (int v = 0; v < visits; ++v) {
        // A hundred visits a day, numbered as registration numbers them.
        const QDate day = QDate(2021, 1, 1).addDays(v / 100);
        const QString number =
            day.toString(u"yyyyMMdd"_s) + u"%1"_s.arg(v % 100, 3, 10, QChar(u'0'));
        const QDir folder(QDir(site.path()).filePath(ReportArchive::visitFolder(number)));
        QDir().mkpath(folder.path());
        for (const QString &item : {u"血常规"_s, u"肝功能"_s}) {
            QFile file(folder.filePath(
                u"%1_%2_%3.pdf"_s.arg(number, item, printed.toString(u"yyyyMMdd-HHmmss"_s))));
            file.open(QIODevice::WriteOnly);
        }
    }
    const ReportArchive archive(site.path());
    QList<double> us;
    qsizetype found = 0;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        found = archive.reportsOf(u"20210101042"_s, u"血常规"_s).size();
        us << t.nsecsElapsed() / 1e3;
    }
    std::sort(us.begin(), us.end());
    return u"%1 found; median %2 µs, max %3 µs (%4 runs)"_s.arg(found)
        .arg(us.at(us.size() / 2), 0, 'f', 0)
        .arg(us.last(), 0, 'f', 0)
        .arg(us.size());
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // bench_report [runs] [--keep FILE]: FILE receives the last report for a look.
    const QStringList args = app.arguments();
    const qsizetype keepAt = args.indexOf(u"--keep"_s);
    const QString keep = keepAt > 0 ? args.value(keepAt + 1) : QString();
    const int runs = args.size() > 1 && keepAt != 1 ? qMax(5, args.at(1).toInt()) : 50;

    QTemporaryDir site;
    QString error;
    if (!installDefaultReportTemplates(site.path(), &error)) {
        bench::print(u"cannot install the templates: "_s + error);
        return 1;
    }
    ExamDatabase db;
    if (!db.openSqlite(QDir(site.path()).filePath(u"zidozo数据库.mdb"_s), true) ||
        !Schema::create(db, Schema::sharedTables(), &error) ||
        !db.exec(u"INSERT INTO 使用设置 (单位名称) VALUES (?)"_s, {u"示范人民医院"_s}) ||
        !db.exec(u"INSERT INTO 咨询信息 (咨询信息, 医院信息) VALUES (?, ?)"_s,
                 {u"如有疑问请于三日内咨询"_s, u"地址：人民路1号"_s})) {
        bench::print(u"cannot create the database: "_s + error + db.lastError().message);
        return 1;
    }
    ReportData data = laboratoryReport();
    data.site = ReportStore(db).siteTexts().value_or(SiteTexts());
    const QString pdf = QDir(site.path()).filePath(u"report.pdf"_s);
    const QString templatePath = PrintSettings::templatePath(site.path(), u"检验.html"_s);

    // Template load, fill and PDF of one laboratory report.
    QList<double> render;
    double first = 0;
    for (int i = 0; i <= runs; ++i) {
        QElapsedTimer t;
        t.start();
        ReportTemplate reportTemplate;
        reportTemplate.load(templatePath);
        ReportJob job;
        job.html = reportTemplate.fill(reportParameters(ReportFamily::Laboratory, data));
        job.margins = {15, 15};
        if (!ReportRenderer::writePdf(job, pdf, &error)) {
            bench::print(u"cannot write the PDF: "_s + error);
            return 1;
        }
        const double ms = t.nsecsElapsed() / 1e6;
        if (i == 0)
            first = ms;
        else
            render << ms;
    }
    bench::print(u"laboratory report to PDF (load, fill, render, write): first %1 ms; then %2"_s
                     .arg(first, 0, 'f', 1)
                     .arg(figures(render)));

    // The whole print run: the report goes to PDF once as "printed", once into the archive.
    SessionContext::instance().operatorName = u"王检查"_s;
    ScriptedPrompter quiet;
    PdfOutput output(pdf);
    ReportPrinter printer(db, output, quiet, site.path());
    QList<double> wholeRun;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        if (printer.printForDepartment(Department::Laboratory, data) != PrintOutcome::Printed) {
            bench::print(u"the print run failed: "_s + quiet.lastText());
            return 1;
        }
        wholeRun << t.nsecsElapsed() / 1e6;
    }
    if (!keep.isEmpty()) {
        QFile::remove(keep);
        QFile::copy(pdf, keep);
    }
    bench::print(u"laboratory print run (临时表, template, flag, printer PDF, archive PDF): "_s +
                 figures(wholeRun));

    for (const int visits : {1000, 20000})
        bench::print(u"archived reports of a request among %1 reports: "_s.arg(visits * 2) +
                     archiveLookup(visits, runs));
    return 0;
}
