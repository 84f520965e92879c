#pragma once

#include "workstation/reports/reportrenderer.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace exam {

// Every printed report kept as PDF in the site folder:
// 报告存档/<year>/<month>/<病人单号>_<检查项目>_<yyyyMMdd-HHmmss>.pdf
// (characters a file name cannot hold become '_'; a second report of the same second gets
// "-2", "-3", … before the extension).
class ReportArchive
{
public:
    explicit ReportArchive(QString siteDir);

    static QString folderName(); // "报告存档"

    // Writes the report; the path of the new file, or an empty text (see errorString()).
    QString store(const ReportJob &job, const QString &patientNumber, const QString &item,
                  const QDateTime &printedAt);
    // The archived reports of a request, newest first.
    QStringList reportsOf(const QString &patientNumber, const QString &item) const;

    QString errorString() const { return m_error; }

    // The file name part of a text.
    static QString safeName(const QString &text);

private:
    QString m_siteDir;
    QString m_error;
};

} // namespace exam
