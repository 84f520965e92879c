#pragma once

#include <QString>

namespace exam {

// Start with the desktop session: an XDG autostart entry of one program
// ($XDG_CONFIG_HOME or ~/.config, then autostart/<name>.desktop). Both programs keep one:
// the server from its monitor window, the workstation from its personal settings.
class Autostart
{
public:
    // name: the entry's file name without ".desktop"; comment: the entry's Comment line.
    Autostart(QString name, QString comment);

    static Autostart server();      // examserver
    static Autostart workstation(); // examstation

    QString name() const { return m_name; }
    QString entryPath() const;
    // Writes the entry that starts the program with its site folder.
    bool enable(const QString &program, const QString &siteDir) const;
    // Removes the entry; true when none is left.
    bool disable() const;
    bool isEnabled() const;
    // The Exec line of the entry, quoted as desktop entries require.
    static QString execLine(const QString &program, const QString &siteDir);

private:
    QString m_name;
    QString m_comment;
};

} // namespace exam
