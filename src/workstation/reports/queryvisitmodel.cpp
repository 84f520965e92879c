/*
 * Lists the visits of a VisitFilter as a table model that loads them in pages of pageSize rows,
 * each page continuing after the last row held. show resets the model and loads the first page.
 * The view then calls canFetchMore and fetchMore, and each asks nextPage for the rows that follow.
 * nextPage builds the statement with pageQuery from the last row's ID and from m_lastRegistered,
 * the raw 登记日期 it records while reading. A short page or a failed read sets m_atEnd, which stops
 * any further fetching.
 */
#include "workstation/reports/queryvisitmodel.h"

#include "common/examdatabase.h"
#include "workstation/reports/reportdata.h"

#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace exam {

QueryVisitModel::QueryVisitModel(ExamDatabase &db, QObject *parent)
    : QAbstractTableModel(parent)
    , m_db(db)
{
}

QStringList QueryVisitModel::titles()
{
    return {u"编号"_s, u"病人单号"_s, u"病人姓名"_s, u"性别"_s,
            u"年龄"_s, u"病人类别"_s, u"初复诊"_s,   u"登记日期"_s};
}

QList<int> QueryVisitModel::widths()
{
    return {50, 100, 100, 30, 30, 80, 80, 120};
}

bool QueryVisitModel::show(const VisitFilter &filter)
{
    // The first page comes with the reset, so that whoever answers the reset (a view, a
    // proxy) finds the rows there and fetches only what follows them.
    beginResetModel();
    // All paging state is cleared before nextPage runs, because it pages on from m_rows and
    // m_lastRegistered; m_atEnd is cleared so the new filter can fetch.
    m_filter = filter;
    m_rows.clear();
    m_lastRegistered = QVariant();
    m_atEnd = false;
    clearError();
    const std::optional<QList<QueryVisit>> page = nextPage();
    if (page)
        m_rows = *page;
    endResetModel();
    return page.has_value();
}

const QueryVisit *QueryVisitModel::visit(int row) const
{
    return row >= 0 && row < m_rows.size() ? &m_rows.at(row) : nullptr;
}

int QueryVisitModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int QueryVisitModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(titles().size());
}

QVariant QueryVisitModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_rows.size())
        return {};
    const QueryVisit &v = m_rows.at(index.row());
    switch (index.column()) {
    case 0:
        // The first column is a running number from 1, not the visit's ID.
        return index.row() + 1;
    case 1:
        return v.patientNumber;
    case 2:
        return v.name;
    case 3:
        return v.sex;
    case 4:
        return v.age;
    case 5:
        return v.patientKind;
    case 6:
        return v.visitKind;
    case 7:
        return dateTimeText(v.registered);
    }
    return {};
}

QVariant QueryVisitModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return titles().value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool QueryVisitModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && !m_atEnd;
}

void QueryVisitModel::fetchMore(const QModelIndex &parent)
{
    if (parent.isValid() || m_atEnd)
        return;
    // A failed read has already set the error and m_atEnd, so it ends like an empty page and no
    // rows are inserted.
    const QList<QueryVisit> page = nextPage().value_or(QList<QueryVisit>());
    if (page.isEmpty())
        return;
    // New rows follow the held ones: with 200 rows held and a page of 200, the inserted range is
    // 200 to 399.
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + page.size() - 1));
    m_rows.append(page);
    endInsertRows();
}

std::pair<QString, QVariantList> QueryVisitModel::firstPageQuery(const Dialect &dialect,
                                                                 const VisitFilter &filter)
{
    return pageQuery(dialect, filter, nullptr, {});
}

std::pair<QString, QVariantList> QueryVisitModel::pageQuery(const Dialect &dialect,
                                                            const VisitFilter &filter,
                                                            const QueryVisit *last,
                                                            const QVariant &lastRegistered)
{
    QString sql =
        u"SELECT ID, 病人单号, 姓名, 性别, 年龄, 病人类别, 初复诊, 送检科室, 送检医生, 登记日期 "
        "FROM 病人资料主表 WHERE 1 = 1"_s +
        filter.conditions();
    QVariantList values = filter.values();
    switch (filter.order()) {
    case VisitFilter::Order::Table:
        // In ID order, the next page is simply every row whose ID is above the last row's ID.
        if (last) {
            sql += u" AND ID > ?"_s;
            values << last->id;
        }
        sql += u" ORDER BY ID"_s;
        break;
    case VisitFilter::Order::Registered:
        if (last) {
            // The stored value itself, so that a page continues exactly after it.
            sql += u" AND 登记日期 >= ? AND (登记日期 > ? OR ID > ?)"_s;
            values << lastRegistered << lastRegistered << last->id;
        }
        // Ties of 登记日期 are broken by ID, both in this ordering and in the condition above, so rows
        // that share a time are neither skipped nor repeated across pages.
        sql += u" ORDER BY 登记日期, ID"_s;
        break;
    }
    // The dialect applies its own way of limiting the statement to pageSize rows.
    return {dialect.limit(sql, pageSize), values};
}

std::optional<QList<QueryVisit>> QueryVisitModel::nextPage()
{
    const auto [sql, values] = pageQuery(
        m_db.dialect(), m_filter, m_rows.isEmpty() ? nullptr : &m_rows.last(), m_lastRegistered);
    QList<QueryVisit> page;
    const bool ok = m_db.readRows(sql, values, [&](QSqlQuery &q) {
        while (q.next()) {
            QueryVisit v;
            v.id = q.value(0).toLongLong();
            v.patientNumber = q.value(1).toString();
            v.name = q.value(2).toString();
            v.sex = q.value(3).toString();
            v.age = q.value(4).toString();
            v.patientKind = q.value(5).toString();
            v.visitKind = q.value(6).toString();
            v.department = q.value(7).toString();
            v.doctor = q.value(8).toString();
            // The value is kept as the engine returned it, not as the converted QDateTime, so the
            // next page compares against exactly the stored value.
            m_lastRegistered = q.value(9);
            v.registered = toDateTime(m_lastRegistered);
            page.append(v);
        }
    });
    if (!ok) {
        fail(m_db.lastError());
        m_atEnd = true;
        return std::nullopt;
    }
    // A page of fewer than 200 rows is the last one. With exactly 200 matching rows, the second
    // read returns nothing, and only that read ends the list.
    m_atEnd = page.size() < pageSize;
    return page;
}

} // namespace exam
