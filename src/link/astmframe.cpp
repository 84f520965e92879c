/*
 * Builds and checks the frames of the low-level protocol. checksum sums bytes modulo 256 into two
 * upper-case hex digits. frame wraps one piece of text in STX, number, terminator, checksum, CR
 * and LF, and frames cuts whole records into such pieces. parseFrame runs the checks in reverse on
 * received bytes and fills the Frame only when every check passes.
 */
#include "link/astmframe.h"

#include <algorithm>

namespace exam::Astm {

namespace {

// The control characters that never stand inside a frame's text.
bool isRestricted(char c)
{
    switch (c) {
    case 0x01: // SOH
    case Stx:
    case Etx:
    case Eot:
    case Enq:
    case Ack:
    case 0x10: // DLE
    case Nak:
    case 0x16: // SYN
    case Etb:
    case Lf:
    case 0x11: // DC1 … DC4
    case 0x12:
    case 0x13:
    case 0x14:
        return true;
    default:
        return false;
    }
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

QByteArray checksum(QByteArrayView numberThroughTerminator)
{
    unsigned sum = 0;
    for (char c : numberThroughTerminator)
        sum += static_cast<unsigned char>(c);
    // Example: the bytes '1', 'A' and ETX add up to 0x31 + 0x41 + 0x03 = 0x75, which gives "75"; a
    // sum of 5 gives "5", padded to "05".
    return QByteArray::number(sum % 256, 16).toUpper().rightJustified(2, '0');
}

QByteArray frame(int number, QByteArrayView text, bool last)
{
    QByteArray body;
    body.reserve(text.size() + 2);
    // Only number modulo 8 is used, so 9 becomes '1'; the checksum then covers FN through the
    // terminator.
    body += char('0' + number % 8);
    body += text;
    body += last ? Etx : Etb;
    return Stx + body + checksum(body) + Cr + Lf;
}

QList<QByteArray> frames(QByteArrayView records)
{
    QList<QByteArray> out;
    int number = 1;
    qsizetype start = 0;
    while (start < records.size()) {
        qsizetype end = records.indexOf(Cr, start);
        end = end < 0 ? records.size() : end + 1;
        // A 500-byte record gives frames of 240, 240 and 20 bytes, and only the piece that reaches
        // the record's end gets ETX. Text after the last CR counts as one record.
        for (qsizetype at = start; at < end; at += MaxFrameText) {
            const qsizetype length = std::min<qsizetype>(MaxFrameText, end - at);
            out << frame(number++, records.sliced(at, length), at + length == end);
        }
        start = end;
    }
    return out;
}

FrameCheck parseFrame(QByteArrayView body, Frame *frame)
{
    // FN, terminator, two checksum digits and CR at the least.
    if (body.size() < 5 || body.back() != Cr)
        return FrameCheck::Malformed;
    const char number = body.front();
    // The body ends in terminator, C1, C2 and CR, so the terminator sits four bytes from the end.
    const char terminator = body.at(body.size() - 4);
    if (number < '0' || number > '7' || (terminator != Etx && terminator != Etb))
        return FrameCheck::Malformed;
    const int high = hexValue(body.at(body.size() - 3));
    const int low = hexValue(body.at(body.size() - 2));
    if (high < 0 || low < 0)
        return FrameCheck::Malformed;
    const QByteArrayView sum = body.first(body.size() - 3);
    unsigned expected = 0;
    for (char c : sum)
        expected += static_cast<unsigned char>(c);
    if (static_cast<unsigned>(high * 16 + low) != expected % 256)
        return FrameCheck::BadChecksum;
    const QByteArrayView text = body.sliced(1, body.size() - 5);
    for (char c : text) {
        if (isRestricted(c))
            return FrameCheck::BadText;
    }
    frame->number = number - '0';
    frame->text = text.toByteArray();
    frame->last = terminator == Etx;
    return FrameCheck::Ok;
}

} // namespace exam::Astm
