#pragma once

#include "link/analysermessage.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// The records of ASTM messages (CLSI LIS2-A2, ASTM E1394): reading what analysers send and
// writing the replies to their host queries.
namespace exam::Astm {

// Reads one message (records H … L, each ending in CR) into results, host queries and
// warnings. The delimiters come from the header record. A message without a readable
// header is refused (AnalyserMessage::error). Record types other than H, P, O, R, C, Q, M,
// S and L are left out with a warning; results of quality control are left out. A result
// takes its specimen number from the order record before it (O-3, else O-4), its test
// code from R-3 (the manufacturer's code, component 4, else the first component given),
// its time from or the header's H-14.
AnalyserMessage read(const QString &records);

// The tests requested for one specimen of a host query, in the analyser's codes.
struct QueryAnswer
{
    QString specimen;
    QString patient; // the visit's number, for the patient record
    QString sex;     // "M", "F" or empty
    QStringList codes;
};

// The reply to a host query: a header, then for each specimen found a patient record and
// an order record naming its tests, then the terminator. With no specimen found it is the
// "no information" reply: the header and a terminator with the code I. receiver names the
// analyser (its H-5) in H-10.
QString queryReply(const QList<QueryAnswer> &found, const QString &receiver, const QDateTime &now);

} // namespace exam::Astm
