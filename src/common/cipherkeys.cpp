#include "common/cipherkeys.h"

#include "common/inifile.h"
#include "common/site.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

// One printable character for each value of the seven bits of a byte that DES uses (the
// lowest bit of each key byte is parity), without spaces or quotes.
const QString &keyAlphabet()
{
    static const QString alphabet = u"!#$&(+-.02468:<?ABDFHJLNPRTVXZ]_abdfhjlnprtvxz}~"_s;
    return alphabet;
}

constexpr int kKeyLength = 8; // the bytes of a DES key

QString randomKey()
{
    const QString &alphabet = keyAlphabet();
    QString key;
    for (int i = 0; i < kKeyLength; ++i)
        key += alphabet.at(int(QRandomGenerator::system()->bounded(int(alphabet.size()))));
    return key;
}

QList<QString CipherKeys::*> members()
{
    return {
        &CipherKeys::operatorPassword, &CipherKeys::rememberedPassword,   &CipherKeys::sql,
        &CipherKeys::databaseFile,     &CipherKeys::databaseFilePassword, &CipherKeys::heartbeatA,
        &CipherKeys::heartbeatB};
}

} // namespace

CipherKeys CipherKeys::defaults()
{
    return {u"371925"_s, u"604318"_s, u"527"_s, u"281746"_s, u"913052"_s, u"458207"_s, u"736194"_s};
}

CipherKeys CipherKeys::generate()
{
    CipherKeys keys;
    for (QString CipherKeys::*member : members())
        keys.*member = randomKey();
    return keys;
}

QStringList CipherKeys::names()
{
    return {u"MM"_s, u"DNMM"_s, u"SQL"_s, u"SZGMC"_s, u"ACCMM"_s, u"AA"_s, u"BB"_s};
}

QString CipherKeys::section()
{
    return u"KEYS"_s;
}

QStringList CipherKeys::values() const
{
    QStringList out;
    for (QString CipherKeys::*member : members())
        out << this->*member;
    return out;
}

CipherKeys CipherKeys::fromFile(const QString &iniPath, QString *error)
{
    if (error)
        error->clear();
    CipherKeys keys = defaults();
    if (!QFileInfo::exists(iniPath))
        return keys;
    const auto damaged = [&](const QString &why) {
        if (error)
            *error = u"密钥文件已损坏（%1）：%2"_s.arg(why, iniPath);
        return defaults();
    };
    QFile probe(iniPath);
    if (!probe.open(QIODevice::ReadOnly))
        return damaged(u"不能读取"_s);
    probe.close();
    const IniFile ini(iniPath);
    const QList<std::pair<QString, QString>> entries = ini.entries(section());
    // A file with settings of its own but no keys at all belongs to a site that never had
    // keys of its own; a file without either is damaged.
    if (entries.isEmpty()) {
        bool otherSettings = false;
        for (const QString &name : ini.sections())
            otherSettings = otherSettings || !ini.entries(name).isEmpty();
        if (otherSettings)
            return keys;
        return damaged(u"缺少 %1"_s.arg(section()));
    }
    const QStringList keyNames = names();
    const QList<QString CipherKeys::*> fields = members();
    for (int i = 0; i < keyNames.size(); ++i) {
        QString value;
        for (const auto &[name, v] : entries) {
            if (name.compare(keyNames.at(i), Qt::CaseInsensitive) == 0) {
                value = v;
                break;
            }
        }
        if (value.isEmpty())
            return damaged(u"缺少 %1"_s.arg(keyNames.at(i)));
        keys.*fields.at(i) = value;
    }
    return keys;
}

CipherKeys CipherKeys::forSite(QString *error)
{
    return fromFile(Site::path(Site::keysIniName()), error);
}

bool CipherKeys::writeTo(IniFile &ini) const
{
    QList<std::pair<QString, QString>> entries;
    const QStringList keyNames = names();
    const QStringList keyValues = values();
    for (int i = 0; i < keyNames.size(); ++i)
        entries.append({keyNames.at(i), keyValues.at(i)});
    return ini.writeEntries(section(), entries);
}

} // namespace exam
