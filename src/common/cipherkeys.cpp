#include "common/cipherkeys.h"

#include "common/inifile.h"
#include "common/site.h"

using namespace Qt::StringLiterals;

namespace exam {

CipherKeys CipherKeys::defaults()
{
    return {u"371925"_s, u"604318"_s, u"527"_s, u"281746"_s,
            u"913052"_s, u"458207"_s, u"736194"_s};
}

CipherKeys CipherKeys::fromFile(const QString &iniPath)
{
    const IniFile ini(iniPath);
    CipherKeys keys = defaults();
    const auto take = [&ini](const QString &name, QString &key) {
        const QString value = ini.read(u"KEYS"_s, name);
        if (!value.isEmpty())
            key = value;
    };
    take(u"MM"_s, keys.operatorPassword);
    take(u"DNMM"_s, keys.rememberedPassword);
    take(u"SQL"_s, keys.sql);
    take(u"SZGMC"_s, keys.databaseFile);
    take(u"ACCMM"_s, keys.databaseFilePassword);
    take(u"AA"_s, keys.heartbeatA);
    take(u"BB"_s, keys.heartbeatB);
    return keys;
}

CipherKeys CipherKeys::forSite()
{
    return fromFile(Site::path(Site::keysIniName()));
}

} // namespace exam
