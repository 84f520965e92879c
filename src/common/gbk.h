#pragma once

#include <QByteArray>
#include <QString>

namespace exam::Gbk {

// Texts of files, templates and analyser messages are GBK (code page 936).
QByteArray encode(const QString &text);
QString decode(const QByteArray &bytes);

// Length of the text in GBK bytes.
int byteLength(const QString &text);

// The characters that lie wholly inside the bytes [start, start + count) of the GBK text,
// with start counted from 1. A character cut by either end is left out.
QString midBytes(const QString &text, int start, int count);
QString leftBytes(const QString &text, int count);

} // namespace exam::Gbk
