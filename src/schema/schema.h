#pragma once

#include "common/examdatabase.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace exam {

// What a table, column or index declares about its age: the schema version it arrived
// in. Version 0 is the schema of the databases made before versions were kept; every
// later change arrives with a version of its own (see upgrades.h).
struct Column
{
    QString name;
    ColumnType type = ColumnType::Text;
    int since = 0;
};

struct Index
{
    QStringList columns; // column names, or expressions of both engines ("length(自动编号)")
    bool unique = false;
    QString where = {}; // a partial index: the rows it covers
    int since = 0;
    QString name = {}; // "<table>_i<position among the table's indexes, from 1>"
};

struct Table
{
    QString name;
    QList<Column> columns;
    QList<Index> indexes;
    int since = 0;

    // Tables without an auto number get a hidden row key that keeps table order.
    bool hasAutoNumber() const;
    const Column *column(const QString &name) const;
    // Whether the column is part of one of the table's indexes.
    bool isIndexed(const QString &column) const;
    QStringList columnNames() const;
    // The table as a database of that version has it: the columns and indexes that had
    // arrived by then.
    Table at(int version) const;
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
// The tables of a backup file (the shared tables less 在线列表, 检测在线, 更新目录 and
// 数据库版本).
QList<Table> backupTables();

// The version of the schema this program is built for: the newest any table, column or
// index declares.
int currentVersion();
// Since this version, PostgreSQL compares the text of indexed columns byte by byte
// (COLLATE "C"), so that a LIKE with a fixed beginning can use the index.
constexpr int byteOrderTextSince = 1;
// "数据库版本": the one-row table with the version the database's tables are at.
QString versionTable();

// The DDL of a table (CREATE TABLE, then its indexes) as a database of that version had it.
QStringList createStatements(const Table &table, const Dialect &dialect,
                             int version = currentVersion());
// CREATE INDEX of one index of the table.
QString indexStatement(const Table &table, const Index &index);
// A column of the table as CREATE TABLE and ALTER TABLE … ADD COLUMN write it at that
// version.
QString columnDefinition(const Table &table, const Column &column, const Dialect &dialect,
                         int version = currentVersion());
// Whether the column is indexed text compared byte by byte at that version (PostgreSQL).
bool byteOrdered(const Table &table, const Column &column, int version = currentVersion());
// Creates the tables that had arrived by that version in one transaction; nothing is left
// behind on failure. Making 数据库版本 records the version in it.
bool create(ExamDatabase &db, const QList<Table> &tables, QString *error = nullptr,
            int version = currentVersion());
// Whether the database already holds any of these tables.
bool anyExists(ExamDatabase &db, const QList<Table> &tables);

// The version the database's tables are at: 0 without 数据库版本 (a database made before
// versions were kept). ok: false when it cannot be read (db.lastError()).
int storedVersion(ExamDatabase &db, bool *ok = nullptr);
// Records the version as the one row of 数据库版本.
bool stampVersion(ExamDatabase &db, int version);

} // namespace Schema

} // namespace exam
