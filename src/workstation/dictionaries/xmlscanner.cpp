/*
 * Reads XML bytes forward one token at a time, keeping views into the caller's data rather than
 * copies. next() drives the scan: it drops whitespace outside the root, skips comments and
 * processing instructions, returns text and CDATA runs, and hands each tag to readTag, which keeps
 * a stack of open qualified names to check nesting. The name, attribute area and text views
 * describe the current token and are replaced by the next call; attribute() and text() decode on
 * demand. Once a token is Invalid or EndDocument it stays so, and errorLine reports from the
 * position where the scan stopped.
 */
#include "workstation/dictionaries/xmlscanner.h"

using namespace Qt::StringLiterals;

namespace exam {

namespace {

// The four XML whitespace bytes; every other byte, non-ASCII included, counts as part of a name or
// of text.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Writes one code point as one to four UTF-8 bytes; e.g. U+00E9 falls in the two-byte range and
// gives 0xC3 (0xC0 | 0xE9 >> 6) then 0xA9 (0x80 | 0x29). decodeInto passes only the predefined
// entity characters or references checked to be at most U+10FFFF and outside the surrogates.
void appendUtf8(QByteArray *out, char32_t c)
{
    if (c < 0x80) {
        out->append(char(c));
    } else if (c < 0x800) {
        out->append(char(0xC0 | (c >> 6)));
        out->append(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->append(char(0xE0 | (c >> 12)));
        out->append(char(0x80 | ((c >> 6) & 0x3F)));
        out->append(char(0x80 | (c & 0x3F)));
    } else {
        out->append(char(0xF0 | (c >> 18)));
        out->append(char(0x80 | ((c >> 12) & 0x3F)));
        out->append(char(0x80 | ((c >> 6) & 0x3F)));
        out->append(char(0x80 | (c & 0x3F)));
    }
}

} // namespace

XmlScanner::XmlScanner(QByteArrayView data)
    : m_data(data)
{
    // A UTF-8 byte order mark is skipped so the first token starts at the declaration or root; it
    // holds no newline, so error lines are unchanged.
    if (m_data.startsWith("\xEF\xBB\xBF"))
        m_pos = 3;
    // next() returns at once on Invalid, which is the member's default, so the token must be
    // changed before the first call.
    m_token = Text; // anything but an error before the first token
}

// m_pos is left where the fault was found so errorLine can point at it; returning the token lets
// callers write return fail(...).
XmlScanner::Token XmlScanner::fail(const QString &error)
{
    m_error = error;
    m_token = Invalid;
    return m_token;
}

int XmlScanner::errorLine() const
{
    return int(m_data.first(std::min(m_pos, m_data.size())).count('\n')) + 1;
}

QByteArrayView XmlScanner::localName(QByteArrayView qualified)
{
    // Drops everything up to the first colon: "x:row" gives "row", and a name without a colon
    // comes back whole.
    const qsizetype colon = qualified.indexOf(':');
    return colon < 0 ? qualified : qualified.sliced(colon + 1);
}

XmlScanner::Token XmlScanner::next()
{
    // Terminal tokens repeat, so loops that call next() until the end, such as skipElement, stop.
    if (m_token == Invalid || m_token == EndDocument)
        return m_token;
    // readTag returned a self-closing tag as StartElement; its EndElement is produced here without
    // reading data, popping the name pushed then.
    if (m_pendingEnd) {
        m_pendingEnd = false;
        m_open.removeLast();
        m_attributes = {};
        m_token = EndElement;
        return m_token;
    }
    while (m_pos < m_data.size()) {
        if (m_data.at(m_pos) != '<') {
            const qsizetype lt = m_data.indexOf('<', m_pos);
            const qsizetype end = lt < 0 ? m_data.size() : lt;
            m_text = m_data.sliced(m_pos, end - m_pos);
            m_pos = end;
            // Before the root or after it closes, only whitespace may appear, and it is dropped
            // without a token, e.g. the newline after the XML declaration.
            if (m_open.isEmpty()) {
                for (const char c : m_text) {
                    if (!isSpace(c))
                        return fail(u"text outside the root element"_s);
                }
                continue;
            }
            m_cdata = false;
            m_token = Text;
            return m_token;
        }
        const QByteArrayView rest = m_data.sliced(m_pos);
        // Processing instructions, the XML declaration included, and comments are skipped whole;
        // close is counted from rest, so m_pos moves past the 2- or 3-byte terminator.
        if (rest.startsWith("<?") || rest.startsWith("<!--")) {
            const bool pi = rest.startsWith("<?");
            const qsizetype close = rest.indexOf(pi ? QByteArrayView("?>") : QByteArrayView("-->"));
            if (close < 0)
                return fail(u"unterminated comment or processing instruction"_s);
            m_pos += close + (pi ? 2 : 3);
            continue;
        }
        if (rest.startsWith("<![CDATA[")) {
            const qsizetype close = rest.indexOf("]]>");
            // CDATA outside any element is refused with the same message as an unterminated
            // section.
            if (close < 0 || m_open.isEmpty())
                return fail(u"unterminated CDATA section"_s);
            // 9 is the length of "<![CDATA["; the slice ends just before "]]>".
            m_text = rest.sliced(9, close - 9);
            m_pos += close + 3;
            m_cdata = true;
            m_token = Text;
            return m_token;
        }
        // Any other "<!" construct, such as DOCTYPE, is refused, so no declared entities ever need
        // resolving.
        if (rest.startsWith("<!"))
            return fail(u"document type declarations are not read"_s);
        return readTag();
    }
    // The data ran out: open elements or no root at all make the document invalid; only a single
    // closed root gives EndDocument.
    if (!m_open.isEmpty())
        return fail(
            u"the document ends inside the element %1"_s.arg(QString::fromUtf8(m_open.last())));
    if (!m_seenRoot)
        return fail(u"no root element"_s);
    m_token = EndDocument;
    return m_token;
}

XmlScanner::Token XmlScanner::readTag()
{
    const bool closing = m_pos + 1 < m_data.size() && m_data.at(m_pos + 1) == '/';
    qsizetype p = m_pos + (closing ? 2 : 1);
    const qsizetype nameStart = p;
    // The name ends at whitespace, '>' or '/', so "<c/>" gives "c".
    while (p < m_data.size() && !isSpace(m_data.at(p)) && m_data.at(p) != '>' &&
           m_data.at(p) != '/')
        ++p;
    const QByteArrayView qualified = m_data.sliced(nameStart, p - nameStart);
    if (qualified.isEmpty())
        return fail(u"an element without a name"_s);
    // The end of the tag, outside quoted attribute values.
    const qsizetype attributesStart = p;
    char quote = 0;
    // Scans to the first '>' outside quotes, so a '>' inside an attribute value does not end the
    // tag; an unquoted '<' means this tag was never closed.
    while (p < m_data.size()) {
        const char c = m_data.at(p);
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            break;
        } else if (c == '<') {
            return fail(u"'<' inside the tag %1"_s.arg(QString::fromUtf8(qualified)));
        }
        ++p;
    }
    if (p >= m_data.size())
        return fail(u"the document ends inside the tag %1"_s.arg(QString::fromUtf8(qualified)));
    // A '/' just before '>' makes a self-closing start tag, and it is cut off the attribute area:
    // for <c r="A1"/> the area is ' r="A1"'.
    const bool empty = !closing && p > attributesStart && m_data.at(p - 1) == '/';
    m_attributes = m_data.sliced(attributesStart, p - attributesStart - (empty ? 1 : 0));
    m_pos = p + 1;
    m_name = localName(qualified);
    if (closing) {
        // An end tag must match the innermost open element by its qualified name, prefix included,
        // so </row> does not close <x:row>.
        if (m_open.isEmpty() || m_open.last() != qualified)
            return fail(u"the end tag %1 does not close the open element"_s.arg(
                QString::fromUtf8(qualified)));
        m_open.removeLast();
        m_attributes = {};
        m_token = EndElement;
        return m_token;
    }
    // After the root closes the stack is empty but m_seenRoot is set, so any further start tag
    // fails.
    if (m_open.isEmpty() && m_seenRoot)
        return fail(u"a second root element"_s);
    // With 256 elements already open a further one fails before it is pushed, so the stack never
    // holds more than kMaxDepth names.
    if (m_open.size() >= kMaxDepth)
        return fail(u"elements nested deeper than %1 levels"_s.arg(kMaxDepth));
    m_seenRoot = true;
    m_open.append(qualified);
    m_pendingEnd = empty;
    m_token = StartElement;
    return m_token;
}

QString XmlScanner::attribute(QByteArrayView wanted) const
{
    // A missing attribute gives an empty view and so an empty string; values without '&' or '\r'
    // are converted without a copy.
    const QByteArrayView raw = rawAttribute(wanted);
    QByteArray decoded;
    return decodeInto(raw, &decoded) ? QString::fromUtf8(decoded) : QString::fromUtf8(raw);
}

QByteArrayView XmlScanner::rawAttribute(QByteArrayView wanted) const
{
    // Walks the area as a name, spaces and '=', then a value in single or double quotes ending at
    // the next matching quote; an unquoted value or an unclosed quote ends the search with an
    // empty result.
    qsizetype p = 0;
    const QByteArrayView a = m_attributes;
    while (p < a.size()) {
        while (p < a.size() && isSpace(a.at(p)))
            ++p;
        const qsizetype nameStart = p;
        while (p < a.size() && a.at(p) != '=' && !isSpace(a.at(p)))
            ++p;
        const QByteArrayView name = a.sliced(nameStart, p - nameStart);
        while (p < a.size() && (isSpace(a.at(p)) || a.at(p) == '='))
            ++p;
        if (p >= a.size())
            break;
        const char quote = a.at(p);
        if (quote != '"' && quote != '\'')
            break;
        const qsizetype close = a.indexOf(quote, p + 1);
        if (close < 0)
            break;
        // Matching is by local name, so "r:id" answers "id"; namespace declarations are skipped so
        // that xmlns:r="..." is not taken for an attribute named "r".
        if (localName(name) == wanted && !name.startsWith("xmlns"))
            return a.sliced(p + 1, close - p - 1);
        p = close + 1;
    }
    return {};
}

QString XmlScanner::text() const
{
    // Only a Text token has text, so the last run is not shown again after a tag.
    if (m_token != Text)
        return {};
    // CDATA content is literal: entities stay as written, and only line ends become "\n".
    if (m_cdata) {
        if (!m_text.contains('\r'))
            return QString::fromUtf8(m_text);
        QByteArray lines = m_text.toByteArray();
        // CRLF is replaced before lone CR; the other order would turn each CRLF into two newlines.
        lines.replace("\r\n", "\n").replace('\r', '\n');
        return QString::fromUtf8(lines);
    }
    QByteArray decoded;
    return decodeInto(m_text, &decoded) ? QString::fromUtf8(decoded) : QString::fromUtf8(m_text);
}

// Resolves entities and character references and reads line ends as "\n"; false when
// the text has none of them (then `raw` is the text).
bool XmlScanner::decodeInto(QByteArrayView raw, QByteArray *out)
{
    // False tells the callers to convert the raw bytes directly and skip the copy.
    if (!raw.contains('&') && !raw.contains('\r'))
        return false;
    out->reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw.at(i);
        // CR and CRLF each become one "\n"; the LF of a pair is skipped.
        if (c == '\r') {
            out->append('\n');
            if (i + 1 < raw.size() && raw.at(i + 1) == '\n')
                ++i;
            continue;
        }
        if (c != '&') {
            out->append(c);
            continue;
        }
        // The reference runs to the next ';'; with none the entity view is empty and counts as
        // unknown.
        const qsizetype semi = raw.indexOf(';', i);
        const QByteArrayView entity = semi < 0 ? QByteArrayView() : raw.sliced(i + 1, semi - i - 1);
        char32_t code = 0;
        bool known = true;
        if (entity == "lt")
            code = '<';
        else if (entity == "gt")
            code = '>';
        else if (entity == "amp")
            code = '&';
        else if (entity == "quot")
            code = '"';
        else if (entity == "apos")
            code = '\'';
        else if (entity.startsWith('#')) {
            bool ok = false;
            // Hexadecimal after "#x", decimal after "#": "&#x41;" and "&#65;" both give 'A'. Zero,
            // values above U+10FFFF and surrogates are rejected.
            const uint value = entity.startsWith("#x")
                                   ? entity.sliced(2).toByteArray().toUInt(&ok, 16)
                                   : entity.sliced(1).toByteArray().toUInt(&ok, 10);
            known = ok && value > 0 && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
            code = value;
        } else {
            known = false;
        }
        // Only the '&' is written and the scan goes on at the next byte, so the rest of the
        // unknown reference is copied as written.
        if (!known) {
            out->append(c); // kept as written
            continue;
        }
        appendUtf8(out, code);
        // Jumps to the ';' so the loop's increment resumes after it.
        i = semi;
    }
    return true;
}

void XmlScanner::skipElement()
{
    // Depth starts at 1 for the current element, so the loop ends on its matching EndElement,
    // which becomes the current token; a self-closing element ends on the very next call through
    // the pending end.
    if (m_token != StartElement)
        return;
    int depth = 1;
    while (depth > 0) {
        switch (next()) {
        case StartElement:
            ++depth;
            break;
        case EndElement:
            --depth;
            break;
        case EndDocument:
        case Invalid:
            return;
        default:
            break;
        }
    }
}

} // namespace exam
