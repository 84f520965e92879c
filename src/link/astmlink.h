#pragma once

#include "link/astmassembler.h"
#include "link/linkprotocol.h"

#include <QByteArray>
#include <QList>

namespace exam {

// The low-level protocol of clinical analysers (CLSI LIS1-A, ASTM E1381) on the side of
// the laboratory system, over any byte transport (a serial line, TCP).
//
// Receiving: ENQ is answered with ACK; each frame is checked (number, checksum, layout)
// and answered with ACK, or NAK for the sender to send it again; a frame repeated with the
// number of the last one accepted (our ACK was lost) is acknowledged and ignored. The texts
// of accepted frames make the records of messages (AstmAssembler). EOT ends the transfer;
// a message cut off by EOT, by a new ENQ or by 30 s without a frame is dropped.
//
// Sending (replies to host queries): ENQ, then the frames one by one, each sent again on
// NAK (or any reply but ACK and EOT) up to six times, then EOT. 15 s without a reply to ENQ
// or to a frame ends the attempt with EOT. NAK to ENQ: ENQ again after 10 s. ENQ answered
// with ENQ is contention, which the analyser wins: this side answers the analyser's next
// ENQ and bids again when that transfer ends, or 20 s later when none comes. A message that
// finds no receiver after six bids is dropped.
class AstmLink final : public LinkProtocol
{
public:
    explicit AstmLink(LinkLimits limits = {});

    void receive(QByteArrayView bytes, qint64 now) override;
    void advance(qint64 now) override;
    qint64 nextDeadline() const override { return m_deadline; }
    void send(const QByteArray &records, qint64 now) override;
    void reset() override;
    // The ENQ that began the transfer under way, else the next byte.
    qint64 restartPoint() const override;

    static constexpr qint64 ReplyTimeout = 15'000;
    static constexpr qint64 FrameTimeout = 30'000;
    static constexpr qint64 BusyDelay = 10'000;
    static constexpr qint64 ContentionDelay = 20'000;
    static constexpr int MaxAttempts = 6;
    // Replies waiting beyond this number make the oldest go.
    static constexpr int MaxOutbox = 64;

private:
    enum class State {
        Idle,
        Receiving, // a transfer from the analyser
        Bidding,   // ENQ sent, waiting for its reply
        Sending,   // a frame sent, waiting for its reply
        Waiting,   // a reply waits for the time to bid again
    };

    void take(char c, qint64 now);
    void takeWhileReceiving(char c, qint64 now);
    void startFrame();
    void endFrame(qint64 now);
    void startReceiving(qint64 now);
    void endReceiving(const QString &why, qint64 now);
    void bid(qint64 now);
    void bidAnswered(char c, qint64 now);
    void frameAnswered(char c, qint64 now);
    void sendFrame(qint64 now);
    void bidLater(qint64 delay, qint64 now);
    void dropReply(const QString &why, qint64 now);
    void becomeIdle(qint64 now);

    LinkLimits m_limits;
    AstmAssembler m_assembler;
    State m_state = State::Idle;
    qint64 m_deadline = -1;
    qint64 m_ignored = 0;

    // Receiving.
    qint64 m_transferStart = 0;
    bool m_inFrame = false;
    bool m_frameTooLong = false;
    QByteArray m_frame;
    qint64 m_frameStart = 0;
    int m_expected = 1;
    int m_lastAccepted = -1;

    // Sending.
    QList<QByteArray> m_outbox;
    QList<QByteArray> m_frames;
    qsizetype m_frameIndex = 0;
    int m_naks = 0;
    int m_bids = 0;
};

} // namespace exam
