#pragma once

#include <QString>
#include <QStringView>

namespace exam {

// Cells of a sheet in the A1 scheme: columns 1–26 are "A"–"Z", then "AA", "AB", …,
// rows count from 1.
class CellReference
{
public:
    // The letters of a column (1 → "A", 27 → "AA"); empty for a column below 1.
    static QString columnName(int column);
    // The column of letters ("AZ" → 52); 0 when the text is not a column name.
    static int columnNumber(QStringView letters);
    // "B7" for column 2, row 7.
    static QString cellName(int column, int row);
    // Splits a cell name ("AB12", letters in either case) into column and row; false for
    // anything else.
    static bool parse(QStringView name, int *column, int *row);
};

} // namespace exam
