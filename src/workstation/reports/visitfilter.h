#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariantList>

#include <optional>

namespace exam {

// Which visits (病人资料主表) the result query window lists, as conditions with bound
// values. Dates are half-open ranges on 登记日期 computed here, which its index serves:
// a month runs from its first midnight to the next month's, a day from midnight to
// midnight.
class VisitFilter
{
public:
    // The order of a list, chosen so that an index gives its first page at once: table
    // order (by ID) for every visit and for names; registration time (then ID) for the
    // lists of a period, whose rows the 登记日期 index finds, and for a number search,
    // whose few rows the 病人单号 index finds. Visits are registered as they come, so the
    // orders hardly differ; registration time is also the order of the numbers, which
    // as text is not: the 1000th number of a day sorts between its 100th and 101st.
    enum class Order { Table, Registered };

    // The list a window opens with: the administrator ("系统管理员" by name) sees the whole
    // current year, an operator of 综合科 the visits of the last ten days that name him or
    // her as 送检医生, everyone else the visits of the last ten days.
    static VisitFilter initial(const QString &operatorName, const QString &department,
                               const QDate &today);
    static VisitFilter all();
    static VisitFilter month(const QDate &today);
    static VisitFilter day(const QDate &today);
    // Names that contain the text (SQL wildcards typed into it work too).
    static VisitFilter nameContains(const QString &text);
    // Numbers that match the text as a LIKE pattern, as typed: "2024%" finds every number
    // that begins with 2024, a number without wildcards only itself.
    static VisitFilter numberLike(const QString &pattern);
    // 查询: the name when one is given, else the number; nothing when both are empty.
    static std::optional<VisitFilter> search(const QString &name, const QString &number);

    // Conditions to follow "WHERE …" (each begins with " AND "), and their values.
    QString conditions() const;
    QVariantList values() const;

    Order order() const;
    QDateTime from() const { return m_from; }
    QDateTime to() const { return m_to; }

private:
    QDateTime m_from; // registered at or after; invalid: no lower bound
    QDateTime m_to;   // registered before; invalid: no upper bound
    QString m_doctor; // 送检医生 equals, when not empty
    QString m_namePattern;
    QString m_numberPattern;
};

} // namespace exam
