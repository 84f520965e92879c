#pragma once

#include <QString>
#include <QStringList>

namespace exam {

// The site folder: INI files, templates, pictures, backups and the single-file databases.
// It is the executable's directory unless "--site DIR" or EXAM_SITE names another; when
// that directory holds no site's settings file (an installed program in /usr/bin) and
// ~/exam does, ~/exam.
class Site
{
public:
    // Reads "--site DIR" / "--site=DIR" from the arguments, then EXAM_SITE, else the
    // application directory or ~/exam (QCoreApplication must exist for the last).
    static void initFromArguments(const QStringList &arguments);
    static void setDir(const QString &dir);
    static QString dir();
    // A file or folder of the site; relative may use '\' or '/'.
    static QString path(const QString &relative);

    static QString homeFolderName();       // "exam": ~/exam
    static QString workstationIniName();   // "vozod.ini"
    static QString serverIniName();        // "服务器配置.ini"
    static QString keysIniName();          // "密钥.ini"
    static QString embeddedDatabaseName(); // "zidozo数据库.mdb"
    static QString tempDatabaseName();     // "临时数据库.mdb"
    static QString backupTemplateName();   // "asdqwe.fnt"
    // The database server's TLS material: the site CA's certificate, which both programs
    // check the server against, and on the server's site what made it.
    static QString certificateFolderName(); // "证书"
    static QString caCertificateName();     // "证书/ca.crt"
};

} // namespace exam
