#pragma once

#include "common/cipherkeys.h"
#include "common/examdatabase.h"
#include "common/inifile.h"

namespace exam {

// "vozod.ini" of the site: the workstation configuration.
class WorkstationConfig : public IniFile
{
public:
    WorkstationConfig();
    explicit WorkstationConfig(const QString &siteDir);
};

// "服务器配置.ini" of the site: the server configuration.
class ServerConfig : public IniFile
{
public:
    ServerConfig();
    explicit ServerConfig(const QString &siteDir);
};

// The four SQL values of either INI file, decoded.
struct SqlValues
{
    QString server;
    QString database;
    QString login;
    QString password;
};

// Reading and writing the connection settings of both programs. Section SQL holds the
// scrambled server values; section "SQL/ACCESS", key FS = "ACCESS" selects the embedded
// single-file database, whose path is ertr/szgmc (scrambled in "vozod.ini", plain in
// "服务器配置.ini") and defaults to the site's database file.
namespace SiteConnection {

QString fileModeSection(); // "SQL/ACCESS"
QString fileModeKey();     // "FS"
QString fileModeValue();   // "ACCESS"

SqlValues readSqlValues(const IniFile &ini, const CipherKeys &keys);
// False when the file cannot be written or a value cannot be kept (ini.errorString()).
bool writeSqlValues(IniFile &ini, const CipherKeys &keys, const SqlValues &values);

// The workstation's connection: defaults "EXAMSYSTEM" and "sa" apply to the database and
// login (in memory only).
ConnectionSettings workstation(const WorkstationConfig &ini, const CipherKeys &keys,
                               SqlValues *decoded = nullptr);
// The server's connection: no defaults.
ConnectionSettings server(const ServerConfig &ini, const CipherKeys &keys,
                          SqlValues *decoded = nullptr);

bool isFileMode(const IniFile &ini);

// Section TLS, key sslmode: how both programs secure their connection to PostgreSQL.
// "verify-full" (also when the key is absent or unknown), "verify-ca" (the server is
// reached by an address its certificate does not name), or "disable" (in the clear, for
// a test network; never the default). The site's CA certificate is Site::caCertificateName()
// in the folder of the file.
QString tlsSection(); // "TLS"
QString tlsModeKey(); // "sslmode"
TlsMode tlsMode(const IniFile &ini);
bool writeTlsMode(IniFile &ini, TlsMode mode);

// The server's database file password (ertr/mm): kept scrambled under the file password
// key; an older plain value, which does not decode, is taken as it was stored.
QString serverFilePassword(const ServerConfig &ini, const CipherKeys &keys);

} // namespace SiteConnection

} // namespace exam
