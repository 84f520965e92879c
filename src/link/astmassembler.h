#pragma once

#include "link/linkprotocol.h"

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

namespace exam {

// Gathers the records of ASTM messages (LIS2-A2) out of the text the link takes in: a
// message runs from its header record H to its terminator record L, each record ending in
// CR. A header in the middle of a message, or an aborted transfer, drops the message so
// far; records outside a message are ignored.
class AstmAssembler
{
public:
    AstmAssembler(LinkLimits limits, std::function<void(const LinkMessage &)> deliver,
                  std::function<void(const QString &)> note);

    // Text whose first byte is the stream's byte start, complete in the stream at end: a
    // frame's text (end: after its frame), or a piece of records without framing that ends
    // at a CR or at the end of what arrived. LF is ignored.
    void add(QByteArrayView text, qint64 start, qint64 end);
    // The last frame of a block arrived (ETX): a record without its CR ends here.
    void endBlock(qint64 end);
    // The transfer ended or broke off: a message without its terminator is dropped.
    void abort(const QString &why);
    // Where the message or record under way began; `otherwise` when none is.
    qint64 pendingStart(qint64 otherwise) const;

private:
    void endRecord(qint64 end);

    LinkLimits m_limits;
    std::function<void(const LinkMessage &)> m_deliver;
    std::function<void(const QString &)> m_note;
    QByteArray m_record;
    qint64 m_recordStart = 0;
    bool m_recordTooLong = false;
    bool m_inMessage = false;
    QByteArray m_message;
    qint64 m_messageStart = 0;
    bool m_messageTooLong = false;
    char m_fieldDelimiter = '|';
    bool m_strayNoted = false;
};

} // namespace exam
