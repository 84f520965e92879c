#pragma once

#include "workstation/instruments/serialprofile.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace exam {

// The values of one message for the result fields 1 … 15; an empty optional leaves the
// field as the operator typed it (the sub-item has no comparison key).
using SerialValues = std::array<std::optional<QString>, SerialProfile::SubItems>;

namespace SerialParser {

// The values of the message as the profile locates them: by comparison key (uniform
// start) or at fixed positions with the decimal-point rules (per-item start). Positions
// and lengths count bytes of the GBK text; a value becomes text only here, whole
// characters only.
SerialValues extract(const QByteArray &message, const SerialProfile &profile);

// One value at a fixed position with a decimal rule ("1": 478 → 47.8, "2": 478 → 4.78)
// and the leading zero dropped (052 → 5.2 / .52).
QByteArray perItemValue(const QByteArray &message, int start, int length, const QString &rule);
// One value after a comparison key; empty when the key does not occur.
QByteArray uniformValue(const QByteArray &message, const QByteArray &key, int offset, int length);

// The specimen number at the profile's position (ABHQCQS, ABHQCW), blanks trimmed; empty
// when the profile names no position or the message is too short.
QString specimenNumber(const QByteArray &message, const SerialProfile &profile);

} // namespace SerialParser

// What a press of a port's write button did.
struct SerialWrite
{
    enum class Outcome { Written, NoData, WrongItem };
    Outcome outcome = Outcome::NoData;
    QString message; // the refusal, for a message box titled title
    QString title;
    SerialValues values;    // Written: what goes into the result fields
    qsizetype consumed = 0; // bytes dropped from the front of the buffer
    QDateTime arrived;      // Written: when the message's last byte arrived (or was loaded)
};

// The receive buffer of one port: the bytes in arrival order, the count of messages whose
// end character arrived and that are not yet written, and the port's write button
// (shown, caption).
//
// Message boundaries: with an end character a message ends with it (line ends right after
// it go with it); what follows is the next message. Without one, the first message ends
// where its first three bytes occur again, from byte 10 on, or else is the whole buffer.
class SerialBuffer
{
public:
    SerialBuffer() = default;
    SerialBuffer(QByteArray endMark, QString itemPrefix);

    const QByteArray &bytes() const { return m_bytes; }
    bool isEmpty() const { return m_bytes.isEmpty(); }
    int pendingCount() const { return m_pending; }
    bool writeAvailable() const { return m_writeAvailable; }
    QString caption() const { return m_caption; }
    QByteArray endMark() const { return m_endMark; }

    // Received bytes. Without an end character the write becomes available at once; with
    // one, every end character adds a pending message (caption prefix + " " + count).
    // Returns whether the pending count, the caption or the availability changed.
    bool receive(const QByteArray &bytes);
    // Text loaded from a file: appended without counting; the write becomes available.
    void load(const QByteArray &bytes);

    // The length of the first message and its bytes (see the class comment).
    qsizetype firstMessageLength() const;
    QByteArray firstMessage() const { return m_bytes.left(firstMessageLength()); }

    // The whole messages of the bytes, in order; with an end character, what follows the
    // last end character is a partial message and goes into partial.
    static QList<QByteArray> split(const QByteArray &bytes, const QByteArray &endMark,
                                   QByteArray *partial);
    // One message's values for the window's item: NoData for no bytes, WrongItem for a
    // profile of another item than the window's, else Written.
    static SerialWrite decode(const QByteArray &message, const SerialProfile &profile,
                              const QString &windowItem);

    // Writes the first message: refuses an empty buffer and a profile of another item
    // than the window's (nothing changes then), else extracts the values, counts the
    // pending messages down and drops the message. imya keeps the write available when
    // nothing is left.
    SerialWrite write(const SerialProfile &profile, const QString &windowItem, bool imya);

private:
    bool holdsCompleteMessage() const;

    QByteArray m_bytes;
    QByteArray m_endMark;
    QString m_prefix;
    QString m_caption;
    int m_pending = 0;
    bool m_writeAvailable = false;
};

} // namespace exam
