/*
 * Replays a transcript over a device. next() writes Send steps at once, starts the single-shot
 * timer for a Wait step, and for an Expect step waits until the received bytes match. The same
 * timer serves both kinds of wait, and m_waitingForReply tells a reply timeout from an elapsed
 * wait. Each exchange is reported through exchanged(), and finished() is emitted once.
 */
#include "link/transcriptplayer.h"

#include <QIODevice>

using namespace Qt::StringLiterals;

namespace exam {

TranscriptPlayer::TranscriptPlayer(Transcript transcript, QIODevice *device, QObject *parent)
    : QObject(parent)
    , m_transcript(std::move(transcript))
    , m_device(device)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_waitingForReply) {
            const Transcript::Step &step = m_transcript.steps().at(m_step);
            finish(false, u"line %1: expected %2, got %3"_s.arg(step.line).arg(
                              QString::fromLatin1(step.expected.text()),
                              QString::fromLatin1(Transcript::readable(m_received))));
        } else {
            ++m_step;
            next();
        }
    });
    connect(device, &QIODevice::readyRead, this, [this] {
        // Bytes are kept even while no reply is awaited, and the next Expect step matches them.
        m_received += m_device->readAll();
        if (m_waitingForReply)
            takeReply();
    });
}

void TranscriptPlayer::start()
{
    m_step = 0;
    // From the event loop, so that finished() never comes before start() returns.
    QMetaObject::invokeMethod(this, &TranscriptPlayer::next, Qt::QueuedConnection);
}

void TranscriptPlayer::next()
{
    const QList<Transcript::Step> &steps = m_transcript.steps();
    while (!m_done && m_step < steps.size()) {
        const Transcript::Step &step = steps.at(m_step);
        switch (step.kind) {
        case Transcript::Step::Kind::Send:
            emit exchanged("> " + Transcript::readable(step.bytes));
            // A partial write also counts as a failure.
            if (!m_device || m_device->write(step.bytes) != step.bytes.size()) {
                finish(false, u"line %1: cannot send"_s.arg(step.line));
                return;
            }
            ++m_step;
            break;
        case Transcript::Step::Kind::Wait:
            m_timer.start(int(step.wait));
            return;
        case Transcript::Step::Kind::Expect:
            m_waitingForReply = true;
            m_timer.start(m_replyTimeout);
            // The reply may already have arrived.
            takeReply();
            return;
        }
    }
    finish(true, {});
}

void TranscriptPlayer::takeReply()
{
    const BytePattern &expected = m_transcript.steps().at(m_step).expected;
    // The shortest beginning of what arrived that makes the answer: what follows belongs
    // to the next answer.
    for (qsizetype n = 0; n <= m_received.size(); ++n) {
        if (!expected.matches(QByteArrayView(m_received).first(n)))
            continue;
        emit exchanged("< " + Transcript::readable(QByteArrayView(m_received).first(n)));
        m_received.remove(0, n);
        m_waitingForReply = false;
        m_timer.stop();
        ++m_step;
        next();
        return;
    }
}

void TranscriptPlayer::finish(bool ok, const QString &report)
{
    // The loop in next() also checks m_done, so no step runs after the first finish.
    if (m_done)
        return;
    m_done = true;
    m_waitingForReply = false;
    m_timer.stop();
    emit finished(ok, report);
}

} // namespace exam
