/*
 * Maps the 项目 table onto fixed lists of field names and reads and writes its rows through one
 * Recordset opened by reload(). Each accessor first moves that recordset to a position counted
 * from 0, so all of them share its current row. Positions mean nothing until reload() has
 * succeeded.
 */
#include "workstation/results/itemcatalogue.h"

#include "schema/schema.h"

using namespace Qt::StringLiterals;

namespace exam {

ItemCatalogue::ItemCatalogue(ExamDatabase &db)
    : m_db(db)
    , m_items(&db)
{
}

QStringList ItemCatalogue::subItemFields()
{
    QStringList out;
    // The stem is the outer loop, so all 项目 fields come first, then all 单位 fields, and so on; the
    // window's box index c*15+k relies on this order.
    for (const QString &stem : {u"项目"_s, u"单位"_s, u"下限"_s, u"上限"_s, u"参考范围"_s,
                                u"正常范围值"_s, u"异常范围值"_s, u"差值限"_s}) {
        for (const QString &n : Schema::chineseNumerals())
            out << stem + n;
    }
    return out;
}

QStringList ItemCatalogue::fields()
{
    // Values are read and written in this order: index 0 category, 1 name, 2 price, then the
    // sub-item fields from index 3.
    return QStringList{u"项目大类"_s, u"项目名称"_s, u"单价"_s} + subItemFields();
}

bool ItemCatalogue::reload()
{
    if (!m_items.openTable(u"项目"_s))
        return fail(m_items.lastError());
    return true;
}

QString ItemCatalogue::category(int position)
{
    m_items.moveTo(position);
    return m_items.text(u"项目大类"_s);
}

QString ItemCatalogue::name(int position)
{
    m_items.moveTo(position);
    return m_items.text(u"项目名称"_s);
}

QStringList ItemCatalogue::values(int position)
{
    QStringList out;
    m_items.moveTo(position);
    // A position past the last row gives an empty list, which the window takes as no item.
    if (m_items.atEnd())
        return out;
    for (const QString &field : fields())
        out << m_items.text(field);
    return out;
}

bool ItemCatalogue::save(int position, const QStringList &values)
{
    const QStringList names = fields();
    // The values must pair one to one with fields(), or nothing is written.
    if (values.size() != names.size())
        return fail(u"wrong number of values"_s);
    if (position < 0) {
        m_items.addNew();
    } else {
        m_items.moveTo(position);
        if (m_items.atEnd())
            return fail(u"no current item"_s);
    }
    for (int i = 0; i < names.size(); ++i)
        m_items.setValue(names.at(i), values.at(i));
    if (!m_items.update()) {
        const DbError error = m_items.lastError();
        // The recordset is opened again, and the error is taken first because reload() may replace
        // it.
        reload(); // drops the unsaved row, and a row that is gone
        fail(error);
        return false;
    }
    return true;
}

bool ItemCatalogue::remove(int position)
{
    m_items.moveTo(position);
    if (m_items.atEnd())
        return fail(u"no current item"_s);
    if (!m_items.deleteCurrent())
        return fail(m_items.lastError());
    return true;
}

} // namespace exam
