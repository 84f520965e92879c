#pragma once

#include "common/examdatabase.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <QVector>

namespace exam {

// A cursor over the rows of a table or of a statement, loaded when opened. Opened on a
// table, the current row can be changed, added and deleted; writes go to the database at
// update() and come back with the engine's error when they fail.
//
// Tables list in table order (insertion order). The hidden row key of tables without an
// auto number is left out of the field positions.
class Recordset
{
public:
    explicit Recordset(ExamDatabase *db = nullptr);

    void bind(ExamDatabase *db) { m_db = db; }
    ExamDatabase *database() const { return m_db; }

    // Every row of the table in table order.
    bool openTable(const QString &table);
    // The rows of the table that match the condition ("操作员 = ?"), in table order.
    bool openTable(const QString &table, const QString &where, const QVariantList &values = {});
    // The rows of a statement. A statement that returns no rows (INSERT, UPDATE, DELETE)
    // is run and leaves an empty recordset. The rows cannot be written.
    bool open(const QString &sql, const QVariantList &values = {});
    void close();
    bool isOpen() const { return m_open; }
    const DbError &lastError() const { return m_lastError; }
    QString table() const { return m_table; }

    int recordCount() const { return int(m_view.size()); }
    bool isEmpty() const { return m_view.isEmpty(); }
    int position() const { return m_pos; }
    bool atEnd() const { return m_pos < 0 || m_pos >= m_view.size(); }
    void moveFirst() { m_pos = m_view.isEmpty() ? -1 : 0; }
    void moveNext();
    void moveLast() { m_pos = int(m_view.size()) - 1; }
    void moveTo(int n);

    QVariant value(const QString &field) const;
    QString text(const QString &field) const;
    bool yesNo(const QString &field) const;
    QDateTime dateTime(const QString &field) const;
    QByteArray bytes(const QString &field) const;
    qint64 integer(const QString &field) const;
    bool hasField(const QString &field) const;

    int fieldCount() const { return int(m_visible.size()); }
    QString fieldName(int i) const;
    QVariant value(int i) const;
    bool setValue(int i, const QVariant &value);

    // Writes into the current (or new) row; stored by update().
    bool setValue(const QString &field, const QVariant &value);
    void addNew();
    bool isNew() const { return m_adding; }
    // A change of a row that is no longer in the table (another workstation deleted it)
    // fails with staleRowText().
    bool update();
    bool deleteCurrent();
    bool deleteAll();

    // Reduces the view to the rows whose field equals the value; the first becomes current.
    void filter(const QString &field, const QString &value);
    void clearFilter();

    static QString staleRowText(); // "该记录已被其他工作站删除或修改"

private:
    bool load(const QString &sql, const QVariantList &values, const QString &table);
    int columnIndex(const QString &field) const;
    const QSqlRecord *current() const;
    bool fail(const QString &error);
    bool fail(const DbError &error);

    ExamDatabase *m_db = nullptr;
    QString m_table;
    QString m_key;
    QSqlRecord m_shape;
    QVector<QSqlRecord> m_rows;
    QVector<int> m_view;
    QVector<int> m_visible; // record positions of the visible fields
    int m_pos = -1;
    bool m_open = false;
    bool m_adding = false;
    QSqlRecord m_newRow;
    QHash<QString, QVariant> m_pending;
    DbError m_lastError;
};

// The hidden row key of tables that have no auto number.
QString hiddenRowKey();

} // namespace exam
