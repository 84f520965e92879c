#pragma once

#include "common/errorstate.h"
#include "common/recordset.h"

#include <QString>
#include <QStringList>

namespace exam {

class ExamDatabase;

// The laboratory item catalogue, the table 项目, read in table order and written row by
// row as the catalogue window edits it. Positions count from 0 in table order.
class ItemCatalogue : public ErrorState
{
public:
    explicit ItemCatalogue(ExamDatabase &db);

    // 项目大类, 项目名称, 单价, then the 120 sub-item fields.
    static QStringList fields();
    // 项目一 … 项目十五, 单位…, 下限…, 上限…, 参考范围…, 正常范围值…, 异常范围值…, and the
    // delta limits 差值限…: the fields of the boxes 编辑框1 … 编辑框120.
    static QStringList subItemFields();

    bool reload();
    int count() const { return m_items.recordCount(); }
    QString category(int position);
    QString name(int position);
    // The texts of fields() of the item, as stored.
    QStringList values(int position);

    // Writes the texts of fields() into the item at `position`, or into a new item when
    // position is -1. Nothing is checked: empty and repeated names are accepted.
    bool save(int position, const QStringList &values);
    bool remove(int position);

private:
    ExamDatabase &m_db;
    Recordset m_items;
};

} // namespace exam
