#pragma once

namespace exam {

class WindowRegistry;

// Registers the windows of reports and queries (病人结果查询与打印, 个性设置) under the
// captions of the main window's entries.
void registerReportWindows(WindowRegistry &registry);

} // namespace exam
