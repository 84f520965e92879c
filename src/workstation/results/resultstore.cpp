#include "workstation/results/resultstore.h"

#include "common/examdatabase.h"
#include "common/recordset.h"
#include "schema/schema.h"
#include "workstation/reports/reportstore.h"

#include <QSqlRecord>

using namespace Qt::StringLiterals;

namespace exam {

ResultStore::ResultStore(ExamDatabase &db)
    : m_db(db)
{}

std::optional<LabItemRow> ResultStore::labItem(const QString &item)
{
    m_error.clear();
    bool ok = false;
    const QList<QSqlRecord> rows = m_db.records(
        m_db.dialect().limit(u"SELECT * FROM 项目 WHERE 项目名称 = ? ORDER BY "_s + hiddenRowKey(), 1),
        {item}, &ok);
    if (!ok) {
        m_error = m_db.lastError().message;
        return std::nullopt;
    }
    LabItemRow row;
    row.found = !rows.isEmpty();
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
    ReportStore store(m_db);
    std::optional<PromptSymbols> symbols = store.promptSymbols();
    m_error = store.lastError();
    return symbols;
}

std::optional<QStringList> ResultStore::column(const QString &sql)
{
    m_error.clear();
    bool ok = false;
    const QList<QSqlRecord> rows = m_db.records(sql, {}, &ok);
    if (!ok) {
        m_error = m_db.lastError().message;
        return std::nullopt;
    }
    QStringList out;
    out.reserve(rows.size());
    for (const QSqlRecord &r : rows)
        out << r.value(0).toString();
    return out;
}

std::optional<QStringList> ResultStore::resultWords()
{
    return column(u"SELECT 结果 FROM 结果方式 ORDER BY 结果ID"_s);
}

std::optional<QStringList> ResultStore::specimenTypes()
{
    return column(u"SELECT 标本类型 FROM 标本类型 ORDER BY 编号"_s);
}

QString ResultStore::missingFieldMessage(const ResultSave &save)
{
    if (save.department == u"放射科"_s) {
        if (save.position.isEmpty())
            return u"【检查位置】编辑框不能为空！"_s;
        if (save.findings.isEmpty())
            return u"【影像所示】编辑框不能为空！"_s;
    } else if (save.department == u"B超室"_s) {
        if (save.position.isEmpty())
            return u"【B超位置】编辑框不能为空！"_s;
        if (save.findings.isEmpty())
            return u"【B超所示】编辑框不能为空！"_s;
    }
    return {};
}

bool ResultStore::writesFields(const QString &department)
{
    return department == u"放射科"_s || department == u"B超室"_s || department == u"检验室"_s;
}

bool ResultStore::save(const ResultSave &save)
{
    m_error.clear();
    if (!writesFields(save.department))
        return true;

    // The fields in the order of the department's table, after the four every save writes.
    QStringList sets{u"检查日期 = "_s + m_db.dialect().now(), u"检查者 = ?"_s, u"审核者 = ?"_s,
                     u"保存标志 = ?"_s};
    QVariantList values{save.operatorName, save.operatorName, true};
    const auto set = [&](const QString &column, const QString &value) {
        sets << column + u" = ?"_s;
        values << value;
    };
    if (save.department == u"检验室"_s) {
        set(u"标本类型"_s, save.specimen);
        for (int k = 0; k < LabSubItemCount; ++k)
            set(u"结果"_s + QString::number(k + 1), save.results.value(k));
        set(u"保存标记"_s, u"已保存"_s);
    } else {
        set(u"检查位置"_s, save.position);
        set(u"影像所示"_s, save.findings);
        set(u"意见"_s, save.opinion);
        if (save.department == u"放射科"_s)
            set(u"建议"_s, save.advice);
    }
    values << save.requestId;

    Transaction transaction(m_db);
    if (!transaction.isActive()) {
        m_error = transaction.error().message;
        return false;
    }
    const SqlResult r = m_db.exec(u"UPDATE 病人资料子表 SET "_s + sets.join(u", "_s) + u" WHERE ID = ?"_s,
                                  values);
    if (!r) {
        m_error = r.error.message;
        return false;
    }
    if (r.rowsAffected != 1) {
        // Another workstation deleted the request since it was chosen.
        m_error = u"该检查申请已不存在，结果没有保存。"_s;
        return false;
    }
    if (!transaction.commit()) {
        m_error = transaction.error().message;
        return false;
    }
    return true;
}

} // namespace exam
