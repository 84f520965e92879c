/*
 * Presents the price table 检查项目 as positioned rows for the price list window, filtered to one
 * category or unfiltered. reload opens a Recordset on the rows that SheetView::priceList
 * describes. Reads move the recordset's cursor to a position and read one field. save, remove and
 * clearAll change the table and then reload, so positions match the grid again. Failures are
 * recorded through ErrorState's fail and read back with errorString.
 */
#include "workstation/dictionaries/pricelist.h"

#include "common/examdatabase.h"
#include "schema/schema.h"

using namespace Qt::StringLiterals;

namespace exam {

PriceList::PriceList(ExamDatabase &db)
    : m_db(db)
    , m_rows(&db)
{
}

QStringList PriceList::categories()
{
    return {u"放射类"_s, u"B超类"_s, u"心电图类"_s};
}

QString PriceList::categoryOf(const QString &department)
{
    const QString category = Schema::categoryOfDepartment(department);
    // A category Schema gives that is not one of the three becomes empty, and reload then lists
    // every row.
    return categories().contains(category) ? category : QString();
}

bool PriceList::reload(const QString &category)
{
    m_category = category;
    const SheetView listed = view();
    // For category "放射类", the where clause is "项目大类 LIKE ?" with "放射类" bound. An empty category
    // opens the whole table.
    if (!m_rows.openTable(listed.table, listed.where(), listed.values()))
        return fail(m_rows.lastError());
    return true;
}

// Each read moves the recordset's cursor, which is why the getters are not const.
QString PriceList::field(int position, const QString &name)
{
    m_rows.moveTo(position);
    return m_rows.text(name);
}

QString PriceList::category(int position)
{
    return field(position, u"项目大类"_s);
}

QString PriceList::name(int position)
{
    return field(position, u"项目名称"_s);
}

QString PriceList::price(int position)
{
    return field(position, u"单价"_s);
}

bool PriceList::save(int position, const QString &category, const QString &name,
                     const QString &price)
{
    if (position < 0) {
        m_rows.addNew();
    } else {
        m_rows.moveTo(position);
        if (m_rows.atEnd())
            return fail(u"没有选择要保存的项目"_s);
    }
    m_rows.setValue(u"项目大类"_s, category);
    m_rows.setValue(u"项目名称"_s, name);
    m_rows.setValue(u"单价"_s, price);
    const bool stored = m_rows.update();
    // Taken before reload, which opens the recordset again.
    const DbError error = m_rows.lastError();
    reload(m_category); // drops an unsaved row as well
    // Returns true when the row was stored; otherwise it records the update's error.
    return stored || fail(error);
}

bool PriceList::remove(int position)
{
    m_rows.moveTo(position);
    if (m_rows.atEnd())
        return fail(u"没有选择要删除的项目"_s);
    if (!m_rows.deleteCurrent())
        return fail(m_rows.lastError());
    return reload(m_category);
}

bool PriceList::clearAll()
{
    // Ignores the listed category and deletes the rows of every category, then lists the current
    // category again.
    const SqlResult r = m_db.exec(u"DELETE FROM 检查项目"_s);
    if (!r)
        return fail(r.error);
    return reload(m_category);
}

} // namespace exam
