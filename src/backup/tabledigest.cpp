#include "backup/tabledigest.h"

#include "backup/copyrow.h"
#include "backup/tablestream.h"

#include <QtEndian>

#include <openssl/evp.h>

#include <cstring>
#include <string>

using namespace Qt::StringLiterals;

namespace exam {

struct TableDigest::Context
{
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    std::string row;
    ~Context() { EVP_MD_CTX_free(md); }
};

TableDigest::TableDigest(const CopyTable &table)
    : m_context(std::make_unique<Context>())
{
    EVP_DigestInit_ex(m_context->md, EVP_sha256(), nullptr);
    const QByteArray head = (table.name + u'\n' + table.columnNames().join(u',') + u'\n').toUtf8();
    update(head.constData(), size_t(head.size()));
}

TableDigest::~TableDigest() = default;

void TableDigest::update(const void *data, size_t size)
{
    EVP_DigestUpdate(m_context->md, data, size);
}

void TableDigest::add(const CopyRow &row)
{
    // The row's stream is put together first and hashed in one piece: "N" for a NULL,
    // "V", the length as 8 bytes little-endian and the bytes for a value, "\n" at the end.
    std::string &stream = m_context->row;
    size_t size = 1;
    for (int i = 0; i < row.size(); ++i)
        size += row.isNull(i) ? 1 : 9 + row.length(i);
    stream.resize(size);
    char *p = stream.data();
    for (int i = 0; i < row.size(); ++i) {
        if (row.isNull(i)) {
            *p++ = 'N';
            continue;
        }
        // A value's length before its bytes: no two rows have one stream.
        const size_t length = row.length(i);
        *p++ = 'V';
        qToLittleEndian(quint64(length), p);
        p += 8;
        std::memcpy(p, row.data(i), length);
        p += length;
    }
    *p = '\n';
    update(stream.data(), stream.size());
    ++m_rows;
}

QByteArray TableDigest::finish()
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(m_context->md, out, &size);
    return QByteArray(reinterpret_cast<const char *>(out), int(size)).toHex();
}

bool TableDigest::compute(RowReader &reader, const CopyTable &table, QByteArray *digest,
                          qint64 *rows)
{
    if (!reader.start(table))
        return false;
    TableDigest d(table);
    CopyRow row;
    while (reader.next(row))
        d.add(row);
    if (reader.error().isError())
        return false;
    *rows = d.rows();
    *digest = d.finish();
    return true;
}

} // namespace exam
