/*
 * Converts text to and from GBK bytes, and measures or cuts text by GBK byte positions. midBytes
 * walks the text one character at a time, adds each character's width from charBytes to a running
 * byte offset, and keeps only the characters that lie wholly inside the window.
 */
#include "common/gbk.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace exam::Gbk {

QByteArray encode(const QString &text)
{
    QStringEncoder encoder("GBK");
    return encoder.encode(text);
}

QString decode(const QByteArray &bytes)
{
    QStringDecoder decoder("GBK");
    return decoder.decode(bytes);
}

namespace {

// Byte length of one character (a surrogate pair counts as one character).
int charBytes(QStringView ch)
{
    // An ASCII character is always one byte, so no encoder is built for it.
    if (ch.size() == 1 && ch.at(0).unicode() < 0x80)
        return 1;
    QStringEncoder encoder("GBK");
    return int(QByteArray(encoder.encode(ch)).size());
}

} // namespace

int byteLength(const QString &text)
{
    return int(encode(text).size());
}

QString midBytes(const QString &text, int start, int count)
{
    const int from = start - 1;
    // Example: "a中b" with start 2 and count 2 gives from 1 and to 3. "a" at offset 0 lies before
    // the window, and "中" covers bytes 1 to 3 and is kept. The offset then reaches 3 and the loop
    // stops, so the result is "中".
    const int to = from + count;
    QString out;
    int pos = 0;
    for (int i = 0; i < text.size() && pos < to;) {
        // A high surrogate at the very end has no partner, so it is taken alone with width 1.
        const int width = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QStringView ch = QStringView(text).mid(i, width);
        const int bytes = charBytes(ch);
        if (pos >= from && pos + bytes <= to)
            out += ch;
        pos += bytes;
        i += width;
    }
    return out;
}

QString leftBytes(const QString &text, int count)
{
    return midBytes(text, 1, count);
}

} // namespace exam::Gbk
