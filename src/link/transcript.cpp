/*
 * Reads transcripts line by line into steps and settings, and provides the byte patterns that
 * Expect steps are matched with. parse() decodes the file as UTF-8 and hands each line to
 * parseLine(), which adds a step or changes a setting. The text of ">" and "<" lines goes through
 * parseBytes(), which encodes it in the charset in force at that line. readable() writes bytes
 * back in the same notation, which BytePattern::text() also uses.
 */
#include "link/transcript.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringEncoder>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

// ASCII's names of the control characters 0x00–0x1f.
const char *const ControlNames[] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                    "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                    "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                    "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

// Returns the code for an ASCII control name, such as 3 for "ETX", or -1 for any other name; case
// matters.
int controlCode(QStringView name)
{
    for (int i = 0; i < 32; ++i) {
        if (name == QLatin1StringView(ControlNames[i]))
            return i;
    }
    return -1;
}

} // namespace

void BytePattern::appendLiteral(const QByteArray &bytes)
{
    // m_pieces starts with one empty piece and never shrinks, so last() always exists. A literal
    // extends the piece after the last gap.
    m_pieces.last() += bytes;
}

void BytePattern::appendAny()
{
    m_pieces << QByteArray();
}

void BytePattern::append(const BytePattern &other)
{
    // The other pattern's first piece continues this one's last piece, with no gap between them.
    m_pieces.last() += other.m_pieces.front();
    m_pieces += other.m_pieces.mid(1);
}

bool BytePattern::matches(QByteArrayView bytes) const
{
    if (m_pieces.size() == 1)
        return bytes == m_pieces.front();
    const QByteArray &first = m_pieces.front();
    const QByteArray &last = m_pieces.back();
    if (!bytes.startsWith(first))
        return false;
    qsizetype at = first.size();
    // Each middle piece is taken at its first occurrence after the previous one; the leftmost
    // occurrence is enough because the gaps take any bytes.
    for (qsizetype i = 1; i + 1 < m_pieces.size(); ++i) {
        const qsizetype found = bytes.indexOf(m_pieces.at(i), at);
        if (found < 0)
            return false;
        at = found + m_pieces.at(i).size();
    }
    // The last piece must fit after what was already used. "A<*>A" does not match "A", even though
    // "A" both starts and ends with "A".
    return bytes.size() - at >= last.size() && bytes.endsWith(last);
}

QByteArray BytePattern::text() const
{
    QByteArrayList parts;
    for (const QByteArray &piece : m_pieces)
        parts << Transcript::readable(piece);
    return parts.join("<*>");
}

QByteArray Transcript::readable(QByteArrayView bytes)
{
    QByteArray out;
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        // 0x0d becomes <CR>, '<' becomes <lt> so that names stay unambiguous, and 0x7f or higher
        // becomes two uppercase hex digits, so 0xe9 is written <xE9>.
        if (u < 32)
            out += '<' + QByteArray(ControlNames[u]) + '>';
        else if (c == '<')
            out += "<lt>";
        else if (u >= 0x7f)
            out += "<x" + QByteArray::number(u, 16).toUpper().rightJustified(2, '0') + '>';
        else
            out += c;
    }
    return out;
}

bool Transcript::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = u"cannot read %1: %2"_s.arg(path, file.errorString());
        return false;
    }
    return parse(file.readAll());
}

bool Transcript::fail(int number, const QString &why)
{
    m_error = u"line %1: %2"_s.arg(number).arg(why);
    return false;
}

bool Transcript::parse(const QByteArray &content)
{
    // State is cleared so that a Transcript can be parsed again. On failure, the steps before the
    // bad line remain and the error is set.
    m_steps.clear();
    m_settings = {};
    m_error.clear();
    const QStringList lines = QString::fromUtf8(content).split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines.at(i);
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (!parseLine(line, int(i + 1)))
            return false;
    }
    return true;
}

bool Transcript::parseLine(const QString &line, int number)
{
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
        return true;
    // The marker must be the first character of the raw line. One space after it is dropped; any
    // further spaces are part of the text.
    if (line.startsWith(u'>') || line.startsWith(u'<')) {
        const QStringView text = QStringView(line).sliced(1);
        Step step;
        step.line = number;
        BytePattern pattern;
        if (!parseBytes(text.startsWith(u' ') ? text.sliced(1) : text, number, &pattern))
            return false;
        if (line.startsWith(u'>')) {
            // Only Expect steps may hold gaps, because a Send step has exact bytes to write.
            if (pattern.hasGaps())
                return fail(number, u"<*> stands only in what the system answers"_s);
            step.kind = Step::Kind::Send;
            step.bytes = pattern.literal();
        } else {
            step.kind = Step::Kind::Expect;
            step.expected = pattern;
        }
        m_steps << step;
        return true;
    }
    static const QRegularExpression wait(u"^wait\\s+(\\d+)\\s*(ms|s)$"_s);
    if (const auto m = wait.match(trimmed); m.hasMatch()) {
        Step step;
        step.kind = Step::Kind::Wait;
        step.line = number;
        // "wait 16s" gives 16000 and "wait 500ms" gives 500.
        step.wait = m.captured(1).toLongLong() * (m.captured(2) == u"s" ? 1000 : 1);
        m_steps << step;
        return true;
    }
    static const QRegularExpression setting(u"^(protocol|charset):\\s*(\\S+)$"_s);
    const auto m = setting.match(trimmed);
    if (!m.hasMatch())
        return fail(number, u"not a line of a transcript"_s);
    const QString value = m.captured(2);
    // Settings take effect from their own line on, so a charset line changes the encoding only of
    // the lines after it.
    if (m.captured(1) == u"charset") {
        if (!LinkSettings::isKnownCharset(value))
            return fail(number, u"unknown charset %1"_s.arg(value));
        m_settings.charset = value;
    } else if (value == u"astm") {
        m_settings.protocol = LinkSettings::Protocol::Astm;
        m_settings.framed = true;
    } else if (value == u"astm-records") {
        m_settings.protocol = LinkSettings::Protocol::Astm;
        m_settings.framed = false;
    } else if (value == u"hl7") {
        // hl7 leaves framed as it was.
        m_settings.protocol = LinkSettings::Protocol::Hl7;
    } else {
        return fail(number, u"unknown protocol %1"_s.arg(value));
    }
    return true;
}

bool Transcript::parseBytes(QStringView text, int number, BytePattern *out)
{
    // One encoder serves the whole line, so hasError() at the end covers every piece it encoded.
    QStringEncoder encoder(m_settings.charset.toLatin1().constData());
    qsizetype i = 0;
    QString plain;
    const auto flush = [&] {
        if (!plain.isEmpty())
            out->appendLiteral(encoder.encode(plain));
        plain.clear();
    };
    while (i < text.size()) {
        // The nearest '>' closes a name. In "<<CR>" the first '<' finds "<CR", which is not a
        // name, so that '<' stays text and "<CR>" then gives 0x0d.
        const qsizetype close = text.at(i) == u'<' ? text.indexOf(u'>', i) : -1;
        if (close < 0) {
            plain += text.at(i++);
            continue;
        }
        const QStringView name = text.sliced(i + 1, close - i - 1);
        const int code = controlCode(name);
        bool ok = false;
        // <xHH> is a three-character name beginning with 'x', and the rest is read in base 16.
        const int hex =
            name.size() == 3 && name.startsWith(u'x') ? name.sliced(1).toInt(&ok, 16) : -1;
        if (code < 0 && !ok && name != u"*" && name != u"lt") {
            plain += text.at(i++); // "<" of the text itself
            continue;
        }
        // Plain text gathered so far is encoded before the special byte, so bytes keep their
        // order.
        flush();
        if (name == u"*")
            out->appendAny();
        else if (name == u"lt")
            out->appendLiteral("<");
        else
            out->appendLiteral(QByteArray(1, char(ok ? hex : code)));
        i = close + 1;
    }
    flush();
    if (encoder.hasError())
        return fail(number, u"text the charset %1 cannot write"_s.arg(m_settings.charset));
    return true;
}

} // namespace exam
