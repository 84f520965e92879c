/*
 * Runs both directions of the link as one state machine fed one byte at a time. m_received counts
 * every byte, so m_received - 1 is the stream offset of the byte being handled. advance fires the
 * single deadline of the current state. Accepted frame texts go to the assembler with their stream
 * offsets. Replies queue in m_outbox, whose first entry is the one being bid for or sent; send
 * bids at once only from Idle, otherwise becomeIdle bids once the link is free.
 */
#include "link/astmlink.h"

#include "link/astmframe.h"

using namespace Qt::StringLiterals;

namespace exam {

AstmLink::AstmLink(LinkLimits limits)
    : m_limits(limits)
    , m_assembler(
          limits, [this](const LinkMessage &message) { deliver(message); },
          [this](const QString &text) { note(text); })
{
}

void AstmLink::receive(QByteArrayView bytes, qint64 now)
{
    for (char c : bytes) {
        ++m_received;
        take(c, now);
    }
    // Ignored bytes are reported once per call rather than once per byte.
    if (m_ignored > 0) {
        note(u"%1 bytes outside a frame were ignored"_s.arg(m_ignored));
        m_ignored = 0;
    }
}

void AstmLink::take(char c, qint64 now)
{
    switch (m_state) {
    case State::Idle:
    // While a reply waits to bid again, an ENQ from the analyser is still answered; this is how
    // contention lets the analyser go first.
    case State::Waiting:
        if (c == Astm::Enq)
            startReceiving(now);
        else
            ++m_ignored;
        break;
    case State::Receiving:
        takeWhileReceiving(c, now);
        break;
    case State::Bidding:
        bidAnswered(c, now);
        break;
    case State::Sending:
        frameAnswered(c, now);
        break;
    }
}

void AstmLink::startReceiving(qint64 now)
{
    write(QByteArray(1, Astm::Ack));
    m_state = State::Receiving;
    m_deadline = now + FrameTimeout;
    // m_received already counts the ENQ, so this is the ENQ's own offset, which restartPoint
    // returns while the transfer runs.
    m_transferStart = m_received - 1;
    m_inFrame = false;
    // A transfer's frames are numbered from 1, and -1 as the last accepted number means no first
    // frame can pass as a repeat.
    m_expected = 1;
    m_lastAccepted = -1;
}

void AstmLink::takeWhileReceiving(char c, qint64 now)
{
    if (m_inFrame) {
        switch (c) {
        case Astm::Lf:
            m_inFrame = false;
            endFrame(now);
            return;
        case Astm::Stx:
            note(u"a frame without its end was dropped"_s);
            startFrame();
            return;
        case Astm::Eot:
            endReceiving(u"the transfer ended inside a frame"_s, now);
            return;
        case Astm::Enq:
            m_assembler.abort(u"the analyser began a new transfer inside a frame"_s);
            startReceiving(now);
            return;
        default:
            // Bytes past maxFrame are dropped, but the frame is still read up to its LF and then
            // refused with NAK.
            if (m_frame.size() < m_limits.maxFrame)
                m_frame += c;
            else
                m_frameTooLong = true;
            return;
        }
    }
    switch (c) {
    case Astm::Stx:
        startFrame();
        break;
    case Astm::Eot:
        endReceiving(u"the transfer ended before the message was complete"_s, now);
        break;
    case Astm::Enq:
        m_assembler.abort(u"the analyser began a new transfer"_s);
        startReceiving(now);
        break;
    default:
        ++m_ignored;
        break;
    }
}

void AstmLink::startFrame()
{
    m_inFrame = true;
    m_frameTooLong = false;
    m_frame.clear();
    // The offset of the STX; endFrame adds 2 to skip the STX and FN.
    m_frameStart = m_received - 1;
}

void AstmLink::endFrame(qint64 now)
{
    // Any complete frame, good or refused, restarts the wait for the next one.
    m_deadline = now + FrameTimeout;
    const QByteArray nak(1, Astm::Nak);
    if (m_frameTooLong) {
        note(u"a frame longer than %1 bytes was refused"_s.arg(m_limits.maxFrame));
        write(nak);
        return;
    }
    Astm::Frame frame;
    switch (Astm::parseFrame(m_frame, &frame)) {
    case Astm::FrameCheck::Ok:
        break;
    case Astm::FrameCheck::Malformed:
        note(u"a malformed frame was refused"_s);
        write(nak);
        return;
    case Astm::FrameCheck::BadChecksum:
        note(u"a frame with a wrong checksum was refused"_s);
        write(nak);
        return;
    case Astm::FrameCheck::BadText:
        note(u"a frame with a control character in its text was refused"_s);
        write(nak);
        return;
    }
    // The repeat check comes before the sequence check. After frame 3 is accepted, m_expected is
    // 4, so a resent frame 3 is acknowledged rather than refused.
    if (frame.number == m_lastAccepted) {
        note(u"frame %1 came again; acknowledged and ignored"_s.arg(frame.number), false);
        write(QByteArray(1, Astm::Ack));
        return;
    }
    if (frame.number != m_expected) {
        note(u"frame %1 was refused: frame %2 was expected"_s.arg(frame.number).arg(m_expected));
        write(nak);
        return;
    }
    m_lastAccepted = frame.number;
    // Numbers wrap after 7: accepting frame 7 means frame 0 is expected next.
    m_expected = (frame.number + 1) % 8;
    // The message this frame completes goes out before the frame is acknowledged, so that
    // its receiver may first make it safe.
    m_assembler.add(frame.text, m_frameStart + 2, m_received); // after STX and FN
    if (frame.last)
        m_assembler.endBlock(m_received);
    write(QByteArray(1, Astm::Ack));
}

void AstmLink::endReceiving(const QString &why, qint64 now)
{
    m_inFrame = false;
    m_assembler.abort(why);
    becomeIdle(now);
}

void AstmLink::becomeIdle(qint64 now)
{
    m_state = State::Idle;
    m_deadline = -1;
    if (!m_outbox.isEmpty())
        bid(now);
}

void AstmLink::send(const QByteArray &records, qint64 now)
{
    if (records.isEmpty())
        return;
    if (m_outbox.size() >= MaxOutbox) {
        note(u"too many replies waiting; the oldest was dropped"_s);
        // While bidding or sending, the first entry is the reply in flight, so the next oldest one
        // goes instead.
        if (m_state == State::Sending || m_state == State::Bidding)
            m_outbox.removeAt(1);
        else
            m_outbox.removeFirst();
    }
    m_outbox << records;
    if (m_state == State::Idle)
        bid(now);
}

void AstmLink::bid(qint64 now)
{
    // m_bids counts the bids made for the first reply. It is cleared when a bid is acknowledged or
    // a reply is dropped.
    ++m_bids;
    write(QByteArray(1, Astm::Enq));
    m_state = State::Bidding;
    m_deadline = now + ReplyTimeout;
}

void AstmLink::bidLater(qint64 delay, qint64 now)
{
    // With MaxAttempts at 6, the sixth bid that is refused or left unanswered drops the reply
    // instead of waiting again.
    if (m_bids >= MaxAttempts) {
        dropReply(u"the analyser took no reply after %1 attempts"_s.arg(MaxAttempts), now);
        return;
    }
    m_state = State::Waiting;
    m_deadline = now + delay;
}

void AstmLink::bidAnswered(char c, qint64 now)
{
    switch (c) {
    case Astm::Ack:
        // The frames are built only once the analyser accepts the bid, from the reply at the head
        // of the outbox.
        m_frames = Astm::frames(m_outbox.first());
        m_frameIndex = 0;
        m_naks = 0;
        m_bids = 0;
        sendFrame(now);
        break;
    case Astm::Nak:
        note(u"the analyser is busy (NAK); the reply waits"_s, false);
        bidLater(BusyDelay, now);
        break;
    case Astm::Enq:
        note(u"both sides bid at once; the analyser goes first"_s, false);
        bidLater(ContentionDelay, now);
        break;
    default:
        ++m_ignored;
        break;
    }
}

void AstmLink::sendFrame(qint64 now)
{
    write(m_frames.at(m_frameIndex));
    m_state = State::Sending;
    m_deadline = now + ReplyTimeout;
}

void AstmLink::frameAnswered(char c, qint64 now)
{
    // EOT from the analyser counts as acceptance of the frame here; any byte other than ACK or EOT
    // counts as a refusal.
    if (c == Astm::Ack || c == Astm::Eot) {
        m_naks = 0;
        if (++m_frameIndex < m_frames.size()) {
            sendFrame(now);
            return;
        }
        write(QByteArray(1, Astm::Eot));
        m_outbox.removeFirst();
        m_frames.clear();
        becomeIdle(now);
        return;
    }
    // m_naks is cleared on each acceptance, so it counts refusals of the current frame only. The
    // frame goes out six times in all before the reply is dropped.
    if (++m_naks >= MaxAttempts) {
        write(QByteArray(1, Astm::Eot));
        dropReply(u"the analyser refused a frame %1 times"_s.arg(MaxAttempts), now);
        return;
    }
    sendFrame(now);
}

void AstmLink::dropReply(const QString &why, qint64 now)
{
    note(why + u"; the reply was dropped"_s);
    m_outbox.removeFirst();
    m_frames.clear();
    m_bids = 0;
    becomeIdle(now);
}

void AstmLink::advance(qint64 now)
{
    if (m_deadline < 0 || now < m_deadline)
        return;
    switch (m_state) {
    case State::Idle:
        m_deadline = -1;
        break;
    case State::Receiving:
        endReceiving(u"no frame came for 30 s"_s, now);
        break;
    case State::Bidding:
        note(u"no reply to ENQ within 15 s"_s);
        write(QByteArray(1, Astm::Eot));
        // An unanswered ENQ is handled like a busy answer: EOT is sent, then a new bid follows
        // after BusyDelay, and it counts against MaxAttempts.
        bidLater(BusyDelay, now);
        break;
    case State::Sending:
        write(QByteArray(1, Astm::Eot));
        dropReply(u"no reply to a frame within 15 s"_s, now);
        break;
    case State::Waiting:
        bid(now);
        break;
    }
}

qint64 AstmLink::restartPoint() const
{
    // While receiving, this is the ENQ that began the transfer; otherwise it is the count of bytes
    // taken so far.
    return m_state == State::Receiving ? m_transferStart : m_received;
}

void AstmLink::reset()
{
    m_assembler.abort(u"the connection closed"_s);
    if (!m_outbox.isEmpty())
        note(u"the connection closed; %1 replies were dropped"_s.arg(m_outbox.size()));
    m_outbox.clear();
    m_frames.clear();
    m_bids = 0;
    m_inFrame = false;
    m_state = State::Idle;
    m_deadline = -1;
}

} // namespace exam
