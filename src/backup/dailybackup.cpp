/*
 * Decides when the server's daily backup runs and which old daily files go. plan() reads the hour
 * and the keep count from the server ini and falls back to the workstation ini for the hour only.
 * due() checks the plan against the clock, the folder and the last attempt. prune() deletes the
 * oldest files whose names match the daily pattern.
 */
#include "backup/dailybackup.h"

#include "common/inifile.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace exam::DailyBackup {

namespace {

const QRegularExpression &namePattern()
{
    static const QRegularExpression pattern(u"^自动备份\\d{8}\\.bak$"_s);
    return pattern;
}

int hourOf(const QString &text)
{
    bool ok = false;
    const int hour = text.trimmed().toInt(&ok);
    // Anything other than an integer from 0 to 23, blank text included, gives -1, which disables
    // the daily backup; " 7 " gives 7.
    return ok && hour >= 0 && hour <= 23 ? hour : -1;
}

} // namespace

QString section()
{
    return u"CTBFSJ"_s;
}

QString hourKey()
{
    return u"备份时间"_s;
}

QString keepKey()
{
    return u"保留份数"_s;
}

Plan plan(const IniFile &serverIni, const IniFile &workstationIni)
{
    Plan p;
    const QString own = serverIni.read(section(), hourKey());
    // The workstation hour is used only when the server value is blank; a server value that is
    // present but invalid disables the backup instead of falling back.
    p.hour = hourOf(own.trimmed().isEmpty() ? workstationIni.read(section(), hourKey()) : own);
    bool ok = false;
    const int keep = serverIni.read(section(), keepKey()).trimmed().toInt(&ok);
    // A missing, zero or negative keep count leaves the default of 7.
    if (ok && keep > 0)
        p.keep = keep;
    return p;
}

QString fileName(const QDate &date)
{
    return u"自动备份"_s + date.toString(u"yyyyMMdd"_s) + u".bak"_s;
}

bool due(const Plan &plan, const QDateTime &now, const QString &folder, const QDate &lastAttempt)
{
    if (!plan.enabled() || now.time().hour() < plan.hour)
        return false;
    // At most one try a day: a failed attempt today is not repeated, even when the file is still
    // missing.
    if (lastAttempt == now.date())
        return false;
    return !QFileInfo::exists(QDir(folder).filePath(fileName(now.date())));
}

QStringList prune(const QString &folder, int keep)
{
    const QDir dir(folder);
    QStringList daily;
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
        if (namePattern().match(name).hasMatch())
            daily << name;
    }
    QStringList removed;
    // The names sort by their dates.
    for (qsizetype i = 0; i + keep < daily.size(); ++i) {
        if (QFile::remove(dir.filePath(daily.at(i))))
            removed << daily.at(i);
    }
    return removed;
}

} // namespace exam::DailyBackup
