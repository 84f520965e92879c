#pragma once

#include "common/examdatabase.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

// Rows that provisioning writes: used by the site set-up and by the demo and scale data.
namespace exam::provisioning {

// "?, ?, ?" for count values.
QString placeholders(int count);
SqlResult insertRow(ExamDatabase &db, const QString &table, const QStringList &columns,
                    const QVariantList &values);
// 权限表 row of an operator: the six leading columns and the flags given as set.
SqlResult insertOperator(ExamDatabase &db, const QString &name, const QString &department,
                         const QString &password, const QStringList &flagsOn, bool allFlags);

} // namespace exam::provisioning
