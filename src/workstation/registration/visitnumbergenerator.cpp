#include "workstation/registration/visitnumbergenerator.h"

#include "common/examdatabase.h"


using namespace Qt::StringLiterals;

namespace exam {

namespace {

const QString kPrefix = u"KXRD-"_s;
constexpr int kRunningLimit = 1000000;
constexpr int kDailyLimit = 1000;

} // namespace

VisitNumberGenerator::VisitNumberGenerator(ExamDatabase &db)
    : m_db(db)
{}

std::optional<QString> VisitNumberGenerator::nextRunningNumber(const QString &last)
{
    bool ok = false;
    int value = last.right(6).toInt(&ok);
    if (!ok || value < 0)
        value = 0;
    const int next = value + 1;
    if (next >= kRunningLimit)
        return std::nullopt;
    return kPrefix + u"%1"_s.arg(next, 6, 10, QLatin1Char('0'));
}

std::optional<QString> VisitNumberGenerator::patientNumber(const QDate &day, int counter)
{
    if (!day.isValid() || counter < 1 || counter >= kDailyLimit)
        return std::nullopt;
    return day.toString(u"yyyyMMdd"_s) + u"%1"_s.arg(counter, 3, 10, QLatin1Char('0'));
}

std::optional<QString> VisitNumberGenerator::lastRunningNumber()
{
    // The counter has a fixed width, so the greatest text is the greatest number.
    bool ok = false;
    const QVariant last = m_db.scalar(
        u"SELECT max(流水号) FROM 病人资料主表 WHERE 流水号 >= ? AND 流水号 <= ?"_s,
        {kPrefix + u"000000"_s, kPrefix + u"999999"_s}, &ok);
    if (!ok) {
        fail(m_db.lastError());
        return std::nullopt;
    }
    return last.isNull() ? QString() : last.toString();
}

std::optional<int> VisitNumberGenerator::lastDailyCounter(const QDate &day)
{
    const QString stem = day.toString(u"yyyyMMdd"_s);
    bool ok = false;
    const QVariant last = m_db.scalar(
        u"SELECT max(病人单号) FROM 病人资料主表 WHERE 病人单号 >= ? AND 病人单号 <= ?"_s,
        {stem + u"000"_s, stem + u"999"_s}, &ok);
    if (!ok) {
        fail(m_db.lastError());
        return std::nullopt;
    }
    return last.isNull() ? 0 : last.toString().right(3).toInt();
}

std::optional<VisitNumberGenerator::Numbers> VisitNumberGenerator::peek(const QDate &day)
{
    const std::optional<QString> last = lastRunningNumber();
    const std::optional<int> counter = lastDailyCounter(day);
    if (!last || !counter)
        return std::nullopt;
    const std::optional<QString> running = nextRunningNumber(*last);
    if (!running) {
        fail(u"流水号已用完"_s);
        return std::nullopt;
    }
    const std::optional<QString> patient = patientNumber(day, *counter + 1);
    if (!patient) {
        fail(u"当日病人单号已用完"_s);
        return std::nullopt;
    }
    return Numbers{*running, *patient};
}

bool VisitNumberGenerator::insertVisit(const QDate &day, const Insert &insert, Numbers *numbers)
{
    clearError();
    int attempt = 0;
    while (attempt < m_maxAttempts) {
        bool again = false;
        {
            // Joins the caller's transaction when there is one.
            Transaction transaction(m_db);
            if (!transaction.isActive())
                return fail(transaction.error());
            for (; attempt < m_maxAttempts; ++attempt) {
                const std::optional<Numbers> next = peek(day);
                if (!next)
                    return false;
                const SqlResult result = insert(*next);
                if (result.ok && result.rowsAffected != 0) {
                    if (!transaction.commit())
                        return fail(transaction.error());
                    if (numbers)
                        *numbers = *next;
                    return true;
                }
                if (!result.ok) {
                    fail(result.error);
                    // An insert that reports the conflict as an error has doomed the
                    // transaction: only a transaction of our own can start again.
                    if (result.error.kind != DbError::Kind::UniqueViolation
                        || !transaction.isOutermost())
                        return false;
                    again = true;
                    ++attempt;
                    break;
                }
                // Nothing stored: another workstation took the numbers a moment ago; the
                // next look sees them.
                fail(u"流水号或病人单号已被占用"_s);
                pauseBeforeRetry();
            }
        }
        if (!again)
            break;
        pauseBeforeRetry();
    }
    return false;
}

} // namespace exam
