#pragma once

#include "common/errorstate.h"
#include "common/recordset.h"

#include <QString>

namespace exam {

class ExamDatabase;

// A dictionary of single words offered in drop-down lists (标本类型.标本类型,
// 结果方式.结果), read as a whole table in table order. Positions count from 0.
class WordList : public ErrorState
{
public:
    WordList(ExamDatabase &db, QString table, QString field);

    QString table() const { return m_table; }
    QString field() const { return m_field; }

    bool reload();
    int count() const { return m_rows.recordCount(); }
    QString word(int position);

    // Writes the word into the row at `position`, or into a new row when position is -1;
    // an empty word is stored as empty. The table is read again afterwards.
    bool save(int position, const QString &word);
    bool remove(int position);

private:
    Recordset m_rows;
    QString m_table;
    QString m_field;
};

} // namespace exam
