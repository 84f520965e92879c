#pragma once

#include "link/analysersession.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace exam {

// Bytes with gaps: literal pieces with "any bytes" between them.
class BytePattern
{
public:
    BytePattern() = default;

    void appendLiteral(const QByteArray &bytes);
    void appendAny();
    void append(const BytePattern &other);
    bool isEmpty() const { return !hasGaps() && m_pieces.front().isEmpty(); }
    bool hasGaps() const { return m_pieces.size() > 1; }
    // The bytes of a pattern without gaps.
    QByteArray literal() const { return m_pieces.front(); }
    // Whether all of bytes matches.
    bool matches(QByteArrayView bytes) const;
    // The pattern in the transcript's notation.
    QByteArray text() const;

private:
    QList<QByteArray> m_pieces{QByteArray()}; // "any bytes" between each two
};

// A conversation with an analyser written down to be read by people and replayed by tests
// and the simulator (examlink --simulate). One line each:
//
//   # a comment                 (blank lines too are ignored)
//   protocol: astm              astm (LIS1-A frames), astm-records (no framing) or hl7
//   charset: GBK                the analyser's character set (GBK when not given)
//   > text                      bytes the analyser sends
//   < text                      bytes the system answers; <*> stands for any bytes
//   wait 16s                    time passes (also 500ms)
//
// Control characters are written by name in angle brackets: <STX> <ETX> <ETB> <EOT> <ENQ>
// <ACK> <NAK> <CR> <LF> <VT> <FS> and others of ASCII's names, any byte as <xHH>, and "<"
// itself as <lt>. Other text is encoded in the charset. Each ">" line is sent as one piece,
// so a frame split over two lines arrives in two pieces.
class Transcript
{
public:
    struct Step
    {
        enum class Kind { Send, Expect, Wait };
        Kind kind = Kind::Send;
        QByteArray bytes;     // Send
        BytePattern expected; // Expect
        qint64 wait = 0;      // Wait, in milliseconds
        int line = 0;
    };

    bool load(const QString &path);
    bool parse(const QByteArray &content);

    const QList<Step> &steps() const { return m_steps; }
    LinkSettings settings() const { return m_settings; }
    QString errorString() const { return m_error; }

    // Bytes in the notation of transcripts, for logs and failure messages.
    static QByteArray readable(QByteArrayView bytes);

private:
    bool parseLine(const QString &line, int number);
    bool parseBytes(QStringView text, int number, BytePattern *out);
    bool fail(int number, const QString &why);

    QList<Step> m_steps;
    LinkSettings m_settings;
    QString m_error;
};

} // namespace exam
