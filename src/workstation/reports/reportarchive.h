#pragma once

#include "workstation/reports/reportrenderer.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace exam {

// Every printed report kept as PDF in the site folder, in a folder of its visit:
// 报告存档/<group>/<病人单号>/<病人单号>_<检查项目>_<yyyyMMdd-HHmmss>.pdf
// where the group is the first six characters of the patient number (the year and month
// of the registration), so that the reports of a request are found in one folder whatever
// the size of the archive. Characters a file name cannot hold become '_'; a second report
// of the same second gets "-2", "-3", … before the extension.
//
// The reports are patient data: the folders are their owner's only (0700), the files too
// (0600). A site may keep them for a number of years only: 报告存档/保留年数 in the site's
// "vozod.ini" (none set: kept for ever); the first report stored on a day removes those
// printed before that many years.
class ReportArchive
{
public:
    explicit ReportArchive(QString siteDir);

    static QString folderName();   // "报告存档"
    static QString retentionKey(); // "保留年数", in the section folderName() of "vozod.ini"

    // The years the site keeps its reports; 0: for ever.
    int keptYears() const;
    // Removes the reports printed before now less the years, and the folders they leave
    // empty; the number of reports removed. Nothing for 0 years.
    int prune(int years, const QDateTime &now);

    // Writes the report; the path of the new file, or an empty text (see errorString()).
    QString store(const ReportJob &job, const QString &patientNumber, const QString &item,
                  const QDateTime &printedAt);
    // The archived reports of a request, newest first; reads the folder of its visit only.
    QStringList reportsOf(const QString &patientNumber, const QString &item) const;

    QString errorString() const { return m_error; }

    // The file name part of a text.
    static QString safeName(const QString &text);
    // The folder of a visit's reports, relative to the site folder.
    static QString visitFolder(const QString &patientNumber);

private:
    QString m_siteDir;
    QString m_error;
};

} // namespace exam
