/*
 * Opens the site's settings files and turns their entries into ConnectionSettings.
 * WorkstationConfig and ServerConfig name their INI file in the site or in a given folder,
 * readable by the owner only. SiteConnection reads and writes the SQL entries through TextCipher
 * under keys.sql, and picks either file mode, an SQLite file in the INI's own folder, or
 * PostgreSQL with the TLS mode and the site CA's certificate. workstation() and server() differ in
 * their defaults and in how they read the database file's name and password.
 */
#include "common/siteconfig.h"

#include "common/logging.h"
#include "common/site.h"
#include "common/textcipher.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace exam {

// Both files may hold passwords: they are readable by their owner only.
WorkstationConfig::WorkstationConfig()
    : IniFile(Site::path(Site::workstationIniName()))
{
    setOwnerOnly(true);
}

WorkstationConfig::WorkstationConfig(const QString &siteDir)
    : IniFile(QDir(siteDir).filePath(Site::workstationIniName()))
{
    setOwnerOnly(true);
}

ServerConfig::ServerConfig()
    : IniFile(Site::path(Site::serverIniName()))
{
    setOwnerOnly(true);
}

ServerConfig::ServerConfig(const QString &siteDir)
    : IniFile(QDir(siteDir).filePath(Site::serverIniName()))
{
    setOwnerOnly(true);
}

namespace SiteConnection {

QString fileModeSection()
{
    return u"SQL/ACCESS"_s;
}
QString fileModeKey()
{
    return u"FS"_s;
}
QString fileModeValue()
{
    return u"ACCESS"_s;
}

bool isFileMode(const IniFile &ini)
{
    // Only the exact value selects file mode; a missing or different value means PostgreSQL.
    return ini.read(fileModeSection(), fileModeKey()) == fileModeValue();
}

QString tlsSection()
{
    return u"TLS"_s;
}
QString tlsModeKey()
{
    return u"sslmode"_s;
}

TlsMode tlsMode(const IniFile &ini)
{
    const QString text = ini.read(tlsSection(), tlsModeKey());
    const std::optional<TlsMode> mode = Tls::modeFromName(text);
    // A missing or empty entry is silent, an unknown one is logged; both give verify-full.
    if (!mode && !text.isEmpty())
        qCWarning(lcSetup) << "unknown TLS/sslmode" << text << "in" << ini.path()
                           << "; verify-full is used";
    return mode.value_or(TlsMode::VerifyFull);
}

bool writeTlsMode(IniFile &ini, TlsMode mode)
{
    return ini.write(tlsSection(), tlsModeKey(), Tls::modeName(mode));
}

SqlValues readSqlValues(const IniFile &ini, const CipherKeys &keys)
{
    const auto get = [&](const QString &key) {
        return TextCipher::decode(ini.read(u"SQL"_s, key), keys.sql);
    };
    // Same order as the SqlValues fields: server, database, login, password.
    return {get(u"fwqt"_s), get(u"sjgm"_s), get(u"dnm"_s), get(u"dnmm"_s)};
}

bool writeSqlValues(IniFile &ini, const CipherKeys &keys, const SqlValues &values)
{
    // The plain texts go through the cipher: they are checked before, so that a value the
    // file cannot keep is refused rather than scrambled.
    for (const QString &value : {values.server, values.database, values.login, values.password}) {
        if (!ini.accepts(value))
            return false;
    }
    // All four entries are written in one call, each encoded under the same key.
    return ini.writeEntries(u"SQL"_s, {{u"fwqt"_s, TextCipher::encode(values.server, keys.sql)},
                                       {u"sjgm"_s, TextCipher::encode(values.database, keys.sql)},
                                       {u"dnm"_s, TextCipher::encode(values.login, keys.sql)},
                                       {u"dnmm"_s, TextCipher::encode(values.password, keys.sql)}});
}

namespace {

QString siteFile(const IniFile &ini, const QString &path)
{
    const QString dir = QFileInfo(ini.path()).absolutePath();
    // An empty name means the embedded database file; a relative name is resolved against the
    // INI's folder, not the working directory.
    if (path.isEmpty())
        return QDir(dir).filePath(Site::embeddedDatabaseName());
    return QDir(dir).absoluteFilePath(path);
}

ConnectionSettings fromSqlValues(const IniFile &ini, const SqlValues &v)
{
    ConnectionSettings s;
    s.engine = Engine::PostgreSql;
    s.host = v.server;
    s.database = v.database;
    s.user = v.login;
    s.password = v.password;
    s.splitHostPort();
    s.tls = tlsMode(ini);
    // The certificate is looked up beside the INI file, so a config opened for another folder uses
    // that folder's certificate.
    s.caFile = QDir(QFileInfo(ini.path()).absolutePath()).filePath(Site::caCertificateName());
    if (s.tls == TlsMode::Disable)
        qCWarning(lcSetup) << "TLS is off (TLS/sslmode = disable in" << ini.path()
                           << "): the database connection is not encrypted";
    else if (s.tls == TlsMode::VerifyCa)
        qCWarning(lcSetup) << "TLS/sslmode = verify-ca in" << ini.path()
                           << ": the database server's certificate is checked against the site's "
                              "CA, not against the address"
                           << s.host;
    return s;
}

} // namespace

ConnectionSettings workstation(const WorkstationConfig &ini, const CipherKeys &keys,
                               SqlValues *decoded)
{
    SqlValues v = readSqlValues(ini, keys);
    // These defaults apply to the workstation only, and *decoded reports them too.
    if (v.database.isEmpty())
        v.database = u"EXAMSYSTEM"_s;
    if (v.login.isEmpty())
        v.login = u"sa"_s;
    if (decoded)
        *decoded = v;
    if (isFileMode(ini)) {
        ConnectionSettings s;
        s.engine = Engine::Sqlite;
        // A name that does not decode names no file (never one called "错误").
        const QString name = TextCipher::decode(ini.read(u"ertr"_s, u"szgmc"_s), keys.databaseFile);
        if (name != TextCipher::errorText())
            s.file = siteFile(ini, name);
        // In file mode the SQL values are reported through *decoded but not used; s.file stays
        // empty when the name does not decode.
        return s;
    }
    return fromSqlValues(ini, v);
}

QString serverFilePassword(const ServerConfig &ini, const CipherKeys &keys)
{
    const QString stored = ini.read(u"ertr"_s, u"mm"_s);
    const QString decoded = TextCipher::decode(stored, keys.databaseFilePassword);
    // Cipher text that decodes to a non-empty value gives that value; any other non-empty entry is
    // returned as written; an empty entry takes the decoded form.
    const bool scrambled = decoded != TextCipher::errorText() && !decoded.isEmpty();
    return stored.isEmpty() || scrambled ? decoded : stored;
}

ConnectionSettings server(const ServerConfig &ini, const CipherKeys &keys, SqlValues *decoded)
{
    const SqlValues v = readSqlValues(ini, keys);
    if (decoded)
        *decoded = v;
    if (isFileMode(ini)) {
        ConnectionSettings s;
        s.engine = Engine::Sqlite;
        // Unlike the workstation's, the server's file name is read as written, without decoding.
        s.file = siteFile(ini, ini.read(u"ertr"_s, u"szgmc"_s));
        s.filePassword = serverFilePassword(ini, keys);
        return s;
    }
    return fromSqlValues(ini, v);
}

} // namespace SiteConnection

} // namespace exam
