/*
 * Keeps the two restore passphrases as salted hashes in an INI file, one key per Kind in a single
 * section. store() hashes a passphrase and passes it to storeHash(), which refuses anything
 * PasswordHash does not take for a hash, writes it and reads it back. isSet(), verify() and
 * storedHash() read that same key, and a value there that is not a hash counts as none.
 */
#include "backup/restorepassphrase.h"

#include "common/inifile.h"
#include "common/passwordhash.h"
#include "common/site.h"

#include <QFile>
#include <QRandomGenerator>

using namespace Qt::StringLiterals;

namespace exam::RestorePassphrase {

QString section()
{
    return u"RESTORE"_s;
}

QString key(Kind kind)
{
    return kind == Kind::Station ? u"STATION"_s : u"SERVER"_s;
}

QString sitePath()
{
    return Site::path(Site::keysIniName());
}

bool isSet(const QString &keysIniPath, Kind kind)
{
    return PasswordHash::isHash(IniFile(keysIniPath).read(section(), key(kind)));
}

bool verify(const QString &keysIniPath, Kind kind, const QString &passphrase)
{
    return PasswordHash::verify(passphrase, IniFile(keysIniPath).read(section(), key(kind)));
}

bool store(const QString &keysIniPath, Kind kind, const QString &passphrase)
{
    if (passphrase.isEmpty())
        return false;
    // An empty passphrase is refused before it is hashed.
    return storeHash(keysIniPath, kind, PasswordHash::hash(passphrase));
}

QString storedHash(const QString &keysIniPath, Kind kind)
{
    const QString hash = IniFile(keysIniPath).read(section(), key(kind));
    return PasswordHash::isHash(hash) ? hash : QString();
}

bool storeHash(const QString &keysIniPath, Kind kind, const QString &hash)
{
    if (!PasswordHash::isHash(hash))
        return false;
    const bool existed = QFile::exists(keysIniPath);
    IniFile ini(keysIniPath);
    if (!ini.write(section(), key(kind), hash))
        return false;
    // The file holds the site's secrets: its owner's only.
    if (!existed)
        QFile::setPermissions(keysIniPath, QFile::ReadOwner | QFile::WriteOwner);
    // True only when the key now reads back as exactly the hash given.
    return ini.read(section(), key(kind)) == hash;
}

QString generate()
{
    static const QString alphabet = u"abcdefghjkmnpqrstuvwxyz23456789"_s;
    QString out;
    for (int i = 0; i < 10; ++i)
        out += alphabet.at(int(QRandomGenerator::system()->bounded(int(alphabet.size()))));
    return out;
}

} // namespace exam::RestorePassphrase
