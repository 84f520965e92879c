#pragma once

#include "common/examdatabase.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace exam {

struct Column
{
    QString name;
    ColumnType type = ColumnType::Text;
};

struct Index
{
    QStringList columns; // column names, or expressions of both engines ("length(自动编号)")
    bool unique = false;
    QString where = {};  // a partial index: the rows it covers
};

struct Table
{
    QString name;
    QList<Column> columns;
    QList<Index> indexes;

    // Tables without an auto number get a hidden row key that keeps table order.
    bool hasAutoNumber() const;
    const Column *column(const QString &name) const;
    // Whether the column is part of one of the table's indexes.
    bool isIndexed(const QString &column) const;
    QStringList columnNames() const;
};

// An operator's department (所属科室) as far as the system tells departments apart: the four
// that examine, the administrator, the two that send their own patients, and every other
// text (empty included). Code that acts by department switches over it without a default,
// so that the compiler names every place a new department must be handled.
enum class Department {
    Radiology,     // 放射科
    Ultrasound,    // B超室
    Ecg,           // 心电图室
    Laboratory,    // 检验室
    Administrator, // 系统管理员
    General,       // 综合科
    Gynaecology,   // 妇产科
    Other,
};

// The department a 所属科室 text names (the exact text); Other for any other text.
Department departmentOf(const QString &text);
// The text of a department; empty for Other.
QString departmentName(Department department);

// Every table of the shared database, of the temporary print database and of the backup
// template, defined once and turned into DDL for each engine.
namespace Schema {

// 一 … 十五
QStringList chineseNumerals();
// The 29 permission flags of 权限表, in the order of the permissions editor.
QStringList permissionFlags();
// The examination categories.
QStringList categories();
// The category a department examines: 放射科 → 放射类, B超室 → B超类, 心电图室 → 心电图类,
// 检验室 → 检验类; empty for a department that examines nothing.
QString categoryOfDepartment(Department department);
QString categoryOfDepartment(const QString &department);

const QList<Table> &sharedTables();
const Table *sharedTable(const QString &name);
// "临时表" of the temporary database.
const Table &tempTable();
// The tables of a backup file (the shared tables less 在线列表, 检测在线 and 更新目录).
QList<Table> backupTables();

QStringList createStatements(const Table &table, const Dialect &dialect);
// Creates the tables in one transaction; nothing is left behind on failure.
bool create(ExamDatabase &db, const QList<Table> &tables, QString *error = nullptr);
// Whether the database already holds any of these tables.
bool anyExists(ExamDatabase &db, const QList<Table> &tables);

} // namespace Schema

} // namespace exam
