#pragma once

#include "common/examdatabase.h"
#include "common/siteconfig.h"
#include "schema/schema.h"
#include "workstation/reports/defaultreporttemplates.h"
#include "workstation/reports/reportoutput.h"
#include "workstation/reports/reportrenderer.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace exam::test {

// Stands in for the printers: records what it was given and writes each report it
// "prints" as a PDF file, or answers as the operator would (cancel) or as a broken printer.
class PdfTestOutput : public ReportOutput
{
public:
    explicit PdfTestOutput(QString dir)
        : m_dir(std::move(dir))
    {
    }

    PrintOutcome answer = PrintOutcome::Printed;
    QString failure = QStringLiteral("paper jam");
    std::function<void()> whileDelivering; // runs while the report "prints"
    QList<ReportJob> jobs;
    QList<Options> options;
    QStringList files;

    PrintOutcome deliver(const ReportJob &job, const Options &o, QWidget *, QString *error) override
    {
        jobs << job;
        options << o;
        if (whileDelivering)
            whileDelivering();
        if (answer == PrintOutcome::Failed) {
            *error = failure;
            return answer;
        }
        if (answer == PrintOutcome::Printed || answer == PrintOutcome::Previewed) {
            const QString path =
                QDir(m_dir).filePath(QStringLiteral("report-%1.pdf").arg(files.size() + 1));
            if (!ReportRenderer::writePdf(job, path, error))
                return PrintOutcome::Failed;
            files << path;
        }
        return answer;
    }

private:
    QString m_dir;
};

// The text of a PDF as pdftotext reads it.
inline QString pdfText(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The standard output of a program that ran to a clean end; empty when it failed.
inline QString programOutput(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The barcodes of each page of a PDF, as zbarimg reads them from the page at 300 dpi.
inline QStringList pdfBarcodes(const QString &pdf)
{
    using namespace Qt::StringLiterals;
    const QString stem = pdf + u"-page"_s;
    if (QProcess::execute(u"pdftoppm"_s, {u"-r"_s, u"300"_s, u"-png"_s, pdf, stem}) != 0)
        return {};
    QStringList codes;
    const QFileInfo info(pdf);
    const QStringList pages =
        QDir(info.path()).entryList({info.fileName() + u"-page*.png"_s}, QDir::Files, QDir::Name);
    for (const QString &page : pages) {
        const QString out = programOutput(
            u"zbarimg"_s, {u"--quiet"_s, u"--raw"_s, QDir(info.path()).filePath(page)});
        codes << out.trimmed();
    }
    return codes;
}

// "width x height" of every picture in a PDF (pdfimages -list).
inline QStringList pdfImageSizes(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path});
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return {};
    QStringList sizes;
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n');
    for (const QString &line : lines.mid(2)) {
        const QStringList f = line.simplified().split(u' ');
        if (f.size() > 4)
            sizes << f.at(3) + u'x' + f.at(4);
    }
    return sizes;
}

// A site folder with the default templates and a 32×32 logo, and the site texts in the
// shared tables of a scratch database made with them.
struct ReportSite
{
    QTemporaryDir dir;

    bool prepare(ExamDatabase &db)
    {
        using namespace Qt::StringLiterals;
        QString error;
        if (!installDefaultReportTemplates(dir.path(), &error)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        QDir(dir.path()).mkpath(u"医院标志"_s);
        QImage logo(32, 32, QImage::Format_RGB32);
        logo.fill(Qt::darkBlue);
        if (!logo.save(path(u"医院标志/标志.bmp"_s)))
            return false;
        return db.exec(u"INSERT INTO 使用设置 (单位名称, 医院标志) VALUES (?, ?)"_s,
                       {u"示范人民医院"_s, u"标志.bmp"_s}) &&
               db.exec(u"INSERT INTO 咨询信息 (咨询信息, 医院信息) VALUES (?, ?)"_s,
                       {u"如有疑问请于三日内咨询"_s, u"地址：人民路1号"_s});
    }

    QString path(const QString &relative) const { return QDir(dir.path()).filePath(relative); }
    WorkstationConfig ini() const { return WorkstationConfig(dir.path()); }

    QStringList archived() const
    {
        QStringList files;
        QDir root(path(QStringLiteral("报告存档")));
        for (const QString &year : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QDir y(root.filePath(year));
            for (const QString &month : y.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                for (const QString &f : QDir(y.filePath(month)).entryList(QDir::Files))
                    files << y.filePath(month + u'/' + f);
            }
        }
        return files;
    }
};

} // namespace exam::test
