/*
 * Edits a one-field dictionary table through a Recordset addressed by row position. Every change
 * ends with reload, so positions keep matching the table as read again, and failures are recorded
 * through fail.
 */
#include "workstation/dictionaries/wordlist.h"

using namespace Qt::StringLiterals;

namespace exam {

WordList::WordList(ExamDatabase &db, QString table, QString field)
    : m_rows(&db)
    , m_table(std::move(table))
    , m_field(std::move(field))
{
}

bool WordList::reload()
{
    if (!m_rows.openTable(m_table))
        return fail(m_rows.lastError());
    return true;
}

QString WordList::word(int position)
{
    m_rows.moveTo(position);
    return m_rows.text(m_field);
}

bool WordList::save(int position, const QString &word)
{
    if (position < 0) {
        m_rows.addNew();
    } else {
        m_rows.moveTo(position);
        // When moveTo leaves the recordset at its end, there is no record at that position to
        // overwrite.
        if (m_rows.atEnd())
            return fail(u"没有选择要保存的记录"_s);
    }
    m_rows.setValue(m_field, word);
    const bool stored = m_rows.update();
    // The error is taken before reload, because reload's openTable would replace lastError.
    const DbError error = m_rows.lastError();
    reload(); // drops an unsaved row as well
    // A stored row returns true; otherwise the result is fail's, with the update's error recorded.
    return stored || fail(error);
}

bool WordList::remove(int position)
{
    m_rows.moveTo(position);
    if (m_rows.atEnd())
        return fail(u"没有选择要删除的记录"_s);
    if (!m_rows.deleteCurrent())
        return fail(m_rows.lastError());
    return reload();
}

} // namespace exam
