/*
 * Works out the delta check of a laboratory request. previous() reads the request's item, its 检查日期
 * and the patient, then the item's 差值限 columns, then up to Depth earlier saved visits of the same
 * patient, and keeps for each sub-item the newest non-empty earlier result. compare() runs
 * DeltaLine::against on each line with the results as shown. That step fills in the signed change
 * of two numeric results and asks DeltaLimit::exceeded whether the change goes beyond the limit. A
 * failed read records the database error through ErrorState and yields nullopt, while a request or
 * patient that cannot be found yields empty lines.
 */
#include "workstation/results/deltacheck.h"

#include "common/examdatabase.h"
#include "common/recordset.h"
#include "schema/schema.h"
#include "workstation/reports/resultevaluation.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cmath>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

// Formats with four decimals and then trims trailing zeros and a bare point: 12.5 becomes
// "12.5000", then "12.5"; 3 becomes "3.0000", then "3".
QString numberText(double value)
{
    // Plain decimals without trailing zeros, to the precision results are written in.
    QString text = QString::number(value, 'f', 4);
    // The check for a point keeps whole numbers such as "100" from losing their zeros, since
    // trimming only happens after a point.
    while (text.contains(u'.') && (text.endsWith(u'0') || text.endsWith(u'.')))
        text.chop(1);
    // A tiny negative change such as -0.00001 formats as "-0.0000" and trims to "-0", which is
    // shown as "0" instead.
    return text == u"-0"_s ? u"0"_s : text;
}

// Builds "alias.结果1, alias.结果2, …" up to LabSubItemCount, in the order previous() later reads them
// from column 6 on.
QString resultColumns(const QString &alias)
{
    QStringList out;
    for (int k = 1; k <= LabSubItemCount; ++k)
        out << alias + u".结果"_s + QString::number(k);
    return out.join(u", "_s);
}

} // namespace

// Empty when there is no previous result; without a valid date the brackets are left out, and
// without a change nothing follows the result.
QString DeltaLine::text() const
{
    if (!found())
        return {};
    QString out = previous;
    if (when.isValid())
        out += u" ("_s + when.toString(u"yyyy-MM-dd"_s) + u')';
    if (!change.isEmpty())
        out += u' ' + change;
    return out;
}

// Works on a copy and clears change and flag first, so a line from previous() can be compared
// again without keeping an older outcome.
DeltaLine DeltaLine::against(const QString &current) const
{
    DeltaLine out = *this;
    out.change.clear();
    out.flagged = false;
    if (!found() || current.isEmpty())
        return out;
    // Previous "60" and current "72.5" give 12.5 and "+12.5"; a fall of 3 gives "-3" from
    // numberText's own sign; no change gives "0" with no plus sign.
    if (isNumericResult(current) && isNumericResult(previous)) {
        const double change = leadingNumber(current) - leadingNumber(previous);
        out.change = (change > 0 ? u"+"_s : QString()) + numberText(change);
    }
    // Worked out even when no change text was set, since exceeded() itself returns false unless
    // both results are numbers.
    out.flagged = limit.exceeded(previous, current);
    return out;
}

// Takes an unsigned number, optionally with decimals and a trailing %, with spaces allowed around
// it: " 20 % " is Percent 20 and "10" is Absolute 10. Empty text, "-5" or "abc" give the default,
// Kind::None.
DeltaLimit DeltaLimit::parse(const QString &text)
{
    static const QRegularExpression form(u"^\\s*(\\d+(?:\\.\\d+)?)\\s*(%?)\\s*$"_s);
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return {};
    return {m.captured(2).isEmpty() ? Kind::Absolute : Kind::Percent, m.captured(1).toDouble()};
}

bool DeltaLimit::exceeded(const QString &previous, const QString &current) const
{
    if (kind == Kind::None || !isNumericResult(previous) || !isNumericResult(current))
        return false;
    const double before = leadingNumber(previous);
    const double change = std::abs(leadingNumber(current) - before);
    // With an absolute limit of 10, a change from 60 to 70 is not flagged, while 60 to 70.5 is.
    // The tolerance keeps rounding in the subtraction from flagging a change that equals the
    // limit.
    constexpr double tolerance = 1e-7; // a change equal to the limit is within it
    if (kind == Kind::Absolute)
        return change - value > tolerance;
    if (before == 0)
        return change > tolerance; // any change from zero is beyond every percentage
    // With a limit of 20%, a change from 50 to 61 is 11, which is 22% of 50 and so is flagged.
    return change / std::abs(before) * 100 - value > tolerance;
}

// With the age "45岁", a registration in year Y gives Y − 45. "8个月" or "3天" give Y itself. "45.5",
// an empty age or an invalid registration date give 0.
int DeltaPatient::birthYearOf(const QString &age, const QDate &registered)
{
    static const QRegularExpression years(u"^\\s*(\\d{1,3})\\s*(岁)?\\s*$"_s);
    static const QRegularExpression infant(u"^\\s*\\d{1,3}\\s*(月|个月|天|日|周)"_s);
    if (!registered.isValid())
        return 0;
    // The infant form is tested first, because "3月" begins like a number of years.
    if (infant.match(age).hasMatch())
        return registered.year();
    const QRegularExpressionMatch m = years.match(age);
    return m.hasMatch() ? registered.year() - m.captured(1).toInt() : 0;
}

bool DeltaPatient::samePatient(const DeltaPatient &other) const
{
    if (!hospitalNumber.isEmpty() && !other.hospitalNumber.isEmpty())
        return hospitalNumber == other.hospitalNumber;
    // When both visits have a hospital number, those numbers decide alone, even when the names
    // differ. Without a readable age on both sides (birthYear 0), two visits never match by name.
    return !name.isEmpty() && name == other.name && sex == other.sex && birthYear != 0 &&
           other.birthYear != 0 && std::abs(birthYear - other.birthYear) <= 1;
}

DeltaCheck::DeltaCheck(ExamDatabase &db)
    : m_db(db)
{
}

// Reads the first row of 提示符 in 记录顺序; an empty or null value falls back to "△".
std::optional<QString> DeltaCheck::symbol()
{
    clearError();
    bool ok = false;
    const QVariant stored = m_db.scalar(
        m_db.dialect().limit(u"SELECT 差值提示符 FROM 提示符 ORDER BY 记录顺序"_s, 1), {}, &ok);
    if (!ok) {
        fail(m_db.lastError());
        return std::nullopt;
    }
    const QString text = stored.toString();
    return text.isEmpty() ? u"△"_s : text;
}

std::optional<QList<DeltaLine>> DeltaCheck::compare(qint64 requestId, const QStringList &results)
{
    // A failed read passes through as nullopt. results.value(k) is empty past the end of a short
    // list, so those lines get no change and no flag.
    std::optional<QList<DeltaLine>> lines = previous(requestId);
    if (lines) {
        for (int k = 0; k < lines->size(); ++k)
            (*lines)[k] = lines->at(k).against(results.value(k));
    }
    return lines;
}

std::optional<QList<DeltaLine>> DeltaCheck::previous(qint64 requestId)
{
    clearError();
    // One empty line per sub-item from the start, so each early return below still gives a full
    // list.
    QList<DeltaLine> lines(LabSubItemCount);
    bool ok = false;
    const QList<QSqlRecord> current = m_db.records(
        u"SELECT s.检查项目, s.检查日期, m.住院号, m.姓名, m.性别, m.年龄, m.登记日期 "
        "FROM 病人资料子表 s LEFT JOIN 病人资料主表 m ON m.病人单号 = s.病人单号 WHERE s.ID = ?"_s,
        {requestId}, &ok);
    if (!ok) {
        fail(m_db.lastError());
        return std::nullopt;
    }
    // An unknown request ID gives the empty lines, not an error.
    if (current.isEmpty())
        return lines;
    const QSqlRecord &c = current.first();
    const QString item = c.value(0).toString();
    const QDateTime examined = toDateTime(c.value(1));
    const DeltaPatient patient{
        c.value(2).toString(), c.value(3).toString(), c.value(4).toString(),
        DeltaPatient::birthYearOf(c.value(5).toString(), toDateTime(c.value(6)).date())};
    // Without a hospital number, matching needs a name and a readable age, as samePatient could
    // never succeed otherwise. These lines also carry no limits.
    if (patient.hospitalNumber.isEmpty() && (patient.name.isEmpty() || patient.birthYear == 0))
        return lines; // nobody to recognise

    QStringList limitColumns;
    for (const QString &n : Schema::chineseNumerals())
        limitColumns << u"差值限"_s + n;
    // Only one row of 项目 with this name is read, the first in hiddenRowKey() order, so a repeated
    // item name takes that row's limits.
    const QList<QSqlRecord> limitRows = m_db.records(
        m_db.dialect().limit(u"SELECT %1 FROM 项目 WHERE 项目名称 = ? ORDER BY %2"_s.arg(
                                 limitColumns.join(u", "_s), hiddenRowKey()),
                             1),
        {item}, &ok);
    if (!ok) {
        fail(m_db.lastError());
        return std::nullopt;
    }

    // The patient's visits by in-patient number or by name and sex (both indexed); the
    // year of birth is told apart here, as the age is text.
    QString who = u"(m.姓名 = ? AND m.性别 = ?)"_s;
    QVariantList values{patient.name, patient.sex};
    // With a hospital number, rows matching either the number or name and sex are fetched, and
    // samePatient decides among them below.
    if (!patient.hospitalNumber.isEmpty()) {
        who = u"(m.住院号 = ? OR "_s + who + u')';
        values.prepend(patient.hospitalNumber);
    }
    QString sql = u"SELECT s.检查日期, m.住院号, m.姓名, m.性别, m.年龄, m.登记日期, "_s +
                  resultColumns(u"s"_s) +
                  u" FROM 病人资料主表 m JOIN 病人资料子表 s ON s.病人单号 = m.病人单号 WHERE "_s +
                  who + u" AND s.检查项目 = ? AND s.保存标志 = ? AND s.ID <> ?"_s;
    // 保存标志 = true keeps saved requests only, and s.ID <> requestId keeps the request from matching
    // itself.
    values << item << true << requestId;
    // Only visits strictly before this one's 检查日期; without a valid date, every other saved visit
    // of the item qualifies.
    if (examined.isValid()) {
        sql += u" AND s.检查日期 < ?"_s;
        values << examined;
    }
    sql += u" ORDER BY s.检查日期 DESC, s.ID DESC"_s;
    // Fetches five times Depth rows, newest first, because rows of namesakes rejected by
    // samePatient are skipped without counting towards Depth.
    QSqlQuery earlier = m_db.query(m_db.dialect().limit(sql, 5 * Depth), values, &ok);
    if (!ok) {
        fail(m_db.lastError());
        return std::nullopt;
    }
    int looked = 0;
    int open = LabSubItemCount;
    // Stops when every sub-item has a previous result, after Depth matching visits, or when the
    // rows run out.
    while (open > 0 && looked < Depth && earlier.next()) {
        const DeltaPatient other{earlier.value(1).toString(), earlier.value(2).toString(),
                                 earlier.value(3).toString(),
                                 DeltaPatient::birthYearOf(earlier.value(4).toString(),
                                                           toDateTime(earlier.value(5)).date())};
        if (!patient.samePatient(other))
            continue;
        ++looked;
        const QDateTime when = toDateTime(earlier.value(0));
        for (int k = 0; k < LabSubItemCount; ++k) {
            const QString previous = earlier.value(6 + k).toString();
            // Newest first, the first non-empty value of a sub-item wins. Older visits fill only
            // the sub-items still empty, so lines may carry different dates.
            if (lines[k].found() || previous.isEmpty())
                continue;
            lines[k].previous = previous;
            lines[k].when = when;
            --open;
        }
    }
    // Without a row in 项目, every limit stays Kind::None and nothing is flagged.
    if (!limitRows.isEmpty()) {
        for (int k = 0; k < LabSubItemCount; ++k)
            lines[k].limit = DeltaLimit::parse(limitRows.first().value(k).toString());
    }
    return lines;
}

} // namespace exam
