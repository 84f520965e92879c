#pragma once

#include <QString>

namespace exam {

// Workbooks write characters that XML cannot hold as _xHHHH_ (hexadecimal code); an
// underscore that would start such a sequence by chance is itself written as _x005F_.
// Sequences are read from left to right, as spreadsheet programs read them.
class CellTextEscape
{
public:
    // Escapes the underscores that would otherwise be read as the start of a sequence;
    // the control characters are left to the workbook writer.
    static QString escapeLookalikes(const QString &text);
    // Replaces every sequence by its character.
    static QString unescape(const QString &text);

private:
    static bool sequenceAt(const QString &text, qsizetype i);
};

} // namespace exam
