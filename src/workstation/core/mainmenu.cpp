/*
 * Defines the fixed tables behind the main window's menus and toolbar. entries() lists every menu
 * entry in display order, each with its top-level menu, caption, permission gate and flag. entry()
 * finds one entry by key, and toolbar() lists the toolbar buttons. The main window builds a new
 * top-level menu whenever the caption changes from the previous entry, so all entries of one menu
 * must stay next to each other.
 */
#include "workstation/core/mainmenu.h"

using namespace Qt::StringLiterals;

namespace exam::MainMenu {

namespace {

// 注册控件 runs the site's script that registers controls with Windows; elsewhere there is
// nothing to register.
#ifdef Q_OS_WIN
constexpr bool registerControlsHidden = false;
#else
// When this is true, the RegisterControls entry gets its sixth field set and its action is created
// invisible.
constexpr bool registerControlsHidden = true;
#endif

} // namespace

// The list is built once, on the first call, as a function-local static. It lives until the
// program ends, so callers may keep the returned references.
const QList<MenuEntry> &entries()
{
    using G = MenuEntry::Gate;
    using K = MenuKey;
    // A flag is not always the caption, and several entries share one. For example, ResultEntry
    // and UnmatchedResults both test 报告打印, so granting that flag opens both windows.
    static const QList<MenuEntry> list = {
        {K::Relogin, u"&D系统功能"_s, u"重新登录"_s, G::None, {}},
        {K::PasswordChange, u"&D系统功能"_s, u"修改个人密码"_s, G::None, {}},
        {K::OperatorPermissions, u"&D系统功能"_s, u"用户权限设置"_s, G::Administrator, {}},
        {K::Backup, u"&D系统功能"_s, u"数据备份"_s, G::Flag, u"数据备份"_s},
        {K::Restore, u"&D系统功能"_s, u"数据恢复"_s, G::None, {}},
        {K::Initialise, u"&D系统功能"_s, u"初始化"_s, G::AdministratorFlag, u"初始化"_s},
        {K::LogBrowser, u"&D系统功能"_s, u"日志浏览"_s, G::Flag, u"日志浏览"_s},
        {K::Close, u"&D系统功能"_s, u"关闭"_s, G::None, {}},
        {K::Registration, u"&Y信息编辑"_s, u"病人信息录入"_s, G::Flag, u"病人信息录入"_s},
        {K::Request, u"&Y信息编辑"_s, u"申请检查项目"_s, G::Flag, u"检查申请"_s},
        {K::ResultEntry, u"&Y信息编辑"_s, u"检查结果录入与打印"_s, G::Flag, u"报告打印"_s},
        {K::ResultQuery, u"&Y信息编辑"_s, u"病人结果查询与打印"_s, G::Flag, u"查询报告"_s},
        {K::Review, u"&Y信息编辑"_s, u"结果审核"_s, G::Flag, u"是否审核"_s},
        {K::UnmatchedResults, u"&Y信息编辑"_s, u"未匹配结果"_s, G::Flag, u"报告打印"_s},
        {K::Statistics, u"&Y信息编辑"_s, u"统计"_s, G::Flag, u"统计"_s},
        {K::Statements, u"&Y信息编辑"_s, u"报表打印"_s, G::Flag, u"报表打印"_s},
        {K::Specimens, u"&T用户设定"_s, u"检查标本"_s, G::Flag, u"检查标本"_s},
        {K::Catalogue, u"&T用户设定"_s, u"检查项目"_s, G::Flag, u"检查项目"_s},
        {K::ResultMethods, u"&T用户设定"_s, u"结果方式"_s, G::Flag, u"结果方式"_s},
        {K::CommonResults, u"&T用户设定"_s, u"常用结果值"_s, G::Flag, u"常用结果"_s},
        {K::SerialSettings, u"&T用户设定"_s, u"检验串口设置"_s, G::Flag, u"串口设置"_s},
        {K::AnalyserSettings, u"&T用户设定"_s, u"仪器设置"_s, G::Flag, u"串口设置"_s},
        {K::RadiologyItems, u"&T用户设定"_s, u"X光项目"_s, G::Flag, u"影像项目"_s},
        {K::RadiologyTemplate, u"&T用户设定"_s, u"X光影像范本"_s, G::Flag, u"影像范本"_s},
        {K::UltrasoundItems, u"&T用户设定"_s, u"B超项目"_s, G::Flag, u"影像项目"_s},
        {K::UltrasoundTemplate, u"&T用户设定"_s, u"B超影像范本"_s, G::Flag, u"影像范本"_s},
        {K::PersonalSettings, u"&T用户设定"_s, u"个性设置"_s, G::Flag, u"个性设置"_s},
        {K::Doctors, u"&T用户设定"_s, u"科室医生"_s, G::Flag, u"医院信息"_s},
        {K::HospitalName, u"&T用户设定"_s, u"医院名称"_s, G::Flag, u"医院信息"_s},
        {K::HospitalInfo, u"&T用户设定"_s, u"医院信息"_s, G::Flag, u"医院信息"_s},
        {K::Help, u"&P其它帮助"_s, u"帮助"_s, G::None, {}},
        {K::RepairDatabase, u"&P其它帮助"_s, u"修复数据库"_s, G::AdministratorFlag,
         u"修复数据库"_s},
        {K::ServerSettings, u"&P其它帮助"_s, u"服务器配置设定"_s, G::None, {}},
        {K::RegisterControls, u"&P其它帮助"_s, u"注册控件"_s, G::None, {}, registerControlsHidden},
        {K::About, u"&P其它帮助"_s, u"关于"_s, G::None, {}},
    };
    return list;
}

// This is a linear search over the table. Every MenuKey needs a row in entries(), because a key
// without one falls through to Q_UNREACHABLE.
const MenuEntry &entry(MenuKey key)
{
    for (const MenuEntry &e : entries()) {
        if (e.key == key)
            return e;
    }
    Q_UNREACHABLE();
}

// Only Review names itself. It is the fifth button (i = 4), so buildToolbar would otherwise call
// it 工具条1按钮5, a name already taken by the quit button.
const QList<ToolbarEntry> &toolbar()
{
    static const QList<ToolbarEntry> list = {
        {MenuKey::Registration, u"病人信息登记"_s},
        {MenuKey::Request, u"检查申请"_s},
        {MenuKey::ResultEntry, u"结果录入与打印"_s},
        {MenuKey::ResultQuery, u"结果查询与打印"_s},
        {MenuKey::Review, u"结果审核"_s, u"工具条1按钮审核"_s},
    };
    return list;
}

} // namespace exam::MainMenu
