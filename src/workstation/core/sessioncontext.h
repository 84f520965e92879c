#pragma once

#include <QString>
#include <QStringList>

namespace exam {

// The workstation's process-wide values, filled by the login and main windows.
struct SessionContext
{
    QString operatorName;
    QString department;
    QStringList localAddresses; // the first is the workstation's IP address
    QString sqlServer;
    QString sqlDatabase;
    QString sqlLogin;
    QString sqlPassword;
    QString productTitle;
    QString productVersion;

    QString ip() const { return localAddresses.value(0); }
    // productTitle + productVersion + two spaces: the caption of the main working windows.
    QString fullCaption() const { return productTitle + productVersion + QStringLiteral("  "); }

    static SessionContext &instance();
};

} // namespace exam
