#pragma once

#include "common/errorstate.h"
#include "workstation/reports/visitfilter.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantList>

#include <optional>
#include <utility>

namespace exam {

class Dialect;
class ExamDatabase;

// One visit of the result query window's patient grid.
struct QueryVisit
{
    qint64 id = 0;
    QString patientNumber; // 病人单号
    QString name;          // 姓名
    QString sex;           // 性别
    QString age;           // 年龄
    QString patientKind;   // 病人类别
    QString visitKind;     // 初复诊
    QString department;    // 送检科室
    QString doctor;        // 送检医生
    QDateTime registered;  // 登记日期
};

// The visits of a filter in its order, fetched a page at a time as the grid scrolls: a
// list may cover every visit ever registered. Each page continues after the last row
// fetched (by its ID, or its 登记日期 and ID), so no page reads the rows before it.
class QueryVisitModel : public QAbstractTableModel, public ErrorState
{
    Q_OBJECT
public:
    explicit QueryVisitModel(ExamDatabase &db, QObject *parent = nullptr);

    // Lists the filter's visits from the first page; false when the first page could not
    // be read (see errorString()).
    bool show(const VisitFilter &filter);
    const QueryVisit *visit(int row) const;

    // The statement of a filter's first page and its values.
    static std::pair<QString, QVariantList> firstPageQuery(const Dialect &dialect,
                                                           const VisitFilter &filter);

    static constexpr int pageSize = 200;
    // Column titles and widths of the grid 高级表格结果编辑表查询.
    static QStringList titles();
    static QList<int> widths();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

private:
    // The page after `last` (the first page without one).
    static std::pair<QString, QVariantList> pageQuery(const Dialect &dialect,
                                                      const VisitFilter &filter,
                                                      const QueryVisit *last,
                                                      const QVariant &lastRegistered);
    // The page after the rows held; sets m_atEnd after the last one. Nothing when the read
    // failed (errorString()).
    std::optional<QList<QueryVisit>> nextPage();

    ExamDatabase &m_db;
    VisitFilter m_filter;
    QList<QueryVisit> m_rows;
    QVariant m_lastRegistered; // 登记日期 of the last row as the engine returned it
    bool m_atEnd = true;
};

} // namespace exam
