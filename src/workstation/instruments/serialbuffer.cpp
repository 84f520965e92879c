#include "workstation/instruments/serialbuffer.h"

#include "common/gbk.h"
#include "workstation/instruments/gbkbytes.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace exam {

namespace SerialParser {

QByteArray perItemValue(const QByteArray &message, int start, int length, const QString &rule)
{
    const QByteArray raw = GbkBytes::mid(message, start, length);
    // Nothing at the position (a short message, or blanks where the analyser left the
    // value out): no value, rather than a lone decimal point.
    if (GbkBytes::trimSpaces(raw).isEmpty())
        return {};
    QByteArray value = raw;
    if (rule == u"1"_s)
        value = GbkBytes::mid(raw, 1, 2) + '.' + GbkBytes::mid(raw, 3, 1);
    else if (rule == u"2"_s)
        value = GbkBytes::mid(raw, 1, 1) + '.' + GbkBytes::mid(raw, 2, 2);
    if (value.startsWith('0'))
        value = GbkBytes::mid(value, 2, 3);
    return value;
}

QByteArray uniformValue(const QByteArray &message, const QByteArray &key, int offset, int length)
{
    const qsizetype found = GbkBytes::indexOf(message, key, 0, Qt::CaseInsensitive);
    if (found < 0)
        return {};
    const qsizetype position = found + 1;
    if (GbkBytes::trimSpaces(GbkBytes::mid(message, position, 4)).isEmpty())
        return {};
    return GbkBytes::trimSpaces(GbkBytes::mid(message, position + offset, length));
}

SerialValues extract(const QByteArray &message, const SerialProfile &profile)
{
    SerialValues values;
    const int length = SerialProfile::number(profile.valueLength);
    const int offset = SerialProfile::number(profile.startOffset);
    const bool uniform = profile.uniformStart();
    for (int m = 0; m < SerialProfile::SubItems; ++m) {
        const QString &key = profile.keys[m];
        if (key.isEmpty())
            continue;
        const QByteArray value =
            uniform ? uniformValue(message, Gbk::encode(key), offset, length)
                    : perItemValue(message, SerialProfile::number(profile.starts[m]), length,
                                   profile.decimals[m]);
        values[m] = Gbk::decode(value);
    }
    return values;
}

} // namespace SerialParser

SerialBuffer::SerialBuffer(QByteArray endMark, QString itemPrefix)
    : m_endMark(std::move(endMark))
    , m_prefix(std::move(itemPrefix))
    , m_caption(m_prefix)
{
}

bool SerialBuffer::receive(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return false;
    const qsizetype oldSize = m_bytes.size();
    m_bytes.append(bytes);
    if (m_endMark.isEmpty()) {
        const bool changed = !m_writeAvailable;
        m_writeAvailable = true;
        return changed;
    }
    int marks = 0;
    if (m_endMark.size() == 1) {
        marks = int(bytes.count(m_endMark.at(0)));
    } else {
        // A mark may straddle the previous bytes and these.
        qsizetype i = std::max<qsizetype>(0, oldSize - (m_endMark.size() - 1));
        while ((i = m_bytes.indexOf(m_endMark, i)) >= 0) {
            if (i + m_endMark.size() > oldSize)
                ++marks;
            i += m_endMark.size();
        }
    }
    if (marks == 0)
        return false;
    m_pending += marks;
    m_writeAvailable = true;
    m_caption = m_prefix + u' ' + QString::number(m_pending);
    return true;
}

void SerialBuffer::load(const QByteArray &bytes)
{
    m_bytes.append(bytes);
    m_writeAvailable = true;
}

qsizetype SerialBuffer::firstMessageLength() const
{
    const qsizetype size = m_bytes.size();
    if (size == 0)
        return 0;
    const QByteArray head = m_bytes.left(3);
    qsizetype from = 9; // the head again from byte 10 on
    qsizetype afterEnd = -1;
    if (!m_endMark.isEmpty()) {
        const qsizetype end = m_bytes.indexOf(m_endMark);
        if (end >= 0) {
            afterEnd = end + m_endMark.size();
            from = std::max(from, afterEnd);
        }
    }
    const qsizetype next = GbkBytes::indexOf(m_bytes, head, from);
    if (next >= 0)
        return next;
    if (afterEnd < 0)
        return size;
    // The next message has begun: its first bytes match the head …
    for (qsizetype k = head.size() - 1; k >= 1; --k) {
        if (size - k >= afterEnd && m_bytes.endsWith(head.left(k)))
            return size - k;
    }
    // … or it starts with another head: it begins after the line ends.
    qsizetype rest = afterEnd;
    while (rest < size && (m_bytes.at(rest) == '\r' || m_bytes.at(rest) == '\n'))
        ++rest;
    return rest;
}

bool SerialBuffer::holdsCompleteMessage() const
{
    return m_endMark.isEmpty() ? !m_bytes.isEmpty() : m_bytes.contains(m_endMark);
}

SerialWrite SerialBuffer::write(const SerialProfile &profile, const QString &windowItem, bool imya)
{
    SerialWrite result;
    if (m_bytes.isEmpty()) {
        result.outcome = SerialWrite::Outcome::NoData;
        result.message = u"未接收到数据！"_s;
        result.title = u"提示"_s;
        return result;
    }
    if (profile.item != windowItem) {
        result.outcome = SerialWrite::Outcome::WrongItem;
        result.message = u"收到的数据不是本检验项目的！"_s;
        result.title = u"提示"_s;
        return result;
    }
    if (m_pending > 0) {
        --m_pending;
        m_caption = m_prefix + u' ' + QString::number(m_pending);
    } else {
        m_caption = m_prefix;
    }
    const qsizetype length = firstMessageLength();
    result.values = SerialParser::extract(m_bytes.left(length), profile);
    m_bytes.remove(0, length);
    result.consumed = length;
    if (!imya && !holdsCompleteMessage())
        m_writeAvailable = false;
    result.outcome = SerialWrite::Outcome::Written;
    return result;
}

} // namespace exam
