/*
 * Looks up which request carries a specimen number, with its patient's name and item, and builds
 * the refusal texts shown when an analyser's values cannot be written to that request.
 */
#include "workstation/results/specimenmatch.h"

#include "common/examdatabase.h"

#include <QSqlRecord>

using namespace Qt::StringLiterals;

namespace exam {

SpecimenMatcher::SpecimenMatcher(ExamDatabase &db)
    : m_db(db)
{
}

std::optional<SpecimenOwner> SpecimenMatcher::owner(const QString &number)
{
    // Cleared first, so that a failure left by an earlier call cannot be read as the cause when
    // this call returns nothing because the number is empty or no request has it.
    clearError();
    if (number.isEmpty())
        return std::nullopt;
    bool ok = false;
    // LEFT JOIN keeps a request whose visit row is missing, with an empty name. ORDER BY ID with a
    // limit of 1 picks the lowest ID if a number ever appears twice.
    const QList<QSqlRecord> rows = m_db.records(
        m_db.dialect().limit(u"SELECT s.ID, s.病人单号, m.姓名, s.检查项目 FROM 病人资料子表 s "
                             "LEFT JOIN 病人资料主表 m ON m.病人单号 = s.病人单号 "
                             "WHERE s.标本编号 = ? ORDER BY s.ID"_s,
                             1),
        {number}, &ok);
    if (!ok) {
        fail(m_db.lastError());
        return std::nullopt;
    }
    if (rows.isEmpty())
        return std::nullopt;
    const QSqlRecord &r = rows.first();
    // Positions 0 to 3 follow the SELECT list: ID, 病人单号, 姓名, 检查项目.
    return SpecimenOwner{r.value(0).toLongLong(), r.value(1).toString(), r.value(2).toString(),
                         r.value(3).toString()};
}

QString SpecimenMatcher::unknownText(const QString &number)
{
    // An empty number gets its own text, because the message carried no number at all.
    if (number.isEmpty())
        return u"收到的数据中没有标本编号，数据未写入！"_s;
    return u"标本编号“%1”没有对应的检验申请，数据未写入！"_s.arg(number);
}

QString SpecimenMatcher::otherPatientText(const QString &number, const SpecimenOwner &owner,
                                          const QString &shownName,
                                          const QString &shownPatientNumber)
{
    // The six arguments fill %1 to %6 in order, so changing the text's placeholders means changing
    // this argument list too.
    return u"标本编号“%1”是病人 %2（病人单号 %3）的%4申请，不是当前病人 %5（病人单号 %6）的，"
           "数据未写入！"_s.arg(number, owner.name, owner.patientNumber, owner.item, shownName,
                                shownPatientNumber);
}

QString SpecimenMatcher::notOpenText(const QString &number, const SpecimenOwner &owner)
{
    return u"标本编号“%1”的%2申请已不在待录入的申请中（已打印），数据未写入！"_s.arg(number,
                                                                                     owner.item);
}

} // namespace exam
