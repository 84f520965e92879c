#pragma once

#include <QByteArray>
#include <Qt>

namespace exam::GbkBytes {

// Byte-level operations on GBK text as analysers send it. Positions count bytes from 1, as
// the profiles give them; a double-byte character is never split: a character cut by
// either end of a range is left out, and a search matches only where a character starts.
// Character boundaries are counted from the start of the array.

// The whole characters inside the bytes [start, start + count); empty for a start before 1.
QByteArray mid(const QByteArray &text, qsizetype start, qsizetype count);

// Index (from 0) of the first occurrence of needle at or after index from, or -1. With
// Qt::CaseInsensitive, ASCII letters match either case.
qsizetype indexOf(const QByteArray &text, const QByteArray &needle, qsizetype from = 0,
                  Qt::CaseSensitivity cs = Qt::CaseSensitive);

// The text without spaces (0x20) at either end.
QByteArray trimSpaces(const QByteArray &text);

} // namespace exam::GbkBytes
