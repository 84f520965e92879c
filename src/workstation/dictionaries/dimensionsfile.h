#pragma once

#include <QString>

namespace exam {

// The INI file written beside an exported workbook: section "aa", key "行数" the number
// of data rows, key "列数" the number of columns. It has the workbook's path with the
// file's extension replaced by "ini" ("检查项目.xls" → "检查项目.ini", "项目.xlsx" →
// "项目.ini"), so the files that older workbooks brought along are found too.
class DimensionsFile
{
public:
    struct Dimensions
    {
        int rows = -1; // -1: the file has no such key
        int columns = -1;
        bool isComplete() const { return rows >= 0 && columns >= 0; }
    };

    static QString pathFor(const QString &workbook);
    static Dimensions read(const QString &workbook);
    // Writes both keys, keeping the rest of the file; after a failure neither key is left
    // to tell the numbers of an earlier export.
    static bool write(const QString &workbook, int rows, int columns, QString *error = nullptr);

    static QString section();    // "aa"
    static QString rowsKey();    // "行数"
    static QString columnsKey(); // "列数"
};

} // namespace exam
