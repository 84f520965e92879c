#pragma once

#include "backup/copyset.h"
#include "presence/presence.h"

#include <QString>
#include <QStringList>

namespace exam {

class ExamDatabase;

// The questions a restore asks after the file was chosen.
namespace RestoreQuestions {

// A backup without digests, made by an older program: restore it all the same?
QString unverified();
// What kind of backup the tables make: "工作站的备份（18 个表）", "服务器的备份（21 个表）"
// or "部分数据的备份（N 个表）".
QString kind(const QStringList &tables);
// A backup whose tables are not those the program restores: which kind it is, what stays
// as it is and what is not restored, restore it all the same? Empty when they are.
QString partial(const QStringList &tables, CopySet set);

// The workstations in the online list other than this machine: a restore holds their
// tables until it commits.
QList<OnlineWorkstation> othersOnline(ExamDatabase &db);
// One text each: "IP 主机名 操作员".
QStringList describe(const QList<OnlineWorkstation> &workstations);
QStringList stillOn(ExamDatabase &db);
// Those workstations are still on: ask them to log out first (Yes), restore now (No) or
// not at all (Cancel)?
QString othersStillOn(const QStringList &workstations);
// The wait for them, naming those still on.
QString waitingForLogout(const QStringList &workstations);
// They have not all logged out: restore all the same?
QString notLoggedOut(const QStringList &workstations);

} // namespace RestoreQuestions

} // namespace exam
