#pragma once

#include "workstation/results/worklist.h"

#include <QAbstractTableModel>
#include <QList>

namespace exam {

// The rows of the worklist grid (高级表格结果编辑表): 编号, 病人单号, 病人姓名, 性别, 年龄,
// 病人类别, 初复诊, 入院诊断, 登记日期.
class WorklistModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void setVisits(QList<WorklistVisit> visits);
    const WorklistVisit *visit(int row) const;

    static QStringList titles();
    static QList<int> widths();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    QList<WorklistVisit> m_visits;
};

} // namespace exam
