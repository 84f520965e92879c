/*
 * Reads and writes the review state of saved requests in 病人资料子表, and reads the review settings in
 * 使用设置 and 权限表. Each writer opens a Transaction, returns fail(...) on any database or rule
 * failure, and commits only at the end. decide guards its update with the state and 保存序号 that were
 * read. That way a release or return made from a stale screen updates no row and is refused.
 * printRefusal combines the site switch, the request's state and reviewers() into the text shown
 * when a reprint is blocked.
 */
#include "workstation/reports/reviewstore.h"

#include "schema/schema.h"
#include "workstation/reports/resultevaluation.h"

#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace exam {

namespace ReviewStates {

// An empty state counts as released, so results saved while review was off still print. For
// example, "" gives true, while "待审核" and "已退回" give false.
bool isReleased(const QString &state)
{
    return state != pending() && state != returned();
}

} // namespace ReviewStates

ReviewStore::ReviewStore(ExamDatabase &db)
    : m_db(db)
{
}

QString ReviewStore::changedMeanwhileText()
{
    return u"该申请在显示后已被他人审核、退回或修改，本次操作没有保存。\n请刷新后重新查看。"_s;
}

QString ReviewStore::ownResultText()
{
    return u"不能审核自己检查的结果，请由本科室其他有审核权限的操作员审核。"_s;
}

// Returns nullopt only when the query fails. A table with no row gives false.
std::optional<bool> ReviewStore::reviewRequired()
{
    clearError();
    bool ok = false;
    QSqlQuery q = m_db.query(
        m_db.dialect().limit(u"SELECT 是否审核 FROM 使用设置 ORDER BY 编号"_s, 1), {}, &ok);
    if (!ok) {
        fail(m_db.lastError());
        return std::nullopt;
    }
    return q.next() && toYesNo(q.value(0));
}

bool ReviewStore::setReviewRequired(bool required)
{
    clearError();
    Transaction transaction(m_db);
    if (!transaction.isActive())
        return fail(transaction.error());
    bool ok = false;
    const QVariant first =
        m_db.scalar(m_db.dialect().limit(u"SELECT 编号 FROM 使用设置 ORDER BY 编号"_s, 1), {}, &ok);
    if (!ok)
        return fail(m_db.lastError());
    // Inserts a row only when the table is empty. Otherwise only that first row is updated, and
    // any later rows are left alone.
    const SqlResult r =
        first.isNull()
            ? m_db.exec(m_db.dialect().insert(u"使用设置"_s, {u"是否审核"_s}), {required})
            : m_db.exec(u"UPDATE 使用设置 SET 是否审核 = ? WHERE 编号 = ?"_s, {required, first});
    if (!r)
        return fail(r.error);
    return transaction.commit() || fail(transaction.error());
}

std::optional<bool> ReviewStore::autoReviews(const QString &operatorName)
{
    clearError();
    bool ok = false;
    QSqlQuery q =
        m_db.query(m_db.dialect().limit(
                       u"SELECT 是否自动审核 FROM 权限表 WHERE 操作员 = ? ORDER BY 记录顺序"_s, 1),
                   {operatorName}, &ok);
    if (!ok) {
        fail(m_db.lastError());
        return std::nullopt;
    }
    return q.next() && toYesNo(q.value(0));
}

std::optional<QList<PendingReview>> ReviewStore::pending(const QString &category)
{
    clearError();
    QString columns =
        u"s.ID, s.保存序号, s.病人单号, m.姓名, m.性别, m.年龄, m.住院号, s.检查大项, "
        "s.检查项目, s.检查者, s.检查日期, s.标本类型, s.检查位置, s.影像所示, "
        "s.意见, s.建议, s.修改次数"_s;
    // These columns follow the 17 fixed ones, so the result for sub-item k is read at index 16 +
    // k. With 15 sub-items they occupy indexes 17 to 31. The loop below depends on this order.
    for (int k = 1; k <= LabSubItemCount; ++k)
        columns += u", s.结果"_s + QString::number(k);
    // The visit is one row per 病人单号 (a unique index); a request whose visit is gone is
    // still listed, so that it is not forgotten.
    QString sql = u"SELECT "_s + columns +
                  u" FROM 病人资料子表 s LEFT JOIN 病人资料主表 m ON m.病人单号 = s.病人单号 "
                  "WHERE s.审核状态 = ?"_s;
    QVariantList values{ReviewStates::pending()};
    // An empty category adds no filter, so every category's pending requests are listed.
    if (!category.isEmpty()) {
        sql += u" AND s.检查大项 = ?"_s;
        values << category;
    }
    // ID breaks ties between requests with the same 检查日期, which keeps the order stable between
    // refreshes.
    sql += u" ORDER BY s.检查日期, s.ID"_s;
    bool ok = false;
    QSqlQuery q = m_db.query(sql, values, &ok);
    if (!ok) {
        fail(m_db.lastError());
        return std::nullopt;
    }
    QList<PendingReview> out;
    while (q.next()) {
        PendingReview p;
        p.id = q.value(0).toLongLong();
        // A NULL 保存序号 reads as 0. The update in decide compares against COALESCE(保存序号, 0), so such
        // a row still matches a stamp of 0.
        p.stamp = q.value(1).toInt();
        p.patientNumber = q.value(2).toString();
        p.name = q.value(3).toString();
        p.sex = q.value(4).toString();
        p.age = q.value(5).toString();
        p.hospitalNumber = q.value(6).toString();
        p.category = q.value(7).toString();
        p.item = q.value(8).toString();
        p.examiner = q.value(9).toString();
        p.examined = toDateTime(q.value(10));
        p.specimen = q.value(11).toString();
        p.position = q.value(12).toString();
        p.findings = q.value(13).toString();
        p.opinion = q.value(14).toString();
        p.advice = q.value(15).toString();
        // Read through text, so a non-numeric 修改次数 becomes 0.
        p.amendments = q.value(16).toString().toInt();
        for (int k = 0; k < LabSubItemCount; ++k)
            p.results << q.value(17 + k).toString();
        out << p;
    }
    return out;
}

// Checks the row before updating it so that each refusal gets its own message: the request is
// gone, it changed, or the reviewer is its own examiner. The guarded UPDATE still covers a change
// made between this read and the write.
bool ReviewStore::decide(qint64 id, int stamp, const QString &reviewer, const QString &state,
                         const QString &reason)
{
    clearError();
    Transaction transaction(m_db);
    if (!transaction.isActive())
        return fail(transaction.error());
    bool ok = false;
    const QList<QSqlRecord> rows = m_db.records(
        u"SELECT 检查者, 审核状态, 保存序号 FROM 病人资料子表 WHERE ID = ?"_s, {id}, &ok);
    if (!ok)
        return fail(m_db.lastError());
    if (rows.isEmpty())
        return fail(u"该检查申请已不存在。"_s);
    const QSqlRecord &row = rows.first();
    if (row.value(1).toString() != ReviewStates::pending() || row.value(2).toInt() != stamp)
        return fail(changedMeanwhileText());
    if (row.value(0).toString() == reviewer)
        return fail(ownResultText());
    // Only a release records the reviewer, the method "人工" and the current time. A return clears
    // these and keeps the reason.
    const bool released = state == ReviewStates::released();
    // The stamp in the WHERE clause holds the row to what was shown: of two reviews at the
    // same moment the database lets one update it, the other finds no row.
    const SqlResult r =
        m_db.exec(u"UPDATE 病人资料子表 SET 审核状态 = ?, 审核者 = ?, 审核方式 = ?, 审核时间 = "_s +
                      (released ? m_db.dialect().now() : u"NULL"_s) +
                      u", 退回原因 = ?, 保存序号 = ? WHERE ID = ? AND 审核状态 = ? AND "
                      "COALESCE(保存序号, 0) = ?"_s,
                  {state, released ? reviewer : QString(), released ? u"人工"_s : QString(),
                   released ? QString() : reason, stamp + 1, id, ReviewStates::pending(), stamp});
    if (!r)
        return fail(r.error);
    // No updated row means another review or a save got in first, so the same changed-meanwhile
    // text is given.
    if (r.rowsAffected != 1)
        return fail(changedMeanwhileText());
    return transaction.commit() || fail(transaction.error());
}

bool ReviewStore::release(qint64 id, int stamp, const QString &reviewer)
{
    return decide(id, stamp, reviewer, ReviewStates::released(), {});
}

bool ReviewStore::giveBack(qint64 id, int stamp, const QString &reviewer, const QString &reason)
{
    // A blank or whitespace-only reason is refused before any transaction is opened.
    if (reason.trimmed().isEmpty())
        return fail(u"请输入退回原因。"_s);
    return decide(id, stamp, reviewer, ReviewStates::returned(), reason);
}

std::optional<QStringList> ReviewStore::reviewers(const QString &department,
                                                  const QString &examiner)
{
    clearError();
    bool ok = false;
    // Lists each operator of the department who has review rights, once, and leaves out the
    // examiner, since decide refuses a reviewer's own result.
    const QStringList names = m_db.column(
        u"SELECT DISTINCT 操作员 FROM 权限表 WHERE 所属科室 = ? AND 是否审核 = ? AND 操作员 <> ? "
        "ORDER BY 操作员"_s,
        {department, true, examiner}, &ok);
    if (!ok) {
        fail(m_db.lastError());
        return std::nullopt;
    }
    return names;
}

// Returns nullopt on a database error and an empty string when printing is allowed. The request
// may print when review is off, the row is gone, or the state is released.
std::optional<QString> ReviewStore::printRefusal(qint64 requestId)
{
    const auto required = reviewRequired();
    if (!required)
        return std::nullopt;
    if (!*required)
        return QString();
    bool ok = false;
    const QList<QSqlRecord> rows = m_db.records(
        u"SELECT 保存标志, 审核状态, 检查者, 检查大项, 退回原因 FROM 病人资料子表 WHERE ID = ?"_s,
        {requestId}, &ok);
    if (!ok) {
        fail(m_db.lastError());
        return std::nullopt;
    }
    if (rows.isEmpty())
        return QString();
    const QSqlRecord &row = rows.first();
    const QString state = row.value(1).toString();
    if (ReviewStates::isReleased(state))
        return QString();
    const QString examiner = row.value(2).toString();
    QString department;
    // Maps 检查大项 back to a department name. If no department's category matches, the name stays
    // empty.
    for (const Department d :
         {Department::Radiology, Department::Ultrasound, Department::Ecg, Department::Laboratory}) {
        if (Schema::categoryOfDepartment(d) == row.value(3).toString())
            department = departmentName(d);
    }
    const auto names = reviewers(department, examiner);
    if (!names)
        return std::nullopt;
    QString text;
    if (state == ReviewStates::returned())
        text =
            u"该报告已被审核者退回，不能打印。\n退回原因：%1\n请修改并保存，审核通过后才能打印。"_s
                .arg(row.value(4).toString());
    else
        text = u"该报告尚未审核，不能打印。\n本院设置了“报告需审核”：结果须由%1有“是否审核”权限的"
               "其他操作员（不是检查者%2）在【结果审核】中审核后才能打印。"_s.arg(department,
                                                                                  examiner);
    // Always names the possible reviewers, or says that there are none.
    text += names->isEmpty() ? u"\n目前没有可以审核的操作员，请联系管理员。"_s
                             : u"\n可以审核的操作员："_s + names->join(u"、"_s);
    return text;
}

// Reads and writes the count as text inside one transaction. A NULL or non-numeric count becomes
// 0, so the first reprint stores "1".
bool ReviewStore::countReprint(qint64 requestId)
{
    clearError();
    Transaction transaction(m_db);
    if (!transaction.isActive())
        return fail(transaction.error());
    bool ok = false;
    const QVariant count =
        m_db.scalar(u"SELECT 重打印次数 FROM 病人资料子表 WHERE ID = ?"_s, {requestId}, &ok);
    if (!ok)
        return fail(m_db.lastError());
    const SqlResult r = m_db.exec(u"UPDATE 病人资料子表 SET 重打印次数 = ? WHERE ID = ?"_s,
                                  {QString::number(count.toString().toInt() + 1), requestId});
    if (!r)
        return fail(r.error);
    return transaction.commit() || fail(transaction.error());
}

} // namespace exam
