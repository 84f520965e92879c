/*
 * Takes MLLP frames byte by byte. A VT opens a message, its bytes collect up to the size limit,
 * and an FS, normally followed by CR, closes it and delivers it with its stream offsets.
 * m_received counts every byte, so offsets stay right across receive() calls.
 */
#include "link/mllplink.h"

using namespace Qt::StringLiterals;

namespace exam {

MllpLink::MllpLink(LinkLimits limits)
    : m_limits(limits)
{
}

void MllpLink::receive(QByteArrayView bytes, qint64 now)
{
    Q_UNUSED(now)
    for (char c : bytes) {
        ++m_received;
        take(c);
    }
    // Ignored bytes are reported once per receive() call, not once per byte.
    if (m_ignored > 0) {
        note(u"%1 bytes outside a message were ignored"_s.arg(m_ignored));
        m_ignored = 0;
    }
}

void MllpLink::take(char c)
{
    // The byte after FS decides where the message ends. With CR, it ends after the CR, so VT A FS
    // CR at offsets 0 to 3 gives [0, 4); any other byte is then handled as a fresh byte.
    if (m_sawFs) {
        m_sawFs = false;
        if (c == Cr) {
            finish(m_received);
            return;
        }
        // FS without CR after it still ends the message; this byte comes after it.
        finish(m_received - 1);
    }
    if (!m_inside) {
        if (c == Vt) {
            m_inside = true;
            m_tooLong = false;
            m_message.clear();
            m_start = m_received - 1;
        } else {
            ++m_ignored;
        }
        return;
    }
    switch (c) {
    case Fs:
        m_sawFs = true;
        return;
    case Vt:
        note(u"a message without its end was dropped"_s);
        m_tooLong = false;
        m_message.clear();
        m_start = m_received - 1;
        return;
    default:
        // Bytes past the limit are dropped but the message stays open, so its end is still found
        // and it can be answered.
        if (m_message.size() < m_limits.maxMessage)
            m_message += c;
        else
            m_tooLong = true;
        return;
    }
}

void MllpLink::finish(qint64 end)
{
    LinkMessage message{m_message, m_start, end, {}};
    if (m_tooLong) {
        message.text.truncate(KeptHead);
        message.error = u"message larger than %1 bytes"_s.arg(m_limits.maxMessage);
    }
    m_inside = false;
    m_tooLong = false;
    m_message.clear();
    deliver(message);
}

void MllpLink::send(const QByteArray &message, qint64 now)
{
    Q_UNUSED(now)
    write(Vt + message + Fs + Cr);
}

void MllpLink::reset()
{
    if (m_inside)
        note(u"the connection closed inside a message; it was dropped"_s);
    m_inside = false;
    m_sawFs = false;
    m_tooLong = false;
    m_message.clear();
}

} // namespace exam
