#pragma once

#include "link/linkprotocol.h"

#include <QByteArray>

namespace exam {

// The minimal lower layer protocol of HL7 v2 over TCP: each message is framed as
// <VT> message <FS><CR>. Bytes outside a frame are ignored; a VT inside a message drops
// the message so far. A message larger than the limit is delivered without its text and
// with an error, its head kept (LinkMessage::text) so that it can still be answered.
class MllpLink final : public LinkProtocol
{
public:
    explicit MllpLink(LinkLimits limits = {});

    void receive(QByteArrayView bytes, qint64 now) override;
    void send(const QByteArray &message, qint64 now) override;
    void reset() override;
    qint64 restartPoint() const override { return m_inside ? m_start : m_received; }

    static constexpr char Vt = 0x0b;
    static constexpr char Fs = 0x1c;
    static constexpr char Cr = 0x0d;
    // The head of a message too large that is kept to answer it.
    static constexpr qsizetype KeptHead = 4096;

private:
    void take(char c);
    void finish(qint64 end);

    LinkLimits m_limits;
    bool m_inside = false;
    bool m_sawFs = false;
    bool m_tooLong = false;
    QByteArray m_message;
    qint64 m_start = 0;
    qint64 m_ignored = 0;
};

} // namespace exam
