/*
 * Creates, accepts and installs the TLS certificate material for a site's PostgreSQL server
 * through OpenSSL's C API, with each handle held by a unique_ptr deleter. make reuses the site's
 * CA files or generates and writes a new self-signed CA, then issues a server certificate for the
 * given names; take instead checks a supplied certificate, key and CA against each other before
 * copying them into the site folder; setUp picks one of the two. apply copies the server files
 * into a local PostgreSQL data folder and turns ssl on with ALTER SYSTEM, polling fresh
 * connections and undoing its changes if TLS never appears. covers and modeFor read the stored
 * server certificate back to choose between full and CA-only verification. make and take report
 * errors through fail, while apply records its reason and the manual steps in m_notes.
 */
#include "provisioning/sitetls.h"

#include "common/site.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QThread>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <unistd.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

// Turns an OpenSSL free function into a unique_ptr deleter, so each handle below is released on
// every early return.
template<typename T, void (*Free)(T *)> struct Deleter
{
    void operator()(T *p) const { Free(p); }
};
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using BignumPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
using StorePtr = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
using StoreContextPtr =
    std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX, X509_STORE_CTX_free>>;

// Gives NamesPtr a plain function to call; freeing the stack also frees each GENERAL_NAME that
// addNames pushed onto it.
void freeNames(GENERAL_NAMES *names)
{
    GENERAL_NAMES_free(names);
}
using NamesPtr = std::unique_ptr<GENERAL_NAMES, Deleter<GENERAL_NAMES, freeNames>>;

// Validity in days from now: 7300 for the CA and 3650 for server certificates, passed as the day
// offset to X509_time_adj_ex.
constexpr int kCaDays = 20 * 365;
constexpr int kServerDays = 10 * 365;

// Parses the first PEM certificate in pem; null when the buffer cannot be wrapped or holds no
// certificate, which callers treat as unreadable input.
X509Ptr readCertificate(const QByteArray &pem)
{
    BioPtr bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    return X509Ptr(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

// Same as readCertificate for a private key; null means no key could be parsed.
KeyPtr readKey(const QByteArray &pem)
{
    BioPtr bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    return KeyPtr(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

// Copies the memory BIO's current contents; the BIO still owns data, so the copy has to be taken
// before the BIO is freed.
QByteArray bioText(BIO *bio)
{
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, size);
}

// Serialises a certificate to PEM; an empty result signals failure, which makeCertificate checks.
QByteArray certificatePem(X509 *certificate)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), certificate) != 1)
        return {};
    return bioText(bio.get());
}

// Writes the key as unencrypted PEM (no cipher); empty on failure.
QByteArray keyPem(EVP_PKEY *key)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio ||
        PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return {};
    return bioText(bio.get());
}

bool isAddress(const QString &name)
{
    return !QHostAddress(name).isNull();
}

// Accepts dot-separated labels of letters, digits and inner hyphens, at most 253 characters in
// all: "db-1.school" matches, while "-db", "db..x", "db_1" and a trailing dot do not.
bool isHostName(const QString &name)
{
    static const QRegularExpression pattern(
        u"^[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*$"_s);
    return name.size() <= 253 && pattern.match(name).hasMatch();
}

// Builds one extension from OpenSSL's config-string syntax against context and appends it; the
// local one is freed because X509_add_ext stores its own copy.
bool addExtension(X509 *certificate, X509V3_CTX *context, int nid, const char *value)
{
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, context, nid, value);
    if (!extension)
        return false;
    const bool ok = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return ok;
}

// Address-like names become IP entries, all others DNS entries from their Latin-1 bytes. Entries
// pushed onto general belong to it, and an entry that fails before the push is freed here.
// X509_add1_ext_i2d encodes the list as a non-critical extension, so NamesPtr frees it afterwards.
bool addNames(X509 *certificate, const QStringList &names)
{
    NamesPtr general(sk_GENERAL_NAME_new_null());
    for (const QString &name : names) {
        GENERAL_NAME *entry = GENERAL_NAME_new();
        if (!entry)
            return false;
        if (isAddress(name)) {
            ASN1_OCTET_STRING *ip = a2i_IPADDRESS(name.toLatin1().constData());
            if (!ip) {
                GENERAL_NAME_free(entry);
                return false;
            }
            // set0 hands ip to entry, so only entry is freed from here on.
            GENERAL_NAME_set0_value(entry, GEN_IPADD, ip);
        } else {
            ASN1_IA5STRING *dns = ASN1_IA5STRING_new();
            const QByteArray ascii = name.toLatin1();
            if (!dns || ASN1_STRING_set(dns, ascii.constData(), int(ascii.size())) != 1) {
                ASN1_IA5STRING_free(dns);
                GENERAL_NAME_free(entry);
                return false;
            }
            GENERAL_NAME_set0_value(entry, GEN_DNS, dns);
        }
        sk_GENERAL_NAME_push(general.get(), entry);
    }
    return X509_add1_ext_i2d(certificate, NID_subject_alt_name, general.get(), 0,
                             X509V3_ADD_DEFAULT) == 1;
}

// A certificate for key with the common name, signed by the issuer (the certificate
// itself when issuer is null). A CA may sign certificates; a server's names its hosts.
std::optional<CertificatePair> makeCertificate(const QString &commonName, bool ca,
                                               const QStringList &names, X509 *issuer,
                                               EVP_PKEY *issuerKey, QString *error)
{
    // Every OpenSSL failure returns through this lambda, with what naming which certificate was
    // being made.
    const auto failed = [error](const QString &what) {
        *error = u"cannot make the %1: OpenSSL failed"_s.arg(what);
        return std::nullopt;
    };
    const QString what = ca ? u"site's CA"_s : u"server certificate"_s;
    // A fresh P-256 key pair for each certificate; when issuer is null it also signs the
    // certificate.
    KeyPtr key(EVP_EC_gen("P-256"));
    X509Ptr certificate(X509_new());
    BignumPtr serial(BN_new());
    // 127 random bits give a nonnegative serial below 2^127, well inside the 20-octet limit for
    // serial numbers.
    if (!key || !certificate || !serial ||
        BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1 ||
        !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate.get())))
        return failed(what);
    X509 *x = certificate.get();
    // Cut to 64 bytes to stay within the common name's 64-character upper bound.
    const QByteArray cn = commonName.toUtf8().left(64);
    X509_NAME *subject = X509_get_subject_name(x);
    // An hour back: a workstation whose clock is a little behind still accepts it.
    if (X509_set_version(x, X509_VERSION_3) != 1 ||
        !X509_gmtime_adj(X509_getm_notBefore(x), -3600) ||
        !X509_time_adj_ex(X509_getm_notAfter(x), ca ? kCaDays : kServerDays, 0, nullptr) ||
        X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char *>(cn.constData()),
                                   int(cn.size()), -1, 0) != 1 ||
        X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : subject) != 1 ||
        X509_set_pubkey(x, key.get()) != 1)
        return failed(what);
    // No config database is used. The issuer, or the certificate itself when self-signed, is
    // passed so that authority_key_identifier can copy the issuer's key identifier.
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer ? issuer : x, x, nullptr, nullptr, 0);
    // A CA gets pathlen:0, so it can sign server certificates but no further CAs; a server
    // certificate gets CA:FALSE, digitalSignature, serverAuth and its names. Each && chain stops
    // at the first extension that fails.
    const bool extended =
        ca ? addExtension(x, &context, NID_basic_constraints, "critical,CA:TRUE,pathlen:0") &&
                 addExtension(x, &context, NID_key_usage, "critical,keyCertSign,cRLSign")
           : addExtension(x, &context, NID_basic_constraints, "critical,CA:FALSE") &&
                 addExtension(x, &context, NID_key_usage, "critical,digitalSignature") &&
                 addExtension(x, &context, NID_ext_key_usage, "serverAuth") && addNames(x, names);
    // The subject key identifier must exist before keyid:always runs: for a self-signed CA the
    // issuer in context is x, so its own identifier is copied. The issuer's key signs, or the new
    // key when there is no issuer.
    if (!extended || !addExtension(x, &context, NID_subject_key_identifier, "hash") ||
        !addExtension(x, &context, NID_authority_key_identifier, "keyid:always") ||
        X509_sign(x, issuerKey ? issuerKey : key.get(), EVP_sha256()) <= 0)
        return failed(what);
    // Both PEM texts are checked, because a failed PEM write shows up only as empty data.
    CertificatePair pair{certificatePem(x), keyPem(key.get())};
    if (pair.certificate.isEmpty() || pair.key.isEmpty())
        return failed(what);
    return pair;
}

// On failure sets *error and returns empty. Callers test error rather than the data, since an
// empty file also returns empty.
QByteArray readFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = u"cannot read %1: %2"_s.arg(path, file.errorString());
        return {};
    }
    return file.readAll();
}

// True for localhost, this machine's host name, a loopback address or any address on its
// interfaces; other names are not resolved, so any other alias of this machine counts as remote.
bool isLocalHost(const QString &host)
{
    if (host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0 ||
        host.compare(QHostInfo::localHostName(), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() &&
           (address.isLoopback() || QNetworkInterface::allAddresses().contains(address));
}

bool isLoopback(const QString &host)
{
    return host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0 ||
           QHostAddress(host).isLoopback();
}

} // namespace

// Kept absolute, so the paths built later do not depend on the working directory.
SiteTls::SiteTls(const QString &siteDir)
    : m_site(QDir(siteDir).absolutePath())
{
}

QString SiteTls::caPath() const
{
    return QDir(m_site).filePath(Site::caCertificateName());
}

QString SiteTls::certificatePath() const
{
    return QDir(m_site).filePath(Site::certificateFolderName() + u"/server.crt"_s);
}

QString SiteTls::keyPath() const
{
    return QDir(m_site).filePath(Site::certificateFolderName() + u"/server.key"_s);
}

QString SiteTls::serverCertificateName()
{
    return u"exam-server.crt"_s;
}
QString SiteTls::serverKeyName()
{
    return u"exam-server.key"_s;
}

// Creates the certificate folder and its parents, then limits it to the owner (rwx for the owner
// only).
bool SiteTls::makeFolder()
{
    const QString folder = QDir(m_site).filePath(Site::certificateFolderName());
    if (!QDir().mkpath(folder))
        return fail(u"cannot create the folder %1"_s.arg(folder));
    QFile::setPermissions(folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}

// NewOnly after the remove makes open fail if a file reappeared in between, and the file is
// created with the requested permissions. A short write or failed flush deletes the partial file
// and sets *error with the path.
bool SiteTls::writeFile(const QString &path, const QByteArray &data, bool secret, QString *error)
{
    // A fresh file, so that its permissions are those asked for from the first byte.
    QFile::remove(path);
    QFile file(path);
    const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const QFileDevice::Permissions all = owner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, secret ? owner : all) ||
        file.write(data) != data.size() || !file.flush()) {
        *error = u"cannot write %1: %2"_s.arg(path, file.errorString());
        file.remove();
        return false;
    }
    return true;
}

// A self-signed CA with no subjectAltName; the null issuer and key make makeCertificate sign it
// with its own new key.
std::optional<CertificatePair> SiteTls::makeCa(const QString &commonName, QString *error)
{
    return makeCertificate(commonName, true, {}, nullptr, nullptr, error);
}

std::optional<CertificatePair> SiteTls::makeServer(const CertificatePair &ca,
                                                   const QStringList &names, QString *error)
{
    if (names.isEmpty()) {
        *error = u"the server certificate needs at least one name"_s;
        return std::nullopt;
    }
    for (const QString &name : names) {
        if (!isAddress(name) && !isHostName(name)) {
            *error = u"\"%1\" is neither a host name nor an IP address"_s.arg(name);
            return std::nullopt;
        }
    }
    const X509Ptr caCertificate = readCertificate(ca.certificate);
    const KeyPtr caKey = readKey(ca.key);
    if (!caCertificate || !caKey) {
        *error = u"the site's CA cannot be read"_s;
        return std::nullopt;
    }
    return makeCertificate(names.first(), false, names, caCertificate.get(), caKey.get(), error);
}

// Empty both for unparsable PEM and for a certificate without names.
QStringList SiteTls::namesOf(const QByteArray &certificate)
{
    const X509Ptr x = readCertificate(certificate);
    return x ? Tls::certificateNames(x.get()) : QStringList();
}

QStringList SiteTls::defaultNames(const ConnectionSettings &settings)
{
    QStringList names;
    const auto add = [&names](const QString &name) {
        if (!name.isEmpty() && !names.contains(name, Qt::CaseInsensitive))
            names << name;
    };
    for (const ConnectionSettings::Server &server : settings.servers()) {
        if (!isLoopback(server.host)) {
            add(server.host);
            continue;
        }
        // The server is this machine: every name the other machines may use for it.
        for (const QString &name : {u"localhost"_s, u"127.0.0.1"_s, u"::1"_s})
            add(name);
        // A host name that isHostName rejects is left out, since makeServer would refuse the whole
        // list because of it.
        if (isHostName(QHostInfo::localHostName()))
            add(QHostInfo::localHostName());
        for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
            if (!address.isLoopback() && !address.isLinkLocal())
                add(address.toString());
        }
    }
    return names;
}

// ca.key lives beside the server files. An existing ca.crt without it means the CA came from take,
// so nothing can be signed here. Only a newly made CA is written.
bool SiteTls::make(const QStringList &names)
{
    if (!makeFolder())
        return false;
    const QString caKeyPath = QDir(m_site).filePath(Site::certificateFolderName() + u"/ca.key"_s);
    QString error;
    CertificatePair ca;
    if (QFileInfo::exists(caPath())) {
        if (!QFileInfo::exists(caKeyPath))
            return fail(
                u"the site's CA certificate %1 was given without its key, so no certificate can be "
                "made here; give one with --tls-cert, --tls-key and --tls-ca"_s.arg(caPath()));
        ca.certificate = readFile(caPath(), &error);
        // The key is read only after the certificate read succeeded, so error holds the first
        // failure.
        ca.key = error.isEmpty() ? readFile(caKeyPath, &error) : QByteArray();
        if (!error.isEmpty())
            return fail(error);
    } else {
        const auto made = makeCa(u"检查系统站点CA %1"_s.arg(QHostInfo::localHostName()), &error);
        if (!made)
            return fail(error);
        ca = *made;
        // Key before certificate: if the certificate write fails, ca.crt is still absent and the
        // next run makes a new CA. The reverse order could leave ca.crt without its key, which
        // make then refuses.
        if (!writeFile(caKeyPath, ca.key, true, &error) ||
            !writeFile(caPath(), ca.certificate, false, &error))
            return fail(error);
        m_notes << u"TLS: made the site's CA %1"_s.arg(caPath());
    }
    const auto server = makeServer(ca, names, &error);
    if (!server)
        return fail(error);
    // Same order for the server pair: key first, then certificate.
    if (!writeFile(keyPath(), server->key, true, &error) ||
        !writeFile(certificatePath(), server->certificate, false, &error))
        return fail(error);
    m_notes << u"TLS: made the database server's certificate %1 for %2"_s.arg(certificatePath(),
                                                                              names.join(u", "_s));
    return true;
}

// Checks run in order: all three paths given, file reads, PEM parsing (naming the first file that
// fails), key match, then chain verification. Nothing is written until all of them pass.
bool SiteTls::take(const TlsOptions &given)
{
    if (given.certificateFile.isEmpty() || given.keyFile.isEmpty() || given.caFile.isEmpty())
        return fail(u"a given certificate needs --tls-cert, --tls-key and --tls-ca"_s);
    QString error;
    CertificatePair server{readFile(given.certificateFile, &error), {}};
    if (error.isEmpty())
        server.key = readFile(given.keyFile, &error);
    // Each read runs only if the ones before succeeded, so error names the first file that could
    // not be read.
    const QByteArray caText = error.isEmpty() ? readFile(given.caFile, &error) : QByteArray();
    if (!error.isEmpty())
        return fail(error);
    const X509Ptr certificate = readCertificate(server.certificate);
    const KeyPtr key = readKey(server.key);
    const X509Ptr ca = readCertificate(caText);
    if (!certificate || !key || !ca)
        return fail(u"%1 is not a PEM certificate, key or CA certificate"_s.arg(
            !certificate ? given.certificateFile
            : !key       ? given.keyFile
                         : given.caFile));
    if (X509_check_private_key(certificate.get(), key.get()) != 1)
        return fail(u"the key %1 does not belong to the certificate %2"_s.arg(
            given.keyFile, given.certificateFile));
    // The store holds only the given CA as trust anchor; verification checks the chain and
    // validity dates, not the certificate's names.
    StorePtr store(X509_STORE_new());
    StoreContextPtr context(X509_STORE_CTX_new());
    if (!store || !context || X509_STORE_add_cert(store.get(), ca.get()) != 1 ||
        X509_STORE_CTX_init(context.get(), store.get(), certificate.get(), nullptr) != 1)
        return fail(
            u"cannot check the certificate %1: OpenSSL failed"_s.arg(given.certificateFile));
    if (X509_verify_cert(context.get()) != 1)
        return fail(u"the certificate %1 does not verify against the CA %2: %3"_s.arg(
            given.certificateFile, given.caFile,
            QString::fromLatin1(
                X509_verify_cert_error_string(X509_STORE_CTX_get_error(context.get())))));
    if (!makeFolder())
        return false;
    // A CA key of an earlier made CA does not belong to the given one.
    QFile::remove(QDir(m_site).filePath(Site::certificateFolderName() + u"/ca.key"_s));
    // Key, then certificate, then CA; a failure leaves the later files as they were.
    if (!writeFile(keyPath(), server.key, true, &error) ||
        !writeFile(certificatePath(), server.certificate, false, &error) ||
        !writeFile(caPath(), caText, false, &error))
        return fail(error);
    m_notes << u"TLS: took the database server's certificate for %1"_s.arg(
        namesOf(server.certificate).join(u", "_s));
    return true;
}

// A given certificate file means take; otherwise make, with the given names or, when there are
// none, defaultNames of the server settings.
bool SiteTls::setUp(const TlsOptions &options, const ConnectionSettings &server)
{
    if (options.given())
        return take(options);
    return make(options.names.isEmpty() ? defaultNames(server) : options.names);
}

// Appends the reason and a shell recipe. The commands install the site's two files into
// PostgreSQL's data folder under serverKeyName and serverCertificateName, owner-only for the key,
// then set ssl on and reload.
void SiteTls::noteManualSteps(const QString &reason)
{
    const QString folder = QDir(m_site).filePath(Site::certificateFolderName());
    m_notes
        << u"TLS: PostgreSQL's settings were not changed (%1). Until the database server"_s.arg(
               reason)
        << u"offers TLS with this certificate, the programs refuse it. On the database server, as root"_s
        << u"(with the files %1 and %2 copied there):"_s.arg(certificatePath(), keyPath())
        << u"  dir=$(sudo -u postgres psql -Atc 'SHOW data_directory')"_s
        << u"  install -o postgres -g postgres -m 600 '%1/server.key' \"$dir/%2\""_s.arg(
               folder, serverKeyName())
        << u"  install -o postgres -g postgres -m 644 '%1/server.crt' \"$dir/%2\""_s.arg(
               folder, serverCertificateName())
        << u"  sudo -u postgres psql -c \"ALTER SYSTEM SET ssl_cert_file = '%1'\" \\"_s.arg(
               serverCertificateName())
        << u"    -c \"ALTER SYSTEM SET ssl_key_file = '%1'\" -c \"ALTER SYSTEM SET ssl = on\" \\"_s
               .arg(serverKeyName())
        << u"    -c \"SELECT pg_reload_conf()\""_s
        << u"and admit the workstations in pg_hba.conf by hostssl lines (not host)."_s;
}

// Goes ahead only when every server of check is this machine, the admin login connects and can
// read data_directory, and this process can write that folder. Each refusal records its reason
// through noteManualSteps and returns false before anything on the server is changed.
bool SiteTls::apply(const ConnectionSettings &adminSettings, const ConnectionSettings &check)
{
    for (const ConnectionSettings::Server &server : check.servers()) {
        if (!isLocalHost(server.host)) {
            noteManualSteps(u"the database server %1 is another machine"_s.arg(server.host));
            return false;
        }
    }
    ExamDatabase admin;
    if (!admin.open(adminSettings)) {
        noteManualSteps(u"cannot connect to it: %1"_s.arg(admin.lastError().message));
        return false;
    }
    bool ok = false;
    const QString dataDir =
        admin.scalar(u"SELECT current_setting('data_directory')"_s, {}, &ok).toString();
    if (!ok) {
        noteManualSteps(u"the login %1 may not read the server's settings"_s.arg(check.user));
        return false;
    }
    const QFileInfo dir(dataDir);
    if (!dir.isDir() || !dir.isWritable()) {
        noteManualSteps(u"its data folder %1 cannot be written here"_s.arg(dataDir));
        return false;
    }
    const QString certificateFile = QDir(dataDir).filePath(serverCertificateName());
    const QString keyFile = QDir(dataDir).filePath(serverKeyName());
    QString error;
    // Key read only after the certificate read succeeded; any read or write failure ends in the
    // manual steps.
    const QByteArray certificate = readFile(certificatePath(), &error);
    const QByteArray key = error.isEmpty() ? readFile(keyPath(), &error) : QByteArray();
    if (!error.isEmpty() || !writeFile(certificateFile, certificate, false, &error) ||
        !writeFile(keyFile, key, true, &error)) {
        noteManualSteps(error);
        return false;
    }
    // PostgreSQL reads a key only when it belongs to the server's own user (or root).
    if (geteuid() == 0) {
        // Each file gets the data folder's owner and group. If either chown fails, both copies are
        // removed so no half-installed pair stays behind.
        for (const QString &file : {certificateFile, keyFile}) {
            if (::chown(QFile::encodeName(file).constData(), dir.ownerId(), dir.groupId()) != 0) {
                QFile::remove(certificateFile);
                QFile::remove(keyFile);
                noteManualSteps(u"cannot give %1 to the server's user"_s.arg(file));
                return false;
            }
        }
    }
    // File names relative to the data folder; ALTER SYSTEM takes no bound values, these
    // are the fixed names above.
    const QStringList settings{u"ssl_cert_file = '%1'"_s.arg(serverCertificateName()),
                               u"ssl_key_file = '%1'"_s.arg(serverKeyName()), u"ssl = on"_s};
    // Resets all three settings, reloads and removes the copied files. Its results are ignored; it
    // runs only on the way out of a failure.
    const auto undo = [&] {
        for (const QString &name : {u"ssl_cert_file"_s, u"ssl_key_file"_s, u"ssl"_s})
            admin.exec(u"ALTER SYSTEM RESET "_s + name);
        admin.exec(u"SELECT pg_reload_conf()"_s);
        QFile::remove(certificateFile);
        QFile::remove(keyFile);
    };
    // Settings are applied one by one; a failure on a later one also undoes the earlier ones,
    // because undo resets all three.
    for (const QString &setting : settings) {
        if (const SqlResult r = admin.exec(u"ALTER SYSTEM SET "_s + setting); !r) {
            undo();
            noteManualSteps(u"the login %1 may not change the server's settings: %2"_s.arg(
                check.user, r.error.message));
            return false;
        }
    }
    admin.exec(u"SELECT pg_reload_conf()"_s);
    // The postmaster reloads on its own time; new connections see the result.
    QElapsedTimer waited;
    waited.start();
    QString why;
    // Runs at least once, then retries every 200 ms for about five seconds. Success means a new
    // connection with check's settings opens and pg_stat_ssl reports ssl for its own backend;
    // otherwise the last connection error is kept for the note.
    do {
        ExamDatabase probe;
        if (probe.open(check) &&
            probe.scalar(u"SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()"_s).toBool()) {
            m_notes
                << u"TLS: PostgreSQL on this machine now offers TLS with the server certificate "
                   "(ALTER SYSTEM: ssl = on, ssl_cert_file = '%1', ssl_key_file = '%2' in its data folder %3)"_s
                       .arg(serverCertificateName(), serverKeyName(), dataDir);
            return true;
        }
        why = probe.lastError().message;
        QThread::msleep(200);
    } while (waited.elapsed() < 5000);
    // Giving up: settings are reset and files removed, so the server is left without the changes.
    undo();
    noteManualSteps(u"PostgreSQL did not take the certificate (see its log): %1"_s.arg(why));
    return false;
}

// Reads server.crt again on each call; a missing or unparsable file gives false.
bool SiteTls::covers(const QString &host) const
{
    QString error;
    const X509Ptr certificate = readCertificate(readFile(certificatePath(), &error));
    return certificate && Tls::certificateMatches(certificate.get(), host);
}

TlsMode SiteTls::modeFor(const ConnectionSettings &settings)
{
    QStringList unnamed;
    for (const ConnectionSettings::Server &server : settings.servers()) {
        if (!covers(server.host))
            unnamed << server.host;
    }
    if (unnamed.isEmpty())
        return TlsMode::VerifyFull;
    QString error;
    const QStringList names = namesOf(readFile(certificatePath(), &error));
    m_notes
        << u"WARNING: the database server's certificate does not name %1 (it names %2): the programs"_s
               .arg(unnamed.join(u", "_s), names.isEmpty() ? u"nothing"_s : names.join(u", "_s))
        << u"check it against the site's CA only (verify-ca). examsetup certificate --tls-names makes one"_s
        << u"that names the addresses the programs use."_s;
    return TlsMode::VerifyCa;
}

} // namespace exam
