#pragma once

namespace exam {

// Loads Qt's own Chinese texts (the buttons of message boxes and file dialogs: "确定",
// "取消", "是", "否") into the running application. Without the translation files Qt's
// English texts stay.
void installChineseTranslations();

} // namespace exam
