#pragma once

#include "common/errorstate.h"
#include "common/examdatabase.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace exam {

// Where a saved result stands in its review (病人资料子表.审核状态).
namespace ReviewStates {
inline QString pending()
{
    return QStringLiteral("待审核");
}
inline QString released()
{
    return QStringLiteral("已审核");
}
inline QString returned()
{
    return QStringLiteral("已退回");
}
// Whether a result in that state may leave the department (printed): any state but
// pending and returned. A result saved while no review was asked has an empty state.
bool isReleased(const QString &state);
} // namespace ReviewStates

// A saved request waiting for review, with what the reviewer looks at.
struct PendingReview
{
    qint64 id = 0;
    int stamp = 0;          // 保存序号 when read: the review refuses when it moved on
    QString patientNumber;  // 病人单号
    QString name;           // 姓名
    QString sex;            // 性别
    QString age;            // 年龄
    QString hospitalNumber; // 住院号
    QString category;       // 检查大项
    QString item;           // 检查项目
    QString examiner;       // 检查者
    QDateTime examined;     // 检查日期
    QString specimen;       // 标本类型
    QStringList results;    // 结果1 … 结果15
    QString position;       // 检查位置
    QString findings;       // 影像所示
    QString opinion;        // 意见
    QString advice;         // 建议
    int amendments = 0;     // 修改次数
};

// Reviews before release: the site's switch (使用设置.是否审核), the requests waiting in a
// category, releasing or returning one of them, and whether a request may be printed.
// A review is one transaction whose update holds only while the request is as it was shown
// (保存序号), so a second reviewer, or an examiner's save meanwhile, is refused.
class ReviewStore : public ErrorState
{
public:
    explicit ReviewStore(ExamDatabase &db);

    // 使用设置.是否审核 of the first row ("报告需审核"); false when the table has no row.
    std::optional<bool> reviewRequired();
    // Writes the switch into the first row of 使用设置 (made when there is none).
    bool setReviewRequired(bool required);
    // Whether the operator's 权限表.是否自动审核 is set.
    std::optional<bool> autoReviews(const QString &operatorName);

    // The saved requests waiting for review in the category (every category when empty),
    // the oldest save first.
    std::optional<QList<PendingReview>> pending(const QString &category);

    // 审核: the reviewer releases the request (审核者, 审核方式 "人工", 审核时间). Refused
    // when the reviewer saved the results, or the request changed since it was read with
    // `stamp`.
    bool release(qint64 id, int stamp, const QString &reviewer);
    // 退回: the request goes back to its examiner with the reason.
    bool giveBack(qint64 id, int stamp, const QString &reviewer, const QString &reason);

    // Why the request may not be printed now: empty when it may (no review asked, or the
    // result released). The text names who may review it.
    std::optional<QString> printRefusal(qint64 requestId);
    // Counts one more reprint of the request (重打印次数).
    bool countReprint(qint64 requestId);

    // The operators of the department that may review a result the examiner saved.
    std::optional<QStringList> reviewers(const QString &department, const QString &examiner);

    static QString changedMeanwhileText();
    static QString ownResultText();

private:
    bool decide(qint64 id, int stamp, const QString &reviewer, const QString &state,
                const QString &reason);

    ExamDatabase &m_db;
};

} // namespace exam
