/*
 * Writes provisioning rows. insertRow builds an INSERT with one bound placeholder per column, and
 * insertOperator assembles a 权限表 row: the leading text columns, then a 0 or 1 for each permission
 * flag.
 */
#include "provisioning/tablerows.h"

#include "common/passwordhash.h"
#include "schema/schema.h"

using namespace Qt::StringLiterals;

namespace exam::provisioning {

QString placeholders(int count)
{
    QStringList marks;
    for (int i = 0; i < count; ++i)
        marks << u"?"_s;
    // For example, a count of 3 gives "?, ?, ?", and a count of 0 gives an empty string.
    return marks.join(u", "_s);
}

SqlResult insertRow(ExamDatabase &db, const QString &table, const QStringList &columns,
                    const QVariantList &values)
{
    // The values bind to the columns by position, so both lists must have the same length and
    // order.
    return db.exec(u"INSERT INTO %1 (%2) VALUES (%3)"_s.arg(table, columns.join(u", "_s),
                                                            placeholders(int(columns.size()))),
                   values);
}

SqlResult insertOperator(ExamDatabase &db, const QString &name, const QString &department,
                         const QString &password, const QStringList &flagsOn, bool allFlags)
{
    QStringList columns{u"操作员"_s, u"密码"_s, u"所属科室"_s, u"IP地址"_s, u"在线"_s};
    QVariantList values{name, PasswordHash::hash(password), department, QString(), QString()};
    for (const QString &flag : Schema::permissionFlags()) {
        columns << flag;
        // A flag is 1 when allFlags is set or flagsOn holds its exact name. Names in flagsOn that
        // are not permission flags are ignored.
        values << ((allFlags || flagsOn.contains(flag)) ? 1 : 0);
    }
    return insertRow(db, u"权限表"_s, columns, values);
}

} // namespace exam::provisioning
