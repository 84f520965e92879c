#pragma once

#include "common/errorstate.h"
#include "schema/schema.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace exam {

class Dialect;
class ExamDatabase;

// Which requests an operator's department works through: one examination category, every
// category (the administrator), or none (a department that examines nothing).
struct WorklistScope
{
    enum class Kind { None, Category, All };
    Kind kind = Kind::None;
    QString category; // 检查大项, for Kind::Category

    // 放射科 → 放射类, B超室 → B超类, 心电图室 → 心电图类, 检验室 → 检验类, 系统管理员 → all.
    static WorklistScope forDepartment(Department department);
    bool isNone() const { return kind == Kind::None; }
};

// A visit on the worklist (病人资料主表).
struct WorklistVisit
{
    qint64 id = 0;
    QString patientNumber; // 病人单号
    QString runningNumber; // 流水号
    QString name;          // 姓名
    QString sex;           // 性别
    QString age;           // 年龄
    QString patientKind;   // 病人类别
    QString visitKind;     // 初复诊
    QString diagnosis;     // 入院诊断
    QString symptoms;      // 临床症状
    QString department;    // 送检科室
    QString doctor;        // 送检医生
    QString bed;           // 床号
    QDateTime registered;  // 登记日期

    // 登记日期 as the worklist shows it ("yyyy-MM-dd HH:mm:ss"); its first 10 characters
    // are the date of the 送检日期 box.
    QString registeredText() const;
};

// An unprinted request of a visit (病人资料子表), with what the result panels show.
struct WorklistRequest
{
    qint64 id = 0;
    QString patientNumber;  // 病人单号
    QString category;       // 检查大项
    QString item;           // 检查项目
    QString price;          // 单价
    bool saved = false;     // 保存标志
    QDateTime examined;     // 检查日期
    QString examiner;       // 检查者
    QString reviewer;       // 审核者
    QString specimen;       // 标本类型
    QString specimenNumber; // 标本编号
    QString position;       // 检查位置
    QString findings;       // 影像所示
    QString opinion;        // 意见
    QString advice;         // 建议
    QStringList results;    // 结果1 … 结果15
    QString reviewState;    // 审核状态 (ReviewStates)
    QString returnReason;   // 退回原因 of a returned result

    // 检查日期 as text ("yyyy-MM-dd HH:mm:ss"); empty when none was stored.
    QString examinedText() const;
};

// The result entry window's worklist: the visits registered in the last seven days that
// still have an unprinted request of the department's category, and the unprinted
// requests of one visit. Dates are ranges on 登记日期 (its index), the requests of a visit
// are found by exact matches on 病人单号 / 流水号, and every value is bound.
class Worklist : public ErrorState
{
public:
    explicit Worklist(ExamDatabase &db);

    static constexpr int Days = 7;
    // The first moment that is listed: midnight seven days before today, so a visit
    // registered at any time seven days ago is listed and eight days ago is not.
    static QDateTime since(const QDate &today);

    // Each visit once, in table order; nothing when the query failed (errorString()).
    // A scope of kind None lists nothing.
    std::optional<QList<WorklistVisit>> visits(const WorklistScope &scope, const QDate &today);
    // The visit's unprinted requests of the scope's category (of every category for the
    // administrator), in table order.
    std::optional<QList<WorklistRequest>> requests(const QString &runningNumber,
                                                   const WorklistScope &scope);
    // One request as stored now; nothing when it is gone or the query failed.
    std::optional<WorklistRequest> request(qint64 id);

    // The statement behind visits(), for a benchmark to run it through psql as well.
    static QString visitsSql(const WorklistScope &scope, const Dialect &dialect);

private:
    ExamDatabase &m_db;
};

} // namespace exam
