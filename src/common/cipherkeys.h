#pragma once

#include <QString>

namespace exam {

// The keys of the text cipher. Each is a setting of the site's "密钥.ini", section KEYS;
// a missing key takes its built-in default. Both programs read the same file.
struct CipherKeys
{
    QString operatorPassword;   // MM: operator passwords of older installations (six digits)
    QString rememberedPassword; // DNMM: the remembered login password (six digits)
    QString sql;                // SQL: connection settings of both programs (three digits)
    QString databaseFile;       // SZGMC: the database file path (six digits)
    QString databaseFilePassword; // ACCMM: the database file password (six digits)
    QString heartbeatA;         // AA: first heartbeat key (six digits)
    QString heartbeatB;         // BB: second heartbeat key (six digits)

    static CipherKeys defaults();
    // The keys of the current site (Site::dir()).
    static CipherKeys forSite();
    static CipherKeys fromFile(const QString &iniPath);
};

} // namespace exam
