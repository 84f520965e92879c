/*
 * Keeps the process's site folder in a function-local static that setDir() fills with an absolute
 * path and dir() reads. initFromArguments() chooses it in order: a --site argument, then
 * EXAM_SITE, then defaultDir(). dir() falls back to defaultDir() only once a QCoreApplication
 * exists, because defaultDir() needs applicationDirPath(). path() and the name functions build
 * paths inside that folder.
 */
#include "common/site.h"

#include <QCoreApplication>
#include <QDir>

using namespace Qt::StringLiterals;

namespace exam {

namespace {
QString &siteDir()
{
    static QString dir;
    return dir;
}

bool holdsSite(const QString &dir)
{
    // A folder is a site when it holds either the workstation's or the server's settings file.
    const QDir d(dir);
    return d.exists(Site::workstationIniName()) || d.exists(Site::serverIniName());
}

// The program's folder when it is a site (a build's bin folder, a copied installation);
// an installed program's folder (/usr/bin) is none, and ~/exam is taken when it is one.
QString defaultDir()
{
    const QString program = QCoreApplication::applicationDirPath();
    if (holdsSite(program))
        return program;
    const QString home = QDir::home().filePath(Site::homeFolderName());
    // ~/exam is taken only when it holds a site; otherwise the program's folder is returned, even
    // though it holds none.
    return holdsSite(home) ? home : program;
}
} // namespace

void Site::initFromArguments(const QStringList &arguments)
{
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        // A "--site" with nothing after it is skipped; the first usable argument wins.
        if (arg == u"--site"_s && i + 1 < arguments.size()) {
            setDir(arguments.at(i + 1));
            return;
        }
        if (arg.startsWith(u"--site="_s)) {
            // Example: "--site=/srv/exam" gives mid(7) = "/srv/exam".
            setDir(arg.mid(7));
            return;
        }
    }
    const QString env = qEnvironmentVariable("EXAM_SITE");
    if (!env.isEmpty()) {
        setDir(env);
        return;
    }
    setDir(defaultDir());
}

void Site::setDir(const QString &dir)
{
    // A relative folder is resolved against the working directory at the time of this call.
    siteDir() = QDir(dir).absolutePath();
}

QString Site::dir()
{
    if (siteDir().isEmpty() && QCoreApplication::instance())
        setDir(defaultDir());
    return siteDir();
}

QString Site::path(const QString &relative)
{
    QString rel = relative;
    rel.replace(u'\\', u'/');
    // Example: "\\图片\\a.png" becomes "图片/a.png" and then <site>/图片/a.png, so a leading separator
    // never escapes the site.
    while (rel.startsWith(u'/'))
        rel.remove(0, 1);
    return QDir(dir()).filePath(rel);
}

QString Site::homeFolderName()
{
    return u"exam"_s;
}
QString Site::workstationIniName()
{
    return u"vozod.ini"_s;
}
QString Site::serverIniName()
{
    return u"服务器配置.ini"_s;
}
QString Site::keysIniName()
{
    return u"密钥.ini"_s;
}
QString Site::embeddedDatabaseName()
{
    return u"zidozo数据库.mdb"_s;
}
QString Site::tempDatabaseName()
{
    return u"临时数据库.mdb"_s;
}
QString Site::backupTemplateName()
{
    return u"asdqwe.fnt"_s;
}
QString Site::certificateFolderName()
{
    return u"证书"_s;
}
QString Site::caCertificateName()
{
    return certificateFolderName() + u"/ca.crt"_s;
}

} // namespace exam
