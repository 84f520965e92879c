#pragma once

#include "backup/copyset.h"
#include "common/examdatabase.h"

#include <QMap>
#include <QString>
#include <QStringList>

namespace exam::test {

// Makes a backup template: an empty SQLite file with the tables of a backup.
bool makeTemplate(const QString &path);
// Creates every table of the shared database.
bool createSharedTables(ExamDatabase &db);
// Fills every column of every shared table with rows whose values differ by seed: texts
// with tabs, line breaks, backslashes, quotes and Chinese; date-times with milliseconds;
// yes/no both ways; binary values with every byte value; a NULL and an empty text. Row r
// of seed s is the visit "病人单号-s-r", and the picture of row r is one of it.
bool fillEveryColumn(ExamDatabase &db, int rows, int seed);
// Every row of the table in table order, every column in the copy's order, each value in
// one form whatever the engine.
QStringList dumpTable(ExamDatabase &db, const CopyTable &table);
QMap<QString, QStringList> dumpTables(ExamDatabase &db, const QList<CopyTable> &tables);

// The SQLite database inside a backup file, unpacked to "<path>.db".
QString unpack(const QString &path);
// Runs statements on the database inside a backup file: unpacked, changed, packed again.
bool editBackup(const QString &path, const QStringList &statements);
// The backup file made uncompressed, as programs before compression wrote them.
bool uncompress(const QString &path);
// Makes a backup file like those of programs before digests: 备份信息 with tables and rows.
bool withoutDigests(const QString &path);

// The bytes of the test picture: every byte value, twice.
QByteArray pictureBytes(int seed);

} // namespace exam::test
