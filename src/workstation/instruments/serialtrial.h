#pragma once

#include <QString>

#include <optional>

namespace exam {

// The profile window's trial extraction on captured text (its "测试" button), with the
// log of every step as the window shows it. Positions count bytes of the GBK text from 1.
struct SerialTrial
{
    QString log;                   // lines ending in "\r\n"
    std::optional<QString> result; // the text for the result box; none leaves it as it is

    // With a key: the key's position, the testLength bytes there, and when they are not
    // blank the valueLength bytes at the position plus offset. Without a key: the
    // testLength bytes at start.
    static SerialTrial run(const QString &received, const QString &key, const QString &start,
                           const QString &testLength, const QString &offset,
                           const QString &valueLength);
};

} // namespace exam
