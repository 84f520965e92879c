#pragma once

#include "common/cipherkeys.h"
#include "common/inifile.h"

#include <QString>

namespace exam {

// The remembered login and the automatic-login countdown of "vozod.ini"
// (DNMM, MMYDN, CDNMM).
struct LoginSettings
{
    QString name;
    QString password;
    bool rememberPassword = false;
    bool autoLogin = false;

    static LoginSettings read(const IniFile &ini, const CipherKeys &keys);
    // After a successful login: name and password only when remembered, else both emptied.
    // False when the file cannot keep them (ini.errorString() says why); nothing is
    // remembered then.
    static bool write(IniFile &ini, const CipherKeys &keys, const LoginSettings &settings);

    // CDNMM/DL: the countdown second that logs in; CDNMM/GB: the last second before the
    // window closes. Empty or non-numeric values give 0.
    static int loginSecond(const IniFile &ini);
    static int closeSecond(const IniFile &ini);
};

} // namespace exam
