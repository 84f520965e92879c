/*
 * Builds the filtered, newest-first queries over 系统日志 and feeds them to a paged table model.
 * LogFilter::where and LogFilter::values emit their conditions and bound values in the same order,
 * so the placeholders line up; pageStatement appends a key bound for keyset paging, and page turns
 * the records into LogRow values. LogBrowserModel keeps the filter and the rows read so far, and
 * fetchPage asks for the rows below the last key held, appending them until a short page marks the
 * end. The drop-down lists come from a bounded scan of the newest rows.
 */
#include "workstation/administration/logbrowser.h"

#include "common/examdatabase.h"

#include <QSqlRecord>

using namespace Qt::StringLiterals;

namespace exam {

// Conditions are added in the same order, and under the same tests, as values() adds their bound
// values; changing one without the other shifts every later placeholder onto the wrong value.
QString LogFilter::where() const
{
    QStringList parts;
    if (from.isValid())
        parts << u"使用日期时间 >= ?"_s;
    if (to.isValid())
        parts << u"使用日期时间 < ?"_s;
    if (!operatorName.isEmpty())
        parts << u"用户名 = ?"_s;
    if (!workstation.isEmpty())
        parts << u"IP = ?"_s;
    if (!action.isEmpty())
        parts << u"操作方式 = ?"_s;
    // With no condition, "1=1" keeps "WHERE %1" and the " AND " appended by pageStatement valid
    // SQL.
    return parts.isEmpty() ? u"1=1"_s : parts.join(u" AND "_s);
}

QVariantList LogFilter::values(const ExamDatabase &db) const
{
    QVariantList list;
    if (from.isValid())
        list << db.bindable(QDateTime(from, QTime(0, 0)));
    // The end day is inclusive: the bound is midnight after that day, compared with a strict
    // less-than, so every time on the last day matches.
    if (to.isValid())
        list << db.bindable(QDateTime(to.addDays(1), QTime(0, 0)));
    if (!operatorName.isEmpty())
        list << operatorName;
    if (!workstation.isEmpty())
        list << workstation;
    if (!action.isEmpty())
        list << action;
    return list;
}

namespace LogBrowser {

QStringList titles()
{
    return {u"编号"_s, u"用户名"_s, u"操作方式"_s, u"IP地址"_s, u"操作时间"_s};
}

BoundStatement pageStatement(const ExamDatabase &db, const LogFilter &filter, qint64 beforeKey,
                             int rows)
{
    QString where = filter.where();
    QVariantList values = filter.values(db);
    // A key of 0 or less means the first page; otherwise only rows with a smaller 记录顺序 than the
    // last one read, which under the descending order is the next page.
    if (beforeKey > 0) {
        where += u" AND 记录顺序 < ?"_s;
        values << beforeKey;
    }
    // The row limit is written in the database's own dialect; the WHERE text keeps the placeholder
    // order of values.
    return {db.dialect().limit(
                u"SELECT 记录顺序, 自动编号, 用户名, 操作方式, IP, 使用日期时间 FROM 系统日志 "
                "WHERE %1 ORDER BY 记录顺序 DESC"_s.arg(where),
                rows),
            values};
}

QList<LogRow> page(ExamDatabase &db, const LogFilter &filter, qint64 beforeKey, int rows, bool *ok)
{
    const BoundStatement statement = pageStatement(db, filter, beforeKey, rows);
    const QList<QSqlRecord> records = db.records(statement.sql, statement.values, ok);
    QList<LogRow> list;
    list.reserve(records.size());
    // Positions follow the SELECT above: column 0 (记录顺序) becomes the key, and column 5 (使用日期时间)
    // goes through toDateTime.
    for (const QSqlRecord &r : records)
        list.append({r.value(0).toLongLong(), r.value(1).toString(), r.value(2).toString(),
                     r.value(3).toString(), r.value(4).toString(), toDateTime(r.value(5))});
    return list;
}

// Unlike pageStatement this has no key bound and no limit, and leaves out 记录顺序, so its five
// columns match titles(); the caller binds filter.values().
QString exportQuery(const LogFilter &filter)
{
    return u"SELECT 自动编号, 用户名, 操作方式, IP, 使用日期时间 FROM 系统日志 WHERE %1 "
           "ORDER BY 记录顺序 DESC"_s.arg(filter.where());
}

namespace {

// The distinct values of a column among the newest rows: a full scan of a million rows
// for a drop-down would cost more than it gives.
QStringList recentValues(ExamDatabase &db, const QString &column)
{
    // The column name is pasted into the SQL text, so only the fixed column names given by
    // knownActions and knownWorkstations reach it.
    return db.column(u"SELECT DISTINCT %1 FROM (%2) recent ORDER BY %1"_s.arg(
        column,
        db.dialect().limit(u"SELECT %1 FROM 系统日志 ORDER BY 记录顺序 DESC"_s.arg(column), 5000)));
}

} // namespace

QStringList knownActions(ExamDatabase &db)
{
    // These two stay first even when the newest rows hold neither; values from the log follow in
    // sorted order, skipping empty ones and any already listed.
    QStringList list{u"登录"_s, u"退出"_s};
    for (const QString &a : recentValues(db, u"操作方式"_s)) {
        if (!a.isEmpty() && !list.contains(a))
            list << a;
    }
    return list;
}

QStringList knownWorkstations(ExamDatabase &db)
{
    QStringList list = recentValues(db, u"IP"_s);
    // Drops null and empty addresses from the list.
    list.removeAll(QString());
    return list;
}

QStringList operators(ExamDatabase &db)
{
    // Every operator of 权限表, not only those seen in the recent log.
    return db.column(u"SELECT 操作员 FROM 权限表 ORDER BY 操作员"_s);
}

} // namespace LogBrowser

LogBrowserModel::LogBrowserModel(ExamDatabase &db, QObject *parent)
    : QAbstractTableModel(parent)
    , m_db(db)
{
}

// The reset empties the grid before the first page is read, so a failed read leaves it empty with
// m_atEnd set.
bool LogBrowserModel::setFilter(const LogFilter &filter)
{
    beginResetModel();
    m_filter = filter;
    m_rows.clear();
    m_atEnd = false;
    endResetModel();
    return fetchPage();
}

bool LogBrowserModel::fetchPage()
{
    bool ok = false;
    // Rows come newest first, so the last row holds the smallest key read so far; 0 asks for the
    // first page.
    const qint64 before = m_rows.isEmpty() ? 0 : m_rows.last().key;
    const QList<LogRow> rows = LogBrowser::page(m_db, m_filter, before, pageSize, &ok);
    // A failed read stops further fetchMore calls until the next setFilter.
    if (!ok) {
        m_atEnd = true;
        return false;
    }
    // A page shorter than pageSize is the last: 450 matching rows give pages of 200, 200 and 50,
    // and the 50 ends it. When the count is an exact multiple of 200, one more empty read is
    // needed to learn the end.
    m_atEnd = rows.size() < pageSize;
    if (rows.isEmpty())
        return true;
    // New rows go after those held, e.g. 200 held and 50 read gives rows 200 to 249.
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + rows.size() - 1));
    m_rows.append(rows);
    endInsertRows();
    return true;
}

int LogBrowserModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int LogBrowserModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(LogBrowser::titles().size());
}

QVariant LogBrowserModel::data(const QModelIndex &index, int role) const
{
    // Only display text is given, and rows past the end give nothing.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_rows.size())
        return {};
    const LogRow &r = m_rows.at(index.row());
    switch (index.column()) {
    case 0:
        return r.number;
    case 1:
        return r.user;
    case 2:
        return r.action;
    case 3:
        return r.ip;
    case 4:
        // An invalid time shows as empty text.
        return r.at.isValid() ? r.at.toString(u"yyyy-MM-dd HH:mm:ss"_s) : QString();
    }
    return {};
}

QVariant LogBrowserModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return LogBrowser::titles().value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

// A flat table: only the root fetches more. m_atEnd starts true, so nothing is fetched before the
// first setFilter.
bool LogBrowserModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && !m_atEnd;
}

void LogBrowserModel::fetchMore(const QModelIndex &parent)
{
    if (!parent.isValid() && !m_atEnd)
        fetchPage();
}

} // namespace exam
