/*
 * Supplies the built-in report templates and installs them for a site. defaultReportTemplates()
 * reads each template's HTML from the Qt resources. installDefaultReportTemplates() creates the
 * template folder, writes each missing file as GBK, and names it in the INI file when its key is
 * blank, then sets the two margins when they are unset. It stops at the first failure and leaves a
 * message in *error.
 */
#include "workstation/reports/defaultreporttemplates.h"

#include "common/gbk.h"
#include "common/siteconfig.h"
#include "workstation/reports/printsettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

// A resource that cannot be opened gives an empty string, which installDefaultReportTemplates()
// reports as a missing built-in template.
QString resourceText(const QString &name)
{
    QFile file(u":/reports/templates/"_s + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// Lets each failure path set the optional message and return false in one statement.
bool failWith(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

QList<DefaultReportTemplate> defaultReportTemplates()
{
    return {
        {ReportFamily::Radiology, u"放射.html"_s, resourceText(u"radiology.html"_s)},
        {ReportFamily::Ultrasound, u"B超.html"_s, resourceText(u"ultrasound.html"_s)},
        {ReportFamily::Laboratory, u"检验.html"_s, resourceText(u"laboratory.html"_s)},
    };
}

bool installDefaultReportTemplates(const QString &siteDir, QString *error)
{
    const QString folder = PrintSettings::templateFolder(siteDir);
    if (!QDir().mkpath(folder))
        return failWith(error,
                        u"cannot create the folder %1"_s.arg(QDir::toNativeSeparators(folder)));

    WorkstationConfig ini(siteDir);
    for (const DefaultReportTemplate &t : defaultReportTemplates()) {
        // This check happens per template, so templates earlier in the list may already have been
        // written when a later one is found missing.
        if (t.text.isEmpty())
            return failWith(error, u"the built-in template %1 is missing"_s.arg(t.fileName));
        const QString path = QDir(folder).filePath(t.fileName);
        if (!QFileInfo::exists(path)) {
            // QSaveFile writes to a temporary file and replaces the target only on commit(), so a
            // failed write leaves no partial template behind.
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(Gbk::encode(t.text)) < 0 ||
                !file.commit())
                return failWith(error, u"cannot write %1"_s.arg(QDir::toNativeSeparators(path)));
        }
        const QString key = ReportFamilies::templateKey(t.family);
        // Only a blank key is filled; a site that already names some other file keeps it.
        if (ini.read(u"DYWQ"_s, key).trimmed().isEmpty() && !ini.write(u"DYWQ"_s, key, t.fileName))
            return failWith(error, u"cannot write %1"_s.arg(QDir::toNativeSeparators(ini.path())));
    }
    // Each margin is stored as the text "15" only when that key is blank.
    for (const QString &side : {u"上"_s, u"左"_s}) {
        if (ini.read(u"DYJBZ"_s, side).trimmed().isEmpty() && !ini.write(u"DYJBZ"_s, side, u"15"_s))
            return failWith(error, u"cannot write %1"_s.arg(QDir::toNativeSeparators(ini.path())));
    }
    return true;
}

} // namespace exam
