#pragma once

namespace exam {

class WindowRegistry;

// The dictionary windows of the 用户设定 menu: X光项目 and B超项目 (the price list),
// 检查标本, 结果方式, 医院名称 and 医院信息.
void registerDictionaryWindows(WindowRegistry &registry);

} // namespace exam
