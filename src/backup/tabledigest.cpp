#include "backup/tabledigest.h"

#include "backup/copyrow.h"
#include "backup/tablestream.h"

#include <openssl/evp.h>

using namespace Qt::StringLiterals;

namespace exam {

struct TableDigest::Context
{
    EVP_MD_CTX *md = EVP_MD_CTX_new();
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
    for (int i = 0; i < row.size(); ++i) {
        if (row.isNull(i)) {
            update("N", 1);
            continue;
        }
        // A value's length before its bytes: no two rows have one stream.
        const quint64 length = row.length(i);
        unsigned char prefix[9] = {'V'};
        for (int b = 0; b < 8; ++b)
            prefix[1 + b] = static_cast<unsigned char>(length >> (8 * b));
        update(prefix, sizeof prefix);
        update(row.data(i), row.length(i));
    }
    update("\n", 1);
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
