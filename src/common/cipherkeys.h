#pragma once

#include <QString>
#include <QStringList>

namespace exam {

class IniFile;

// The keys of the text cipher. Each is a setting of the site's "密钥.ini", section KEYS.
// A site without keys of its own (no file, or a file with other settings only) uses the
// built-in defaults; a file that cannot be read, holds nothing, or lacks one of the keys
// is damaged, and says so rather than falling back to the defaults. Both programs read
// the same file.
struct CipherKeys
{
    QString operatorPassword;     // MM: operator passwords of older installations
    QString rememberedPassword;   // DNMM: the remembered login password
    QString sql;                  // SQL: connection settings of both programs
    QString databaseFile;         // SZGMC: the database file path
    QString databaseFilePassword; // ACCMM: the database file password
    QString heartbeatA;           // AA: first heartbeat key
    QString heartbeatB;           // BB: second heartbeat key

    static CipherKeys defaults();
    // Keys of the full DES key length (eight characters, each of them with all the bits
    // the cipher uses), from the system's random source.
    static CipherKeys generate();
    // The keys of the current site (Site::dir()).
    static CipherKeys forSite(QString *error = nullptr);
    // A damaged file sets error (the defaults come back then, which the caller must not
    // use); a missing file gives the defaults without an error.
    static CipherKeys fromFile(const QString &iniPath, QString *error = nullptr);
    // Writes all seven keys into section KEYS of the file.
    bool writeTo(IniFile &ini) const;

    // The key names of section KEYS, in the order of the members above.
    static QStringList names();
    static QString section(); // "KEYS"
    QStringList values() const;
};

} // namespace exam
