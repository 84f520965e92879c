/*
 * Explains refused TLS connections to PostgreSQL. refusal checks the CA file through
 * caFileProblem, then opens its own TCP connection through Socket and sends PostgreSQL's SSL
 * request. On 'S' it runs an OpenSSL handshake against the site's CA. The verify result and, for
 * verify-full, certificateMatches choose the message. modeName and modeFromName convert the
 * setting texts.
 */
#include "common/tls.h"

#include <QByteArray>
#include <QFile>

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

using namespace Qt::StringLiterals;

namespace exam::Tls {

namespace {

// Lets unique_ptr free OpenSSL objects with their own free functions, so every early return in
// refusal releases them.
template<typename T, void (*Free)(T *)> struct Deleter
{
    void operator()(T *p) const { Free(p); }
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, Deleter<SSL_CTX, SSL_CTX_free>>;
using SslPtr = std::unique_ptr<SSL, Deleter<SSL, SSL_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;

// Owns one socket descriptor and closes it on destruction; copying is deleted so the descriptor is
// closed once.
class Socket
{
public:
    Socket() = default;
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;

    // Connects within timeoutMs; afterwards reads and writes wait at most as long.
    bool connectTo(const QString &host, int port, int timeoutMs)
    {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *found = nullptr;
        if (getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints,
                        &found) != 0)
            return false;
        // Tries each resolved address in order and stops at the first one that connects.
        for (addrinfo *a = found; a && m_fd < 0; a = a->ai_next) {
            const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                                    a->ai_protocol);
            if (fd < 0)
                continue;
            // The socket is non-blocking, so connect returns EINPROGRESS and poll bounds the wait;
            // SO_ERROR then tells whether the pending connect succeeded.
            bool connected = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
            if (!connected && errno == EINPROGRESS) {
                pollfd p{fd, POLLOUT, 0};
                int error = 0;
                socklen_t length = sizeof error;
                connected = ::poll(&p, 1, timeoutMs) == 1 &&
                            getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
                            error == 0;
            }
            if (connected)
                m_fd = fd;
            else
                ::close(fd);
        }
        freeaddrinfo(found);
        if (m_fd < 0)
            return false;
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
        // The descriptor is back in blocking mode, and these timeouts bound each later send and
        // recv. The milliseconds split into seconds and microseconds: 3000 gives {3, 0}, 1500
        // gives {1, 500000}.
        const timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        return true;
    }
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

// PostgreSQL's SSLRequest: length 8, code 1234 5679. The server answers 'S' or 'N'.
constexpr unsigned char kSslRequest[8] = {0, 0, 0, 8, 0x04, 0xd2, 0x16, 0x2f};

// Formats an IP subjectAltName entry; only 4-byte (IPv4) and 16-byte (IPv6) values give text,
// anything else gives the empty string.
QString ipText(const ASN1_OCTET_STRING *ip)
{
    const int length = ASN1_STRING_length(ip);
    char text[INET6_ADDRSTRLEN] = {};
    if (length != 4 && length != 16)
        return {};
    if (!inet_ntop(length == 4 ? AF_INET : AF_INET6, ASN1_STRING_get0_data(ip), text, sizeof text))
        return {};
    return QString::fromLatin1(text);
}

bool isIpAddress(const QString &host)
{
    unsigned char bytes[16];
    const QByteArray h = host.toLatin1();
    return inet_pton(AF_INET, h.constData(), bytes) == 1 ||
           inet_pton(AF_INET6, h.constData(), bytes) == 1;
}

} // namespace

QString modeName(TlsMode mode)
{
    switch (mode) {
    case TlsMode::Disable:
        return u"disable"_s;
    case TlsMode::VerifyCa:
        return u"verify-ca"_s;
    case TlsMode::VerifyFull:
        return u"verify-full"_s;
    case TlsMode::Default:
        break;
    }
    return {};
}

std::optional<TlsMode> modeFromName(const QString &name)
{
    // Default is not in the list, so no text maps to it. The text is trimmed and compared without
    // case, so " Verify-CA " gives VerifyCa.
    for (TlsMode mode : {TlsMode::Disable, TlsMode::VerifyCa, TlsMode::VerifyFull}) {
        if (name.trimmed().compare(modeName(mode), Qt::CaseInsensitive) == 0)
            return mode;
    }
    return std::nullopt;
}

QStringList certificateNames(x509_st *certificate)
{
    QStringList names;
    // Null when the certificate has no subjectAltName extension, which gives an empty list.
    auto *general = static_cast<GENERAL_NAMES *>(
        X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    if (!general)
        return names;
    for (int i = 0; i < sk_GENERAL_NAME_num(general); ++i) {
        const GENERAL_NAME *name = sk_GENERAL_NAME_value(general, i);
        if (name->type == GEN_DNS) {
            const ASN1_IA5STRING *dns = name->d.dNSName;
            names << QString::fromLatin1(reinterpret_cast<const char *>(ASN1_STRING_get0_data(dns)),
                                         ASN1_STRING_length(dns));
        } else if (name->type == GEN_IPADD) {
            const QString ip = ipText(name->d.iPAddress);
            if (!ip.isEmpty())
                names << ip;
        }
    }
    GENERAL_NAMES_free(general);
    return names;
}

bool certificateMatches(x509_st *certificate, const QString &host)
{
    // IP literals are compared with the certificate's IP entries, other hosts with its DNS names.
    if (isIpAddress(host))
        return X509_check_ip_asc(certificate, host.toLatin1().constData(), 0) == 1;
    const QByteArray name = host.toUtf8();
    return X509_check_host(certificate, name.constData(), size_t(name.size()), 0, nullptr) == 1;
}

QString caFileProblem(const QString &caFile)
{
    // An empty path and a missing file give the same advice; the path appears in brackets only
    // when one is set.
    if (caFile.isEmpty() || !QFile::exists(caFile))
        return u"缺少本站的CA证书%1，不能验证数据库服务器：请用 examsetup join 重新加入本站。"_s
            .arg(caFile.isEmpty() ? QString() : u"（"_s + caFile + u"）"_s);
    QFile file(caFile);
    // The first 64 bytes must hold a PEM certificate header, so a file in another format is
    // reported as unreadable.
    if (!file.open(QIODevice::ReadOnly) || !file.read(64).contains("-----BEGIN CERTIFICATE-----"))
        return u"本站的CA证书（%1）不能读取，不能验证数据库服务器。"_s.arg(caFile);
    return {};
}

QString refusal(const QString &host, int port, TlsMode mode, const QString &caFile, int timeoutMs)
{
    // Default and Disable verify nothing, so there is nothing to explain.
    if (mode != TlsMode::VerifyCa && mode != TlsMode::VerifyFull)
        return {};
    if (const QString problem = caFileProblem(caFile); !problem.isEmpty())
        return problem;
    // IPv6 literals are bracketed: host ::1 with port 5432 gives [::1]:5432.
    const QString server = (host.contains(u':') ? u"[%1]:%2"_s : u"%1:%2"_s).arg(host).arg(port);
    Socket socket;
    // An unreachable server, a failed send or an answer other than 'S' or 'N' gives the empty
    // text: no TLS reason was found.
    if (!socket.connectTo(host, port, timeoutMs))
        return {};
    if (::send(socket.fd(), kSslRequest, sizeof kSslRequest, MSG_NOSIGNAL) != sizeof kSslRequest)
        return {};
    char answer = 0;
    if (::recv(socket.fd(), &answer, 1, 0) != 1)
        return {};
    if (answer == 'N')
        return u"数据库服务器 %1 不提供加密连接（TLS），本机只用加密连接：请在数据库服务器上启用 "
               "TLS（examsetup certificate 给出所需的设置）。"_s.arg(server);
    if (answer != 'S')
        return {};

    const SslCtxPtr context(SSL_CTX_new(TLS_client_method()));
    if (!context || SSL_CTX_load_verify_locations(
                        context.get(), QFile::encodeName(caFile).constData(), nullptr) != 1)
        return u"本站的CA证书（%1）不能读取，不能验证数据库服务器。"_s.arg(caFile);
    // The chain is checked all the same; the result is read after the handshake.
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
    const SslPtr ssl(SSL_new(context.get()));
    if (!ssl || SSL_set_fd(ssl.get(), socket.fd()) != 1)
        return {};
    // Server name indication is sent only for host names, not for IP literals.
    if (!isIpAddress(host))
        SSL_set_tlsext_host_name(ssl.get(), host.toUtf8().constData());
    if (SSL_connect(ssl.get()) != 1)
        return {};
    // The certificate and the verify result are taken before shutdown; without a certificate there
    // is nothing to judge.
    const X509Ptr peer(SSL_get1_peer_certificate(ssl.get()));
    const long verified = SSL_get_verify_result(ssl.get());
    SSL_shutdown(ssl.get());
    if (!peer)
        return {};
    switch (verified) {
    case X509_V_OK:
        break;
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return u"数据库服务器 %1 的证书已过期，连接被拒绝：请在数据库服务器上用 examsetup "
               u"certificate "
               "重新签发证书。"_s.arg(server);
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return u"数据库服务器 %1 的证书尚未生效，连接被拒绝：请检查两台机器的日期和时间。"_s.arg(
            server);
    // Every other verification error is reported as a certificate not signed by the site's CA.
    default:
        return u"数据库服务器 %1 "
               u"的证书不是本站CA签发的，连接被拒绝：本机的CA证书（%2）与服务器不符，"
               "请用服务器上 examsetup export-join 做的加入文件重新加入。"_s.arg(server, caFile);
    }
    // Only verify-full checks the name; verify-ca stops after the chain.
    if (mode == TlsMode::VerifyFull && !certificateMatches(peer.get(), host))
        return u"数据库服务器的证书不是为地址 %1 "
               u"签发的（证书上的名称：%2），连接被拒绝：请用证书上的"
               "名称连接，或在服务器上用 examsetup certificate --tls-names 把这个地址加进证书。"_s
                   .arg(host, certificateNames(peer.get()).join(u", "_s));
    return {};
}

} // namespace exam::Tls
