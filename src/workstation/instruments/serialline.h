#pragma once

#include <QIODevice>
#include <QString>
#include <QStringList>

class QSerialPort;

namespace exam {

struct SerialProfile;

// The serial line of a profile on this machine's ports.
//
// Port names: "COMn" is the n-th serial port of the machine, the device /dev/ttyS(n-1)
// (COM1 is /dev/ttyS0). Any other name is a device: a path ("/dev/ttyUSB0", a pseudo
// terminal) as it is, a bare name ("ttyUSB0") under /dev.
namespace SerialLine {

QString deviceFor(const QString &portName);

// What the port list offers: "COM1" … "COM10", then the machine's other serial ports.
QStringList portChoices();

// Opens the port (read-only unless mode says otherwise) with the profile's line settings: baud
// rate, data bits (5–8), stop bits (1, 1.5, 2), parity from the scheme ("无" none, "奇" odd, "偶"
// even, anything else none); no flow control. A port or a setting the port cannot take leaves it
// closed and returns false, with the reason in error.
bool open(QSerialPort &port, const SerialProfile &profile, QString *error = nullptr,
          QIODevice::OpenMode mode = QIODevice::ReadOnly);

} // namespace SerialLine

} // namespace exam
