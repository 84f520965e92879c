#pragma once

#include <QStringList>

namespace exam {

// Where Enter in a laboratory result field leads: rows 1–6 always move on to the next
// field (the liver-function panel fills in on the way); rows 7–14 move on while the next
// row has a sub-item, and save otherwise; Enter in row 15 saves.
struct EnterStep
{
    enum class Kind { Focus, Save };
    Kind kind = Kind::Save;
    int row = 0; // the field to focus (1-based), for Kind::Focus

    // Enter in result field `row` (1-based); subItemNames are 编辑框项目1 … 15.
    static EnterStep after(int row, const QStringList &subItemNames);
    bool operator==(const EnterStep &) const = default;
};

} // namespace exam
