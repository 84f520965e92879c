#include "workstation/results/worklist.h"

#include "common/examdatabase.h"
#include "schema/schema.h"
#include "workstation/reports/resultevaluation.h"

#include <QSqlQuery>
#include <QSqlRecord>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

const QString kDateTimeText = u"yyyy-MM-dd HH:mm:ss"_s;

QString visitColumns()
{
    return u"ID, 病人单号, 流水号, 姓名, 性别, 年龄, 病人类别, 初复诊, 入院诊断, 临床症状, "
           u"送检科室, "
           "送检医生, 床号, 登记日期"_s;
}

QString requestColumns()
{
    QString columns =
        u"ID, 病人单号, 检查大项, 检查项目, 单价, 保存标志, 检查日期, 检查者, 审核者, "
        "标本类型, 标本编号, 检查位置, 影像所示, 意见, 建议, 审核状态, 退回原因"_s;
    for (int k = 1; k <= LabSubItemCount; ++k)
        columns += u", 结果"_s + QString::number(k);
    return columns;
}

QString text(const QSqlRecord &r, const QString &field)
{
    return r.value(field).toString();
}

// A row of visitColumns(), read by position: a worklist has a few thousand of them.
WorklistVisit readVisit(const QSqlQuery &q)
{
    WorklistVisit v;
    v.id = q.value(0).toLongLong();
    v.patientNumber = q.value(1).toString();
    v.runningNumber = q.value(2).toString();
    v.name = q.value(3).toString();
    v.sex = q.value(4).toString();
    v.age = q.value(5).toString();
    v.patientKind = q.value(6).toString();
    v.visitKind = q.value(7).toString();
    v.diagnosis = q.value(8).toString();
    v.symptoms = q.value(9).toString();
    v.department = q.value(10).toString();
    v.doctor = q.value(11).toString();
    v.bed = q.value(12).toString();
    v.registered = toDateTime(q.value(13));
    return v;
}

WorklistRequest readRequest(const QSqlRecord &r)
{
    WorklistRequest q;
    q.id = r.value(u"ID"_s).toLongLong();
    q.patientNumber = text(r, u"病人单号"_s);
    q.category = text(r, u"检查大项"_s);
    q.item = text(r, u"检查项目"_s);
    q.price = text(r, u"单价"_s);
    q.saved = toYesNo(r.value(u"保存标志"_s));
    q.examined = toDateTime(r.value(u"检查日期"_s));
    q.examiner = text(r, u"检查者"_s);
    q.reviewer = text(r, u"审核者"_s);
    q.specimen = text(r, u"标本类型"_s);
    q.specimenNumber = text(r, u"标本编号"_s);
    q.position = text(r, u"检查位置"_s);
    q.findings = text(r, u"影像所示"_s);
    q.opinion = text(r, u"意见"_s);
    q.advice = text(r, u"建议"_s);
    q.reviewState = text(r, u"审核状态"_s);
    q.returnReason = text(r, u"退回原因"_s);
    for (int k = 1; k <= LabSubItemCount; ++k)
        q.results << text(r, u"结果"_s + QString::number(k));
    return q;
}

} // namespace

WorklistScope WorklistScope::forDepartment(Department department)
{
    switch (department) {
    case Department::Radiology:
    case Department::Ultrasound:
    case Department::Ecg:
    case Department::Laboratory:
        return {Kind::Category, Schema::categoryOfDepartment(department)};
    case Department::Administrator:
        return {Kind::All, {}};
    case Department::General:
    case Department::Gynaecology:
    case Department::Other:
        return {};
    }
    return {};
}

QString WorklistVisit::registeredText() const
{
    return registered.isValid() ? registered.toString(kDateTimeText) : QString();
}

QString WorklistRequest::examinedText() const
{
    return examined.isValid() ? examined.toString(kDateTimeText) : QString();
}

Worklist::Worklist(ExamDatabase &db)
    : m_db(db)
{
}

QDateTime Worklist::since(const QDate &today)
{
    return today.addDays(-Days).startOfDay();
}

QString Worklist::visitsSql(const WorklistScope &scope, const Dialect &dialect)
{
    // Each visit once however many of its requests match. The visits of the last days come
    // from the index on 登记日期, and for each one a look into the index on (病人单号,
    // 打印标志, 检查大项) tells whether it has an unprinted request of the category. The
    // look is a subquery with a limit so that the planner keeps it per visit: joined
    // instead, it would gather every unprinted request of the category ever made.
    QString probe =
        u"SELECT 1 FROM 病人资料子表 WHERE 病人资料子表.病人单号 = 病人资料主表.病人单号 "
        "AND 病人资料子表.打印标志 = 0"_s;
    if (scope.kind == WorklistScope::Kind::Category)
        probe += u" AND 病人资料子表.检查大项 = ?"_s;
    return u"SELECT "_s + visitColumns() + u" FROM 病人资料主表 WHERE 登记日期 >= ? AND ("_s +
           dialect.limit(probe, 1) + u") = 1 ORDER BY ID"_s;
}

std::optional<QList<WorklistVisit>> Worklist::visits(const WorklistScope &scope, const QDate &today)
{
    clearError();
    QList<WorklistVisit> out;
    if (scope.isNone())
        return out;
    QVariantList values{since(today)};
    if (scope.kind == WorklistScope::Kind::Category)
        values << scope.category;
    // A statement of its own each time: PostgreSQL then plans it for the actual date,
    // where a statement kept prepared may fall back to a plan for any date.
    bool ok = false;
    QSqlQuery q = m_db.query(visitsSql(scope, m_db.dialect()), values, &ok);
    if (!ok) {
        fail(m_db.lastError());
        return std::nullopt;
    }
    while (q.next())
        out << readVisit(q);
    return out;
}

std::optional<QList<WorklistRequest>> Worklist::requests(const QString &runningNumber,
                                                         const WorklistScope &scope)
{
    clearError();
    QList<WorklistRequest> out;
    if (scope.isNone())
        return out;
    QString sql =
        u"SELECT "_s + requestColumns() + u" FROM 病人资料子表 WHERE 流水号 = ? AND 打印标志 = 0"_s;
    QVariantList values{runningNumber};
    if (scope.kind == WorklistScope::Kind::Category) {
        sql += u" AND 检查大项 = ?"_s;
        values << scope.category;
    }
    bool ok = false;
    const QList<QSqlRecord> rows = m_db.records(sql + u" ORDER BY ID"_s, values, &ok);
    if (!ok) {
        fail(m_db.lastError());
        return std::nullopt;
    }
    for (const QSqlRecord &r : rows)
        out << readRequest(r);
    return out;
}

std::optional<WorklistRequest> Worklist::request(qint64 id)
{
    clearError();
    bool ok = false;
    const QList<QSqlRecord> rows = m_db.records(
        u"SELECT "_s + requestColumns() + u" FROM 病人资料子表 WHERE ID = ?"_s, {id}, &ok);
    if (!ok) {
        fail(m_db.lastError());
        return std::nullopt;
    }
    if (rows.isEmpty())
        return std::nullopt;
    return readRequest(rows.first());
}

} // namespace exam
