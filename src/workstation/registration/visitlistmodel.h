#pragma once

#include "common/errorstate.h"
#include "workstation/registration/registrationrules.h"
#include "workstation/registration/registrationstore.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QList>

namespace exam {

class Dialect;
class ExamDatabase;

// The registrations a grid lists, fetched page by page as the grid scrolls: the
// administrator's list covers every visit ever registered. Rows come in table order
// (by ID), each page continuing after the last ID fetched, which the primary key serves.
class VisitListModel : public QAbstractTableModel, public ErrorState
{
    Q_OBJECT
public:
    explicit VisitListModel(ExamDatabase &db, QObject *parent = nullptr);

    // The visits of the scope (RegistrationRules::visibleVisits), from the first page.
    void show(const VisitScope &scope);
    // Starts again from the first page.
    void refresh();

    const Visit *visit(int row) const;
    static constexpr int pageSize = 200;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    // The statement of one page: the visits of the scope after the ID `after`, in table
    // order. The same text for every page, so that it stays prepared.
    static std::pair<QString, QVariantList> pageQuery(const Dialect &dialect,
                                                      const VisitScope &scope, qint64 after);

    // Column titles and widths of the visit grids.
    static QStringList titles();
    static QList<int> widths();

private:
    // The page after the rows held; sets m_atEnd after the last one or a failed read.
    QList<Visit> nextPage();

    ExamDatabase &m_db;
    VisitScope m_scope;
    QList<Visit> m_rows;
    bool m_atEnd = false;
};

} // namespace exam
