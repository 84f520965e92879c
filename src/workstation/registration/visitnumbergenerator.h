#pragma once

#include "common/errorstate.h"
#include <QDate>
#include <QString>

#include <functional>
#include <optional>

namespace exam {

class ExamDatabase;
struct SqlResult;

// The two numbers that identify a visit: the running number ("KXRD-" and a counter of six
// digits) and the patient number (yyyyMMdd and a daily counter of three digits). A counter
// that runs out takes one more digit: KXRD-999999 is followed by KXRD-1000000, the 999th
// patient number of a day by the 1000th (20240305999, 202403051000). Numbers of both widths
// stay valid side by side; as text a wider number sorts before a narrower one
// ("KXRD-1000000" < "KXRD-999999"), so the highest is found by length first, then text.
//
// Both are unique in 病人资料主表; a visit gets them inside the transaction of its insert,
// and a conflict with a visit that another workstation stored at the same moment makes
// the whole transaction run again with fresh numbers.
class VisitNumberGenerator : public ErrorState
{
public:
    struct Numbers
    {
        QString runningNumber;
        QString patientNumber;
    };
    // Runs the insert of one visit with the numbers it is given. It should skip a row whose
    // numbers are taken ("ON CONFLICT DO NOTHING"): a statement that stores nothing counts
    // as a conflict, as does a unique-index error. (After an error PostgreSQL refuses even
    // to free the failed statement until the transaction ends.)
    using Insert = std::function<SqlResult(const Numbers &numbers)>;

    explicit VisitNumberGenerator(ExamDatabase &db);

    static constexpr qint64 maxRunningCounter = 9999999;
    static constexpr int maxDailyCounter = 9999;

    // "KXRD-" and the counter, with leading zeros to six digits; nothing outside
    // 1 … maxRunningCounter.
    static std::optional<QString> runningNumber(qint64 counter);
    // The counter of a running number: the digits after "KXRD-" (anything else counts as 0).
    static qint64 runningCounter(const QString &runningNumber);
    // The patient number of the counter-th registration of the day: the date and the
    // counter with leading zeros to three digits; nothing outside 1 … maxDailyCounter.
    static std::optional<QString> patientNumber(const QDate &day, int counter);
    // The daily counter of a patient number: the digits after the date.
    static int dailyCounter(const QString &patientNumber);

    // The highest counters in use: of the running numbers, and of the day's patient
    // numbers (0 where there is none). Nothing when the database cannot be read.
    std::optional<qint64> lastRunningCounter();
    std::optional<int> lastDailyCounter(const QDate &day);

    // The numbers the next visit of the day would get, read from the stored visits.
    std::optional<Numbers> peek(const QDate &day);

    // Runs the insert in a transaction with the next free numbers, again with new numbers
    // while another visit took them first. Fills `numbers` with those stored.
    bool insertVisit(const QDate &day, const Insert &insert, Numbers *numbers = nullptr);

    int maxAttempts() const { return m_maxAttempts; }
    void setMaxAttempts(int attempts) { m_maxAttempts = attempts; }

private:
    ExamDatabase &m_db;
    int m_maxAttempts = 100;
};

} // namespace exam
