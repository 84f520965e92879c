#pragma once

#include "common/errorstate.h"

#include <QDate>
#include <QString>

#include <optional>

namespace exam {

class ExamDatabase;

// The specimen number of a laboratory request (病人资料子表.标本编号): the date of the
// request as yymmdd and a daily counter of four digits, ten digits in all ("2612140001"),
// short enough for a tube label and for the specimen field of every analyser. The
// 10 000th specimen of a day takes a fifth digit ("26121410000"); digits only, so the
// barcode (Code 128, code set C) stays short. The date part repeats after a hundred years.
//
// A number is unique among the requests. It is taken inside the transaction that stores
// it: that transaction first waits for any other workstation taking a number
// (Dialect::transactionLock; SQLite writes one transaction at a time anyway), then takes
// the next number after the day's highest that no request carries.
class SpecimenNumbers : public ErrorState
{
public:
    explicit SpecimenNumbers(ExamDatabase &db);

    static constexpr int maxDailyCounter = 99999;

    // The number of the counter-th specimen of the day; nothing outside 1 … maxDailyCounter.
    static std::optional<QString> format(const QDate &day, int counter);
    // The daily counter of a number of this form (the digits after the date), 0 otherwise.
    static int dailyCounter(const QString &number);

    // The next free number of the day. Call it inside the transaction that stores the
    // number: it keeps the other workstations from taking one until that transaction ends.
    std::optional<QString> next(const QDate &day);

    // Gives each laboratory request of the visit without a number one of the day, in one
    // transaction (the caller's, when there is one). Requests made before numbers were
    // given get theirs so.
    bool assignMissing(const QString &runningNumber, const QDate &day);

private:
    std::optional<int> lastDailyCounter(const QDate &day);
    bool lock();

    ExamDatabase &m_db;
};

} // namespace exam
