#pragma once

#include "common/errorstate.h"

#include <QString>

#include <optional>

namespace exam {

class ExamDatabase;

// The request whose 标本编号 an analyser message names, and its patient.
struct SpecimenOwner
{
    qint64 requestId = 0;
    QString patientNumber; // 病人单号
    QString name;          // 姓名 of the visit
    QString item;          // 检查项目
};

// Finds the request of a specimen number read from an analyser message, so that the
// message's values go to that request only: into it when it belongs to the patient shown,
// refused, with both patients named, when it belongs to another, and refused, with the
// number, when no request carries it.
class SpecimenMatcher : public ErrorState
{
public:
    explicit SpecimenMatcher(ExamDatabase &db);

    // The first request with the number (the numbers are unique); nothing when none has it
    // or the query failed (errorString() is set then).
    std::optional<SpecimenOwner> owner(const QString &number);

    // The refusals, for a message box titled "提示".
    static QString unknownText(const QString &number);
    static QString otherPatientText(const QString &number, const SpecimenOwner &owner,
                                    const QString &shownName, const QString &shownPatientNumber);
    // The patient's request is no longer open for results (printed, or of another category).
    static QString notOpenText(const QString &number, const SpecimenOwner &owner);

private:
    ExamDatabase &m_db;
};

} // namespace exam
