#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace exam {

// A laboratory request has up to this many sub-items (结果1 … 结果15, 编辑框提示1 … 编辑框提示15).
inline constexpr int LabSubItemCount = 15;

// The four range fields of one sub-item of the item row in 项目 (下限k, 上限k, 正常范围值k,
// 异常范围值k). An empty text means the field is not set.
struct SubItemRange
{
    QString lower, upper, normal, abnormal;
};

// The seven texts of the one-row table 提示符: 数字类提示符1 … 3, 文字类提示符1 … 2, 符号类提示符1
// … 2.
struct PromptSymbols
{
    QString numericLow, numericHigh, numericNormal, textNormal, textAbnormal, grade1, grade2;
};

// A result counts as a number when its first character is an ASCII digit; ".5", "-2.5",
// "<0.1" and "５" are texts.
bool isNumericResult(const QString &text);

// The decimal number a text begins with: optional blanks and sign, digits with an optional
// fraction; what follows is ignored and a text without a leading number is 0. Exponents are
// not read, so "6.5E9/L" is 6.5.
double leadingNumber(const QString &text);

// The prompt symbol for one result; a null QString when no rule decides (the box keeps its text).
// A deciding rule always returns a non-null text, even when its symbol is empty (no 提示符 row).
//
// A number is compared with the limits, a band of 1e-7 counting as within them; a limit that
// holds no number counts as 0 and still applies. A text goes through the rules below in order:
// range values (normal before abnormal, each matching when either text contains the other),
// 乙肝表面抗体 and 人绒毛 positives, the sensitivity words 中敏/敏感/耐药, Roman-numeral and
// plus-sign grades with the vaginal-flora special cases, and a minus sign. Texts are compared
// character by character, case-sensitively. An empty sub-item name is not a part of
// "阴道杆菌,卵磷小" (a result in a row without a sub-item gets no flora special case).
QString evaluateResult(const QString &result, const SubItemRange &range, const QString &subItemName,
                       const QString &itemName, const PromptSymbols &symbols);

// Everything one run over a laboratory request reads, as the result window holds it. Lists
// shorter than LabSubItemCount count their missing entries as empty; entries beyond it are
// ignored.
struct LabRequestValues
{
    QString itemName;         // 编辑框结果编辑检查项目
    QStringList subItemNames; // 编辑框项目1 … 15
    QStringList results;      // 组合框结果1 … 15
    // The ranges of the item row, sub-item 1 first. Left empty when 项目 has no row of the
    // item: every limit and range value then counts as empty.
    QList<SubItemRange> ranges;
};

// One run over all 15 rows. `prompts` are the texts of 编辑框提示1 … 15 before the run (missing
// ones count as empty); the result is the 15 texts after it, where a row no rule decides keeps
// its text.
QStringList evaluateRequest(const LabRequestValues &request, const PromptSymbols &symbols,
                            const QStringList &prompts = {});

} // namespace exam
