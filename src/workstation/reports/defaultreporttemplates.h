#pragma once

#include "workstation/reports/reportdata.h"

#include <QList>
#include <QString>

namespace exam {

// The report templates a new site starts with, one per family.
struct DefaultReportTemplate
{
    ReportFamily family;
    QString fileName; // in 打印格式: "放射.html", "B超.html", "检验.html"
    QString text;     // the HTML
};

QList<DefaultReportTemplate> defaultReportTemplates();

// Writes the default templates into the site's 打印格式 folder (GBK, as the site's other
// texts) and names them in "vozod.ini" (DYWQ/WQDZ, BQGS, JNGS). A template file that is
// already there and a template key that already names a file are left as they are; the
// margins DYJBZ/上 and DYJBZ/左 get 15 mm when they are not set.
bool installDefaultReportTemplates(const QString &siteDir, QString *error = nullptr);

} // namespace exam
