#pragma once

#include "workstation/reports/reportdata.h"
#include "workstation/reports/reportrenderer.h"

#include <QSizeF>
#include <QString>

#include <optional>

namespace exam {

class IniFile;

// The print settings of "vozod.ini": the template of each family (DYWQ), the margins in
// millimetres (DYJBZ/上, DYJBZ/左) and the dialog and preview switches (DYDHK). Print runs
// read them afresh every time; the personal settings window reads and writes them.
struct PrintSettings
{
    QString radiologyTemplate;  // DYWQ/WQDZ
    QString ultrasoundTemplate; // DYWQ/BQGS
    QString laboratoryTemplate; // DYWQ/JNGS
    PageMargins margins;
    bool showDialog = false; // DYDHK/DYDHK = "真"
    bool preview = false;    // DYDHK/DHYN = "真"
    // DYBQ/宽 × DYBQ/高: the specimen labels' size in millimetres; a missing, non-numeric or
    // unreasonable value (not above 5 or above 500) gives the default 50 × 25.
    QSizeF labelSize;

    static PrintSettings read(const IniFile &ini);
    // False when a value could not be written (the file, or a text the file cannot hold).
    bool write(IniFile &ini) const;

    QString templateName(ReportFamily family) const;
    void setTemplateName(ReportFamily family, const QString &name);

    // The leading whole number of a margin text ("2.5" gives 2); 0 for an empty or
    // non-numeric text, and for a negative number.
    static int parseMargin(const QString &text);

    // The template folder of a site and the path of a template name in it.
    static QString templateFolder(const QString &siteDir);
    static QString templatePath(const QString &siteDir, const QString &name);
    // The name to store for a file chosen in the template dialog: its path relative to the
    // template folder. Nothing for a file outside that folder.
    static std::optional<QString> templateNameForFile(const QString &siteDir, const QString &file);
    // The filter of the template dialog.
    static QString templateFileFilter();
};

} // namespace exam
