/*
 * Builds the tables that backup and restore copy. It starts from a fixed list of names, longer for
 * the server set, and looks each name up in the shared schema. Only tables that exist at the given
 * schema version are kept. Each table becomes a CopyTable whose first column is its row key.
 */
#include "backup/copyset.h"

#include "common/recordset.h"

using namespace Qt::StringLiterals;

namespace exam {

QStringList CopyTable::columnNames() const
{
    QStringList out;
    for (const Column &c : columns)
        out << c.name;
    return out;
}

namespace CopySets {

namespace {

QStringList tableNames(CopySet set)
{
    QStringList names{u"标本类型"_s, u"病人类别"_s, u"病人资料主表"_s, u"病人资料子表"_s,
                      u"常见结果"_s, u"检查项目"_s, u"结果方式"_s,     u"科室"_s,
                      u"权限表"_s,   u"使用设置"_s, u"送检医生科别"_s, u"提示符"_s,
                      u"系统日志"_s, u"项目大类"_s, u"咨询信息"_s,     u"性别"_s,
                      u"项目"_s,     u"修改记录"_s};
    // The server set adds three tables to the 18 shared ones, 21 in all.
    if (set == CopySet::Server)
        names << u"病人图片"_s << u"串口对比表"_s << u"检验项目"_s;
    return names;
}

CopyTable copyOf(const Table &table)
{
    CopyTable copy;
    copy.name = table.name;
    copy.since = table.since;
    for (const Column &c : table.columns) {
        // Only the first auto-number column becomes the key and moves to the front; any other
        // column keeps its relative place. Example: columns (a, id auto, b) give (id, a, b).
        if (c.type == ColumnType::AutoNumber && copy.key.isEmpty()) {
            copy.key = c.name;
            copy.columns.prepend(c);
        } else {
            copy.columns.append(c);
        }
    }
    // A table without an auto number gets the hidden row key as an extra first column.
    if (copy.key.isEmpty()) {
        copy.key = hiddenRowKey();
        copy.columns.prepend({hiddenRowKey(), ColumnType::AutoNumber});
    }
    return copy;
}

} // namespace

QList<CopyTable> tables(CopySet set, int version)
{
    QList<CopyTable> out;
    for (const QString &name : tableNames(set)) {
        const Table *table = Schema::sharedTable(name);
        Q_ASSERT(table);
        // Tables that arrive after the given version are left out. The assert flags a name missing
        // from the schema in debug builds, while release builds skip that name.
        if (table && table->since <= version)
            out.append(copyOf(table->at(version)));
    }
    return out;
}

const CopyTable *find(const QList<CopyTable> &tables, const QString &name)
{
    for (const CopyTable &t : tables) {
        if (t.name == name)
            return &t;
    }
    return nullptr;
}

} // namespace CopySets

} // namespace exam
