/*
 * Replay::run drives one AnalyserSession through a transcript's steps. Send steps feed bytes in,
 * and Wait steps move a local clock through each deadline that falls due. Expect steps pile up a
 * pattern that the bytes the session writes must match at the next Send or Wait, or at the end of
 * the transcript. Delivered messages and notes are kept, host queries are answered from lookUp's
 * fixed table, and only the first mismatch is recorded in failure. summary flattens the kept
 * messages into lines that can be compared with a table.
 */
#pragma once

// Plays a transcript into an analyser session on a clock of its own, checking that what
// the session writes matches the transcript's answers, step by step.

#include "link/analysersession.h"
#include "link/transcript.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace exam::test {

struct Replay
{
    QList<AnalyserMessage> messages;
    QStringList notes;
    QString failure; // empty when every answer matched

    // The tests requested per analyser (as it names itself) and specimen, answering host
    // queries as the service answers them from the requests.
    static QList<Astm::QueryAnswer> lookUp(const AnalyserMessage &query)
    {
        // Only specimen S0001 from a sender found in this table gets an answer; any other query
        // gets an empty list.
        static const QHash<QString, QStringList> codes{
            {QStringLiteral("ChemA"), {QStringLiteral("GLU"), QStringLiteral("ALT")}},
            {QStringLiteral("ImmunoB"), {QStringLiteral("TSH")}},
        };
        QList<Astm::QueryAnswer> found;
        for (const HostQuery &q : query.queries) {
            if (q.specimen == QStringLiteral("S0001") && codes.contains(query.sender))
                found << Astm::QueryAnswer{q.specimen, QStringLiteral("20240601001"),
                                           QStringLiteral("M"), codes.value(query.sender)};
        }
        return found;
    }

    static Replay run(const Transcript &transcript)
    {
        Replay replay;
        AnalyserSession session(transcript.settings());
        qint64 now = 0;
        QByteArray written;
        // The three handlers are, in order, the writer, the message handler and the note handler;
        // they capture session and now by reference, so an answer uses the clock at the moment the
        // message is delivered.
        session.setHandlers({
            [&written](const QByteArray &bytes) { written += bytes; },
            [&](const AnalyserMessage &message) {
                replay.messages << message;
                if (!message.queries.isEmpty())
                    session.answer(message, lookUp(message), now);
            },
            [&replay](const LinkNote &note) { replay.notes << note.text; },
        });
        BytePattern expected;
        int expectedLine = 0;
        // Compares everything written since the last check with the expectations gathered since
        // then, then clears both, so each window is judged only once; once a failure is set, later
        // mismatches are dropped.
        const auto check = [&](int line) {
            if (replay.failure.isEmpty() && !expected.matches(written))
                replay.failure =
                    QStringLiteral("before line %1: expected %2 (from line %3), got %4")
                        .arg(line)
                        .arg(QString::fromLatin1(expected.text()))
                        .arg(expectedLine)
                        .arg(QString::fromLatin1(Transcript::readable(written)));
            written.clear();
            expected = {};
        };
        for (const Transcript::Step &step : transcript.steps()) {
            switch (step.kind) {
            case Transcript::Step::Kind::Send:
                check(step.line);
                session.receive(step.bytes, now);
                break;
            case Transcript::Step::Kind::Wait: {
                check(step.line);
                const qint64 until = now + step.wait;
                // A negative deadline means no timer is set. For example, with now = 1000 and a
                // wait of 5000, a deadline at 3000 is run, one at 7000 is left because it is past
                // 6000, and now ends at 6000.
                for (qint64 d = session.nextDeadline(); d >= 0 && d <= until;
                     d = session.nextDeadline()) {
                    // std::max keeps the clock from going back when a deadline is already behind
                    // now.
                    now = std::max(now, d);
                    session.advance(now);
                }
                now = until;
                break;
            }
            case Transcript::Step::Kind::Expect:
                // Keeps the line of the first Expect in a run, for use in the failure text.
                if (expected.isEmpty())
                    expectedLine = step.line;
                expected.append(step.expected);
                break;
            }
        }
        // A final check catches expectations that trail the last step; its line is one past the
        // last step, or 0 when there are no steps.
        check(int(transcript.steps().isEmpty() ? 0 : transcript.steps().last().line + 1));
        return replay;
    }

    // One line per message refused, result and query, for comparing with a table.
    QStringList summary() const
    {
        QStringList out;
        for (const AnalyserMessage &m : messages) {
            // A refused message adds its error line before any results or queries it still
            // carries.
            if (m.isRefused())
                out << QStringLiteral("refused: ") + m.error;
            for (const AnalyserResult &r : m.results)
                out << QStringList{r.specimen, r.code, r.value, r.flags}.join(u' ');
            for (const HostQuery &q : m.queries)
                out << QStringLiteral("query ") + q.specimen;
        }
        return out;
    }
};

} // namespace exam::test
