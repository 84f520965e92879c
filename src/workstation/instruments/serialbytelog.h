#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <array>

namespace exam {

// What the profile window shows of the bytes its two test ports receive: the received
// text, and one line "RX" + number + "：" + byte + "\r\n" for every byte, numbered by one
// counter that both ports share and that runs from the start of the program.
//
// The text is decoded per port, so a double-byte GBK character that arrives in two reads
// comes out whole and the two ports never mix their halves. A byte that is not a printable
// ASCII character is logged as its code in hexadecimal ("<0D>"), so that a line end or
// half a Chinese character cannot break the log's lines.
class SerialByteLog
{
public:
    struct Received
    {
        QString text;     // to append to the received text
        qint64 first = 0; // the number of the first byte; the others follow in order
    };

    // port: 1 or 2. Counts the bytes.
    Received receive(int port, const QByteArray &bytes);
    // Forgets a half character waiting on the port (the port was closed).
    void reset(int port);

    // Bytes counted so far by every log of the program.
    static qint64 count();
    // The log line of byte number n.
    static QString line(qint64 number, char byte);

private:
    static qint64 &counter();
    std::array<QStringDecoder, 2> m_decoders{QStringDecoder("GBK"), QStringDecoder("GBK")};
};

} // namespace exam
