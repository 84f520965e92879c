#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace exam {

// The liver-function panel fills in globulin and the albumin/globulin ratio as the operator
// presses Enter through its results. Total protein (TP) and albumin (ALB) are remembered as
// whole numbers across requests and patients; the result window keeps one instance for the
// whole process, so albumin entered before total protein uses the TP of the previous panel.
class LiverAutofill
{
public:
    // Enter was pressed in result row `row` (1-based) of a request of item `itemName`, whose
    // sub-item names and result texts are given in row order. Acts only for "肝功能" and rows
    // 1–6: takes TP or ALB from the row, and returns the new text of row `row` + 1 when that
    // row is 球蛋白 (TP − ALB) or 白球比值 (ALB ÷ (TP − ALB), cut to three characters, then
    // "/1"; empty when TP equals ALB). Nothing when row `row` + 1 keeps its text.
    // A total protein or albumin too large for a whole number (beyond ±2^53) does nothing.
    std::optional<QString> enterPressed(const QString &itemName, const QStringList &subItemNames,
                                        const QStringList &results, int row);

    qint64 totalProtein() const { return m_totalProtein; }
    qint64 albumin() const { return m_albumin; }

    // The ratio text for a TP and an ALB, as written into the 白球比值 row.
    static QString ratioText(qint64 totalProtein, qint64 albumin);

private:
    qint64 m_totalProtein = 0;
    qint64 m_albumin = 0;
};

} // namespace exam
