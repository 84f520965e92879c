/*
 * Serves the operation log to a table view in pages ordered by 记录顺序. fetchMore appends up to
 * pageSize rows after the last key held, and refresh reads only the smallest and largest key to
 * decide whether the rows held are stale or new rows wait. m_atEnd links the two: fetchMore sets
 * it when a page comes back short or the read fails, and refresh clears it when the largest key
 * passes the last row held. canFetchMore lets the view pull further pages only while it is clear.
 */
#include "server/loglistmodel.h"

#include "common/examdatabase.h"

#include <QSqlRecord>

using namespace Qt::StringLiterals;

namespace exam {

LogListModel::LogListModel(ExamDatabase &db, QObject *parent)
    : QAbstractTableModel(parent)
    , m_db(db)
{
}

QStringList LogListModel::titles()
{
    return {u"编号"_s, u"用户名"_s, u"操作方式"_s, u"IP地址"_s, u"操作时间"_s};
}

void LogListModel::reset()
{
    beginResetModel();
    m_rows.clear();
    m_atEnd = true;
    endResetModel();
}

bool LogListModel::refresh()
{
    bool ok = false;
    const QList<QSqlRecord> span =
        m_db.records(u"SELECT min(记录顺序), max(记录顺序) FROM 系统日志"_s, {}, &ok);
    if (!ok || span.isEmpty())
        return false;
    const QVariant first = span.first().value(0);
    const QVariant last = span.first().value(1);
    // A log that lost its start or its end no longer matches the rows held; e.g. rows 1..200 held
    // and the table now holds 5..300: 5 != 1, so everything is dropped and read again from the
    // start.
    const bool emptied =
        !m_rows.isEmpty() && (first.isNull() || first.toLongLong() != m_rows.first().key ||
                              last.toLongLong() < m_rows.last().key);
    if (emptied)
        reset();
    // An empty table has a null maximum: nothing to fetch, and after a reset the grid stays empty.
    if (last.isNull())
        return true;
    // New rows are fetched here only when the rows held already reach the end; otherwise the
    // view's own fetchMore brings them in order as it scrolls.
    if (m_rows.isEmpty() || (m_atEnd && last.toLongLong() > m_rows.last().key)) {
        m_atEnd = false;
        fetchMore({});
    }
    return true;
}

int LogListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int LogListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(titles().size());
}

QVariant LogListModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &r = m_rows.at(index.row());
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
        // An invalid time shows as an empty cell rather than an empty formatted string.
        return r.at.isValid() ? r.at.toString(u"yyyy-MM-dd HH:mm:ss"_s) : QString();
    }
    return {};
}

QVariant LogListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return titles().value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool LogListModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && !m_atEnd;
}

void LogListModel::fetchMore(const QModelIndex &parent)
{
    if (parent.isValid() || m_atEnd)
        return;
    // With no rows held, -1 as the lower bound makes the page start at the table's first keys
    // above it.
    const qint64 after = m_rows.isEmpty() ? -1 : m_rows.last().key;
    bool ok = false;
    const QList<QSqlRecord> records = m_db.records(
        m_db.dialect().limit(
            u"SELECT 记录顺序, 自动编号, 用户名, 操作方式, IP, 使用日期时间 FROM 系统日志 "
            "WHERE 记录顺序 > ? ORDER BY 记录顺序"_s,
            pageSize),
        {after}, &ok);
    // A failed read stops paging until a later refresh clears m_atEnd again.
    if (!ok) {
        m_atEnd = true;
        return;
    }
    // A short page means the table's end was reached; a full page of 200 leaves room for more, and
    // if none remain the next call reads an empty page and stops there.
    m_atEnd = records.size() < pageSize;
    if (records.isEmpty())
        return;
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + records.size() - 1));
    for (const QSqlRecord &r : records)
        m_rows.append({r.value(0).toLongLong(), r.value(1).toString(), r.value(2).toString(),
                       r.value(3).toString(), r.value(4).toString(), toDateTime(r.value(5))});
    endInsertRows();
}

} // namespace exam
