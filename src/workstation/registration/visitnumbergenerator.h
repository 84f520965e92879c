#pragma once

#include "common/errorstate.h"
#include <QDate>
#include <QString>

#include <functional>
#include <optional>

namespace exam {

class ExamDatabase;
struct SqlResult;

// The two numbers that identify a visit: the running number ("KXRD-" + six digits) and
// the patient number (yyyyMMdd + a three-digit daily counter). Both are unique in
// 病人资料主表; a visit gets them inside the transaction of its insert, and a conflict
// with a visit that another workstation stored at the same moment makes the whole
// transaction run again with fresh numbers.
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

    // The running number after `last`: its last six characters as a number (anything
    // else counts as 0) plus one. Nothing once KXRD-999999 is used up.
    static std::optional<QString> nextRunningNumber(const QString &last);
    // The patient number of the counter-th registration of the day; nothing past 999.
    static std::optional<QString> patientNumber(const QDate &day, int counter);

    // The numbers the next visit of the day would get, read from the stored visits.
    std::optional<Numbers> peek(const QDate &day);

    // Runs the insert in a transaction with the next free numbers, again with new numbers
    // while another visit took them first. Fills `numbers` with those stored.
    bool insertVisit(const QDate &day, const Insert &insert, Numbers *numbers = nullptr);

    int maxAttempts() const { return m_maxAttempts; }
    void setMaxAttempts(int attempts) { m_maxAttempts = attempts; }

private:
    std::optional<QString> lastRunningNumber();
    std::optional<int> lastDailyCounter(const QDate &day);

    ExamDatabase &m_db;
    int m_maxAttempts = 100;
};

} // namespace exam
