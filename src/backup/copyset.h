#pragma once

#include "schema/schema.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace exam {

// What backup and restore copy: the workstation's 18 tables or the server's 21.
enum class CopySet { Workstation, Server };

// One table of a copy: its row key first, then every column of the table in the table's
// own order, so that columns addressed by position (the permission flags of 权限表)
// keep their places. Rows are read in the order of the key, which is the table order.
struct CopyTable
{
    QString name;
    QList<Column> columns;
    QString key;   // the auto number, or the hidden row key of a table without one
    int since = 0; // the schema version the table arrived in

    QStringList columnNames() const;
    // The key's type is the engine's auto number: its counter follows a restore.
    bool hasKey() const { return !key.isEmpty(); }
};

namespace CopySets {

// The tables in copy order, as a database of that schema version has them.
QList<CopyTable> tables(CopySet set, int version = Schema::currentVersion());
// The table of that name in the set, or nullptr.
const CopyTable *find(const QList<CopyTable> &tables, const QString &name);

} // namespace CopySets

} // namespace exam
