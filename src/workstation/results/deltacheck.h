#pragma once

#include "common/errorstate.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace exam {

class ExamDatabase;

// The per-sub-item delta limit (项目.差值限k): a number is an absolute change, a number
// followed by "%" a change relative to the previous result. Empty or unreadable: no limit.
struct DeltaLimit
{
    enum class Kind { None, Absolute, Percent };

    Kind kind = Kind::None;
    double value = 0;

    static DeltaLimit parse(const QString &text);
    // Whether the change from previous to current goes beyond the limit; never without a
    // limit or when either result is not a number.
    bool exceeded(const QString &previous, const QString &current) const;
};

// A sub-item's change from the patient's previous result of it.
struct DeltaLine
{
    QString previous;     // the previous result; empty when there is none
    QDateTime when;       // 检查日期 of the previous result
    QString change;       // current − previous for two numbers ("+12.5", "-3"); else empty
    bool flagged = false; // the change is beyond the sub-item's limit
    DeltaLimit limit;     // 差值限 of the sub-item

    // The line for a result as it stands now: the change from the previous result and
    // whether it goes beyond the limit.
    DeltaLine against(const QString &current) const;

    bool found() const { return !previous.isEmpty(); }
    // As shown beside the result: "72.5 (2024-06-01) +12.5".
    QString text() const;
};

// Who a visit's patient is, for finding their earlier visits.
struct DeltaPatient
{
    QString hospitalNumber; // 住院号
    QString name;           // 姓名
    QString sex;            // 性别
    int birthYear = 0;      // registration year − age in years; 0 when the age is unreadable

    // The year of birth from an age as typed ("45", "45岁"; months or days count as 0 years)
    // at the registration date.
    static int birthYearOf(const QString &age, const QDate &registered);
    // The same patient: by 住院号 when both visits have one; otherwise by name and sex and a
    // year of birth at most one apart (an age in whole years gives the year of birth to
    // within one, as the birthday may lie before or after the registration).
    bool samePatient(const DeltaPatient &other) const;
};

// The delta check of a laboratory request: for each sub-item the patient's most recent
// earlier result of the same item (saved before this request's save, of another request),
// the change, and whether it exceeds the sub-item's limit.
class DeltaCheck : public ErrorState
{
public:
    explicit DeltaCheck(ExamDatabase &db);

    // The patient's previous result of each sub-item with its date and limit, the change
    // not yet worked out (DeltaLine::against). Nothing when a read failed.
    std::optional<QList<DeltaLine>> previous(qint64 requestId);
    // previous(), each line against the results as shown (结果1 … 结果15).
    std::optional<QList<DeltaLine>> compare(qint64 requestId, const QStringList &results);
    // 提示符.差值提示符: the symbol beside a flagged change; "△" when none is set.
    std::optional<QString> symbol();

    // How many earlier requests of the item a comparison looks through at most.
    static constexpr int Depth = 20;

private:
    ExamDatabase &m_db;
};

} // namespace exam
