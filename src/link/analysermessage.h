#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace exam {

// One result as an analyser sent it (an ASTM R record, an HL7 OBX segment).
struct AnalyserResult
{
    QString specimen; // the specimen number the result belongs to; empty when none came
    QString code;     // the analyser's code of the test
    QString value;
    QString unit;
    QString flags;      // abnormal flags: L, H, LL, HH, A, N …; several joined by ","
    QString range;      // reference range as sent
    QString status;     // result status: F final, C correction, P preliminary, X not done …
    QString instrument; // the instrument that measured it, when named
    QDateTime time;     // when it was measured, in the analyser's time; invalid when not sent
    QString comment;    // comments sent with the result
};

// A host query: which tests to run for a specimen (ASTM Q record).
struct HostQuery
{
    QString specimen;
    QStringList codes;   // the tests asked about; empty for all
    bool cancel = false; // the analyser withdraws an earlier query
};

// One message read: its results, its host queries, or why it was refused.
struct AnalyserMessage
{
    QList<AnalyserResult> results;
    QList<HostQuery> queries;
    QString error;        // not empty: refused; nothing in it is kept as a result
    QStringList warnings; // what was left out of a message that was taken
    QString sender;       // the analyser as it names itself (ASTM H-5, HL7 MSH-3)
    QString controlId;    // HL7 MSH-10

    QByteArray text;  // the message as received, framing removed
    qint64 start = 0; // its bytes in the received stream (LinkMessage)
    qint64 end = 0;

    bool isRefused() const { return !error.isEmpty(); }
};

// A date and time as ASTM and HL7 write them: YYYYMMDD[HH[MM[SS]]], further digits (parts
// of a second) and a time zone ignored. Invalid for anything else.
QDateTime analyserTime(const QString &text);

} // namespace exam
