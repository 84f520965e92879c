/*
 * Converts between column numbers and A1 letters, and splits cell names into column and row.
 */
#include "workstation/dictionaries/cellreference.h"

#include <limits>

namespace exam {

QString CellReference::columnName(int column)
{
    QString letters;
    while (column > 0) {
        // The letters count from 1 with no zero digit, hence the -1 steps. For 27: digit 26 % 26 =
        // 0 gives "A", column becomes 26 / 26 = 1, then digit 0 gives "AA".
        const int digit = (column - 1) % 26;
        letters.prepend(QChar(u'A' + digit));
        column = (column - 1) / 26;
    }
    return letters;
}

int CellReference::columnNumber(QStringView letters)
{
    if (letters.isEmpty())
        return 0;
    int column = 0;
    for (const QChar c : letters) {
        const char16_t u = c.toUpper().unicode();
        if (u < u'A' || u > u'Z')
            return 0;
        // The overflow check stops a long run of letters before column * 26 + 26 could exceed int;
        // such text returns 0.
        if (column > (std::numeric_limits<int>::max() - 26) / 26)
            return 0;
        column = column * 26 + (u - u'A' + 1);
    }
    return column;
}

QString CellReference::cellName(int column, int row)
{
    return columnName(column) + QString::number(row);
}

bool CellReference::parse(QStringView name, int *column, int *row)
{
    // The letters are split from the digits. A non-Latin letter passes isLetter, but columnNumber
    // returns 0 for it, so parse fails.
    qsizetype split = 0;
    while (split < name.size() && name.at(split).isLetter())
        ++split;
    const QStringView digits = name.mid(split);
    if (split == 0 || digits.isEmpty())
        return false;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return false;
    }
    bool ok = false;
    const int r = digits.toInt(&ok);
    const int c = columnNumber(name.left(split));
    // A row number too large for int fails toInt. Row 0 and column 0 are also rejected.
    if (!ok || r < 1 || c < 1)
        return false;
    if (column)
        *column = c;
    if (row)
        *row = r;
    return true;
}

} // namespace exam
