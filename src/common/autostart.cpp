/*
 * Writes, removes and detects an XDG autostart desktop entry for one program, named by m_name.
 * entryPath() places it under XDG_CONFIG_HOME or ~/.config. enable() writes the whole entry
 * through QSaveFile, with an Exec line built by execLine(). disable() and isEnabled() only look at
 * whether that file exists.
 */
#include "common/autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

// Quotes an argument of an Exec line: inside double quotes, '"', '`', '$' and '\' are
// escaped with a backslash, and a literal '%' is doubled.
QString quoted(const QString &arg)
{
    QString out;
    for (const QChar c : arg) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            out += u'\\';
        if (c == u'%')
            out += u'%';
        out += c;
    }
    return u'"' + out + u'"';
}

} // namespace

Autostart::Autostart(QString name, QString comment)
    : m_name(std::move(name))
    , m_comment(std::move(comment))
{
}

Autostart Autostart::server()
{
    return Autostart(u"examserver"_s, u"岚川zidozo-服务器"_s);
}

Autostart Autostart::workstation()
{
    return Autostart(u"examstation"_s, u"岚川zidozo-工作站"_s);
}

QString Autostart::entryPath() const
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules require.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + u"/.config"_s;
    return base + u"/autostart/"_s + m_name + u".desktop"_s;
}

QString Autostart::execLine(const QString &program, const QString &siteDir)
{
    // A program at /opt/a b with the folder /s/$x gives "/opt/a b" --site "/s/\$x".
    return quoted(program) + u" --site "_s + quoted(siteDir);
}

bool Autostart::enable(const QString &program, const QString &siteDir) const
{
    const QString path = entryPath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QString text = u"[Desktop Entry]\n"
                         "Type=Application\n"
                         "Name="_s +
                         m_name + u"\nComment="_s + m_comment + u"\nExec="_s +
                         execLine(program, siteDir) +
                         u"\nTerminal=false\nX-GNOME-Autostart-enabled=true\n"_s;
    file.write(text.toUtf8());
    // QSaveFile writes to a temporary file, and commit() replaces the entry only when every write
    // succeeded, so a failed enable() leaves any earlier entry as it was.
    return file.commit();
}

bool Autostart::disable() const
{
    const QString path = entryPath();
    return !QFileInfo::exists(path) || QFile::remove(path);
}

bool Autostart::isEnabled() const
{
    return QFileInfo::exists(entryPath());
}

} // namespace exam
