/*
 * Reads and writes the remembered login: name and encoded password in one section, the two check
 * box states in another, and the countdown seconds as integers.
 */
#include "workstation/core/loginsettings.h"

#include "common/textcipher.h"

using namespace Qt::StringLiterals;

namespace exam {

LoginSettings LoginSettings::read(const IniFile &ini, const CipherKeys &keys)
{
    LoginSettings s;
    s.name = ini.read(u"DNMM"_s, u"DNM"_s);
    const QString stored = ini.read(u"DNMM"_s, u"MM"_s);
    // An empty stored password leaves the password empty instead of decoding nothing.
    if (!stored.isEmpty())
        s.password = TextCipher::decode(stored, keys.rememberedPassword);
    s.rememberPassword = IniFile::isOn(ini.read(u"MMYDN"_s, u"记住密码"_s));
    s.autoLogin = IniFile::isOn(ini.read(u"MMYDN"_s, u"自动登录"_s));
    return s;
}

bool LoginSettings::write(IniFile &ini, const CipherKeys &keys, const LoginSettings &s)
{
    // The name is checked before the password is scrambled: a name the file cannot keep
    // must not leave a password behind.
    if (s.rememberPassword && (!ini.accepts(s.name) || !ini.accepts(s.password)))
        return false;
    const bool remembered =
        s.rememberPassword
            ? ini.writeEntries(u"DNMM"_s,
                               {{u"DNM"_s, s.name},
                                {u"MM"_s, TextCipher::encode(s.password, keys.rememberedPassword)}})
            : ini.writeEntries(u"DNMM"_s, {{u"DNM"_s, QString()}, {u"MM"_s, QString()}});
    // The check box states are written only when the name and password section was written; a
    // failure there leaves them as they were.
    return remembered &&
           ini.writeEntries(
               u"MMYDN"_s,
               {{u"记住密码"_s, s.rememberPassword ? IniFile::onText() : IniFile::offText()},
                {u"自动登录"_s, s.autoLogin ? IniFile::onText() : IniFile::offText()}});
}

int LoginSettings::loginSecond(const IniFile &ini)
{
    // The default of 0 is never reached by a countdown that starts at 1, so no automatic login
    // happens.
    return ini.readInt(u"CDNMM"_s, u"DL"_s, 0);
}

int LoginSettings::closeSecond(const IniFile &ini)
{
    // With the default of 0, the first tick already exceeds it and closes the window.
    return ini.readInt(u"CDNMM"_s, u"GB"_s, 0);
}

} // namespace exam
