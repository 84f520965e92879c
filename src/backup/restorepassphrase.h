#pragma once

#include <QString>

namespace exam {

// The passphrases that a restore asks for, one for the workstations and one for the
// server: settings of the site, in its keys file "密钥.ini", section RESTORE, stored as
// salted hashes.
namespace RestorePassphrase {

enum class Kind { Station, Server };

QString section();      // "RESTORE"
QString key(Kind kind); // "STATION", "SERVER"

// The site's keys file (Site::dir()).
QString sitePath();

bool isSet(const QString &keysIniPath, Kind kind);
bool verify(const QString &keysIniPath, Kind kind, const QString &passphrase);
// Stores the passphrase's hash; false when the file cannot be written or the passphrase
// is empty.
bool store(const QString &keysIniPath, Kind kind, const QString &passphrase);
// The stored hash (empty when none is set), and a hash stored as it is: a join file
// carries the workstations' hash from the server's site to a workstation folder.
QString storedHash(const QString &keysIniPath, Kind kind);
bool storeHash(const QString &keysIniPath, Kind kind, const QString &hash);
// A new random passphrase: ten letters and digits that are hard to mistake for another.
QString generate();

} // namespace RestorePassphrase

} // namespace exam
