#pragma once

#include <QList>
#include <QString>

namespace exam {

// The entries of the main window's menus and how each is guarded.
struct MenuEntry
{
    enum class Gate {
        None,          // opens without a test
        Flag,          // the operator's permission flag must be set
        Administrator, // the operator must be "系统管理员"
        Nothing        // opens nothing
    };

    QString menu;    // top-level caption
    QString caption; // the entry, also the key of the window it opens
    Gate gate = Gate::None;
    QString flag;
};

namespace MainMenu {

const QList<MenuEntry> &entries();
const MenuEntry *find(const QString &caption);
// The toolbar's buttons 1 … 4 open these entries; button 5 closes the window.
QList<QString> toolbarEntries();
QList<QString> toolbarCaptions();

} // namespace MainMenu

} // namespace exam
