// A libFuzzer target for the analyser protocols and message readers, for clang builds:
//
//   cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DEXAM_LIBFUZZER=ON
//   cmake --build build-fuzz --target fuzz_link
//   build-fuzz/tests/link/fuzz_link -max_total_time=600 CORPUS_DIR
//
// The first byte of an input picks the protocol (ASTM frames, ASTM records, HL7), the
// second how the rest is cut into pieces as they arrive; the rest is what the analyser
// sends. tst_linkfuzz runs a bounded mutation corpus of the same in every test run.

#include "link/analysersession.h"
#include "link/astmmessage.h"
#include "link/hl7message.h"

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>

using namespace exam;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    LinkSettings settings;
    settings.protocol =
        data[0] % 3 == 2 ? LinkSettings::Protocol::Hl7 : LinkSettings::Protocol::Astm;
    settings.framed = data[0] % 3 == 0;
    settings.limits = LinkLimits{300, 2000};
    const qsizetype piece = 1 + data[1] % 64;
    const QByteArrayView bytes(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));

    AnalyserSession session(settings);
    qint64 now = 0;
    session.setHandlers(
        {{},
         [&](const AnalyserMessage &m) {
             if (!m.queries.isEmpty())
                 session.answer(m, {{QStringLiteral("S1"), {}, {}, {QStringLiteral("A")}}}, now);
         },
         {}});
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        session.receive(bytes.sliced(at, std::min(piece, bytes.size() - at)), now);
        now += 1000 * (at % 7);
        session.advance(now);
    }
    const QString text = QString::fromLatin1(bytes);
    Astm::read(text);
    Hl7::acknowledgement(Hl7::read(text), {}, QStringLiteral("X"));
    return 0;
}
