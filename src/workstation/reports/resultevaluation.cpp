/*
 * Turns laboratory results into prompt symbols. evaluateRequest walks the 15 rows and hands each
 * one to evaluateResult. evaluateResult sends a non-empty result down the number path when its
 * first character is an ASCII digit, and through the ordered text rules otherwise. leadingNumber
 * supplies the numeric value of both the results and the limits. A null return means no rule
 * decided, and evaluateRequest then keeps the row's earlier prompt; every deciding rule goes
 * through written, so an empty symbol still counts as decided.
 */
#include "workstation/reports/resultevaluation.h"

using namespace Qt::StringLiterals;

namespace exam {

namespace {

// Differences smaller than this count as equal when a number meets a limit.
constexpr double LimitTolerance = 1e-7;

// A deciding rule writes its symbol even when the symbol is empty, so it must not come back
// as the null text that means "no rule decided".
QString written(const QString &symbol)
{
    return symbol.isNull() ? u""_s : symbol;
}

QString evaluateNumber(const QString &result, const SubItemRange &range,
                       const PromptSymbols &symbols)
{
    const double value = leadingNumber(result);
    // The low test runs before the high test, so a value that fails both (crossed limits) reads as
    // low. Example: lower "3.5" with result "3.2" gives 0.3 > 1e-7, so low; result "3.5" gives 0,
    // so not low.
    if (!range.lower.isEmpty() && leadingNumber(range.lower) - value > LimitTolerance)
        return written(symbols.numericLow);
    // Mirror of the low test: only a value above the upper limit by more than the tolerance is
    // high. With upper "10", result "10.00000001" is 1e-8 over and stays normal.
    if (!range.upper.isEmpty() && leadingNumber(range.upper) - value < -LimitTolerance)
        return written(symbols.numericHigh);
    return written(symbols.numericNormal);
}

// Either text contains the other; an empty range value matches nothing.
bool matchesRangeValue(const QString &result, const QString &rangeValue)
{
    // Containment works both ways. Result "阴性(-)" matches range value "阴性", and result "阳" matches
    // range value "阳性". evaluateResult never passes an empty result here.
    return !rangeValue.isEmpty() && (result.contains(rangeValue) || rangeValue.contains(result));
}

bool isVaginalFloraName(const QString &subItemName)
{
    // This is a substring test against the literal text rather than a split list, so "阴道杆菌" and
    // "卵磷小" match, and so does any shorter piece of that text.
    return !subItemName.isEmpty() && u"阴道杆菌,卵磷小"_s.contains(subItemName);
}

QString evaluateText(const QString &v, const SubItemRange &range, const QString &n,
                     const QString &t, const PromptSymbols &symbols)
{
    // The normal range value is tried before the special positives and before the abnormal value,
    // so a result that matches both range values reads as normal.
    if (matchesRangeValue(v, range.normal))
        return written(symbols.textNormal);
    if (v.contains(u"阳性"_s) && n.contains(u"乙肝表面抗体"_s))
        return written(symbols.textNormal);
    if (v.contains(u"阳性"_s) && n.contains(u"人绒毛"_s))
        return u"怀孕"_s;
    if (matchesRangeValue(v, range.abnormal))
        return written(symbols.textAbnormal);
    // The sensitivity letters are tried in turn on the whole text. "I" gives 中敏 only for a 药物敏感试验
    // item. After that, any text with an "S" becomes 敏感 before "R" is looked at, so "SR" reads 敏感.
    if (v.contains(u'I') && t.contains(u"药物敏感试验"_s))
        return u"中敏"_s;
    if (v.contains(u'S'))
        return u"敏感"_s;
    if (v.contains(u'R'))
        return u"耐药"_s;
    // Roman-numeral grades only reach here when the text has no S or R. "III" or "IV" gives
    // grade2, and any other text with an I, such as "I" or "II", gives grade1.
    if (v.contains(u"IV"_s) || v.contains(u"III"_s))
        return written(symbols.grade2);
    if (v.contains(u'I'))
        return written(symbols.grade1);

    // Plus signs normally mean grade2. The flora and epithelium exceptions give grade1 instead, so
    // they must stay above the general plus rule. Example: "++" for 阴道杆菌 is grade1, while "++" for
    // any other name is grade2.
    const bool leucorrhoea = t == u"白带常规"_s;
    const bool epithelium = n.contains(u"上皮细胞"_s);
    if (v == u"++"_s && n.contains(u"阴道杆菌"_s))
        return written(symbols.grade1);
    if ((v == u"+++"_s || v == u"++++"_s) && isVaginalFloraName(n))
        return written(symbols.grade1);
    if ((v == u"+++"_s || v == u"++++"_s) && epithelium && leucorrhoea)
        return written(symbols.grade1);
    if (v == u"+"_s || v == u"++"_s || v == u"+++"_s || v == u"++++"_s)
        return written(symbols.grade2);
    // A bare "-" is grade2 only for 阴道杆菌 in a 白带常规 item. Any other text containing a minus, such
    // as "-" elsewhere or "+-", falls to grade1 below.
    if (v == u"-"_s && n.contains(u"阴道杆菌"_s) && leucorrhoea)
        return written(symbols.grade2);
    if (v.contains(u'-'))
        return written(symbols.grade1);
    // No rule matched: the null text tells evaluateRequest to keep the prompt box's earlier text.
    return {};
}

} // namespace

bool isNumericResult(const QString &text)
{
    // Only the first character is checked, so "12" and "1e3" count as numbers while " 12", with a
    // leading blank, is text.
    return !text.isEmpty() && text.front() >= u'0' && text.front() <= u'9';
}

double leadingNumber(const QString &text)
{
    qsizetype pos = 0;
    // at() returns a null QChar past the end, which is neither blank, sign, digit nor dot, so
    // every scan stops at the end without its own bounds check.
    const auto at = [&](qsizetype i) { return i < text.size() ? text.at(i) : QChar(); };
    const auto isAsciiDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    while (at(pos) == u' ' || at(pos) == u'\t')
        ++pos;
    // start is taken before the sign so the sign belongs to the converted slice. Example: for "
    // -2.5mmol" two blanks are skipped, start is 2, pos stops at 6, and "-2.5" is converted.
    const qsizetype start = pos;
    if (at(pos) == u'+' || at(pos) == u'-')
        ++pos;
    bool digits = false;
    for (; isAsciiDigit(at(pos)); ++pos)
        digits = true;
    if (at(pos) == u'.') {
        ++pos;
        for (; isAsciiDigit(at(pos)); ++pos)
            digits = true;
    }
    // A sign or dot without any digit, such as "-" or ".", reads as 0 rather than failing.
    if (!digits)
        return 0.0;
    // A number too large for a double reads as infinity, one too small as 0; both compare
    // with the limits as they should.
    return QStringView(text).sliced(start, pos - start).toDouble();
}

QString evaluateResult(const QString &result, const SubItemRange &range, const QString &subItemName,
                       const QString &itemName, const PromptSymbols &symbols)
{
    // An empty result decides nothing even when ranges are set, so an empty row keeps its prompt.
    if (result.isEmpty())
        return {};
    if (isNumericResult(result))
        return evaluateNumber(result, range, symbols);
    return evaluateText(result, range, subItemName, itemName, symbols);
}

QStringList evaluateRequest(const LabRequestValues &request, const PromptSymbols &symbols,
                            const QStringList &prompts)
{
    QStringList after;
    after.reserve(LabSubItemCount);
    // The output always holds 15 entries. value(k) yields an empty text or an empty range for
    // indices past the end of a short list.
    for (int k = 0; k < LabSubItemCount; ++k) {
        const QString symbol =
            evaluateResult(request.results.value(k), request.ranges.value(k),
                           request.subItemNames.value(k), request.itemName, symbols);
        // A null symbol keeps the earlier prompt, which is empty when prompts is shorter. A
        // non-null empty symbol blanks the box.
        after.append(symbol.isNull() ? prompts.value(k) : symbol);
    }
    return after;
}

} // namespace exam
