#pragma once

#include "common/errorstate.h"
#include "common/examdatabase.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace exam {

// One row of 修改记录: what a save over an earlier save replaced.
struct Amendment
{
    qint64 requestId = 0;
    QDateTime when;       // 修改时间: the database server's time of the new save
    QString operatorName; // 操作员: who saved over it
    QString reason;       // 修改原因: typed at 修改
    QString examiner;     // 原检查者
    QDateTime examined;   // 原检查日期
    QString reviewer;     // 原审核者
    QString reviewKind;   // 原审核方式
    QString reviewState;  // 原审核状态
    QString specimen;     // 标本类型
    QStringList results;  // 结果1 … 结果15
    QString position;     // 检查位置
    QString findings;     // 影像所示
    QString opinion;      // 意见
    QString advice;       // 建议

    // What was replaced, in one line: the results that were not empty ("名称 值", the
    // names of the item's sub-items where given), or the findings of an imaging request.
    QString summary(const QStringList &subItemNames = {}) const;
};

// The history of amended results. Rows are only added, by a save over an earlier save
// (keep(), inside the save's transaction), and read by the query window; nothing here
// changes or removes one.
class AmendmentStore : public ErrorState
{
public:
    explicit AmendmentStore(ExamDatabase &db);

    // Copies the request's stored results as they are now into 修改记录, with the operator
    // and reason of the save that replaces them. Runs in the caller's transaction.
    bool keep(qint64 requestId, const QString &operatorName, const QString &reason);
    // The request's history, oldest first.
    std::optional<QList<Amendment>> history(qint64 requestId);

private:
    ExamDatabase &m_db;
};

} // namespace exam
