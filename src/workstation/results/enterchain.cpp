/*
 * Decides whether Enter in a laboratory result field moves focus to the next field or saves, using
 * the row number and sub-item names.
 */
#include "workstation/results/enterchain.h"

#include "workstation/reports/resultevaluation.h"

namespace exam {

namespace {
constexpr int LastAlwaysMovingRow = 6;
}

EnterStep EnterStep::after(int row, const QStringList &subItemNames)
{
    if (row >= 1 && row <= LastAlwaysMovingRow)
        return {Kind::Focus, row + 1};
    if (row > LastAlwaysMovingRow && row < LabSubItemCount && !subItemNames.value(row).isEmpty())
        return {Kind::Focus, row + 1};
    return {Kind::Save, 0};
}

} // namespace exam
