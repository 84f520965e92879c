#pragma once

#include "common/inifile.h"
#include "workstation/instruments/serialprofile.h"

#include <QDir>
#include <QTest>

namespace exam::test {

// Per-item start: values of three bytes at 8 and 11 with the decimal rules "1" and "2";
// messages end with CR. "R010012098052\r" carries 9.8 and .52.
inline SerialProfile analyserProfile(const QString &device, const QString &item)
{
    using namespace Qt::StringLiterals;
    SerialProfile p;
    p.item = item;
    p.portName = device;
    p.baudRate = u"9600"_s;
    p.dataBits = u"8"_s;
    p.stopBits = u"1"_s;
    p.parityCheck = u"假"_s;
    p.parityScheme = u"无"_s;
    p.startMode = u"2"_s;
    p.valueLength = u"3"_s;
    p.endCode = u"13"_s;
    p.keys[0] = u"WBC"_s;
    p.starts[0] = u"8"_s;
    p.decimals[0] = u"1"_s;
    p.keys[1] = u"RBC"_s;
    p.starts[1] = u"11"_s;
    p.decimals[1] = u"2"_s;
    return p;
}

// The same, with the specimen number in the ten bytes from 14.
inline SerialProfile specimenProfile(const QString &device, const QString &item)
{
    using namespace Qt::StringLiterals;
    SerialProfile p = analyserProfile(device, item);
    p.specimenStart = u"14"_s;
    p.specimenLength = u"10"_s;
    return p;
}

// Writes the serial configuration of the site folder `siteDir`.
inline void saveSerialConfig(const QString &siteDir, const SerialProfile &port1,
                             const SerialProfile &port2, bool use1, bool use2, bool imya = false)
{
    using namespace Qt::StringLiterals;
    SerialConfig config;
    config.ports = {port1, port2};
    config.enabled = {use1, use2};
    IniFile ini(QDir(siteDir).filePath(SerialConfig::fileName()));
    QVERIFY(config.save(ini));
    if (imya)
        QVERIFY(ini.write(u"SFQY"_s, u"IMYA"_s, u"1"_s));
}

} // namespace exam::test
