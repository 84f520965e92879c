#pragma once

#include "link/analysermessage.h"
#include "link/astmmessage.h"
#include "link/linkprotocol.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>

namespace exam {

// How one analyser speaks.
struct LinkSettings
{
    enum class Protocol { Astm, Hl7 };

    Protocol protocol = Protocol::Astm;
    // ASTM only: the frames of the low-level protocol (LIS1-A); false for records without
    // framing, as some analysers send them over TCP.
    bool framed = true;
    // The character set of the analyser's text (a name Qt's text codecs know).
    QString charset = QStringLiteral("GBK");
    LinkLimits limits;

    static bool isKnownCharset(const QString &name);
};

// One analyser's conversation, without a transport: the link protocol (ASTM framed or not,
// HL7 over MLLP) and the reading of its messages. A message is handed to the owner before
// the bytes that complete it are acknowledged (the ASTM frame's ACK, the HL7 ACK: AA, or
// AE/AR with the reason). ASTM host queries are answered through answer(), which the owner
// calls with what it found.
//
// While replaying (bytes read back from the journal after a restart) nothing is written
// and nothing answered: the messages come out as they did the first time.
class AnalyserSession
{
public:
    struct Handlers
    {
        std::function<void(const QByteArray &)> write;
        std::function<void(const AnalyserMessage &)> message;
        std::function<void(const LinkNote &)> note;
    };

    explicit AnalyserSession(const LinkSettings &settings);
    ~AnalyserSession();
    AnalyserSession(const AnalyserSession &) = delete;
    AnalyserSession &operator=(const AnalyserSession &) = delete;

    void setHandlers(Handlers handlers) { m_handlers = std::move(handlers); }
    // The time written into replies; the system's clock unless tests set one.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    void setReplaying(bool replaying) { m_replaying = replaying; }
    bool isReplaying() const { return m_replaying; }

    const LinkSettings &settings() const { return m_settings; }

    void receive(QByteArrayView bytes, qint64 now);
    void advance(qint64 now);
    qint64 nextDeadline() const { return m_link->nextDeadline(); }
    void reset() { m_link->reset(); }
    qint64 received() const { return m_link->received(); }
    qint64 restartPoint() const { return m_link->restartPoint(); }

    // Answers the host query of message `to` (ASTM) with the specimens found.
    void answer(const AnalyserMessage &to, const QList<Astm::QueryAnswer> &found, qint64 now);

private:
    void take(const LinkMessage &message, qint64 now);
    // Why the bytes make no text to keep; empty when they do.
    QString decode(const QByteArray &bytes, QString *text) const;
    void send(const QString &text, qint64 now);

    LinkSettings m_settings;
    std::unique_ptr<LinkProtocol> m_link;
    Handlers m_handlers;
    std::function<QDateTime()> m_clock;
    bool m_replaying = false;
    qint64 m_now = 0;
    int m_acknowledgements = 0;
};

} // namespace exam
