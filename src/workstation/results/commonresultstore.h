#pragma once

#include "common/errorstate.h"
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace exam {

class ExamDatabase;

// A named set of 15 laboratory results (a row of 常见结果).
struct CommonResult
{
    qint64 id = 0;       // 记录顺序; 0 for a set not stored yet
    QString name;        // 结果名称
    QString item;        // 项目名称: the item it was made for (nothing filters on it)
    QStringList results; // 结果1 … 结果15; missing ones count as empty
};

// The common results: listed in table order, fetched by name (the first row of that name),
// added from the result entry window and edited row by row in the editor window. Nothing
// is checked: empty and repeated names are stored as given.
class CommonResultStore : public ErrorState
{
public:
    explicit CommonResultStore(ExamDatabase &db);

    // Every set in table order; nothing when the query failed.
    std::optional<QList<CommonResult>> all();
    std::optional<QStringList> names();
    // The first set of the name; an empty optional also when there is none (errorString()
    // tells a failure from a missing name).
    std::optional<CommonResult> byName(const QString &name);

    // Stores a new set; its 记录顺序, or 0 when the insert failed.
    qint64 add(const CommonResult &result);
    // Rewrites the set with result.id; false when it failed or the row is gone.
    bool update(const CommonResult &result);
    bool remove(qint64 id);

    // Every 项目名称 of 项目 in table order: the items a set can be made for.
    std::optional<QStringList> itemNames();

private:
    ExamDatabase &m_db;
};

} // namespace exam
