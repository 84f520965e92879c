/*
 * Joins one analyser's link protocol to message reading. The constructor picks MllpLink, AstmLink
 * or AstmRecordLink and routes its callbacks. receive and advance store the time that take uses.
 * take decodes the charset, reads HL7 or ASTM, hands the message to the owner and, for HL7, sends
 * the acknowledgement.
 */
#include "link/analysersession.h"

#include "link/astmlink.h"
#include "link/astmrecordlink.h"
#include "link/hl7message.h"
#include "link/mllplink.h"

#include <QStringDecoder>
#include <QStringEncoder>

using namespace Qt::StringLiterals;

namespace exam {

bool LinkSettings::isKnownCharset(const QString &name)
{
    return !name.isEmpty() && QStringDecoder(name.toLatin1().constData()).isValid();
}

AnalyserSession::AnalyserSession(const LinkSettings &settings)
    : m_settings(settings)
    , m_clock([] { return QDateTime::currentDateTime(); })
{
    if (settings.protocol == LinkSettings::Protocol::Hl7)
        m_link = std::make_unique<MllpLink>(settings.limits);
    else if (settings.framed)
        m_link = std::make_unique<AstmLink>(settings.limits);
    else
        m_link = std::make_unique<AstmRecordLink>(settings.limits);
    LinkProtocol::Handlers handlers;
    // Writes are dropped while replaying, so journal bytes never reach the analyser again.
    handlers.write = [this](const QByteArray &bytes) {
        if (!m_replaying && m_handlers.write)
            m_handlers.write(bytes);
    };
    // The link's message callback carries no time, so take uses the time stored by receive or
    // advance.
    handlers.message = [this](const LinkMessage &message) { take(message, m_now); };
    handlers.note = [this](const LinkNote &note) {
        if (m_handlers.note)
            m_handlers.note(note);
    };
    m_link->setHandlers(std::move(handlers));
}

AnalyserSession::~AnalyserSession() = default;

void AnalyserSession::receive(QByteArrayView bytes, qint64 now)
{
    m_now = now;
    m_link->receive(bytes, now);
}

void AnalyserSession::advance(qint64 now)
{
    m_now = now;
    m_link->advance(now);
}

QString AnalyserSession::decode(const QByteArray &bytes, QString *text) const
{
    // An unknown charset name leaves the decoder invalid, which is reported the same way as
    // undecodable bytes.
    QStringDecoder decoder(m_settings.charset.toLatin1().constData());
    *text = decoder.decode(bytes);
    if (!decoder.isValid() || decoder.hasError())
        return u"characters the charset %1 cannot read"_s.arg(m_settings.charset);
    // NUL stands in no text a database keeps.
    if (text->contains(QChar(u'\0')))
        return u"a NUL character"_s;
    return {};
}

void AnalyserSession::send(const QString &text, qint64 now)
{
    // Replies are dropped while replaying, as in the write handler.
    if (m_replaying)
        return;
    QStringEncoder encoder(m_settings.charset.toLatin1().constData());
    m_link->send(encoder.encode(text), now);
}

void AnalyserSession::take(const LinkMessage &link, qint64 now)
{
    AnalyserMessage message;
    QString text;
    const QString undecodable = decode(link.text, &text);
    const bool hl7 = m_settings.protocol == LinkSettings::Protocol::Hl7;
    Hl7::Reading reading;
    if (hl7) {
        // HL7 is read even when the link reported an error, and that reading still feeds the
        // acknowledgement; ASTM is read only when there is no link error.
        reading = Hl7::read(text);
        message = reading.message;
    } else if (link.error.isEmpty()) {
        message = Astm::read(text);
    }
    // A link error takes precedence over a charset error. Either one empties the results and
    // queries and turns the HL7 acknowledgement into an error.
    if (!link.error.isEmpty() || !undecodable.isEmpty()) {
        message.results.clear();
        message.queries.clear();
        message.error = link.error.isEmpty() ? undecodable : link.error;
        reading.acknowledgement = Hl7::Acknowledgement::Error;
        reading.message.error = message.error;
    }
    message.text = link.text;
    message.start = link.start;
    message.end = link.end;
    // Delivered before it is acknowledged, so that the owner may first make it safe.
    if (m_handlers.message)
        m_handlers.message(message);
    if (hl7) {
        const QDateTime time = m_clock();
        // Unique enough among this side's acknowledgements: time and a running number.
        const QString id = time.toString(u"yyyyMMddHHmmsszzz"_s) +
                           QString::number(++m_acknowledgements % 100).rightJustified(2, u'0');
        // The id is 17 digits of time to the millisecond plus a two-digit counter modulo 100, so
        // both the 7th and the 107th acknowledgement end in 07.
        send(Hl7::acknowledgement(reading, time, id), now);
    }
}

void AnalyserSession::answer(const AnalyserMessage &to, const QList<Astm::QueryAnswer> &found,
                             qint64 now)
{
    // HL7 messages get no query answer here; only ASTM replies are sent.
    if (m_settings.protocol != LinkSettings::Protocol::Astm)
        return;
    send(Astm::queryReply(found, to.sender, m_clock()), now);
}

} // namespace exam
