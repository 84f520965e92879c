#pragma once

#include <QString>
#include <QStringList>

#include <optional>

struct x509_st;

namespace exam {

// How a connection to PostgreSQL is secured.
enum class TlsMode {
    // libpq's own choice: encrypted when the server offers it, the server unchecked. For
    // connections that are not made from a site's settings (examsetup's administration
    // connection, tests).
    Default,
    // In the clear: a site's explicit choice, for a test network only.
    Disable,
    // Encrypted; the server's certificate is signed by the site's CA.
    VerifyCa,
    // Encrypted; the certificate is signed by the site's CA and issued for the address
    // the connection uses.
    VerifyFull,
};

namespace Tls {

// The setting's texts, libpq's names: "disable", "verify-ca", "verify-full" (Default has
// none).
QString modeName(TlsMode mode);
// Reads a setting's text; an unknown text gives nothing.
std::optional<TlsMode> modeFromName(const QString &name);

// The DNS names and IP addresses of a certificate's subjectAltName, in its order.
QStringList certificateNames(x509_st *certificate);
// Whether a certificate is issued for a host name or an IP address, as libpq checks it.
bool certificateMatches(x509_st *certificate, const QString &host);

// Why a server refuses a connection that requires TLS (mode VerifyCa or VerifyFull with
// the CA certificate caFile), in a sentence for the person at the screen: the CA file
// is missing or unreadable, the server offers no TLS, its certificate is not signed by
// the CA or is out of date, or (VerifyFull) it is not issued for host. The server is
// asked by a handshake of its own that sends no password. Empty when no such reason is
// found (the server cannot be reached, or its TLS is in order).
QString refusal(const QString &host, int port, TlsMode mode, const QString &caFile,
                int timeoutMs = 3000);
// Only the reason that needs no server: the CA file is missing or cannot be read.
QString caFileProblem(const QString &caFile);

} // namespace Tls

} // namespace exam
