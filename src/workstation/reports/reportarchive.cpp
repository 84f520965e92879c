#include "workstation/reports/reportarchive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace exam {

ReportArchive::ReportArchive(QString siteDir)
    : m_siteDir(std::move(siteDir))
{
}

QString ReportArchive::folderName()
{
    return u"报告存档"_s;
}

QString ReportArchive::safeName(const QString &text)
{
    QString name = text.trimmed();
    for (QChar &c : name) {
        if (c.unicode() < 32 || QStringView(u"\\/:*?\"<>|").contains(c))
            c = u'_';
    }
    while (name.startsWith(u'.'))
        name[0] = u'_';
    return name.isEmpty() ? u"_"_s : name;
}

QString ReportArchive::visitFolder(const QString &patientNumber)
{
    const QString visit = safeName(patientNumber);
    return u"%1/%2/%3"_s.arg(folderName(), visit.left(6), visit);
}

QString ReportArchive::store(const ReportJob &job, const QString &patientNumber,
                             const QString &item, const QDateTime &printedAt)
{
    const QDir folder(QDir(m_siteDir).filePath(visitFolder(patientNumber)));
    if (!QDir().mkpath(folder.path())) {
        m_error = u"cannot create the folder %1"_s.arg(QDir::toNativeSeparators(folder.path()));
        return {};
    }
    const QString base = safeName(patientNumber) + u'_' + safeName(item) + u'_' +
                         printedAt.toString(u"yyyyMMdd-HHmmss"_s);
    QString path = folder.filePath(base + u".pdf"_s);
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = folder.filePath(u"%1-%2.pdf"_s.arg(base).arg(n));
    // A placeholder claims the name before the file is written.
    QFile claim(path);
    if (!claim.open(QIODevice::NewOnly)) {
        m_error = u"cannot write %1"_s.arg(QDir::toNativeSeparators(path));
        return {};
    }
    claim.close();
    if (!ReportRenderer::writePdf(job, path, &m_error)) {
        QFile::remove(path);
        return {};
    }
    m_error.clear();
    return path;
}

QStringList ReportArchive::reportsOf(const QString &patientNumber, const QString &item) const
{
    const QString prefix = safeName(patientNumber) + u'_' + safeName(item) + u'_';
    // The item name may itself hold '_': the rest must be the time stamp alone.
    static const QRegularExpression stamp(u"^(\\d{8}-\\d{6})(?:-(\\d+))?\\.pdf$"_s);
    struct Found
    {
        QString stamp;
        int sequence = 1;
        QString path;
    };
    QList<Found> found;
    QDirIterator it(QDir(m_siteDir).filePath(visitFolder(patientNumber)), {prefix + u"*.pdf"_s},
                    QDir::Files);
    while (it.hasNext()) {
        it.next();
        const auto m = stamp.match(it.fileName().mid(prefix.size()));
        if (m.hasMatch())
            found.append({m.captured(1), m.captured(2).isEmpty() ? 1 : m.captured(2).toInt(),
                          it.filePath()});
    }
    std::sort(found.begin(), found.end(), [](const Found &a, const Found &b) {
        return a.stamp != b.stamp ? a.stamp > b.stamp : a.sequence > b.sequence;
    });
    QStringList paths;
    for (const Found &f : found)
        paths << QFileInfo(f.path).absoluteFilePath();
    return paths;
}

} // namespace exam
