/*
 * Walks a GBK byte array from index 0 in steps of widthAt, so a double-byte character is always
 * recognised by where it starts and never by a byte looked at alone. mid and indexOf both use this
 * walk: mid collects the run of characters that lie wholly inside the range, and indexOf tries a
 * match only at a character's first byte. Case folding touches ASCII A–Z only.
 */
#include "workstation/instruments/gbkbytes.h"

#include <algorithm>

namespace exam::GbkBytes {

namespace {

bool isLead(char c)
{
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x81 && b <= 0xFE;
}

bool isTrail(char c)
{
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x40 && b <= 0xFE && b != 0x7F;
}

// Width of the character that starts at index i: 2 for a lead byte followed by a valid
// trail byte, otherwise 1 (ASCII, or a stray byte that stands alone).
qsizetype widthAt(const QByteArray &text, qsizetype i)
{
    return i + 1 < text.size() && isLead(text.at(i)) && isTrail(text.at(i + 1)) ? 2 : 1;
}

char foldCase(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool matchesAt(const QByteArray &text, qsizetype i, const QByteArray &needle,
               Qt::CaseSensitivity cs)
{
    if (i + needle.size() > text.size())
        return false;
    for (qsizetype k = 0; k < needle.size(); ++k) {
        const char a = text.at(i + k);
        const char b = needle.at(k);
        if (cs == Qt::CaseSensitive ? a != b : foldCase(a) != foldCase(b))
            return false;
    }
    return true;
}

} // namespace

QByteArray mid(const QByteArray &text, qsizetype start, qsizetype count)
{
    if (start < 1 || count <= 0)
        return {};
    // The 1-based start becomes a 0-based index, and to is clipped to the array's end. Example: on
    // "a", a pair, "b" (4 bytes), start 1 and count 2 give from 0 and to 2; the pair runs to 3, so
    // only "a" comes back.
    const qsizetype from = start - 1;
    const qsizetype to = std::min(start - 1 + count, text.size());
    qsizetype first = -1;
    qsizetype last = -1;
    for (qsizetype i = 0; i < to;) {
        const qsizetype width = widthAt(text, i);
        // A character that starts before from, or ends past to, is skipped; the first and last
        // characters kept bound one contiguous slice.
        if (i >= from && i + width <= to) {
            if (first < 0)
                first = i;
            last = i + width;
        }
        i += width;
    }
    return first < 0 ? QByteArray() : text.mid(first, last - first);
}

qsizetype indexOf(const QByteArray &text, const QByteArray &needle, qsizetype from,
                  Qt::CaseSensitivity cs)
{
    // An empty needle finds nothing rather than matching at from.
    if (needle.isEmpty())
        return -1;
    // The loop stops once the needle no longer fits. Because it steps by character width, a from
    // that falls inside a pair is first tested at the next boundary.
    for (qsizetype i = 0; i + needle.size() <= text.size(); i += widthAt(text, i)) {
        if (i >= from && matchesAt(text, i, needle, cs))
            return i;
    }
    return -1;
}

QByteArray trimSpaces(const QByteArray &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Only 0x20 is trimmed, not tabs or line ends. No lead or trail byte can be 0x20, so trimming
    // never cuts a pair.
    while (begin < end && text.at(begin) == ' ')
        ++begin;
    while (end > begin && text.at(end - 1) == ' ')
        --end;
    return text.mid(begin, end - begin);
}

} // namespace exam::GbkBytes
