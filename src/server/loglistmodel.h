#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QList>

namespace exam {

class ExamDatabase;

// The operation log (系统日志) as the server's grid shows it, fetched page by page as the
// grid scrolls, in table order: each page continues after the last row key fetched, which
// the primary key serves. A refresh reads two numbers on that key and adds what is new at
// the end, so a log of a million rows costs the refresh tick no more than an empty one.
class LogListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit LogListModel(ExamDatabase &db, QObject *parent = nullptr);

    // Brings the grid up to date: rows added at the end appear once the rows before them
    // are shown; an emptied log starts again. False when the database could not be read.
    bool refresh();
    // Forgets the rows shown.
    void reset();

    static constexpr int pageSize = 200;
    // "编号", "用户名", "操作方式", "IP地址", "操作时间"
    static QStringList titles();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

private:
    struct Row
    {
        qint64 key = 0;
        QString number;
        QString user;
        QString action;
        QString ip;
        QDateTime at;
    };

    ExamDatabase &m_db;
    QList<Row> m_rows;
    bool m_atEnd = true;
};

} // namespace exam
