/*
 * Writes and reads the join file. The site's cipher keys go in through CipherKeys, and the
 * connection texts, TLS mode, CA certificate, product texts and passphrase hash become entries of
 * the JOIN section of an owner-only INI file. write() replaces any older file whole. read()
 * requires the keys and the server, database and login, and refuses a TLS name it does not know.
 */
#include "provisioning/joinfile.h"

#include "common/inifile.h"

#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace exam {

QString JoinFile::section()
{
    return u"JOIN"_s;
}

// error must point to a string, because it is written without a null check.
bool JoinFile::write(const QString &path, QString *error) const
{
    // A fresh file: entries of an older one are not merged into it.
    if (QFileInfo::exists(path) && !QFile::remove(path)) {
        *error = u"cannot replace %1"_s.arg(path);
        return false;
    }
    IniFile ini(path);
    // This is set before anything is written to the file, so it applies from the first write of
    // the keys and entries on.
    ini.setOwnerOnly(true);
    // The keys are written first and the JOIN entries after them. The CA bytes go in as Base64
    // text, which read() turns back into the same bytes with fromBase64.
    const bool ok =
        keys.writeTo(ini) &&
        ini.writeEntries(section(), {{u"server"_s, connection.server},
                                     {u"database"_s, connection.database},
                                     {u"login"_s, connection.login},
                                     {u"password"_s, connection.password},
                                     {u"tls"_s, Tls::modeName(tls)},
                                     {u"ca"_s, QString::fromLatin1(caCertificate.toBase64())},
                                     {u"title"_s, productTitle},
                                     {u"version"_s, productVersion},
                                     {u"restore"_s, stationPassphraseHash}});
    if (!ok) {
        *error = u"cannot write %1: %2"_s.arg(path, ini.errorString());
        // A partly written file is removed, so a failed write leaves no join file behind.
        QFile::remove(path);
    }
    return ok;
}

std::optional<JoinFile> JoinFile::read(const QString &path, QString *error)
{
    // The file is opened here only to turn a missing or unreadable file into a message that
    // carries the system's reason.
    QFile probe(path);
    if (!probe.open(QIODevice::ReadOnly)) {
        *error = u"cannot read the join file %1: %2"_s.arg(path, probe.errorString());
        return std::nullopt;
    }
    probe.close();
    JoinFile join;
    QString keysError;
    join.keys = CipherKeys::fromFile(path, &keysError);
    const IniFile ini(path);
    // The keys section must have entries and CipherKeys must report no error; failing either check
    // makes the file incomplete.
    if (ini.keys(CipherKeys::section()).isEmpty() || !keysError.isEmpty()) {
        *error = u"%1 is not a complete join file (its keys are missing); make it again with "
                 "examsetup export-join"_s.arg(path);
        return std::nullopt;
    }
    join.connection.server = ini.read(section(), u"server"_s);
    join.connection.database = ini.read(section(), u"database"_s);
    join.connection.login = ini.read(section(), u"login"_s);
    join.connection.password = ini.read(section(), u"password"_s);
    const QString tls = ini.read(section(), u"tls"_s);
    // An empty tls entry falls back to VerifyFull. A non-empty name that modeFromName does not
    // know is refused.
    if (!tls.isEmpty() && !Tls::modeFromName(tls)) {
        *error = u"%1 names an unknown TLS mode \"%2\""_s.arg(path, tls);
        return std::nullopt;
    }
    join.tls = Tls::modeFromName(tls).value_or(TlsMode::VerifyFull);
    // An absent ca entry decodes to an empty array.
    join.caCertificate = QByteArray::fromBase64(ini.read(section(), u"ca"_s).toLatin1());
    join.productTitle = ini.read(section(), u"title"_s);
    join.productVersion = ini.read(section(), u"version"_s);
    join.stationPassphraseHash = ini.read(section(), u"restore"_s);
    // The password may be empty, but the server, the database and the login may not.
    if (join.connection.server.isEmpty() || join.connection.database.isEmpty() ||
        join.connection.login.isEmpty()) {
        *error = u"%1 is not a complete join file (the server, database or login is missing); make "
                 "it again with examsetup export-join"_s.arg(path);
        return std::nullopt;
    }
    return join;
}

} // namespace exam
