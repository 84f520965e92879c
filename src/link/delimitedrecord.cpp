/*
 * Reads and writes delimiter-separated records that use escape sequences. Delimiters checks a set
 * of delimiters, and unescape and escape turn escape sequences into delimiter characters and back.
 * A DelimitedRecord splits its text into fields once and keeps empty ones, so each field stays at
 * its position. Each query then splits one field into repeats and components and unescapes the
 * part asked for.
 */
#include "link/delimitedrecord.h"

using namespace Qt::StringLiterals;

namespace exam {

namespace {

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

QString hexText(QStringView digits)
{
    QString out;
    // Digits are read in pairs: "4142" gives the characters 0x41 and 0x42. An odd last digit is
    // ignored, and any non-hex digit makes the whole result empty.
    for (qsizetype i = 0; i + 1 < digits.size(); i += 2) {
        const int high = hexValue(digits.at(i));
        const int low = hexValue(digits.at(i + 1));
        if (high < 0 || low < 0)
            return {};
        out += QChar(high * 16 + low);
    }
    return out;
}

} // namespace

bool Delimiters::isValid() const
{
    QList<QChar> all{field, repeat, component, escape};
    if (!subcomponent.isNull())
        all << subcomponent;
    for (qsizetype i = 0; i < all.size(); ++i) {
        const QChar c = all.at(i);
        // Each delimiter must be a printable ASCII character that is neither a letter nor a digit,
        // and no two may be the same.
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f || c.isLetterOrNumber())
            return false;
        if (all.indexOf(c, i + 1) >= 0)
            return false;
    }
    return true;
}

QString unescape(QStringView text, const Delimiters &d)
{
    if (!text.contains(d.escape))
        return text.toString();
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype open = text.indexOf(d.escape, i);
        // A sequence runs from one escape character to the next; with & as escape, "a&F&b" gives
        // "a|b". An escape character with no closing partner leaves the rest of the text as it is.
        const qsizetype close = open < 0 ? -1 : text.indexOf(d.escape, open + 1);
        if (close < 0) {
            out += text.sliced(i);
            break;
        }
        out += text.sliced(i, open - i);
        const QStringView code = text.sliced(open + 1, close - open - 1);
        if (code == u"F")
            out += d.field;
        else if (code == u"S")
            out += d.component;
        else if (code == u"R")
            out += d.repeat;
        else if (code == u"E")
            out += d.escape;
        else if (code == u"T" && !d.subcomponent.isNull())
            out += d.subcomponent;
        else if (code == u".br")
            out += u'\n';
        else if (code.startsWith(u'X'))
            out += hexText(code.sliced(1));
        // Any code not matched above, including T with no subcomponent delimiter, gives nothing,
        // and both escape characters are consumed with it.
        i = close + 1;
    }
    return out;
}

QString escape(QStringView text, const Delimiters &d)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        QChar code;
        // The escape character is tested first, so an & in the text becomes "&E&" and never starts
        // a sequence on its own.
        if (c == d.escape)
            code = u'E';
        else if (c == d.field)
            code = u'F';
        else if (c == d.component)
            code = u'S';
        else if (c == d.repeat)
            code = u'R';
        else if (!d.subcomponent.isNull() && c == d.subcomponent)
            code = u'T';
        if (code.isNull())
            out += c;
        else
            out += QString(d.escape) + code + d.escape;
    }
    return out;
}

DelimitedRecord::DelimitedRecord(QStringView text, const Delimiters &delimiters)
    : m_delimiters(delimiters)
{
    for (QStringView field : text.tokenize(delimiters.field))
        m_fields << field.toString();
}

QString DelimitedRecord::field(qsizetype index) const
{
    return m_fields.value(index);
}

QString DelimitedRecord::component(qsizetype index, int component, int repeat) const
{
    const QString f = field(index);
    // A missing repeat gives an empty view, which splits into one empty component, so the result
    // is empty.
    const QStringView r = QStringView(f).split(m_delimiters.repeat).value(repeat - 1);
    const QList<QStringView> components = r.split(m_delimiters.component);
    if (component < 1 || component > components.size())
        return {};
    return unescape(components.at(component - 1), m_delimiters);
}

QString DelimitedRecord::joinedComponents(QStringView repeat) const
{
    QStringList parts;
    for (QStringView c : repeat.split(m_delimiters.component))
        parts << unescape(c, m_delimiters);
    // Trailing empty components are dropped, so "^^^GLU^^" becomes "^^^GLU".
    while (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    return parts.join(m_delimiters.component);
}

QStringList DelimitedRecord::repeats(qsizetype index) const
{
    const QString f = field(index);
    QStringList out;
    // An empty field has no repeats, so callers get an empty list rather than a list holding one
    // empty string.
    if (f.isEmpty())
        return out;
    for (QStringView r : QStringView(f).split(m_delimiters.repeat))
        out << joinedComponents(r);
    return out;
}

QString DelimitedRecord::value(qsizetype index) const
{
    const QString f = field(index);
    return joinedComponents(QStringView(f).split(m_delimiters.repeat).value(0));
}

} // namespace exam
