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
};

} // namespace exam
