/*
 * Converts between plain cell text and the workbook's _xHHHH_ escapes. Both directions scan left
 * to right with sequenceAt deciding, at each position, whether a complete sequence starts there.
 */
#include "workstation/dictionaries/celltextescape.h"

using namespace Qt::StringLiterals;

namespace exam {

bool CellTextEscape::sequenceAt(const QString &text, qsizetype i)
{
    // A sequence needs seven characters, from i to i + 6, so one starting fewer than seven
    // characters from the end is never matched.
    if (i + 6 >= text.size() || text.at(i) != u'_' || text.at(i + 1) != u'x' ||
        text.at(i + 6) != u'_')
        return false;
    for (qsizetype k = i + 2; k < i + 6; ++k) {
        const char16_t c = text.at(k).unicode();
        const bool hex =
            (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!hex)
            return false;
    }
    return true;
}

QString CellTextEscape::escapeLookalikes(const QString &text)
{
    if (!text.contains(u"_x"_s))
        return text;
    QString out;
    // The extra room fits one escape without regrowing.
    out.reserve(text.size() + 7);
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Reading goes on after the escaped underscore, so the next sequence may begin at
        // this one's closing underscore.
        if (sequenceAt(text, i))
            out += u"_x005F_"_s;
        else
            out += text.at(i);
    }
    return out;
}

QString CellTextEscape::unescape(const QString &text)
{
    if (!text.contains(u"_x"_s))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (sequenceAt(text, i)) {
            // "_x0041_" yields 'A' and "_x005F_" yields '_'. Adding 6 moves to the closing
            // underscore, and the loop's increment passes it.
            out += QChar(QStringView(text).mid(i + 2, 4).toUShort(nullptr, 16));
            i += 6;
        } else {
            out += text.at(i);
        }
    }
    return out;
}

} // namespace exam
