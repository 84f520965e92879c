/*
 * Keeps printed reports as PDF files under the site folder, and finds and prunes them by the time
 * stamp in their names. store makes the visit folder owner-only, picks a free name, claims it with
 * an empty file and has ReportRenderer write the PDF there. Once per site and per calendar day of
 * printedAt, store also calls prune with the years from keptYears. prune and reportsOf take the
 * print time from the file name only, never from the file's own dates.
 */
#include "workstation/reports/reportarchive.h"

#include "common/inifile.h"
#include "common/site.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

constexpr QFile::Permissions kOwnerFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions kOwnerFile = QFile::ReadOwner | QFile::WriteOwner;

// Makes the folders of the relative path under root, each its owner's only.
bool makeOwnerOnly(const QString &root, const QString &relative)
{
    QString path = root;
    // Each level is made in turn so that every folder on the path gets owner-only permissions, not
    // just the last one; the root folder itself is left as it is.
    for (const QString &part : relative.split(u'/', Qt::SkipEmptyParts)) {
        path = QDir(path).filePath(part);
        // The second isDir check accepts a folder that appeared between the first check and mkdir,
        // for example one made by another process.
        if (!QFileInfo(path).isDir() && !QDir().mkdir(path, kOwnerFolder) &&
            !QFileInfo(path).isDir())
            return false;
        // Folders made by earlier versions are closed too.
        if (QFile::permissions(path) != kOwnerFolder && !QFile::setPermissions(path, kOwnerFolder))
            return false;
    }
    return true;
}

// The time a report was printed, from its file name; invalid for other names.
QDateTime printTimeOf(const QString &fileName)
{
    // Matches the _yyyyMMdd-HHmmss stamp at the end of a name, with or without a -n sequence; any
    // other name gives an invalid time, and prune keeps that file.
    static const QRegularExpression stamp(u"_(\\d{8}-\\d{6})(?:-\\d+)?\\.pdf$"_s);
    const auto m = stamp.match(fileName);
    return m.hasMatch() ? QDateTime::fromString(m.captured(1), u"yyyyMMdd-HHmmss"_s) : QDateTime();
}

} // namespace

ReportArchive::ReportArchive(QString siteDir)
    : m_siteDir(std::move(siteDir))
{
}

QString ReportArchive::folderName()
{
    return u"报告存档"_s;
}

QString ReportArchive::retentionKey()
{
    return u"保留年数"_s;
}

int ReportArchive::keptYears() const
{
    const IniFile ini(QDir(m_siteDir).filePath(Site::workstationIniName()));
    bool ok = false;
    const int years = ini.read(folderName(), retentionKey()).trimmed().toInt(&ok);
    // A missing, non-numeric, zero or negative value gives 0, which makes prune keep every report.
    return ok && years > 0 ? years : 0;
}

int ReportArchive::prune(int years, const QDateTime &now)
{
    if (years <= 0)
        return 0;
    // A report printed exactly at the cut-off is kept; only earlier ones are removed.
    const QDateTime cutOff = now.addYears(-years);
    const QString root = QDir(m_siteDir).filePath(folderName());
    int removed = 0;
    QStringList folders;
    QDirIterator it(root, {u"*.pdf"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QDateTime printed = printTimeOf(it.fileName());
        if (!printed.isValid() || printed >= cutOff)
            continue;
        if (QFile::remove(it.filePath())) {
            ++removed;
            // Only folders that lost a file become candidates for removal below.
            folders << it.fileInfo().absolutePath();
        }
    }
    // The visit folders left empty, then their groups.
    folders.removeDuplicates();
    for (const QString &visit : std::as_const(folders)) {
        // rmdir removes only empty folders, so a visit that still holds reports stays, and its
        // group is tried only after the visit folder went.
        if (QDir().rmdir(visit)) {
            const QString group = QFileInfo(visit).absolutePath();
            // A PDF lying directly in a group folder makes that group the visit here, and its
            // parent is then the archive root, which is never removed.
            if (group != QFileInfo(root).absoluteFilePath())
                QDir().rmdir(group);
        }
    }
    return removed;
}

QString ReportArchive::safeName(const QString &text)
{
    QString name = text.trimmed();
    for (QChar &c : name) {
        if (c.unicode() < 32 || QStringView(u"\\/:*?\"<>|").contains(c))
            c = u'_';
    }
    // Only the first character is replaced: "..a" becomes "_.a", which no longer starts with a
    // dot.
    while (name.startsWith(u'.'))
        name[0] = u'_';
    return name.isEmpty() ? u"_"_s : name;
}

QString ReportArchive::visitFolder(const QString &patientNumber)
{
    const QString visit = safeName(patientNumber);
    // A number shorter than six characters is its own group, so "AB" gives 报告存档/AB/AB.
    return u"%1/%2/%3"_s.arg(folderName(), visit.left(6), visit);
}

QString ReportArchive::store(const ReportJob &job, const QString &patientNumber,
                             const QString &item, const QDateTime &printedAt)
{
    const QDir folder(QDir(m_siteDir).filePath(visitFolder(patientNumber)));
    if (!makeOwnerOnly(m_siteDir, visitFolder(patientNumber))) {
        m_error = u"cannot create the folder %1"_s.arg(QDir::toNativeSeparators(folder.path()));
        return {};
    }
    const QString base = safeName(patientNumber) + u'_' + safeName(item) + u'_' +
                         printedAt.toString(u"yyyyMMdd-HHmmss"_s);
    QString path = folder.filePath(base + u".pdf"_s);
    // When the plain name is taken, the next names tried are base-2.pdf, base-3.pdf and so on.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = folder.filePath(u"%1-%2.pdf"_s.arg(base).arg(n));
    // A placeholder claims the name before the file is written.
    QFile claim(path);
    // NewOnly fails if the file appeared after the check above, so a file from another writer is
    // never overwritten.
    if (!claim.open(QIODevice::NewOnly, kOwnerFile)) {
        m_error = u"cannot write %1"_s.arg(QDir::toNativeSeparators(path));
        return {};
    }
    claim.close();
    if (!ReportRenderer::writePdf(job, path, &m_error)) {
        QFile::remove(path);
        return {};
    }
    QFile::setPermissions(path, kOwnerFile);
    m_error.clear();
    // Once a day, the reports past the site's years of keeping go.
    static QHash<QString, QDate> prunedOn;
    if (prunedOn.value(m_siteDir) != printedAt.date()) {
        prunedOn.insert(m_siteDir, printedAt.date());
        prune(keptYears(), printedAt);
    }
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
    // Fixed-width stamps compare as text in time order. Within one second the higher sequence is
    // newer, and a plain name counts as 1, so -3 comes first, then -2, then the plain file.
    std::sort(found.begin(), found.end(), [](const Found &a, const Found &b) {
        return a.stamp != b.stamp ? a.stamp > b.stamp : a.sequence > b.sequence;
    });
    QStringList paths;
    for (const Found &f : found)
        paths << QFileInfo(f.path).absoluteFilePath();
    return paths;
}

} // namespace exam
