#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace exam {

class ExamDatabase;

// What 关于 tells: the product, the program's version and build date, the database (engine
// and server version, schema version), the site folder, and the licences of the
// libraries the programs ship with.
namespace AboutInfo {

using Line = QPair<QString, QString>; // caption, value

QList<Line> lines(ExamDatabase &db, const QString &productTitle, const QString &productVersion,
                  const QString &siteDir);
// The libraries and their licences, one per line.
QString licences();

} // namespace AboutInfo

} // namespace exam
