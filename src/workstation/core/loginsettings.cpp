#include "workstation/core/loginsettings.h"

#include "common/textcipher.h"

using namespace Qt::StringLiterals;

namespace exam {

LoginSettings LoginSettings::read(const IniFile &ini, const CipherKeys &keys)
{
    LoginSettings s;
    s.name = ini.read(u"DNMM"_s, u"DNM"_s);
    const QString stored = ini.read(u"DNMM"_s, u"MM"_s);
    if (!stored.isEmpty())
        s.password = TextCipher::decode(stored, keys.rememberedPassword);
    s.rememberPassword = IniFile::isOn(ini.read(u"MMYDN"_s, u"记住密码"_s));
    s.autoLogin = IniFile::isOn(ini.read(u"MMYDN"_s, u"自动登录"_s));
    return s;
}

void LoginSettings::write(IniFile &ini, const CipherKeys &keys, const LoginSettings &s)
{
    if (s.rememberPassword) {
        ini.write(u"DNMM"_s, u"DNM"_s, s.name);
        ini.write(u"DNMM"_s, u"MM"_s, TextCipher::encode(s.password, keys.rememberedPassword));
        ini.write(u"MMYDN"_s, u"记住密码"_s, IniFile::onText());
    } else {
        ini.write(u"DNMM"_s, u"DNM"_s, QString());
        ini.write(u"DNMM"_s, u"MM"_s, QString());
        ini.write(u"MMYDN"_s, u"记住密码"_s, IniFile::offText());
    }
    ini.write(u"MMYDN"_s, u"自动登录"_s, s.autoLogin ? IniFile::onText() : IniFile::offText());
}

int LoginSettings::loginSecond(const IniFile &ini)
{
    return ini.readInt(u"CDNMM"_s, u"DL"_s, 0);
}

int LoginSettings::closeSecond(const IniFile &ini)
{
    return ini.readInt(u"CDNMM"_s, u"GB"_s, 0);
}

} // namespace exam
