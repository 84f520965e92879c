#pragma once

#include <QString>

namespace exam {

// The keyed scrambler for stored secrets and heartbeat values: DES under the key text,
// then uppercase hexadecimal. Both programs use this one routine.
class TextCipher
{
public:
    static QString encode(const QString &plain, const QString &key);
    // Returns "错误" when the cipher text has an odd number of bytes; the empty text when
    // the cipher text cannot be decrypted under the key.
    static QString decode(const QString &cipher, const QString &key);

    static QString errorText();
};

} // namespace exam
