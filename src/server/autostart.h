#pragma once

#include <QString>

namespace exam {

// Start with the desktop session: an XDG autostart entry
// ($XDG_CONFIG_HOME or ~/.config, then autostart/examserver.desktop).
class Autostart
{
public:
    static QString entryPath();
    // Writes the entry that starts the program with its site folder.
    static bool enable(const QString &program, const QString &siteDir);
    // Removes the entry; true when none is left.
    static bool disable();
    static bool isEnabled();
    // The Exec line of the entry, quoted as desktop entries require.
    static QString execLine(const QString &program, const QString &siteDir);
};

} // namespace exam
