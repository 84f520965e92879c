/*
 * Counts and empties the tables of a period for 初始化 and words its two confirmation questions.
 * count and empty report failure through ErrorState's fail and clear the error on success. The
 * window that uses them backs up first, counts, asks, and only then calls empty.
 */
#include "workstation/administration/periodstart.h"

#include "common/examdatabase.h"
#include "common/logging.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace exam {

PeriodStart::PeriodStart(ExamDatabase &db)
    : m_db(db)
{
}

QStringList PeriodStart::emptiedTables()
{
    return {u"修改记录"_s, u"病人图片"_s, u"病人资料子表"_s, u"病人资料主表"_s, u"系统日志"_s};
}

bool PeriodStart::count(Counts *counts)
{
    // All four counts run even when one fails; any failure reports the database's last error.
    bool ok[4] = {};
    counts->pictures = m_db.scalar(u"SELECT count(*) FROM 病人图片"_s, {}, &ok[0]).toLongLong();
    counts->requests = m_db.scalar(u"SELECT count(*) FROM 病人资料子表"_s, {}, &ok[1]).toLongLong();
    counts->visits = m_db.scalar(u"SELECT count(*) FROM 病人资料主表"_s, {}, &ok[2]).toLongLong();
    counts->logRows = m_db.scalar(u"SELECT count(*) FROM 系统日志"_s, {}, &ok[3]).toLongLong();
    if (!(ok[0] && ok[1] && ok[2] && ok[3]))
        return fail(m_db.lastError());
    clearError();
    return true;
}

bool PeriodStart::empty()
{
    // All tables are emptied inside one transaction; a failure returns before commit is reached.
    Transaction transaction(m_db);
    // The order of emptiedTables, children before the tables they belong to.
    for (const QString &table : emptiedTables()) {
        const SqlResult r = m_db.exec(m_db.dialect().emptyTable(table));
        if (!r.ok)
            return fail(r.error);
    }
    if (!transaction.commit())
        return fail(m_db.lastError());
    qCInfo(lcDb) << "a new period: visits, requests, pictures and the log emptied";
    clearError();
    return true;
}

QString PeriodStart::backupName(const QDateTime &when)
{
    // The yyyyMMddHHmmss stamp makes backup names sort by the time they were made.
    return u"初始化前备份"_s + when.toString(u"yyyyMMddHHmmss"_s) + u".bak"_s;
}

QString PeriodStart::firstQuestion()
{
    return u"初始化将开始一个新的时期：先备份全部数据，然后清空病人资料、检查申请、结果、图片和"
           "系统日志；字典、操作员、检查项目、范本和设置保留。\n是否继续？"_s;
}

QString PeriodStart::secondQuestion(const QString &backupFile, const Counts &counts)
{
    return u"备份已保存到：\n%1\n\n将清空 %2 个病人的资料（%3 个检查申请、%4 张图片、%5 条日志），"
           "此操作不能撤销。\n确定初始化吗？"_s.arg(QDir::toNativeSeparators(backupFile))
               .arg(counts.visits)
               .arg(counts.requests)
               .arg(counts.pictures)
               .arg(counts.logRows);
}

} // namespace exam
