#include "common/textcipher.h"

#include "common/gbk.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

// DES lives in OpenSSL's legacy provider; it is loaded into a library context of our own
// so that the rest of the process keeps the default set of algorithms.
const EVP_CIPHER *desCipher()
{
    static EVP_CIPHER *cipher = [] {
        OSSL_LIB_CTX *ctx = OSSL_LIB_CTX_new();
        OSSL_PROVIDER_load(ctx, "legacy");
        OSSL_PROVIDER_load(ctx, "default");
        return EVP_CIPHER_fetch(ctx, "DES-ECB", nullptr);
    }();
    return cipher;
}

// The key text's bytes, cut or padded with zero bytes to the eight bytes of a DES key.
QByteArray desKey(const QString &key)
{
    QByteArray bytes = Gbk::encode(key).left(8);
    bytes.append(8 - bytes.size(), '\0');
    return bytes;
}

struct CtxDeleter
{
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// Runs DES over the bytes; an empty result means the operation failed.
QByteArray runDes(const QByteArray &in, const QString &key, bool encrypt)
{
    const EVP_CIPHER *cipher = desCipher();
    if (!cipher)
        return {};
    std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter> ctx(EVP_CIPHER_CTX_new());
    const QByteArray keyBytes = desKey(key);
    if (!ctx || EVP_CipherInit_ex2(ctx.get(), cipher,
                                   reinterpret_cast<const unsigned char *>(keyBytes.constData()),
                                   nullptr, encrypt ? 1 : 0, nullptr) != 1)
        return {};
    QByteArray out(in.size() + 16, '\0');
    int written = 0;
    int last = 0;
    auto *outData = reinterpret_cast<unsigned char *>(out.data());
    if (EVP_CipherUpdate(ctx.get(), outData, &written,
                         reinterpret_cast<const unsigned char *>(in.constData()),
                         int(in.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), outData + written, &last) != 1)
        return {};
    out.truncate(written + last);
    return out;
}

int hexValue(QChar c)
{
    static const QString digits = u"0123456789ABCDEF"_s;
    const auto index = digits.indexOf(c);
    return index < 0 ? -2 : int(index);
}

} // namespace

QString TextCipher::errorText()
{
    return u"错误"_s;
}

QString TextCipher::encode(const QString &plain, const QString &key)
{
    if (plain.isEmpty())
        return {};
    return QString::fromLatin1(runDes(Gbk::encode(plain), key, true).toHex().toUpper());
}

QString TextCipher::decode(const QString &cipher, const QString &key)
{
    const qsizetype n = cipher.size() / 2;
    if (n % 2 == 1)
        return errorText();
    if (n == 0)
        return {};
    QByteArray bytes(n, '\0');
    for (qsizetype i = 0; i < n; ++i)
        bytes[i] = char((16 * hexValue(cipher.at(2 * i)) + hexValue(cipher.at(2 * i + 1))) & 0xFF);
    return Gbk::decode(runDes(bytes, key, false));
}

} // namespace exam
