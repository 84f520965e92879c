/*
 * Decodes each port's bytes with a GBK decoder of its own, which holds half a character between
 * reads. Bytes are numbered by one function-local static counter that every instance shares.
 */
#include "workstation/instruments/serialbytelog.h"

using namespace Qt::StringLiterals;

namespace exam {

qint64 &SerialByteLog::counter()
{
    static qint64 bytes = 0;
    return bytes;
}

qint64 SerialByteLog::count()
{
    return counter();
}

QString SerialByteLog::line(qint64 number, char byte)
{
    const auto code = static_cast<unsigned char>(byte);
    const QString shown = code >= 0x20 && code < 0x7F
                              ? QString(QChar(char16_t(code)))
                              : u"<%1>"_s.arg(code, 2, 16, QChar(u'0')).toUpper();
    return u"RX"_s + QString::number(number) + u"："_s + shown + u"\r\n"_s;
}

SerialByteLog::Received SerialByteLog::receive(int port, const QByteArray &bytes)
{
    Received out;
    // Port 2 uses the second decoder and any other number uses the first. first is read before the
    // counter grows, so numbering starts at 1.
    out.text = m_decoders[port == 2 ? 1 : 0].decode(bytes);
    out.first = counter() + 1;
    counter() += bytes.size();
    return out;
}

void SerialByteLog::reset(int port)
{
    // A fresh decoder drops any half character the old one held.
    m_decoders[port == 2 ? 1 : 0] = QStringDecoder("GBK");
}

} // namespace exam
