/*
 * Converts one port's profile between the texts of the configuration file and the values the port
 * and the parser use, and loads and saves the whole file. fields() lists the members in the order
 * of keyNames(port), so values(), setValues() and the file keys line up by index. load() reads
 * sections qktx1 and SFQY once each into maps keyed by upper-case names, then builds both ports
 * from them. The end character is held as a decimal code, which endMark(), endCharacter() and
 * setEndCharacter() convert to bytes, to text and back.
 */
#include "workstation/instruments/serialprofile.h"

#include "common/gbk.h"
#include "common/inifile.h"

#include <QStringDecoder>
#include <QStringEncoder>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

const QString ProfileSection = u"qktx1"_s;
const QString SwitchSection = u"SFQY"_s;

// The members in the order of keyNames().
QList<QString *> fields(SerialProfile &p)
{
    // The ten line and item fields, then the 15 keys, 15 starts and 15 decimals, then specimen
    // start, specimen length, end code and start mode: 59 pointers, matching the 59 names
    // keyNames() gives.
    QList<QString *> out{&p.title,       &p.item,       &p.portName,    &p.baudRate,
                         &p.dataBits,    &p.stopBits,   &p.parityCheck, &p.parityScheme,
                         &p.startOffset, &p.valueLength};
    for (auto *group : {&p.keys, &p.starts, &p.decimals})
        for (QString &value : *group)
            out << &value;
    out << &p.specimenStart << &p.specimenLength << &p.endCode << &p.startMode;
    return out;
}

QStringList numbered(const QString &stem)
{
    QStringList out;
    // For example "AS" gives "AS1" … "AS15".
    for (int n = 1; n <= SerialProfile::SubItems; ++n)
        out << stem + QString::number(n);
    return out;
}

bool inGbk(const QString &value)
{
    // A value counts as GBK only when it encodes without error and decodes back to the same text,
    // so a character the encoder would replace is refused.
    QStringEncoder encoder("GBK", QStringEncoder::Flag::Stateless);
    const QByteArray bytes = encoder.encode(value);
    return !encoder.hasError() && Gbk::decode(bytes) == value;
}

} // namespace

bool SerialProfile::uniformStart() const
{
    return startMode.trimmed() == u"1"_s;
}

bool SerialProfile::hasSpecimenPosition() const
{
    return number(specimenStart) > 0 && number(specimenLength) > 0;
}

bool SerialProfile::perItemStart() const
{
    return startMode.trimmed() == u"2"_s;
}

QByteArray SerialProfile::endMark() const
{
    // No leading integer, or 0, gives no end mark.
    const int code = number(endCode);
    if (code == 0)
        return {};
    // A double-byte character is kept as its 16-bit code, negative when the lead byte has
    // its high bit set (as existing profiles hold it).
    const int value = code & 0xFFFF;
    // Codes up to 0xFF are one byte; larger ones are the lead byte followed by the trail byte.
    if (value <= 0xFF)
        return QByteArray(1, char(value));
    QByteArray out;
    out.append(char(value >> 8));
    out.append(char(value & 0xFF));
    return out;
}

QString SerialProfile::endCharacter() const
{
    const QByteArray mark = endMark();
    if (mark.isEmpty())
        return {};
    // A single ASCII byte is shown as that character; a single high byte or a byte pair is decoded
    // as GBK.
    if (mark.size() == 1 && static_cast<unsigned char>(mark.at(0)) < 0x80)
        return QString(QChar(char16_t(mark.at(0))));
    return Gbk::decode(mark);
}

bool SerialProfile::setEndCharacter(const QString &typed)
{
    if (typed.isEmpty()) {
        endCode.clear();
        return true;
    }
    // A character outside the basic plane is a surrogate pair, so both halves are taken; only the
    // first typed character counts, the rest is ignored.
    const int width = typed.at(0).isHighSurrogate() && typed.size() > 1 ? 2 : 1;
    const QString character = typed.left(width);
    // Refused before endCode is touched, so a false return leaves the profile as it was.
    if (!inGbk(character))
        return false;
    const QByteArray bytes = Gbk::encode(character);
    if (bytes.size() == 1) {
        // A one-byte character is stored as its unsigned value, 0 to 255.
        endCode = QString::number(static_cast<unsigned char>(bytes.at(0)));
    } else if (bytes.size() == 2) {
        // The two bytes combine with the lead byte high; values from 0x8000 up are stored minus
        // 0x10000, so 0xB0A1 (45217) is stored as -20319, which endMark() turns back into the same
        // two bytes.
        const int value = (static_cast<unsigned char>(bytes.at(0)) << 8) |
                          static_cast<unsigned char>(bytes.at(1));
        endCode = QString::number(value >= 0x8000 ? value - 0x10000 : value);
    } else {
        return false;
    }
    return true;
}

QString SerialProfile::itemPrefix() const
{
    return Gbk::leftBytes(item, 6);
}

QStringList SerialProfile::keyNames(int port)
{
    const QString n = QString::number(port);
    // Port 1 uses the "A" keys; any other port number uses "B".
    const QString ab = port == 1 ? u"A"_s : u"B"_s;
    QStringList out;
    // These ten keys carry the port number, e.g. "DK1" for port 1 and "DK2" for port 2; DYQC with
    // the port number comes last, which is how save() finds the start mode.
    for (const QString &stem : {u"SFJGKG"_s, u"XMMQ"_s, u"DK"_s, u"BTN"_s, u"SJWS"_s, u"TZWS"_s,
                                u"QOXN"_s, u"QOXNFA"_s, u"QSWJ"_s, u"WS"_s})
        out << stem + n;
    out << numbered(ab + u"S"_s) << numbered(ab + u"QS"_s) << numbered(ab + u"JDS"_s);
    out << ab + u"BHQCQS"_s << ab + u"BHQCW"_s << ab + u"JQF"_s << u"DYQC"_s + n;
    return out;
}

QStringList SerialProfile::values() const
{
    QStringList out;
    // The cast only reuses fields(); the pointers are only read here.
    for (const QString *value : fields(const_cast<SerialProfile &>(*this)))
        out << *value;
    return out;
}

void SerialProfile::setValues(const QStringList &values)
{
    const QList<QString *> members = fields(*this);
    // A shorter list leaves the remaining members empty through value(); values beyond the member
    // count are ignored.
    for (qsizetype i = 0; i < members.size(); ++i)
        *members[i] = values.value(i);
}

int SerialProfile::number(const QString &text)
{
    // For example "  -12abc" gives -12, "+7" gives 7, and "-" or "abc" gives 0; digits beyond the
    // int range make toInt() fail, which also gives 0.
    const QString t = text.trimmed();
    qsizetype end = 0;
    if (end < t.size() && (t.at(end) == u'-' || t.at(end) == u'+'))
        ++end;
    const qsizetype digits = end;
    while (end < t.size() && t.at(end) >= u'0' && t.at(end) <= u'9')
        ++end;
    if (end == digits)
        return 0;
    bool ok = false;
    const int value = t.left(end).toInt(&ok);
    return ok ? value : 0;
}

QList<std::pair<QString, QString>> SerialProfile::tableRow() const
{
    // The end character goes into the table as text, not as the decimal code the file holds.
    QList<std::pair<QString, QString>> row{{u"标题"_s, title},
                                           {u"项目名称"_s, item},
                                           {u"起始位加位"_s, startOffset},
                                           {u"取值位数"_s, valueLength}};
    for (int n = 0; n < SubItems; ++n)
        row.append({u"对比%1"_s.arg(n + 1), keys[n]});
    for (int n = 0; n < SubItems; ++n)
        row.append({u"起始位%1"_s.arg(n + 1), starts[n]});
    for (int n = 0; n < SubItems; ++n)
        row.append({u"加点%1"_s.arg(n + 1), decimals[n]});
    row.append({u"BHQCQS"_s, specimenStart});
    row.append({u"BHQCW"_s, specimenLength});
    row.append({u"结束符"_s, endCharacter()});
    return row;
}

QStringList SerialProfile::tableColumnsRead()
{
    // These names are both the columns the store selects and the keys applyTableRow() looks up.
    QStringList out = numbered(u"对比"_s) + numbered(u"起始位"_s) + numbered(u"加点"_s);
    out << u"BHQCQS"_s << u"BHQCW"_s << u"结束符"_s << u"统一分期"_s;
    return out;
}

void SerialProfile::applyTableRow(const QHash<QString, QString> &row)
{
    for (int n = 0; n < SubItems; ++n) {
        keys[n] = row.value(u"对比%1"_s.arg(n + 1));
        starts[n] = row.value(u"起始位%1"_s.arg(n + 1));
        decimals[n] = row.value(u"加点%1"_s.arg(n + 1));
    }
    specimenStart = row.value(u"BHQCQS"_s);
    specimenLength = row.value(u"BHQCW"_s);
    // An end character outside GBK leaves no end code rather than the earlier one.
    if (!setEndCharacter(row.value(u"结束符"_s)))
        endCode.clear();
    // Any value other than "1", empty included, gives per-item start "2".
    startMode = row.value(u"统一分期"_s) == u"1"_s ? u"1"_s : u"2"_s;
}

QString SerialConfig::fileName()
{
    return u"串口配置.ini"_s;
}

namespace {

// The keys of a section by their upper-case names (keys match without regard to case);
// the first of repeated keys counts, as for a single read.
QHash<QString, QString> sectionValues(const IniFile &ini, const QString &section)
{
    QHash<QString, QString> values;
    // Keys are upper-cased so that "dk1" and "DK1" are the same key.
    for (const auto &[key, value] : ini.entries(section)) {
        const QString name = key.toUpper();
        if (!values.contains(name))
            values.insert(name, value);
    }
    return values;
}

SerialProfile profileOf(const QHash<QString, QString> &section, int port)
{
    QStringList values;
    for (const QString &key : SerialProfile::keyNames(port))
        values << section.value(key.toUpper());
    SerialProfile profile;
    profile.setValues(values);
    return profile;
}

} // namespace

SerialProfile SerialConfig::loadProfile(const IniFile &ini, int port)
{
    return profileOf(sectionValues(ini, ProfileSection), port);
}

bool SerialConfig::readImya(const IniFile &ini)
{
    // Reads only this key, without loading the profiles.
    return IniFile::isNumericOn(ini.read(SwitchSection, u"IMYA"_s));
}

SerialConfig SerialConfig::load(const IniFile &ini)
{
    const QHash<QString, QString> profiles = sectionValues(ini, ProfileSection);
    const QHash<QString, QString> switches = sectionValues(ini, SwitchSection);
    SerialConfig config;
    for (int port = 1; port <= 2; ++port) {
        config.ports[port - 1] = profileOf(profiles, port);
        config.enabled[port - 1] = IniFile::isNumericOn(switches.value(u"QY%1"_s.arg(port)));
    }
    config.imya = IniFile::isNumericOn(switches.value(u"IMYA"_s));
    // RZTS without a leading integer gives 0, the default.
    config.journalDays = SerialProfile::number(switches.value(u"RZTS"_s));
    return config;
}

int SerialConfig::keepJournalDays() const
{
    // For example 0 or -5 give 30 days, 7 gives 7.
    return journalDays > 0 ? journalDays : DefaultJournalDays;
}

bool SerialConfig::save(IniFile &ini, QString *error) const
{
    QList<std::pair<QString, QString>> entries;
    for (int port = 1; port <= 2; ++port) {
        const SerialProfile &profile = ports[port - 1];
        const QStringList keys = SerialProfile::keyNames(port);
        const QStringList values = profile.values();
        for (qsizetype i = 0; i < keys.size(); ++i) {
            // The last name of keyNames() is DYQC with the port number, the start mode.
            const bool isStartMode = i == keys.size() - 1;
            if (isStartMode && !profile.uniformStart() && !profile.perItemStart())
                continue;
            // Every value is checked before writeEntries() runs, so a refused value leaves the
            // file as it was.
            if (!IniFile::canHold(values.at(i))) {
                if (error)
                    *error =
                        u"%1 的内容含有换行或不能保存的字符：%2"_s.arg(keys.at(i), values.at(i));
                return false;
            }
            // The file quotes what its reader would trim ("  WBC" stays as it is).
            entries.append({keys.at(i), values.at(i)});
        }
    }
    // The profile section is written first; when it fails the switches are not written, and when
    // the switches fail the profile section has already been written.
    if (!ini.writeEntries(ProfileSection, entries) ||
        !ini.writeEntries(SwitchSection, {{u"QY1"_s, enabled[0] ? u"1"_s : u"0"_s},
                                          {u"QY2"_s, enabled[1] ? u"1"_s : u"0"_s}})) {
        if (error)
            *error = u"不能写入文件 %1：%2"_s.arg(ini.path(), ini.errorString());
        return false;
    }
    return true;
}

} // namespace exam
