/*
 * Runs the profile window's trial extraction on captured text. The text is encoded to GBK once, so
 * every position and length counts bytes, and a Chinese character takes two. Each step appends a
 * label and the text it took to the log. The result is set only when a value was reached.
 */
#include "workstation/instruments/serialtrial.h"

#include "common/gbk.h"
#include "workstation/instruments/gbkbytes.h"
#include "workstation/instruments/serialprofile.h"

using namespace Qt::StringLiterals;

namespace exam {

SerialTrial SerialTrial::run(const QString &received, const QString &key, const QString &start,
                             const QString &testLength, const QString &offset,
                             const QString &valueLength)
{
    SerialTrial trial;
    const QByteArray text = Gbk::encode(received);
    const auto line = [&trial](const QString &label, const QString &value) {
        trial.log += label + value + u"\r\n"_s;
    };
    const int length = SerialProfile::number(testLength);
    const QString rawLabel = u"从文本位置处取到原始数据："_s;

    if (!key.isEmpty()) {
        // The key's byte offset plus one gives the 1-based position that every other position in
        // the trial uses.
        const qsizetype position =
            GbkBytes::indexOf(text, Gbk::encode(key), 0, Qt::CaseInsensitive) + 1;
        line(u"查找到的文本位置："_s, QString::number(position));
        const QByteArray raw = GbkBytes::mid(text, int(position), length);
        line(rawLabel, Gbk::decode(raw));
        const QByteArray trimmed = GbkBytes::trimSpaces(raw);
        line(u"把取到的数据删除前后空："_s, Gbk::decode(trimmed));
        // Blank test bytes end the trial with no result, so the result box keeps its current text.
        if (trimmed.isEmpty())
            return trial;
        const QByteArray again = GbkBytes::mid(text, int(position) + SerialProfile::number(offset),
                                               SerialProfile::number(valueLength));
        line(u"再次取结果所需原始数据："_s, Gbk::decode(again));
        const QString value = Gbk::decode(GbkBytes::trimSpaces(again));
        line(u"再次把取到的数据删除前后空："_s, value);
        trial.result = value;
        return trial;
    }

    const QByteArray raw = GbkBytes::mid(text, SerialProfile::number(start), length);
    line(rawLabel, Gbk::decode(raw));
    trial.result = Gbk::decode(raw);
    const auto at = [&raw](int position, int count) { return GbkBytes::mid(raw, position, count); };
    // Logs a decimal reading of the first three bytes while the result stays the raw text: "056"
    // reads as 5.6 because the leading zero drops, and "120" reads as 12.0 because the trailing
    // zero becomes the tenths.
    if (at(1, 1) == "0")
        line(rawLabel, Gbk::decode(at(2, 1) + '.' + at(3, 1)));
    else if (at(3, 1) == "0")
        line(rawLabel, Gbk::decode(at(1, 2) + '.' + at(3, 1)));
    return trial;
}

} // namespace exam
