/*
 * Records and reads back the amendment history of a request's results. keep() copies the request's
 * current row of 病人资料子表 into 修改记录 with a single INSERT … SELECT, so the database server supplies
 * the time and the stored values. history() reads those rows back in ID order and maps each column
 * onto an Amendment, whose summary() renders the non-empty results and findings as one line. Both
 * methods clear the inherited error state first and record a database failure through fail().
 */
#include "workstation/reports/amendmentstore.h"

#include "workstation/reports/resultevaluation.h"

#include <QSqlQuery>
#include <QSqlRecord>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

// Names 结果1 … 结果N for N = LabSubItemCount, in the same order that keep() copies them and history()
// fills Amendment::results, so results[k] always comes from column 结果k+1.
QStringList resultColumns()
{
    QStringList out;
    for (int k = 1; k <= LabSubItemCount; ++k)
        out << u"结果"_s + QString::number(k);
    return out;
}

} // namespace

QString Amendment::summary(const QStringList &subItemNames) const
{
    QStringList parts;
    // Results are walked by index so the k-th result pairs with the k-th sub-item name, and empty
    // results are skipped: results {"5.2", "", "3"} with names {"A"} give "A 5.2" and "结果3 3",
    // because value(2) on a one-name list returns an empty name.
    for (qsizetype k = 0; k < results.size(); ++k) {
        if (results.at(k).isEmpty())
            continue;
        const QString name = subItemNames.value(k);
        parts << (name.isEmpty() ? u"结果%1"_s.arg(k + 1) : name) + u' ' + results.at(k);
    }
    // The findings come after the results in a fixed order, each with its label and a full-width
    // colon; empty ones add nothing, so a row with no data gives an empty summary.
    const std::pair<QString, QString> findingsParts[] = {
        {u"部位"_s, position}, {u"所示"_s, findings}, {u"意见"_s, opinion}, {u"建议"_s, advice}};
    for (const auto &[label, text] : findingsParts) {
        if (!text.isEmpty())
            parts << label + u"："_s + text;
    }
    return parts.join(u"；"_s);
}

AmendmentStore::AmendmentStore(ExamDatabase &db)
    : m_db(db)
{
}

bool AmendmentStore::keep(qint64 requestId, const QString &operatorName, const QString &reason)
{
    clearError();
    // The copy is one statement from the stored row: what is kept is what was stored, not
    // what a window believed it to be.
    const QStringList same = QStringList{u"病人单号"_s, u"检查项目"_s, u"标本类型"_s} +
                             resultColumns() +
                             QStringList{u"检查位置"_s, u"影像所示"_s, u"意见"_s, u"建议"_s};
    const QStringList target =
        QStringList{u"请求ID"_s,     u"修改时间"_s, u"操作员"_s,     u"修改原因"_s,  u"原检查者"_s,
                    u"原检查日期"_s, u"原审核者"_s, u"原审核方式"_s, u"原审核状态"_s} +
        same;
    // This select list must line up with target column by column: ID fills 请求ID, the dialect's
    // current-time expression fills 修改时间, the two placeholders take operator and reason, and the
    // current 检查者 … 审核状态 fill the 原… columns. Reordering one list without the other stores values
    // under the wrong columns.
    const QString source = u"ID, "_s + m_db.dialect().now() +
                           u", ?, ?, 检查者, 检查日期, 审核者, 审核方式, 审核状态, "_s +
                           same.join(u", "_s);
    // Placeholders bind in order: operatorName and reason in the select list, then requestId in
    // WHERE. An ID with no row selects nothing, so no history row is written.
    const SqlResult r =
        m_db.exec(u"INSERT INTO 修改记录 (%1) SELECT %2 FROM 病人资料子表 WHERE ID = ?"_s.arg(
                      target.join(u", "_s), source),
                  {operatorName, reason, requestId});
    if (!r)
        return fail(r.error);
    return true;
}

std::optional<QList<Amendment>> AmendmentStore::history(qint64 requestId)
{
    clearError();
    // records() reports failure through ok rather than a result object, so the message is taken
    // from m_db.lastError().
    bool ok = false;
    const QList<QSqlRecord> rows =
        m_db.records(u"SELECT * FROM 修改记录 WHERE 请求ID = ? ORDER BY ID"_s, {requestId}, &ok);
    if (!ok) {
        fail(m_db.lastError());
        return std::nullopt;
    }
    QList<Amendment> out;
    for (const QSqlRecord &r : rows) {
        // Columns are read by name, so their order in 修改记录 does not matter here.
        const auto text = [&r](const QString &name) { return r.value(name).toString(); };
        Amendment a;
        a.requestId = requestId;
        a.when = toDateTime(r.value(u"修改时间"_s));
        a.operatorName = text(u"操作员"_s);
        a.reason = text(u"修改原因"_s);
        a.examiner = text(u"原检查者"_s);
        a.examined = toDateTime(r.value(u"原检查日期"_s));
        a.reviewer = text(u"原审核者"_s);
        a.reviewKind = text(u"原审核方式"_s);
        a.reviewState = text(u"原审核状态"_s);
        a.specimen = text(u"标本类型"_s);
        // One entry is added per result column, empty ones included, so summary() can match
        // results to sub-item names by position.
        for (const QString &c : resultColumns())
            a.results << text(c);
        a.position = text(u"检查位置"_s);
        a.findings = text(u"影像所示"_s);
        a.opinion = text(u"意见"_s);
        a.advice = text(u"建议"_s);
        out << a;
    }
    return out;
}

} // namespace exam
