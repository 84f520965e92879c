#pragma once

#include "link/transcript.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QIODevice;

namespace exam {

// Plays the analyser's side of a transcript over a device (a serial port, a TCP socket)
// in real time: sends its ">" lines, waits for each "<" answer (any bytes at a <*>), and
// pauses at its "wait" lines. finished(false) when an answer does not come, or comes
// different, within the reply timeout.
class TranscriptPlayer : public QObject
{
    Q_OBJECT
public:
    TranscriptPlayer(Transcript transcript, QIODevice *device, QObject *parent = nullptr);

    void setReplyTimeout(int ms) { m_replyTimeout = ms; }
    void start();

    static constexpr int DefaultReplyTimeout = 30'000;

signals:
    // One line of the conversation in the transcript's notation, "> …" or "< …".
    void exchanged(const QByteArray &line);
    void finished(bool ok, const QString &report);

private:
    void next();
    void takeReply();
    void finish(bool ok, const QString &report);

    Transcript m_transcript;
    QPointer<QIODevice> m_device;
    QByteArray m_received;
    qsizetype m_step = 0;
    bool m_waitingForReply = false;
    bool m_done = false;
    int m_replyTimeout = DefaultReplyTimeout;
    QTimer m_timer;
};

} // namespace exam
