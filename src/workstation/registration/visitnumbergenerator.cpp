/*
 * Makes a visit's two numbers: a running number of the prefix and a six-digit counter that never
 * restarts, and a patient number of a yyyyMMdd stem and a three-digit daily counter. peek reads
 * the highest of each and proposes the next one of each, but reserves nothing. insertVisit hands
 * these numbers to the caller's insert inside a transaction and tries again while another
 * workstation has taken them, for at most m_maxAttempts attempts in all.
 */
#include "workstation/registration/visitnumbergenerator.h"

#include "common/examdatabase.h"

using namespace Qt::StringLiterals;

namespace exam {

namespace {

const QString kPrefix = u"KXRD-"_s;
constexpr int kRunningDigits = 6;
constexpr int kDailyDigits = 3;
constexpr int kDateLength = 8; // yyyyMMdd

QString dateStem(const QDate &day)
{
    return day.toString(u"yyyyMMdd"_s);
}

} // namespace

VisitNumberGenerator::VisitNumberGenerator(ExamDatabase &db)
    : m_db(db)
{
}

std::optional<QString> VisitNumberGenerator::runningNumber(qint64 counter)
{
    if (counter < 1 || counter > maxRunningCounter)
        return std::nullopt;
    // The counter is padded to six digits, so 42 becomes prefix+"000042".
    return kPrefix + u"%1"_s.arg(counter, kRunningDigits, 10, QLatin1Char('0'));
}

qint64 VisitNumberGenerator::runningCounter(const QString &runningNumber)
{
    // Texts without the prefix, or whose rest is not a positive number, give 0. This includes an
    // empty read, so the first counter is 1.
    if (!runningNumber.startsWith(kPrefix))
        return 0;
    bool ok = false;
    const qint64 counter = runningNumber.mid(kPrefix.size()).toLongLong(&ok);
    return ok && counter > 0 ? counter : 0;
}

std::optional<QString> VisitNumberGenerator::patientNumber(const QDate &day, int counter)
{
    if (!day.isValid() || counter < 1 || counter > maxDailyCounter)
        return std::nullopt;
    return dateStem(day) + u"%1"_s.arg(counter, kDailyDigits, 10, QLatin1Char('0'));
}

int VisitNumberGenerator::dailyCounter(const QString &patientNumber)
{
    bool ok = false;
    // Takes everything after the eight date characters. Empty or non-numeric text gives 0.
    const int counter = patientNumber.mid(kDateLength).toInt(&ok);
    return ok && counter > 0 ? counter : 0;
}

std::optional<qint64> VisitNumberGenerator::lastRunningCounter()
{
    // Numbers of the counter's widths ('0' … '9' follow each other, ':' comes after '9');
    // the widest first, which the index on (length(流水号), 流水号) gives at once.
    bool ok = false;
    // The length cap, prefix plus seven characters, keeps out longer texts that share the prefix.
    // Ordering by length first puts a seven-digit counter above every six-digit one.
    const QVariant last = m_db.scalar(
        m_db.dialect().limit(
            u"SELECT 流水号 FROM 病人资料主表 WHERE length(流水号) <= ? "
            "AND 流水号 >= ? AND 流水号 < ? ORDER BY length(流水号) DESC, 流水号 DESC"_s,
            1),
        {kPrefix.size() + kRunningDigits + 1, kPrefix + u'0', kPrefix + u':'}, &ok);
    if (!ok) {
        fail(m_db.lastError());
        return std::nullopt;
    }
    return runningCounter(last.toString());
}

std::optional<int> VisitNumberGenerator::lastDailyCounter(const QDate &day)
{
    // The day's numbers lie together in the index of 病人单号; the widest first.
    const QString stem = dateStem(day);
    bool ok = false;
    const QVariant last = m_db.scalar(
        m_db.dialect().limit(
            u"SELECT 病人单号 FROM 病人资料主表 WHERE length(病人单号) <= ? "
            "AND 病人单号 >= ? AND 病人单号 < ? ORDER BY length(病人单号) DESC, 病人单号 DESC"_s,
            1),
        {kDateLength + kDailyDigits + 1, stem + u'0', stem + u':'}, &ok);
    if (!ok) {
        fail(m_db.lastError());
        return std::nullopt;
    }
    return dailyCounter(last.toString());
}

std::optional<VisitNumberGenerator::Numbers> VisitNumberGenerator::peek(const QDate &day)
{
    const std::optional<qint64> last = lastRunningCounter();
    const std::optional<int> counter = lastDailyCounter(day);
    // Both reads run before either is checked. A failure of either gives nothing, with that read's
    // error recorded.
    if (!last || !counter)
        return std::nullopt;
    const std::optional<QString> running = runningNumber(*last + 1);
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
    // attempt is shared by both loops, so retries within one transaction and retries with a new
    // transaction together stay within m_maxAttempts.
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
                // Success needs both a good result and a stored row. A result that is ok but
                // affected no rows means the numbers were already taken.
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
                    if (result.error.kind != DbError::Kind::UniqueViolation ||
                        !transaction.isOutermost())
                        return false;
                    again = true;
                    ++attempt;
                    // Leaving the inner loop closes the block, which ends this transaction. The
                    // outer loop then pauses and opens a new one.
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
    // Running out of attempts returns false, with the last failure kept as the error.
    return false;
}

} // namespace exam
