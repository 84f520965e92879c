#pragma once

#include <QByteArrayView>

#include <string>
#include <vector>

namespace exam {

// One row on its way from a source to a destination, its values back to back in one
// buffer that is kept from row to row. Values have one form whatever the engine: text as
// UTF-8, date-times as "yyyy-MM-dd HH:mm:ss.zzz", numbers and yes/no as decimal text,
// binary columns as their bytes.
class CopyRow
{
public:
    void clear()
    {
        m_data.clear();
        m_fields.clear();
    }
    void appendNull() { m_fields.push_back({m_data.size(), kNull}); }
    void append(const char *data, size_t size)
    {
        m_fields.push_back({m_data.size(), size});
        m_data.append(data, size);
    }
    // Starts a value that is written piece by piece with appendPiece().
    void beginValue() { m_fields.push_back({m_data.size(), 0}); }
    void appendPiece(const char *data, size_t size)
    {
        m_data.append(data, size);
        m_fields.back().size += size;
    }
    void appendPiece(char c)
    {
        m_data.push_back(c);
        ++m_fields.back().size;
    }

    int size() const { return int(m_fields.size()); }
    bool isNull(int i) const { return m_fields[size_t(i)].size == kNull; }
    const char *data(int i) const { return m_data.data() + m_fields[size_t(i)].offset; }
    size_t length(int i) const { return isNull(i) ? 0 : m_fields[size_t(i)].size; }
    QByteArrayView value(int i) const { return {data(i), qsizetype(length(i))}; }

private:
    static constexpr size_t kNull = size_t(-1);
    struct Field
    {
        size_t offset;
        size_t size;
    };
    std::string m_data;
    std::vector<Field> m_fields;
};

} // namespace exam
