/*
 * Builds the Chinese texts that a restore shows before it changes anything, and finds the other
 * workstations still online. kind() and partial() compare a backup's table names with the tables
 * CopySets lists for a copy set. othersOnline() collects this machine's own addresses and passes
 * them to otherWorkstations(). describe() turns each workstation into a one-line text, and
 * othersStillOn(), waitingForLogout() and notLoggedOut() list those texts one per line.
 */
#include "backup/restorequestions.h"

#include "common/examdatabase.h"
#include "presence/presence.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QSqlRecord>

using namespace Qt::StringLiterals;

namespace exam {

namespace RestoreQuestions {

QString unverified()
{
    return u"这个备份文件由旧版本的程序做成，没有校验值，无法验证其内容是否完好：它若已损坏或被改动"
           u"，"
           "恢复后的数据也会是错的。\n仍要用它恢复吗？"_s;
}

QString kind(const QStringList &tables)
{
    const auto names = [](CopySet set) {
        QStringList out;
        for (const CopyTable &t : CopySets::tables(set))
            out << t.name;
        return out;
    };
    // Both lists are sorted so that the comparison ignores order. A backup with exactly a set's
    // table names, in any order, is named after that set; a subset or a superset is a partial
    // backup.
    QStringList sorted = tables;
    sorted.sort();
    for (const auto &[set, text] : {std::pair{CopySet::Workstation, u"工作站的备份"_s},
                                    std::pair{CopySet::Server, u"服务器的备份"_s}}) {
        QStringList own = names(set);
        own.sort();
        if (own == sorted)
            return u"%1（%2 个表）"_s.arg(text).arg(tables.size());
    }
    return u"部分数据的备份（%1 个表）"_s.arg(tables.size());
}

QString partial(const QStringList &tables, CopySet set)
{
    QStringList kept;
    QStringList restored;
    // Each table of the set goes to restored when the backup has it and to kept otherwise. Backup
    // tables outside the set become ignored. When neither kept nor ignored has any, the empty
    // result means no question.
    for (const CopyTable &t : CopySets::tables(set)) {
        if (tables.contains(t.name))
            restored << t.name;
        else
            kept << t.name;
    }
    QStringList ignored;
    for (const QString &name : tables) {
        if (!restored.contains(name))
            ignored << name;
    }
    if (kept.isEmpty() && ignored.isEmpty())
        return {};
    QString text = u"所选文件是%1。"_s.arg(kind(tables));
    if (!kept.isEmpty())
        text += u"\n它不含 %1：恢复只替换其余 %2 个表，这些表保持现状。"_s.arg(kept.join(u"、"_s))
                    .arg(restored.size());
    if (!ignored.isEmpty())
        text += u"\n其中 %1 不在这里恢复的范围内，保持现状。"_s.arg(ignored.join(u"、"_s));
    if (restored.contains(u"病人资料主表"_s) && !restored.contains(u"病人图片"_s))
        text += u"\n病人图片中不属于备份里任何病人的图片将被删除。"_s;
    return text + u"\n仍要恢复吗？"_s;
}

QList<OnlineWorkstation> othersOnline(ExamDatabase &db)
{
    // A closed database yields an empty list.
    if (!db.isOpen())
        return {};
    QStringList own;
    for (const QHostAddress &address : QNetworkInterface::allAddresses())
        own << address.toString();
    return otherWorkstations(db, own);
}

QStringList describe(const QList<OnlineWorkstation> &workstations)
{
    QStringList out;
    for (const OnlineWorkstation &w : workstations)
        out << QStringList{w.ip, w.hostName, w.operatorName}.join(u' ').trimmed();
    return out;
}

QStringList stillOn(ExamDatabase &db)
{
    return describe(othersOnline(db));
}

QString othersStillOn(const QStringList &workstations)
{
    return u"以下工作站仍在使用系统：\n%1\n"
           "恢复进行时，它们的操作会收到“正在恢复数据，请稍候再试”。\n"
           "是否先请它们退出？\n"
           "是：请它们退出，等它们退出后再恢复；否：现在就恢复；取消：不恢复。"_s.arg(
               workstations.join(u'\n'));
}

QString waitingForLogout(const QStringList &workstations)
{
    return u"已请其他工作站退出，正在等待：\n%1"_s.arg(workstations.join(u'\n'));
}

QString notLoggedOut(const QStringList &workstations)
{
    return u"以下工作站仍未退出：\n%1\n恢复进行时，它们的操作会收到“正在恢复数据，请稍候再试”。"
           "\n仍要现在恢复吗？"_s.arg(workstations.join(u'\n'));
}

} // namespace RestoreQuestions

} // namespace exam
