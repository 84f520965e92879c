/*
 * Builds ASTM messages from record text. add splits bytes into records at CR and drops LF, and
 * endBlock ends a record cut off by a block end. endRecord groups records from a header to a
 * terminator and delivers them with their stream offsets. Oversized records or messages are still
 * delivered at the terminator, marked with an error. abort drops what is in progress.
 */
#include "link/astmassembler.h"

#include "link/astmframe.h"

using namespace Qt::StringLiterals;

namespace exam {

namespace {

bool isAlphanumeric(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

AstmAssembler::AstmAssembler(LinkLimits limits, std::function<void(const LinkMessage &)> deliver,
                             std::function<void(const QString &)> note)
    : m_limits(limits)
    , m_deliver(std::move(deliver))
    , m_note(std::move(note))
{
}

void AstmAssembler::add(QByteArrayView text, qint64 start, qint64 end)
{
    qsizetype from = 0;
    while (from < text.size()) {
        const qsizetype cr = text.indexOf(Astm::Cr, from);
        const qsizetype to = cr < 0 ? text.size() : cr;
        for (qsizetype i = from; i < to;) {
            const qsizetype lf = text.indexOf(Astm::Lf, i);
            const qsizetype stop = lf < 0 || lf > to ? to : lf;
            if (stop > i) {
                // The offset is taken at the record's first byte; an oversized record keeps its
                // first offset.
                if (m_record.isEmpty() && !m_recordTooLong)
                    m_recordStart = start + i;
                // Past maxFrame the record's bytes are no longer kept, and the flag later fails
                // the whole message.
                if (m_record.size() + (stop - i) > m_limits.maxFrame)
                    m_recordTooLong = true;
                else
                    m_record += text.sliced(i, stop - i);
            }
            i = stop + 1;
        }
        if (cr >= 0)
            endRecord(end);
        from = to + 1;
    }
}

void AstmAssembler::endBlock(qint64 end)
{
    if (!m_record.isEmpty() || m_recordTooLong)
        endRecord(end);
}

void AstmAssembler::abort(const QString &why)
{
    if (m_inMessage || !m_record.isEmpty())
        m_note(why + u"; the message so far was dropped"_s);
    m_record.clear();
    m_recordTooLong = false;
    m_inMessage = false;
    m_message.clear();
    m_messageTooLong = false;
}

qint64 AstmAssembler::pendingStart(qint64 otherwise) const
{
    if (m_inMessage)
        return m_messageStart;
    // Returns where unfinished input begins: the message start, else a partial record's start,
    // else the caller's value.
    return m_record.isEmpty() && !m_recordTooLong ? otherwise : m_recordStart;
}

void AstmAssembler::endRecord(qint64 end)
{
    const QByteArray record = std::exchange(m_record, {});
    const bool recordTooLong = std::exchange(m_recordTooLong, false);
    if (record.isEmpty() && !recordTooLong)
        return;
    const char type = record.isEmpty() ? 0 : record.front();
    // A header needs a non-alphanumeric second byte, the field delimiter: "H|\^&" opens a message
    // with '|', "HX" does not.
    const bool header = type == 'H' && record.size() >= 2 && !isAlphanumeric(record.at(1));
    if (header) {
        if (m_inMessage)
            m_note(u"a header record came before the terminator record; the message so far "
                   "was dropped"_s);
        m_inMessage = true;
        m_message.clear();
        m_messageTooLong = false;
        m_messageStart = m_recordStart;
        m_fieldDelimiter = record.at(1);
        m_strayNoted = false;
    } else if (!m_inMessage) {
        // Stray records are noted once until the next header.
        if (!m_strayNoted)
            m_note(u"records outside a message (no header record) were ignored"_s);
        m_strayNoted = true;
        return;
    }
    // The +1 counts the CR appended to each record. Once over maxMessage, the text is cleared and
    // later records are skipped until the terminator.
    if (recordTooLong || m_message.size() + record.size() + 1 > m_limits.maxMessage) {
        m_messageTooLong = true;
        m_message.clear();
    }
    if (!m_messageTooLong)
        m_message += record + Astm::Cr;
    // A terminator is L alone or L followed by the header's delimiter.
    const bool terminator = type == 'L' && (record.size() == 1 || record.at(1) == m_fieldDelimiter);
    if (!terminator)
        return;
    LinkMessage message{m_message, m_messageStart, end, {}};
    if (m_messageTooLong)
        message.error = u"message larger than %1 bytes"_s.arg(m_limits.maxMessage);
    m_inMessage = false;
    m_message.clear();
    m_messageTooLong = false;
    m_deliver(message);
}

} // namespace exam
