/*
 * Stores and checks operator passwords in two forms: new ones as salted PBKDF2-HMAC-SHA256 strings
 * made by hash(), older ones as text-cipher output checked by verifyScrambled(). verifyAny() picks
 * the form with isHash() and sets *scrambled when the cipher form matched, so a caller can store a
 * hash in its place. derive() is the one place the key derivation runs, and both hash() and
 * verify() go through it.
 */
#include "common/passwordhash.h"

#include "common/textcipher.h"

#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

// Each new hash carries its own iteration count, so changing this affects only new hashes;
// verify() reads the count from the stored text.
constexpr int kIterations = 100000;
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;

QByteArray derive(const QString &password, const QByteArray &salt, int iterations)
{
    const QByteArray pass = password.toUtf8();
    QByteArray out(kHashBytes, '\0');
    // Any result other than 1 gives an empty array, which verify() refuses because its size
    // differs from the expected 32 bytes.
    if (PKCS5_PBKDF2_HMAC(pass.constData(), int(pass.size()),
                          reinterpret_cast<const unsigned char *>(salt.constData()),
                          int(salt.size()), iterations, EVP_sha256(), kHashBytes,
                          reinterpret_cast<unsigned char *>(out.data())) != 1)
        return {};
    return out;
}

} // namespace

QString PasswordHash::hash(const QString &password)
{
    QByteArray salt(kSaltBytes, '\0');
    RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), kSaltBytes);
    const QByteArray derived = derive(password, salt, kIterations);
    // Example: 100000 iterations, 16 salt bytes as 32 hex digits and 32 hash bytes as 64 hex
    // digits give "PBKDF2-SHA256$100000$<32 digits>$<64 digits>", with exactly the three '$' that
    // isHash() expects.
    return u"PBKDF2-SHA256$%1$%2$%3"_s.arg(kIterations)
        .arg(QString::fromLatin1(salt.toHex()), QString::fromLatin1(derived.toHex()));
}

bool PasswordHash::isHash(const QString &stored)
{
    // Only the prefix and the separator count are checked here; verify() checks the count, the
    // salt and the hash length.
    return stored.startsWith(u"PBKDF2-SHA256$"_s) && stored.count(u'$') == 3;
}

bool PasswordHash::verify(const QString &password, const QString &stored)
{
    if (!isHash(stored))
        return false;
    const QStringList parts = stored.split(u'$');
    bool ok = false;
    const int iterations = parts.at(1).toInt(&ok);
    // The upper bound limits how much work one check of a stored text can demand.
    if (!ok || iterations <= 0 || iterations > 10'000'000)
        return false;
    const QByteArray salt = QByteArray::fromHex(parts.at(2).toLatin1());
    const QByteArray expected = QByteArray::fromHex(parts.at(3).toLatin1());
    if (expected.size() != kHashBytes)
        return false;
    const QByteArray derived = derive(password, salt, iterations);
    return derived.size() == expected.size() &&
           CRYPTO_memcmp(derived.constData(), expected.constData(), size_t(expected.size())) == 0;
}

bool PasswordHash::verifyScrambled(const QString &password, const QString &stored,
                                   const QString &key)
{
    // Whole DES blocks of uppercase hexadecimal digits; anything else is no cipher text
    // (and would decode to "错误", which nobody may log in with).
    if (password.isEmpty() || stored.isEmpty() || stored.size() % 16 != 0)
        return false;
    for (const QChar c : stored) {
        // Lowercase hexadecimal digits fail here as well.
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')))
            return false;
    }
    return TextCipher::decode(stored, key) == password;
}

bool PasswordHash::verifyAny(const QString &password, const QString &stored, const QString &key,
                             bool *scrambled)
{
    // Reset first, so *scrambled is false whenever the hash form was checked or the cipher check
    // failed.
    if (scrambled)
        *scrambled = false;
    if (isHash(stored))
        return verify(password, stored);
    const bool ok = verifyScrambled(password, stored, key);
    if (scrambled)
        *scrambled = ok;
    return ok;
}

} // namespace exam
