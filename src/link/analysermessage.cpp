/*
 * Reads up to 14 leading digits, which must be an even count of at least 8. For example, 12 digits
 * get 00 appended as seconds.
 */
#include "link/analysermessage.h"

namespace exam {

QDateTime analyserTime(const QString &text)
{
    qsizetype digits = 0;
    while (digits < text.size() && digits < 14 && text.at(digits).isDigit())
        ++digits;
    if (digits < 8 || digits % 2 != 0)
        return {};
    const QString padded = text.left(digits).leftJustified(14, u'0');
    return QDateTime::fromString(padded, QStringLiteral("yyyyMMddHHmmss"));
}

} // namespace exam
