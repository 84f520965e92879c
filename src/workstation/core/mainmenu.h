#pragma once

#include <QList>
#include <QString>

namespace exam {

// Every entry of the main window's menus, and so the key of the window an entry opens:
// the windows are registered under these (WindowRegistry), never under a caption.
enum class MenuKey {
    Relogin,
    PasswordChange,
    OperatorPermissions,
    Backup,
    Restore,
    Initialise,
    LogBrowser,
    Close,
    Registration,
    Request,
    ResultEntry,
    ResultQuery,
    Review,
    UnmatchedResults,
    Statistics,
    Statements,
    Specimens,
    Catalogue,
    ResultMethods,
    CommonResults,
    SerialSettings,
    AnalyserSettings,
    RadiologyItems,
    RadiologyTemplate,
    UltrasoundItems,
    UltrasoundTemplate,
    PersonalSettings,
    Doctors,
    HospitalName,
    HospitalInfo,
    Help,
    RepairDatabase,
    ServerSettings,
    RegisterControls,
    About,
};

// The entries of the main window's menus and how each is guarded.
struct MenuEntry
{
    enum class Gate {
        None,              // opens without a test
        Flag,              // the operator's permission flag must be set
        Administrator,     // the operator must be "系统管理员"
        AdministratorFlag, // both: "系统管理员" with the flag set
        Nothing            // opens nothing
    };

    MenuKey key;
    QString menu;    // top-level caption
    QString caption; // the entry
    Gate gate = Gate::None;
    QString flag;
    // Kept (with its permission) but not shown: what it runs has no use on this platform.
    bool hidden = false;
};

// A toolbar button: the entry it opens under a caption of its own.
struct ToolbarEntry
{
    MenuKey key;
    QString caption;
    QString name = {}; // objectName; "工具条1按钮<position>" when empty
};

namespace MainMenu {

const QList<MenuEntry> &entries();
const MenuEntry &entry(MenuKey key);
// The toolbar's buttons 1 … 4 and 结果审核; button 5 closes the window.
const QList<ToolbarEntry> &toolbar();

} // namespace MainMenu

} // namespace exam
