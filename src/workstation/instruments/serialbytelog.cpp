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

QString SerialByteLog::byteText(char byte)
{
    const auto code = static_cast<unsigned char>(byte);
    if (code >= 0x20 && code < 0x7F)
        return QString(QChar(char16_t(code)));
    return u"<%1>"_s.arg(code, 2, 16, QChar(u'0')).toUpper();
}

SerialByteLog::Received SerialByteLog::receive(int port, const QByteArray &bytes)
{
    Received out;
    out.text = m_decoders[port == 2 ? 1 : 0].decode(bytes);
    out.lines.reserve(bytes.size() * 12);
    qint64 &n = counter();
    for (const char byte : bytes)
        out.lines += u"RX"_s + QString::number(++n) + u"："_s + byteText(byte) + u"\r\n"_s;
    return out;
}

void SerialByteLog::reset(int port)
{
    m_decoders[port == 2 ? 1 : 0] = QStringDecoder("GBK");
}

} // namespace exam
