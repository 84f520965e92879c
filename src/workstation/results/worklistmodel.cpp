/*
 * Table model that presents the worklist's visits in the grid, one row per visit. setVisits
 * replaces the whole list in a single reset. data maps each column to a visit field, and the
 * static titles and widths give the header texts and column widths by the same column index.
 */
#include "workstation/results/worklistmodel.h"

using namespace Qt::StringLiterals;

namespace exam {

void WorklistModel::setVisits(QList<WorklistVisit> visits)
{
    // The reset tells views to drop every index they hold. Pointers returned by visit() before
    // this call are invalid afterwards.
    beginResetModel();
    m_visits = std::move(visits);
    endResetModel();
}

const WorklistVisit *WorklistModel::visit(int row) const
{
    // An out-of-range row gives nullptr rather than asserting, and data() relies on this for stray
    // indexes.
    return row >= 0 && row < m_visits.size() ? &m_visits.at(row) : nullptr;
}

QStringList WorklistModel::titles()
{
    return {u"编号"_s,     u"病人单号"_s, u"病人姓名"_s, u"性别"_s,    u"年龄"_s,
            u"病人类别"_s, u"初复诊"_s,   u"入院诊断"_s, u"登记日期"_s};
}

QList<int> WorklistModel::widths()
{
    // One width per title, in the same order. Nine columns each, so a new column needs an entry in
    // both lists and a case in data().
    return {30, 80, 80, 30, 30, 60, 50, 160, 100};
}

int WorklistModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_visits.size());
}

int WorklistModel::columnCount(const QModelIndex &parent) const
{
    // The column count comes from titles(), which keeps the grid's width in step with the header
    // list.
    return parent.isValid() ? 0 : int(titles().size());
}

QVariant WorklistModel::data(const QModelIndex &index, int role) const
{
    const WorklistVisit *v = visit(index.row());
    if (!v || role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case 0:
        // 编号 is the 1-based row position, not the visit's ID: row 0 shows "1".
        return QString::number(index.row() + 1);
    case 1:
        return v->patientNumber;
    case 2:
        return v->name;
    case 3:
        return v->sex;
    case 4:
        return v->age;
    case 5:
        return v->patientKind;
    case 6:
        return v->visitKind;
    case 7:
        return v->diagnosis;
    case 8:
        // Shows an empty cell when no valid 登记日期 was stored.
        return v->registeredText();
    default:
        return {};
    }
}

QVariant WorklistModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // value() gives an empty string for a section past the last title.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return titles().value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

} // namespace exam
