#pragma once

#include "backup/copyset.h"

#include <QByteArray>

#include <memory>

namespace exam {

class CopyRow;
class RowReader;

// The digest of a table's rows as a backup file holds them: SHA-256 over the column names
// and then every row in table order, each value as a mark for NULL or as its length and
// its bytes in the copy's one form (CopyRow). A backup keeps it for every table; a
// restore computes it again before it changes anything, so that a file damaged or edited
// after it was written is refused.
class TableDigest
{
public:
    explicit TableDigest(const CopyTable &table);
    ~TableDigest();
    TableDigest(const TableDigest &) = delete;
    TableDigest &operator=(const TableDigest &) = delete;

    void add(const CopyRow &row);
    qint64 rows() const { return m_rows; }
    // The digest in hexadecimal; ends the digest.
    QByteArray finish();

    // Reads every row of the table through reader; false (reader.error()) on a failure.
    static bool compute(RowReader &reader, const CopyTable &table, QByteArray *digest,
                        qint64 *rows);

private:
    void update(const void *data, size_t size);

    struct Context;
    std::unique_ptr<Context> m_context;
    qint64 m_rows = 0;
};

} // namespace exam
