/*
 * Reads and writes the print settings kept in a workstation ini file, and turns template names
 * into paths under a site's template folder and back. read fills a PrintSettings from the DYWQ,
 * DYJBZ, DYDHK and DYBQ sections. Bad margin text gives 0, and a bad label size gives the default
 * label size. write puts back the templates, margins and switches, and tries every key even after
 * one fails. Template names are stored relative to the site's 打印格式 folder: templateNameForFile
 * makes such a name from a chosen file, and templatePath turns a name back into a full path.
 */
#include "workstation/reports/printsettings.h"

#include "common/inifile.h"
#include "workstation/reports/specimenlabels.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

const QString kTemplates = u"DYWQ"_s;
const QString kMargins = u"DYJBZ"_s;
const QString kDialog = u"DYDHK"_s;

} // namespace

PrintSettings PrintSettings::read(const IniFile &ini)
{
    PrintSettings s;
    for (ReportFamily family :
         {ReportFamily::Radiology, ReportFamily::Ultrasound, ReportFamily::Laboratory})
        s.setTemplateName(family, ini.read(kTemplates, ReportFamilies::templateKey(family)));
    // A margin text that does not start with a positive whole number reads as 0; parseMargin
    // decides this.
    s.margins.top = parseMargin(ini.read(kMargins, u"上"_s));
    s.margins.left = parseMargin(ini.read(kMargins, u"左"_s));
    s.showDialog = IniFile::isOn(ini.read(kDialog, u"DYDHK"_s));
    s.preview = IniFile::isOn(ini.read(kDialog, u"DHYN"_s));
    // Only a number above 5 and up to 500 millimetres is accepted, so "3", "600" and "abc" all
    // give the fallback, which is the matching side of the default label size.
    const auto millimetres = [&ini](const QString &key, qreal fallback) {
        bool ok = false;
        const qreal mm = ini.read(u"DYBQ"_s, key).trimmed().toDouble(&ok);
        return ok && mm > 5 && mm <= 500 ? mm : fallback;
    };
    const QSizeF label = SpecimenLabels::defaultSize();
    s.labelSize = {millimetres(u"宽"_s, label.width()), millimetres(u"高"_s, label.height())};
    return s;
}

bool PrintSettings::write(IniFile &ini) const
{
    bool ok = true;
    for (ReportFamily family :
         {ReportFamily::Laboratory, ReportFamily::Radiology, ReportFamily::Ultrasound})
        ok = ini.write(kTemplates, ReportFamilies::templateKey(family), templateName(family)) && ok;
    ok = ini.write(kMargins, u"上"_s, QString::number(margins.top)) && ok;
    ok = ini.write(kMargins, u"左"_s, QString::number(margins.left)) && ok;
    const auto flag = [](bool on) { return on ? IniFile::onText() : IniFile::offText(); };
    ok = ini.write(kDialog, u"DYDHK"_s, flag(showDialog)) && ok;
    ok = ini.write(kDialog, u"DHYN"_s, flag(preview)) && ok;
    return ok;
}

QString PrintSettings::templateName(ReportFamily family) const
{
    switch (family) {
    case ReportFamily::Radiology:
        return radiologyTemplate;
    case ReportFamily::Ultrasound:
        return ultrasoundTemplate;
    case ReportFamily::Laboratory:
        return laboratoryTemplate;
    }
    return {};
}

void PrintSettings::setTemplateName(ReportFamily family, const QString &name)
{
    switch (family) {
    case ReportFamily::Radiology:
        radiologyTemplate = name;
        break;
    case ReportFamily::Ultrasound:
        ultrasoundTemplate = name;
        break;
    case ReportFamily::Laboratory:
        laboratoryTemplate = name;
        break;
    }
}

int PrintSettings::parseMargin(const QString &text)
{
    const QString t = text.trimmed();
    qsizetype end = 0;
    // One leading sign is kept so that toInt sees it; a negative result is then turned into 0
    // below.
    if (end < t.size() && (t.at(end) == u'+' || t.at(end) == u'-'))
        ++end;
    // Only ASCII digits continue the number, because isDigit also accepts digits of other scripts.
    // For " 2.5mm" the loop stops at '.', so "2" gives 2. For "abc" nothing is taken, the empty
    // text fails toInt, and the result is 0.
    while (end < t.size() && t.at(end).isDigit() && t.at(end).unicode() < 128)
        ++end;
    bool ok = false;
    const int value = t.left(end).toInt(&ok);
    return ok && value > 0 ? value : 0;
}

QString PrintSettings::templateFolder(const QString &siteDir)
{
    return QDir(siteDir).filePath(u"打印格式"_s);
}

QString PrintSettings::templatePath(const QString &siteDir, const QString &name)
{
    QString relative = name;
    // Names may be stored with backslashes; turning them into '/' lets QDir join them on every
    // platform, so "sub\a.html" resolves to 打印格式/sub/a.html.
    relative.replace(u'\\', u'/');
    return QDir(templateFolder(siteDir)).filePath(relative);
}

std::optional<QString> PrintSettings::templateNameForFile(const QString &siteDir,
                                                          const QString &file)
{
    const QString folder = QFileInfo(templateFolder(siteDir)).absoluteFilePath();
    const QString path = QFileInfo(file).absoluteFilePath();
    const QString relative = QDir(folder).relativeFilePath(path);
    // An empty text or "." is the folder itself, a leading ".." lies outside it, and an absolute
    // result means no relative path exists, as for a file on a different Windows drive; none of
    // these gives a name.
    if (relative.isEmpty() || relative == u"."_s || relative.startsWith(u"../"_s) ||
        relative == u".."_s || QDir::isAbsolutePath(relative))
        return std::nullopt;
    return relative;
}

QString PrintSettings::templateFileFilter()
{
    return u"打印格式(*.html *.htm)"_s;
}

} // namespace exam
