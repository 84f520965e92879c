#pragma once

#include "common/errorstate.h"
#include "common/recordset.h"
#include "workstation/dictionaries/sheettransfer.h"

#include <QString>
#include <QStringList>

namespace exam {

class ExamDatabase;

// The imaging and ECG price list, the table 检查项目, as the price list window lists it:
// the rows of one category ("放射类", "B超类", "心电图类") or, without a category, every
// row. Positions count from 0 in table order.
class PriceList : public ErrorState
{
public:
    explicit PriceList(ExamDatabase &db);

    // "放射类", "B超类", "心电图类".
    static QStringList categories();
    // The category a department lists and adds: 放射科 → 放射类, B超室 → B超类, 心电图室 →
    // 心电图类; empty for every other department.
    static QString categoryOf(const QString &department);

    // Lists the rows of the category (every row when it is empty).
    bool reload(const QString &category);
    QString listedCategory() const { return m_category; }
    // The rows listed, for the spreadsheet exchange.
    SheetView view() const { return SheetView::priceList(m_category); }

    int count() const { return m_rows.recordCount(); }
    QString category(int position);
    QString name(int position);
    QString price(int position);

    // Writes the row at `position`, or a new row when position is -1; the price is
    // stored as typed. The listing is read again afterwards.
    bool save(int position, const QString &category, const QString &name, const QString &price);
    bool remove(int position);
    // Deletes every row of every category.
    bool clearAll();

private:
    QString field(int position, const QString &name);

    ExamDatabase &m_db;
    Recordset m_rows;
    QString m_category;
};

} // namespace exam
