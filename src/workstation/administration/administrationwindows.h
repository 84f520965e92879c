#pragma once

namespace exam {

class WindowRegistry;

// Registers the administration windows (统计, 日志浏览, 科室医生, 修复数据库, 关于) under the main
// window's entries.
void registerAdministrationWindows(WindowRegistry &registry);

} // namespace exam
