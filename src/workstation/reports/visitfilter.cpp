/*
 * Builds the filters of the visit list as a handful of optional bounds, with each factory setting
 * only the members it needs. conditions() and values() test the members in the same order and by
 * the same rules, so the n-th "?" of the SQL takes the n-th value. A change to one must be made in
 * the other too. order() picks the sort from which members are set.
 */
#include "workstation/reports/visitfilter.h"

#include "schema/schema.h"
#include "workstation/core/permissionset.h"

using namespace Qt::StringLiterals;

namespace exam {

namespace {

constexpr int kRecentDays = 10;

} // namespace

VisitFilter VisitFilter::initial(const QString &operatorName, const QString &department,
                                 const QDate &today)
{
    VisitFilter f;
    if (PermissionSet::isAdministrator(operatorName)) {
        // The administrator gets the first midnight of the current year up to that of the next
        // year.
        const QDate first(today.year(), 1, 1);
        f.m_from = first.startOfDay();
        f.m_to = first.addYears(1).startOfDay();
        return f;
    }
    // For everyone else the range starts ten days before today at midnight and is left open above,
    // because m_to stays invalid. Only the General department adds the doctor condition.
    f.m_from = today.addDays(-kRecentDays).startOfDay();
    if (departmentOf(department) == Department::General)
        f.m_doctor = operatorName;
    return f;
}

VisitFilter VisitFilter::all()
{
    return {};
}

VisitFilter VisitFilter::month(const QDate &today)
{
    VisitFilter f;
    const QDate first(today.year(), today.month(), 1);
    f.m_from = first.startOfDay();
    // addMonths rolls December over into January of the next year, so a month in 12 ends at the
    // next year's first midnight.
    f.m_to = first.addMonths(1).startOfDay();
    return f;
}

VisitFilter VisitFilter::day(const QDate &today)
{
    VisitFilter f;
    f.m_from = today.startOfDay();
    f.m_to = today.addDays(1).startOfDay();
    return f;
}

VisitFilter VisitFilter::nameContains(const QString &text)
{
    VisitFilter f;
    // The text is wrapped in % on both sides. Any % or _ typed into it also act as wildcards.
    f.m_namePattern = u'%' + text + u'%';
    return f;
}

VisitFilter VisitFilter::numberLike(const QString &pattern)
{
    VisitFilter f;
    f.m_numberPattern = pattern;
    return f;
}

std::optional<VisitFilter> VisitFilter::search(const QString &name, const QString &number)
{
    // When both are given, the name wins and the number is ignored.
    if (!name.isEmpty())
        return nameContains(name);
    if (!number.isEmpty())
        return numberLike(number);
    return std::nullopt;
}

VisitFilter::Order VisitFilter::order() const
{
    // Any date bound or number pattern selects registration order. A filter holding only a name
    // and/or a doctor and no dates keeps table order.
    if (!m_numberPattern.isEmpty() || m_from.isValid() || m_to.isValid())
        return Order::Registered;
    return Order::Table;
}

QString VisitFilter::conditions() const
{
    QString sql;
    if (m_from.isValid())
        sql += u" AND 登记日期 >= ?"_s;
    if (m_to.isValid())
        sql += u" AND 登记日期 < ?"_s;
    if (!m_doctor.isEmpty())
        sql += u" AND 送检医生 = ?"_s;
    if (!m_namePattern.isEmpty())
        sql += u" AND 姓名 LIKE ?"_s;
    if (!m_numberPattern.isEmpty())
        sql += u" AND 病人单号 LIKE ?"_s;
    return sql;
}

QVariantList VisitFilter::values() const
{
    QVariantList v;
    if (m_from.isValid())
        v << m_from;
    if (m_to.isValid())
        v << m_to;
    if (!m_doctor.isEmpty())
        v << m_doctor;
    if (!m_namePattern.isEmpty())
        v << m_namePattern;
    if (!m_numberPattern.isEmpty())
        v << m_numberPattern;
    return v;
}

} // namespace exam
