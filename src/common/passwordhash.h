#pragma once

#include <QString>

namespace exam {

// Operator passwords are stored as salted PBKDF2-HMAC-SHA256:
// "PBKDF2-SHA256$<iterations>$<salt hex>$<hash hex>".
class PasswordHash
{
public:
    static QString hash(const QString &password);
    static bool verify(const QString &password, const QString &stored);
    static bool isHash(const QString &stored);
    // A password of an older database (or a restored backup): the text cipher's output
    // under the operator-password key; true when it decodes to the password, exactly.
    static bool verifyScrambled(const QString &password, const QString &stored, const QString &key);
    // Either form. scrambled: the stored text is the cipher's, to be replaced by a hash.
    static bool verifyAny(const QString &password, const QString &stored, const QString &key,
                          bool *scrambled = nullptr);
};

} // namespace exam
