/*
 * Turns the bytes of a serial port into result values. SerialBuffer collects the bytes, counts the
 * messages closed by the end mark, and keeps the write button's caption and availability.
 * SerialParser reads the values out of one message, either at the profile's positions or after its
 * keys. A write bounds the first message with firstMessageLength and decodes it through decode and
 * SerialParser::extract; only when that succeeds are its bytes dropped and the pending count
 * lowered. split applies the same boundary rules to a free byte array, and values become text only
 * at the end.
 */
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
    // The rules read only the first three bytes of raw, whatever its length: with rule "1", "4785"
    // still gives "47.8".
    if (rule == u"1"_s)
        value = GbkBytes::mid(raw, 1, 2) + '.' + GbkBytes::mid(raw, 3, 1);
    else if (rule == u"2"_s)
        value = GbkBytes::mid(raw, 1, 1) + '.' + GbkBytes::mid(raw, 2, 2);
    // A leading '0' drops one byte and keeps at most the next three: "05.2" becomes "5.2", "0.52"
    // becomes ".52", and with no rule "0123" becomes "123".
    if (value.startsWith('0'))
        value = GbkBytes::mid(value, 2, 3);
    return value;
}

QByteArray uniformValue(const QByteArray &message, const QByteArray &key, int offset, int length)
{
    // The key is sought from the start of the message with ASCII case folded, and only its first
    // occurrence counts.
    const qsizetype found = GbkBytes::indexOf(message, key, 0, Qt::CaseInsensitive);
    if (found < 0)
        return {};
    // found is 0-based while mid counts from 1, so position is the key's first byte in mid's
    // terms. Example: a key at index 10 gives position 11, and with offset 4 and length 5 the
    // value is bytes 15–19, trimmed.
    const qsizetype position = found + 1;
    if (GbkBytes::trimSpaces(GbkBytes::mid(message, position, 4)).isEmpty())
        return {};
    return GbkBytes::trimSpaces(GbkBytes::mid(message, position + offset, length));
}

QString specimenNumber(const QByteArray &message, const SerialProfile &profile)
{
    if (!profile.hasSpecimenPosition())
        return {};
    return Gbk::decode(
        GbkBytes::trimSpaces(GbkBytes::mid(message, SerialProfile::number(profile.specimenStart),
                                           SerialProfile::number(profile.specimenLength))));
}

SerialValues extract(const QByteArray &message, const SerialProfile &profile)
{
    SerialValues values;
    const int length = SerialProfile::number(profile.valueLength);
    const int offset = SerialProfile::number(profile.startOffset);
    // The profile's mode holds for every sub-item: either all are read by key, or all at fixed
    // starts with their decimal rules.
    const bool uniform = profile.uniformStart();
    for (int m = 0; m < SerialProfile::SubItems; ++m) {
        const QString &key = profile.keys[m];
        // A sub-item with no key keeps an empty optional. A key that yields nothing still sets an
        // empty string.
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
    // Without an end mark there is nothing to count: the bytes only make the write available, and
    // only the first such arrival reports a change.
    if (m_endMark.isEmpty()) {
        const bool changed = !m_writeAvailable;
        m_writeAvailable = true;
        return changed;
    }
    int marks = 0;
    if (m_endMark.size() == 1) {
        // A one-byte mark cannot straddle two reads, so counting it in the new bytes alone is
        // enough.
        marks = int(bytes.count(m_endMark.at(0)));
    } else {
        // A mark may straddle the previous bytes and these.
        qsizetype i = std::max<qsizetype>(0, oldSize - (m_endMark.size() - 1));
        while ((i = m_bytes.indexOf(m_endMark, i)) >= 0) {
            // Only marks that end inside the new bytes count, because a mark wholly in the old
            // bytes was counted before. Example: mark "\r\n", old bytes ending in "\r", new "\n":
            // the search starts at oldSize-1, and that mark ends at oldSize+1, so it counts once.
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
    if (!m_endMark.isEmpty()) {
        // The first message ends at the first mark from byte 0. With no mark yet, the whole buffer
        // is taken as the first message.
        const qsizetype end = m_bytes.indexOf(m_endMark);
        if (end < 0)
            return size;
        qsizetype rest = end + m_endMark.size();
        // Line ends right after the mark belong to this message, so the next message does not
        // start with them.
        while (rest < size && (m_bytes.at(rest) == '\r' || m_bytes.at(rest) == '\n'))
            ++rest;
        return rest;
    }
    if (size == 0)
        return 0;
    // Without a mark, the first three bytes act as a header. Example: "ABC123456789ABC…" finds
    // "ABC" again at index 12, so the message is 12 bytes long. A buffer under three bytes
    // searches for itself.
    const qsizetype next = GbkBytes::indexOf(m_bytes, m_bytes.left(3), 9);
    return next >= 0 ? next : size;
}

QList<QByteArray> SerialBuffer::split(const QByteArray &bytes, const QByteArray &endMark,
                                      QByteArray *partial)
{
    // A throwaway buffer gives split the same boundary rules as a live one; its prefix is unused
    // here.
    SerialBuffer buffer(endMark, {});
    buffer.m_bytes = bytes;
    QList<QByteArray> messages;
    while (!buffer.isEmpty()) {
        // Only with an end mark can bytes remain that are not a complete message; they end the
        // loop and are the only thing written to partial.
        if (!buffer.holdsCompleteMessage()) {
            *partial = buffer.m_bytes;
            break;
        }
        const qsizetype length = buffer.firstMessageLength();
        messages << buffer.m_bytes.left(length);
        buffer.m_bytes.remove(0, length);
    }
    return messages;
}

SerialWrite SerialBuffer::decode(const QByteArray &message, const SerialProfile &profile,
                                 const QString &windowItem)
{
    SerialWrite result;
    if (message.isEmpty()) {
        result.outcome = SerialWrite::Outcome::NoData;
        result.message = u"未接收到数据！"_s;
        result.title = u"提示"_s;
        return result;
    }
    // The empty check comes first, so an empty message reports NoData even when the profile
    // belongs to another item.
    if (profile.item != windowItem) {
        result.outcome = SerialWrite::Outcome::WrongItem;
        result.message = u"收到的数据不是本检验项目的！"_s;
        result.title = u"提示"_s;
        return result;
    }
    result.outcome = SerialWrite::Outcome::Written;
    result.values = SerialParser::extract(message, profile);
    return result;
}

bool SerialBuffer::holdsCompleteMessage() const
{
    return m_endMark.isEmpty() ? !m_bytes.isEmpty() : m_bytes.contains(m_endMark);
}

SerialWrite SerialBuffer::write(const SerialProfile &profile, const QString &windowItem, bool imya)
{
    const qsizetype length = firstMessageLength();
    SerialWrite result = decode(m_bytes.left(length), profile, windowItem);
    // A refusal returns before anything changes, so the message stays at the front for a later
    // write.
    if (result.outcome != SerialWrite::Outcome::Written)
        return result;
    // Messages that were loaded, or received without an end mark, were never counted, so the count
    // never goes below zero and the caption falls back to the bare prefix.
    if (m_pending > 0) {
        --m_pending;
        m_caption = m_prefix + u' ' + QString::number(m_pending);
    } else {
        m_caption = m_prefix;
    }
    m_bytes.remove(0, length);
    result.consumed = length;
    // The write stays available while another complete message remains; imya keeps it available
    // even when none does.
    if (!imya && !holdsCompleteMessage())
        m_writeAvailable = false;
    return result;
}

} // namespace exam
