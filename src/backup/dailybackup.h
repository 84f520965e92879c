#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace exam {

class IniFile;

// The server's daily backup: at the hour set in CTBFSJ/备份时间 one backup file a day goes
// into the site's "备份" folder, and only the newest files are kept.
namespace DailyBackup {

struct Plan
{
    int hour = -1; // 0 … 23; -1: no daily backup
    int keep = 7;  // daily backup files kept
    bool enabled() const { return hour >= 0; }
};

QString section(); // "CTBFSJ"
QString hourKey(); // "备份时间"
QString keepKey(); // "保留份数"

// The hour and the files to keep from "服务器配置.ini"; the hour, when that file has none,
// from the site's "vozod.ini", where the personal settings window keeps it.
Plan plan(const IniFile &serverIni, const IniFile &workstationIni);
// "自动备份20240305.bak".
QString fileName(const QDate &date);
// Whether the day's backup is due: its hour has come, its file is not in the folder and
// it was not tried yet that day (lastAttempt).
bool due(const Plan &plan, const QDateTime &now, const QString &folder, const QDate &lastAttempt);
// Removes the oldest daily backup files beyond the newest keep; returns the removed names.
QStringList prune(const QString &folder, int keep);

} // namespace DailyBackup

} // namespace exam
