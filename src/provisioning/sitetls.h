#pragma once

#include "common/errorstate.h"
#include "common/examdatabase.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace exam {

// What "examsetup init" and "examsetup certificate" do about TLS.
struct TlsOptions
{
    // False: the site connects in the clear (--no-tls, for a test network).
    bool enabled = true;
    // The names of the server certificate (DNS names, IP addresses); empty: the servers
    // of the site's settings, and for a loopback address this machine's names and
    // addresses.
    QStringList names;
    // A certificate given instead of a made one: PEM files of the server certificate, its
    // key and the CA certificate that signed it (all three or none).
    QString certificateFile;
    QString keyFile;
    QString caFile;
    bool given() const { return !certificateFile.isEmpty(); }
};

// A certificate and its private key, PEM.
struct CertificatePair
{
    QByteArray certificate;
    QByteArray key;
};

// The TLS material of a site's database server, in the site's folder "证书": the site's
// CA certificate (ca.crt; ca.key when the site made it) and the server certificate it
// signed (server.crt, server.key), which PostgreSQL presents. Certificates are made with
// OpenSSL's C API: ECDSA P-256 keys, SHA-256 signatures, the names as subjectAltName.
// Keys are readable by their owner only.
class SiteTls : public ErrorState
{
public:
    explicit SiteTls(const QString &siteDir);

    // Makes a server certificate for names, signed by the site's CA; the CA is made when
    // the site has none (an existing one is kept: joined workstations trust it).
    bool make(const QStringList &names);
    // Takes a given certificate, key and CA certificate once they fit together.
    bool take(const TlsOptions &given);
    // Sets up TLS as options say (make or take); notes() says what was done.
    bool setUp(const TlsOptions &options, const ConnectionSettings &server);

    // When the PostgreSQL server of `check` runs on this machine, its data folder is
    // writable here, and the login of `admin` may change its settings: puts the
    // certificate and key into the data folder, turns TLS on (ALTER SYSTEM, reload) and
    // checks a verified connection with `check`. Otherwise, or when the server does not
    // take them, changes nothing and notes() gives the steps to do by hand.
    bool apply(const ConnectionSettings &admin, const ConnectionSettings &check);

    // Whether the server certificate is issued for host (a name or an address).
    bool covers(const QString &host) const;
    // VerifyFull when the server certificate names every server, else VerifyCa with a note.
    TlsMode modeFor(const ConnectionSettings &settings);

    // The names for a server certificate when none are given: see TlsOptions::names.
    static QStringList defaultNames(const ConnectionSettings &settings);

    QString caPath() const;
    QString certificatePath() const;
    QString keyPath() const;
    // What was done, and what is left to do by hand: lines for the terminal.
    QStringList notes() const { return m_notes; }

    // The file names in PostgreSQL's data folder.
    static QString serverCertificateName(); // "exam-server.crt"
    static QString serverKeyName();         // "exam-server.key"

    static std::optional<CertificatePair> makeCa(const QString &commonName, QString *error);
    static std::optional<CertificatePair> makeServer(const CertificatePair &ca,
                                                     const QStringList &names, QString *error);
    // The names (subjectAltName) of a PEM certificate.
    static QStringList namesOf(const QByteArray &certificate);
    // Writes a file readable by its owner only (a key) or by all (a certificate).
    static bool writeFile(const QString &path, const QByteArray &data, bool secret, QString *error);

private:
    bool makeFolder();
    void noteManualSteps(const QString &reason);

    QString m_site;
    QStringList m_notes;
};

} // namespace exam
