/*
 * Brings date-time text into one fixed shape while appending it to a CopyRow, and leaves text of
 * any other shape untouched.
 */
#include "backup/valueform.h"

namespace exam::ValueForm {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

void appendDateTime(CopyRow &row, const char *text, size_t size)
{
    constexpr size_t kSeconds = 19; // "yyyy-MM-dd HH:mm:ss"
    // Only the separator positions are checked, not whether the other characters are digits.
    if (size < kSeconds || text[4] != '-' || (text[10] != ' ' && text[10] != 'T') ||
        text[13] != ':' || text[16] != ':') {
        row.append(text, size);
        return;
    }
    size_t fraction = 0;
    if (size > kSeconds) {
        if (text[kSeconds] != '.') {
            row.append(text, size);
            return;
        }
        fraction = size - kSeconds - 1;
        for (size_t i = kSeconds + 1; i < size; ++i) {
            if (!isDigit(text[i])) {
                row.append(text, size);
                return;
            }
        }
    }
    row.beginValue();
    row.appendPiece(text, 10);
    row.appendPiece(' ');
    row.appendPiece(text + 11, kSeconds - 11);
    row.appendPiece('.');
    // A fraction of ".5" becomes ".500" and ".123456" becomes ".123"; when there is no fraction,
    // ".000" is added.
    for (size_t i = 0; i < 3; ++i)
        row.appendPiece(i < fraction ? text[kSeconds + 1 + i] : '0');
}

} // namespace exam::ValueForm
