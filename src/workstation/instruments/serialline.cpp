/*
 * Maps profile port names to device paths, builds the list the port box offers, and opens a
 * QSerialPort with a profile's line settings. open() checks its steps in order: device name,
 * opening, baud rate, data bits, stop bits, then parity and flow control. Every failed step goes
 * through fail(), which closes the port, so a false return leaves it closed.
 */
#include "workstation/instruments/serialline.h"

#include "workstation/instruments/serialprofile.h"

#include <QRegularExpression>
#include <QSerialPort>
#include <QSerialPortInfo>

using namespace Qt::StringLiterals;

namespace exam::SerialLine {

namespace {

// Sets error to why, adding the port's own error text in full-width parentheses when the port
// reports one, then closes the port and returns false so that callers can return its result
// directly.
bool fail(QSerialPort &port, QString *error, const QString &why)
{
    if (error)
        *error = port.error() == QSerialPort::NoError
                     ? why
                     : why + u"（"_s + port.errorString() + u"）"_s;
    port.close();
    return false;
}

} // namespace

QString deviceFor(const QString &portName)
{
    // Only "COM" followed by a number without a leading zero matches: "COM3" gives "/dev/ttyS2",
    // while "COM0" and "COM01" fall through to the bare-name rule and become "/dev/COM0" and
    // "/dev/COM01".
    static const QRegularExpression com(u"^COM([1-9][0-9]*)$"_s);
    const QString name = portName.trimmed();
    const QRegularExpressionMatch m = com.match(name);
    if (m.hasMatch())
        return u"/dev/ttyS%1"_s.arg(m.captured(1).toInt() - 1);
    // An empty name stays empty, and open() refuses it as having no port name.
    if (name.isEmpty() || name.startsWith(u'/'))
        return name;
    return u"/dev/"_s + name;
}

QStringList portChoices()
{
    QStringList names;
    QStringList devices;
    // "COM1" … "COM10" come first and in this order, whether or not the machine has them.
    for (int n = 1; n <= 10; ++n) {
        names << u"COM%1"_s.arg(n);
        devices << deviceFor(names.last());
    }
    QStringList others;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        // A port whose device is one of the ten COM devices is left out so it is not offered
        // twice; every other port is listed once by name, and these are sorted after the COM
        // names.
        if (!devices.contains(info.systemLocation()) && !others.contains(info.portName()))
            others << info.portName();
    }
    others.sort();
    return names + others;
}

bool open(QSerialPort &port, const SerialProfile &profile, QString *error, QIODevice::OpenMode mode)
{
    // Closes any earlier opening so that the new port name and settings apply to a fresh open.
    port.close();
    const QString device = deviceFor(profile.portName);
    if (device.isEmpty())
        return fail(port, error, u"没有端口名"_s);
    port.setPortName(device);
    if (!port.open(mode))
        return fail(port, error, u"%1：%2"_s.arg(device, port.errorString()));

    // number() takes the leading integer, so "9600 " gives 9600, while text without one gives 0
    // and is refused.
    const int baud = SerialProfile::number(profile.baudRate);
    if (baud <= 0 || !port.setBaudRate(baud))
        return fail(port, error, u"波特率 %1 不可用"_s.arg(profile.baudRate));

    // Only 5 to 8 reach the cast, the values that QSerialPort::DataBits defines.
    const int dataBits = SerialProfile::number(profile.dataBits);
    if (dataBits < 5 || dataBits > 8 ||
        !port.setDataBits(static_cast<QSerialPort::DataBits>(dataBits)))
        return fail(port, error, u"数据位 %1 不可用"_s.arg(profile.dataBits));

    // "1.5" is matched as text first, because number() would read it as 1. Other text goes by its
    // leading integer: "2" gives two stop bits, "1" one, and anything else, empty included, is
    // refused.
    const QString stop = profile.stopBits.trimmed();
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    if (stop == u"1.5"_s)
        stopBits = QSerialPort::OneAndHalfStop;
    else if (SerialProfile::number(stop) == 2)
        stopBits = QSerialPort::TwoStop;
    else if (SerialProfile::number(stop) != 1)
        return fail(port, error, u"停止位 %1 不可用"_s.arg(profile.stopBits));
    if (!port.setStopBits(stopBits))
        return fail(port, error, u"停止位 %1 不可用"_s.arg(profile.stopBits));

    // The parity checking switch has no counterpart here: the line's framing follows the
    // scheme, and the port reports what it receives.
    QSerialPort::Parity parity = QSerialPort::NoParity;
    // Any scheme other than "奇" or "偶", "无" and empty included, leaves no parity.
    if (profile.parityScheme == u"奇"_s)
        parity = QSerialPort::OddParity;
    else if (profile.parityScheme == u"偶"_s)
        parity = QSerialPort::EvenParity;
    if (!port.setParity(parity) || !port.setFlowControl(QSerialPort::NoFlowControl))
        return fail(port, error, u"校验方式 %1 不可用"_s.arg(profile.parityScheme));
    return true;
}

} // namespace exam::SerialLine
