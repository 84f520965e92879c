#pragma once

#include "common/cipherkeys.h"
#include "common/siteconfig.h"

#include <QString>

#include <optional>

namespace exam {

// What a machine needs to join a site's shared database: the keys of the text cipher and
// the connection, with the server's address as other machines reach it, and the product
// texts. A GBK INI file readable by its owner only: it holds the keys and the password.
struct JoinFile
{
    CipherKeys keys;
    SqlValues connection; // plain texts; the server as "host" or "host:port", or several
    // How the workstation secures its connection, and the site's CA certificate (PEM) it
    // checks the server against. A file without them (an older examsetup) has no CA.
    TlsMode tls = TlsMode::VerifyFull;
    QByteArray caCertificate;
    QString productTitle;
    QString productVersion;
    // The salted hash of the workstations' restore passphrase (数据恢复); empty in files of
    // an older examsetup and of a site without one.
    QString stationPassphraseHash;

    // Replaces the file; it never exists readable by others, not even for a moment.
    bool write(const QString &path, QString *error) const;
    static std::optional<JoinFile> read(const QString &path, QString *error);

    static QString section(); // "JOIN"
};

} // namespace exam
