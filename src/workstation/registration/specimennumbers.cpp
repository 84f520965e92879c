/*
 * Makes specimen numbers from a yyMMdd date stem and a daily counter of at least four digits, and
 * reads the counter back out of a number. next takes the database lock, finds the day's highest
 * counter and then tries each higher counter until one is stored on no row. assignMissing runs
 * next for each laboratory row of a visit that has no number and stores the result, all in one
 * transaction. next must run inside the transaction that stores its number.
 */
#include "workstation/registration/specimennumbers.h"

#include "common/examdatabase.h"
#include "schema/schema.h"

#include <QSqlRecord>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

constexpr int kDateLength = 6; // yyMMdd
constexpr int kCounterDigits = 4;
// Up to 11 characters: 6 date digits plus a counter of 4 digits, or 5 digits once it passes 9999.
constexpr int kMaxLength = kDateLength + kCounterDigits + 1;
// The key every workstation waits on while it takes a specimen number ("exam" and 1).
constexpr qint64 kLockKey = 0x6578616d0001;

QString dateStem(const QDate &day)
{
    return day.toString(u"yyMMdd"_s);
}

bool allDigits(const QString &text)
{
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    // Empty text is rejected, so an empty or null read never counts as a number.
    return !text.isEmpty();
}

} // namespace

SpecimenNumbers::SpecimenNumbers(ExamDatabase &db)
    : m_db(db)
{
}

std::optional<QString> SpecimenNumbers::format(const QDate &day, int counter)
{
    // The counter is padded to four digits: 7 gives stem+"0007", and 12345 stays five digits.
    if (!day.isValid() || counter < 1 || counter > maxDailyCounter)
        return std::nullopt;
    return dateStem(day) + u"%1"_s.arg(counter, kCounterDigits, 10, QLatin1Char('0'));
}

int SpecimenNumbers::dailyCounter(const QString &number)
{
    // Only texts of 10 or 11 characters, all digits, count. Anything else, including an empty
    // result when the day has no number yet, gives 0, so the next counter is 1.
    if (number.size() < kDateLength + kCounterDigits || number.size() > kMaxLength ||
        !allDigits(number))
        return 0;
    return number.mid(kDateLength).toInt();
}

bool SpecimenNumbers::lock()
{
    const BoundStatement statement = m_db.dialect().transactionLock(kLockKey);
    // A dialect with no lock statement gives empty SQL, and there is then nothing to wait for.
    if (statement.sql.isEmpty())
        return true;
    bool ok = false;
    m_db.scalar(statement.sql, statement.values, &ok);
    if (!ok)
        return fail(m_db.lastError());
    return true;
}

std::optional<int> SpecimenNumbers::lastDailyCounter(const QDate &day)
{
    // The day's numbers lie together in the index of 标本编号; the widest first.
    const QString stem = dateStem(day);
    bool ok = false;
    const QVariant last =
        m_db.scalar(m_db.dialect().limit(u"SELECT 标本编号 FROM 病人资料子表 WHERE 标本编号 >= ? "
                                         "AND 标本编号 < ? AND length(标本编号) <= ? "
                                         "ORDER BY length(标本编号) DESC, 标本编号 DESC"_s,
                                         1),
                    {stem + u'0', stem + u':', kMaxLength}, &ok);
    if (!ok) {
        fail(m_db.lastError());
        return std::nullopt;
    }
    return dailyCounter(last.toString());
}

std::optional<QString> SpecimenNumbers::next(const QDate &day)
{
    if (!lock())
        return std::nullopt;
    const std::optional<int> last = lastDailyCounter(day);
    if (!last)
        return std::nullopt;
    // A number stored by other means (a site's own, an edit) is never given twice.
    for (int counter = *last + 1;; ++counter) {
        const std::optional<QString> number = format(day, counter);
        if (!number) {
            fail(u"当日标本编号已用完"_s);
            return std::nullopt;
        }
        bool ok = false;
        const QVariant taken = m_db.scalar(
            m_db.dialect().limit(u"SELECT ID FROM 病人资料子表 WHERE 标本编号 = ?"_s, 1), {*number},
            &ok);
        if (!ok) {
            fail(m_db.lastError());
            return std::nullopt;
        }
        if (taken.isNull())
            return number;
    }
}

bool SpecimenNumbers::assignMissing(const QString &runningNumber, const QDate &day)
{
    clearError();
    Transaction transaction(m_db);
    if (!transaction.isActive())
        return fail(transaction.error());
    bool ok = false;
    // The rows come in ID order, so older requests get the lower numbers. Null and empty numbers
    // both count as missing.
    const QStringList ids =
        m_db.column(u"SELECT ID FROM 病人资料子表 WHERE 流水号 = ? "
                    "AND 检查大项 = ? AND coalesce(标本编号, '') = '' ORDER BY ID"_s,
                    {runningNumber, Schema::categoryOfDepartment(Department::Laboratory)}, &ok);
    if (!ok)
        return fail(m_db.lastError());
    for (const QString &id : ids) {
        // Each call reads inside the same transaction, so it sees the number stored just before
        // and gives the next counter.
        const std::optional<QString> number = next(day);
        if (!number)
            return false;
        const SqlResult r = m_db.exec(u"UPDATE 病人资料子表 SET 标本编号 = ? WHERE ID = ?"_s,
                                      {*number, id.toLongLong()});
        if (!r)
            return fail(r.error);
    }
    if (!transaction.commit())
        return fail(transaction.error());
    return true;
}

} // namespace exam
