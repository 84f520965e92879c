#pragma once

#include "common/dialect.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace exam {

class ExamDatabase;

// What the log browser shows of 系统日志: a range of days (either end may be open) and,
// when not empty, one operator, one workstation (its address) and one action.
struct LogFilter
{
    QDate from;
    QDate to;
    QString operatorName;
    QString workstation;
    QString action;

    // The condition with its bound values; "1=1" for every row.
    QString where() const;
    QVariantList values(const ExamDatabase &db) const;
};

struct LogRow
{
    qint64 key = 0;
    QString number;
    QString user;
    QString action;
    QString ip;
    QDateTime at;
};

// Reads the operation log of every workstation newest first, a page at a time: each page
// continues below the last row key read, which the primary key serves, so the thousandth
// page costs what the first does.
namespace LogBrowser {

// "编号", "用户名", "操作方式", "IP地址", "操作时间"
QStringList titles();
// The statement of a page (for a benchmark's psql beside it).
BoundStatement pageStatement(const ExamDatabase &db, const LogFilter &filter, qint64 beforeKey,
                             int rows);
// The rows below `beforeKey` (all when it is 0 or less), newest first.
QList<LogRow> page(ExamDatabase &db, const LogFilter &filter, qint64 beforeKey, int rows, bool *ok);
// The query of every matching row, newest first, in the columns of titles(), for an
// export.
QString exportQuery(const LogFilter &filter);
// The actions the log holds, for the filter's list (the two that logins write first).
QStringList knownActions(ExamDatabase &db);
// The workstations' addresses of the newest rows, for the filter's list.
QStringList knownWorkstations(ExamDatabase &db);
// The operators of 权限表, for the filter's list.
QStringList operators(ExamDatabase &db);

} // namespace LogBrowser

// The log browser's grid: pages are fetched as the grid scrolls.
class LogBrowserModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit LogBrowserModel(ExamDatabase &db, QObject *parent = nullptr);

    // Shows the newest rows of the filter; false when the log could not be read.
    bool setFilter(const LogFilter &filter);
    const LogFilter &filter() const { return m_filter; }
    const LogRow &row(int index) const { return m_rows.at(index); }

    static constexpr int pageSize = 200;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

private:
    bool fetchPage();

    ExamDatabase &m_db;
    LogFilter m_filter;
    QList<LogRow> m_rows;
    bool m_atEnd = true;
};

} // namespace exam
