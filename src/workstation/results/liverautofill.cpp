#include "workstation/results/liverautofill.h"

#include "workstation/reports/resultevaluation.h"

#include <QLocale>

#include <cmath>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

constexpr int LastAutofillRow = 6;
// Whole numbers up to 2^53 convert from a double exactly, and their difference fits a qint64.
constexpr double LargestWholeNumber = 9007199254740992.0;

std::optional<qint64> wholeNumber(const QString &text)
{
    const double value = std::trunc(leadingNumber(text));
    if (!(std::fabs(value) <= LargestWholeNumber))
        return std::nullopt;
    return qint64(value);
}

} // namespace

std::optional<QString> LiverAutofill::enterPressed(const QString &itemName,
                                                   const QStringList &subItemNames,
                                                   const QStringList &results, int row)
{
    if (itemName != u"肝功能"_s || row < 1 || row > LastAutofillRow)
        return std::nullopt;

    const QString name = subItemNames.value(row - 1);
    const bool isTotalProtein = name.contains(u"总蛋白"_s);
    if (isTotalProtein || name.contains(u"白蛋白"_s)) {
        const std::optional<qint64> value = wholeNumber(results.value(row - 1));
        if (!value)
            return std::nullopt;
        (isTotalProtein ? m_totalProtein : m_albumin) = *value;
    }

    const QString nextName = subItemNames.value(row);
    std::optional<QString> next;
    if (nextName.contains(u"球蛋白"_s))
        next = QString::number(m_totalProtein - m_albumin);
    if (nextName.contains(u"白球比值"_s))
        next = ratioText(m_totalProtein, m_albumin);
    return next;
}

QString LiverAutofill::ratioText(qint64 totalProtein, qint64 albumin)
{
    const qint64 globulin = totalProtein - albumin;
    if (globulin == 0)
        return u""_s;
    const double ratio = double(albumin) / double(globulin);
    // Plain decimal notation with the shortest digits that give the number back, so a ratio of
    // 2 reads "2" and 0.85 reads "0.85"; the first three characters are kept, not rounded.
    const QString text = QString::number(ratio, 'f', QLocale::FloatingPointShortest);
    return text.left(3) + u"/1"_s;
}

} // namespace exam
