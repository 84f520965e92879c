/*
 * Feeds unframed ASTM records to an AstmAssembler and writes replies out as plain bytes, with no
 * acknowledgement and no timing.
 */
#include "link/astmrecordlink.h"

#include "link/astmframe.h"

using namespace Qt::StringLiterals;

namespace exam {

AstmRecordLink::AstmRecordLink(LinkLimits limits)
    : m_assembler(
          limits, [this](const LinkMessage &message) { deliver(message); },
          [this](const QString &text) { note(text); })
{
}

void AstmRecordLink::receive(QByteArrayView bytes, qint64 now)
{
    Q_UNUSED(now)
    // Piece by piece up to each CR, so that a message ends right after its terminator.
    const qint64 base = m_received;
    qsizetype from = 0;
    while (from < bytes.size()) {
        const qsizetype cr = bytes.indexOf(Astm::Cr, from);
        const qsizetype to = cr < 0 ? bytes.size() : cr + 1;
        // The count is set to the piece's end before add, so it already stands there while the
        // assembler handles the piece. For example, "L|1\rH|" at offset 100 goes in as [100, 104)
        // and [104, 106).
        m_received = base + to;
        m_assembler.add(bytes.sliced(from, to - from), base + from, m_received);
        from = to;
    }
}

void AstmRecordLink::send(const QByteArray &records, qint64 now)
{
    Q_UNUSED(now)
    write(records);
}

void AstmRecordLink::reset()
{
    m_assembler.abort(u"the connection closed"_s);
}

} // namespace exam
