/*
 * A table model over the visits of a scope, loaded in pages of pageSize rows by keyset paging.
 * show stores the scope and calls refresh. refresh empties the rows and loads the first page
 * inside a model reset. Views call canFetchMore and fetchMore to append each following page after
 * the last ID held. A short page or a failed read sets m_atEnd, which stops further fetching.
 */
#include "workstation/registration/visitlistmodel.h"

#include "common/examdatabase.h"

#include <QSqlRecord>

using namespace Qt::StringLiterals;

namespace exam {

VisitListModel::VisitListModel(ExamDatabase &db, QObject *parent)
    : QAbstractTableModel(parent)
    , m_db(db)
{
}

QStringList VisitListModel::titles()
{
    // These titles and the widths below go together by position, nine of each. columnCount is
    // taken from the titles.
    return {u"编号"_s,     u"病人单号"_s, u"病人姓名"_s, u"性别"_s,    u"年龄"_s,
            u"病人类别"_s, u"初复诊"_s,   u"入院诊断"_s, u"登记日期"_s};
}

QList<int> VisitListModel::widths()
{
    return {50, 100, 150, 30, 30, 80, 30, 250, 100};
}

void VisitListModel::show(const VisitScope &scope)
{
    m_scope = scope;
    refresh();
}

void VisitListModel::refresh()
{
    // The first page comes with the reset, so that whoever answers the reset (a view, a
    // proxy) finds the rows there and fetches only what follows them.
    beginResetModel();
    // Rows are cleared before nextPage, so the query starts from -1 instead of after the old last
    // ID.
    m_rows.clear();
    m_atEnd = false;
    clearError();
    m_rows = nextPage();
    endResetModel();
}

const Visit *VisitListModel::visit(int row) const
{
    return row >= 0 && row < m_rows.size() ? &m_rows.at(row) : nullptr;
}

int VisitListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int VisitListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(titles().size());
}

QVariant VisitListModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_rows.size())
        return {};
    const Visit &v = m_rows.at(index.row());
    switch (index.column()) {
    case 0:
        // Column 0 shows the row's position, not the visit's ID.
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
        return v.category;
    case 6:
        return v.visitKind;
    case 7:
        return v.diagnosis;
    case 8:
        return v.registered.toString(u"yyyy-MM-dd HH:mm:ss"_s);
    }
    return {};
}

QVariant VisitListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return titles().value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

std::pair<QString, QVariantList> VisitListModel::pageQuery(const Dialect &dialect,
                                                           const VisitScope &scope, qint64 after)
{
    // Placeholders bind in this order: the ID to start after, then (when the scope is not all) the
    // day's start, the day's end and the doctor. A scope with all set lists every visit.
    QString sql =
        u"SELECT ID, 流水号, 病人单号, 病人类别, 姓名, 性别, 年龄, 送检科室, 送检医生, "
        "住院号, 床号, 初复诊, 入院诊断, 临床症状, 登记日期 FROM 病人资料主表 WHERE ID > ?"_s;
    QVariantList values{after};
    if (!scope.all) {
        const auto [from, to] = RegistrationStore::dayRange(scope.day);
        sql += u" AND 登记日期 >= ? AND 登记日期 < ? AND 送检医生 = ?"_s;
        values << from << to << scope.doctor;
    }
    return {dialect.limit(sql + u" ORDER BY ID"_s, pageSize), values};
}

bool VisitListModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && !m_atEnd;
}

void VisitListModel::fetchMore(const QModelIndex &parent)
{
    if (parent.isValid() || m_atEnd)
        return;
    const QList<Visit> page = nextPage();
    // An empty page inserts nothing. nextPage has already set m_atEnd, because 0 is less than
    // pageSize.
    if (page.isEmpty())
        return;
    // With 200 rows held and a full page, rows 200–399 are announced.
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + page.size() - 1));
    m_rows.append(page);
    endInsertRows();
}

QList<Visit> VisitListModel::nextPage()
{
    const auto [sql, values] =
        pageQuery(m_db.dialect(), m_scope, m_rows.isEmpty() ? -1 : m_rows.last().id);
    bool ok = false;
    const QList<QSqlRecord> rows = m_db.records(sql, values, &ok);
    if (!ok) {
        fail(m_db.lastError());
        // After a failure, the end is marked so views stop asking again, and the error stays
        // readable through ErrorState.
        m_atEnd = true;
        return {};
    }
    QList<Visit> page;
    page.reserve(rows.size());
    for (const QSqlRecord &q : rows) {
        Visit v;
        v.id = q.value(0).toLongLong();
        v.runningNumber = q.value(1).toString();
        v.patientNumber = q.value(2).toString();
        v.category = q.value(3).toString();
        v.name = q.value(4).toString();
        v.sex = q.value(5).toString();
        v.age = q.value(6).toString();
        v.department = q.value(7).toString();
        v.doctor = q.value(8).toString();
        v.inpatientNumber = q.value(9).toString();
        v.bed = q.value(10).toString();
        v.visitKind = q.value(11).toString();
        v.diagnosis = q.value(12).toString();
        v.symptoms = q.value(13).toString();
        v.registered = toDateTime(q.value(14));
        page.append(v);
    }
    // A full page means more may follow. When the visits are an exact multiple of 200, one more
    // fetch returns nothing before the end is marked.
    m_atEnd = page.size() < pageSize;
    return page;
}

} // namespace exam
