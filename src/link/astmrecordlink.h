#pragma once

#include "link/astmassembler.h"
#include "link/linkprotocol.h"

namespace exam {

// ASTM records (LIS2-A2) without the low-level protocol, as some analysers send them over
// TCP: records end in CR (LF after it is ignored), messages run from H to L; nothing is
// acknowledged. Replies go out as records the same way.
class AstmRecordLink final : public LinkProtocol
{
public:
    explicit AstmRecordLink(LinkLimits limits = {});

    void receive(QByteArrayView bytes, qint64 now) override;
    void send(const QByteArray &records, qint64 now) override;
    void reset() override;
    qint64 restartPoint() const override { return m_assembler.pendingStart(m_received); }

private:
    AstmAssembler m_assembler;
};

} // namespace exam
