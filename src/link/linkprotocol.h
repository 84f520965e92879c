#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

namespace exam {

// The bounds of what one analyser may send; more is refused, never kept.
struct LinkLimits
{
    qsizetype maxFrame = 64 * 1024;     // one frame (ASTM), one record without framing
    qsizetype maxMessage = 1024 * 1024; // one message (ASTM H … L, one HL7 message)
};

// A message taken from the byte stream, without its framing. start and end are offsets in
// the stream of received bytes (see LinkProtocol::received()): the message came in the
// bytes [start, end).
struct LinkMessage
{
    QByteArray text;
    qint64 start = 0;
    qint64 end = 0;
    QString error; // not empty: refused at the link (too large); text empty, or its head (HL7)
};

// Something the link did that the person looking after the site may want to know: a
// refused frame, a dropped message, a timeout. Never holds what the message said.
struct LinkNote
{
    bool warning = false;
    QString text;
};

// The transport-agnostic side of one analyser's protocol: bytes in, bytes out, messages
// and notes out, driven by a clock the caller gives (milliseconds of a steady clock), so
// that timeouts are tested without waiting.
class LinkProtocol
{
public:
    struct Handlers
    {
        std::function<void(const QByteArray &)> write;
        std::function<void(const LinkMessage &)> message;
        std::function<void(const LinkNote &)> note;
    };

    virtual ~LinkProtocol() = default;

    void setHandlers(Handlers handlers) { m_handlers = std::move(handlers); }

    // Bytes arrived at time now.
    virtual void receive(QByteArrayView bytes, qint64 now) = 0;
    // The clock reached now: the timers that ran out act.
    virtual void advance(qint64 now) { Q_UNUSED(now) }
    // When advance() has something to do next; -1 for nothing.
    virtual qint64 nextDeadline() const { return -1; }
    // Sends a message: ASTM records, or HL7 segments, each ending in CR.
    virtual void send(const QByteArray &message, qint64 now) = 0;
    // The connection is gone: what was half received and what waits to be sent are dropped.
    virtual void reset() = 0;

    // How many bytes receive() has taken so far: the offset of the next byte.
    qint64 received() const { return m_received; }
    // An offset where the link had nothing half received: the bytes from there on, given to
    // a fresh link, make the messages this one made that end after it (timeouts aside).
    // What a journal replays after a restart begins here.
    virtual qint64 restartPoint() const = 0;

protected:
    void write(const QByteArray &bytes) const;
    void deliver(const LinkMessage &message) const;
    void note(const QString &text, bool warning = true) const;

    Handlers m_handlers;
    qint64 m_received = 0;
};

} // namespace exam
