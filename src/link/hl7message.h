#pragma once

#include "link/analysermessage.h"
#include "link/delimitedrecord.h"

#include <QDateTime>
#include <QString>

// HL7 v2 (2.3 to 2.5.1) as analysers send results: ORU^R01 messages of MSH, PID, OBR and
// OBX segments, any number of OBR groups, answered with an ACK.
namespace exam::Hl7 {

enum class Acknowledgement {
    Accept, // AA: taken
    Error,  // AE: something in it is wrong; nothing of it was taken
    Reject, // AR: not a message this side takes (type, version, header)
};

struct Reading
{
    AnalyserMessage message; // its error is the reason of AE or AR
    Acknowledgement acknowledgement = Acknowledgement::Accept;
    Delimiters delimiters = Delimiters::hl7();
    // From the message header, for the acknowledgement.
    QString sendingApplication;
    QString sendingFacility;
    QString receivingApplication;
    QString receivingFacility;
    QString version;
};

// Reads one message (segments ending in CR; LF tolerated). The delimiters come from MSH-1
// and MSH-2. A result takes its specimen number from the SPM segment of its group (SPM-2),
// else from OBR-3, else OBR-2; its code from OBX-3 (the identifier, else the text); its
// time from OBX-14, OBR-7 or MSH-7.
Reading read(const QString &text);

// The ACK of a message read: MSH with the applications swapped, MSA with the code, the
// message's control ID and, for AE and AR, the reason.
QString acknowledgement(const Reading &reading, const QDateTime &now, const QString &controlId);

} // namespace exam::Hl7
