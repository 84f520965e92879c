/*
 * Reads the catalogue data the result entry window needs and writes one request's results. Every
 * query method clears the error state first, and on failure records the error and returns nothing.
 * save() works inside a single transaction: it reads the request's current state, keeps an
 * amendment record when a saved result is overwritten, and works out the review outcome from the
 * site's and operator's settings. It then builds one UPDATE whose column list and bound values
 * grow in step, and claims any held analyser results before it commits.
 */
#include "workstation/results/resultstore.h"

#include "analysers/analyserstore.h"
#include "common/examdatabase.h"
#include "common/recordset.h"
#include "schema/schema.h"
#include "workstation/reports/amendmentstore.h"
#include "workstation/reports/reportstore.h"
#include "workstation/reports/reviewstore.h"

#include <QSqlRecord>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace exam {

bool ResultSave::sameEntries(const ResultSave &other) const
{
    if (position != other.position || findings != other.findings || opinion != other.opinion ||
        advice != other.advice || specimen != other.specimen)
        return false;
    // Both lists are walked up to the longer length, and value(k) returns an empty string past the
    // end, so {"5"} equals {"5", ""} but not {"5", "6"}.
    for (qsizetype k = 0; k < std::max(results.size(), other.results.size()); ++k) {
        if (results.value(k) != other.results.value(k))
            return false;
    }
    return true;
}

ResultStore::ResultStore(ExamDatabase &db)
    : m_db(db)
{
}

std::optional<LabItemRow> ResultStore::labItem(const QString &item)
{
    clearError();
    bool ok = false;
    // The query is limited to 1 row and ordered by hiddenRowKey(), so it yields the first matching
    // row in table order.
    const QList<QSqlRecord> rows =
        m_db.records(m_db.dialect().limit(
                         u"SELECT * FROM 项目 WHERE 项目名称 = ? ORDER BY "_s + hiddenRowKey(), 1),
                     {item}, &ok);
    if (!ok) {
        fail(m_db.lastError());
        return std::nullopt;
    }
    LabItemRow row;
    row.found = !rows.isEmpty();
    // With no matching row, an empty record is read instead. Every field then comes back as an
    // empty string, but each list still gets one entry per numeral.
    const QSqlRecord r = row.found ? rows.first() : QSqlRecord();
    const auto field = [&r](const QString &name) { return r.value(name).toString(); };
    for (const QString &n : Schema::chineseNumerals()) {
        row.names << field(u"项目"_s + n);
        row.references << field(u"参考范围"_s + n);
        row.ranges << SubItemRange{field(u"下限"_s + n), field(u"上限"_s + n),
                                   field(u"正常范围值"_s + n), field(u"异常范围值"_s + n)};
    }
    return row;
}

std::optional<PromptSymbols> ResultStore::promptSymbols()
{
    clearError();
    // The symbols are read through ReportStore, and its error text is copied into this store's
    // error state.
    ReportStore store(m_db);
    std::optional<PromptSymbols> symbols = store.promptSymbols();
    if (!symbols)
        fail(store.errorString());
    return symbols;
}

std::optional<QStringList> ResultStore::words(const QString &sql)
{
    clearError();
    bool ok = false;
    // The query takes no bound values; the result is the first column of every row.
    const QStringList out = m_db.column(sql, {}, &ok);
    if (!ok) {
        fail(m_db.lastError());
        return std::nullopt;
    }
    return out;
}

std::optional<QStringList> ResultStore::resultWords()
{
    return words(u"SELECT 结果 FROM 结果方式 ORDER BY 结果ID"_s);
}

std::optional<QStringList> ResultStore::specimenTypes()
{
    return words(u"SELECT 标本类型 FROM 标本类型 ORDER BY 编号"_s);
}

QString ResultStore::missingFieldMessage(const ResultSave &save)
{
    // Only the first empty required field is reported: position is checked before findings.
    switch (save.department) {
    case Department::Radiology:
        if (save.position.isEmpty())
            return u"【检查位置】编辑框不能为空！"_s;
        if (save.findings.isEmpty())
            return u"【影像所示】编辑框不能为空！"_s;
        return {};
    case Department::Ultrasound:
        if (save.position.isEmpty())
            return u"【B超位置】编辑框不能为空！"_s;
        if (save.findings.isEmpty())
            return u"【B超所示】编辑框不能为空！"_s;
        return {};
    case Department::Ecg:
    case Department::Laboratory:
    case Department::Administrator:
    case Department::General:
    case Department::Gynaecology:
    case Department::Other:
        return {};
    }
    // Reached only for a value outside the listed enumerators.
    return {};
}

bool ResultStore::writesFields(Department department)
{
    switch (department) {
    case Department::Radiology:
    case Department::Ultrasound:
    case Department::Laboratory:
        return true;
    case Department::Ecg:
    case Department::Administrator:
    case Department::General:
    case Department::Gynaecology:
    case Department::Other:
        return false;
    }
    return false;
}

bool ResultStore::save(const ResultSave &save)
{
    clearError();
    // Departments without fields succeed without opening a transaction or touching the database.
    if (!writesFields(save.department))
        return true;

    // Every failure below returns before commit(), so nothing from a failed save is committed.
    Transaction transaction(m_db);
    if (!transaction.isActive())
        return fail(transaction.error());
    bool ok = false;
    const QList<QSqlRecord> before = m_db.records(
        u"SELECT 保存标志, 审核状态, 修改次数, 检查项目 FROM 病人资料子表 WHERE ID = ?"_s,
        {save.requestId}, &ok);
    if (!ok)
        return fail(m_db.lastError());
    // Another workstation deleted the request since it was chosen.
    if (before.isEmpty())
        return fail(u"该检查申请已不存在，结果没有保存。"_s);
    // Column 0 is 保存标志 and column 2 is 修改次数, in the order of the SELECT. The count is read as
    // text, and text that is not a number counts as 0.
    const bool savedBefore = toYesNo(before.first().value(0));
    int amendments = before.first().value(2).toString().toInt();
    if (savedBefore) {
        // The replaced result is recorded before it is overwritten. The count goes up only when
        // that result had been released, so re-saving a still-pending result keeps the same 修改次数.
        AmendmentStore history(m_db);
        if (!history.keep(save.requestId, save.operatorName, save.reason))
            return fail(history.errorString());
        if (ReviewStates::isReleased(before.first().value(1).toString()))
            ++amendments;
    }
    ReviewStore review(m_db);
    const auto required = review.reviewRequired();
    const auto autoReview = review.autoReviews(save.operatorName);
    // Both settings must be read; either failure aborts the save with the review store's error.
    if (!required || !autoReview)
        return fail(review.errorString());

    // The fields in the order of the department's table, after the four every save writes.
    QStringList sets{u"检查日期 = "_s + m_db.dialect().now(), u"检查者 = ?"_s, u"审核者 = ?"_s,
                     u"保存标志 = ?"_s};
    // Pending review means reviews are required and the operator does not release automatically.
    // Without reviews, and with automatic release, 审核者 is the operator.
    const bool pending = *required && !*autoReview;
    // These three values match the three placeholders above. 检查日期 is written inline with the
    // server's time and binds nothing.
    QVariantList values{save.operatorName, pending ? QString() : save.operatorName, true};
    // Every set() call adds one placeholder and one value together, which keeps the bound values
    // in the same order as the column list.
    const auto set = [&](const QString &column, const QString &value) {
        sets << column + u" = ?"_s;
        values << value;
    };
    // The review: pending, released by the examiner's own right, or none asked.
    set(u"审核状态"_s,
        !*required ? QString() : (pending ? ReviewStates::pending() : ReviewStates::released()));
    set(u"审核方式"_s, *required && !pending ? u"自动"_s : QString());
    // 审核时间 is inlined as SQL: the server's time when released at once, otherwise NULL.
    sets << u"审核时间 = "_s + (*required && !pending ? m_db.dialect().now() : u"NULL"_s);
    set(u"退回原因"_s, QString());
    set(u"修改次数"_s,
        amendments > 0 ? QString::number(amendments) : before.first().value(2).toString());
    // The save counter increments in SQL, starting from 0 when the column is NULL.
    sets << u"保存序号 = COALESCE(保存序号, 0) + 1"_s;
    if (save.department == Department::Laboratory) {
        // The prompt symbols as the report shows them, kept with the results for the
        // statistics' share of results flagged high or low.
        const QString item = before.first().value(3).toString();
        // The item is looked up only when the symbols were read. Both methods record their own
        // error, so returning false here keeps that error text.
        const auto symbols = promptSymbols();
        const auto row = symbols ? labItem(item) : std::nullopt;
        if (!row)
            return false;
        LabRequestValues evaluated;
        evaluated.itemName = item;
        evaluated.subItemNames = row->names;
        evaluated.results = save.results;
        // An item missing from the catalogue is evaluated with no ranges.
        if (row->found)
            evaluated.ranges = row->ranges;
        const QStringList prompts = evaluateRequest(evaluated, *symbols);
        set(u"标本类型"_s, save.specimen);
        // All LabSubItemCount result and prompt columns are written. Positions beyond the lists
        // are written empty, which clears older values.
        for (int k = 0; k < LabSubItemCount; ++k)
            set(u"结果"_s + QString::number(k + 1), save.results.value(k));
        for (int k = 0; k < LabSubItemCount; ++k)
            set(u"提示"_s + QString::number(k + 1), prompts.value(k));
        sets << u"提示标志 = ?"_s;
        values << true;
        set(u"保存标记"_s, u"已保存"_s);
    } else {
        set(u"检查位置"_s, save.position);
        set(u"影像所示"_s, save.findings);
        set(u"意见"_s, save.opinion);
        if (save.department == Department::Radiology)
            set(u"建议"_s, save.advice);
    }
    // The last value binds the WHERE ID placeholder.
    values << save.requestId;

    const SqlResult r =
        m_db.exec(u"UPDATE 病人资料子表 SET "_s + sets.join(u", "_s) + u" WHERE ID = ?"_s, values);
    if (!r)
        return fail(r.error);
    // Another workstation deleted the request since it was chosen.
    if (r.rowsAffected != 1)
        return fail(u"该检查申请已不存在，结果没有保存。"_s);
    // The held analyser results are claimed inside the same transaction, so a failed claim
    // discards the whole update.
    if (!save.analyserResults.isEmpty()) {
        AnalyserStore held(m_db);
        if (!held.take(save.analyserResults, save.requestId, save.operatorName))
            return fail(u"仪器结果已被取用或丢弃，结果没有保存。\n"_s + held.errorString());
    }
    // A failed commit is reported as a failed save.
    if (!transaction.commit())
        return fail(transaction.error());
    return true;
}

} // namespace exam
