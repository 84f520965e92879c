/*
 * Runs the database check and tidy as a fixed sequence of SQL steps on one connection. It then
 * counts each table's rows and, on PostgreSQL, takes each table's size, collecting everything in a
 * Report. run reports through the progress callback and reads the cancel flag after each counted
 * step. A failing step stores its error and returns at once, so report.ok is set only when every
 * step succeeded. otherWorkstations and othersOnlineText serve the refusal before a run, and
 * reportText turns the finished Report into text.
 */
#include "workstation/administration/databasecheck.h"

#include "common/logging.h"
#include "presence/presence.h"
#include "schema/schema.h"

#include <QFileInfo>
#include <QLocale>
#include <QSqlRecord>

using namespace Qt::StringLiterals;

namespace exam {

DatabaseCheck::DatabaseCheck(ExamDatabase &db)
    : m_db(db)
{
}

QStringList DatabaseCheck::otherWorkstations(const QString &ownAddress, bool *ok)
{
    QStringList list;
    // The own address is the exclusion list, so only other workstations come back; `ok` is passed
    // straight to the presence query.
    for (const OnlineWorkstation &w : exam::otherWorkstations(m_db, {ownAddress}, ok))
        list << u"%1（%2）, %3"_s.arg(w.hostName, w.ip, w.operatorName);
    return list;
}

QString DatabaseCheck::othersOnlineText(const QStringList &workstations)
{
    return u"以下工作站仍在线，修复数据库会锁住数据表，请先让它们退出后再试：\n"_s +
           workstations.join(u'\n');
}

QStringList DatabaseCheck::tables()
{
    QStringList list;
    for (const Table &t : Schema::sharedTables()) {
        // Only shared tables that actually exist in this database are checked and counted.
        if (m_db.tableExists(t.name))
            list << t.name;
    }
    return list;
}

bool DatabaseCheck::step(Report &report, const QString &sql)
{
    // Runs one statement; on failure the database's message becomes report.error and false tells
    // run to return.
    const SqlResult r = m_db.exec(sql);
    if (!r.ok)
        report.error = r.error.message;
    return r.ok;
}

DatabaseCheck::Report DatabaseCheck::run(const Options &options, const Progress &progress,
                                         const std::atomic_bool *cancel)
{
    Report report;
    const QStringList names = tables();
    const Dialect &dialect = m_db.dialect();
    const bool sqlite = m_db.engine() == Engine::Sqlite;
    // SQLite: check, vacuum, analyse, then count each table. PostgreSQL: each table
    // vacuumed (and reindexed), then the invalid indexes and the sizes.
    const int perTable = sqlite ? 1 : (options.reindex ? 3 : 2);
    // Worked numbers for 10 tables: PostgreSQL with reindex gives 10 × 3 + 1 = 31, without reindex
    // 21, and SQLite 10 × 1 + 3 = 13.
    const int total = int(names.size()) * perTable + (sqlite ? 3 : 1);
    int done = 0;
    // Counts one finished step and reports it with the given label. It returns false once the
    // cancel flag is set, so cancelling takes effect between statements, never inside one.
    auto advance = [&](const QString &what) {
        ++done;
        if (progress)
            progress(done, total, what);
        return !(cancel && *cancel);
    };
    // Marks the report cancelled and returns it with ok still false; whatever already ran stays
    // done.
    auto stop = [&] {
        report.cancelled = true;
        return report;
    };

    if (sqlite) {
        if (progress)
            progress(0, total, u"检查数据库的完整性"_s);
        bool ok = false;
        const QStringList found = m_db.column(u"PRAGMA integrity_check"_s, {}, &ok);
        if (!ok) {
            report.error = m_db.lastError().message;
            return report;
        }
        for (const QString &line : found) {
            // integrity_check yields a single "ok" row when nothing is wrong; every other row is
            // kept as a problem.
            if (line != u"ok"_s)
                report.problems << line;
        }
        if (!advance(u"整理数据库文件（VACUUM）"_s))
            return stop();
        // A failing VACUUM or ANALYZE ends the run with its error, and problems already found stay
        // in the report.
        if (!step(report, u"VACUUM"_s))
            return report;
        if (!advance(u"更新统计信息（ANALYZE）"_s))
            return stop();
        if (!step(report, u"ANALYZE"_s))
            return report;
        if (!advance(u"统计各表的大小"_s))
            return stop();
    } else {
        for (const QString &name : names) {
            // Announced before each table's VACUUM so the label shows while the statement runs.
            if (progress)
                progress(done, total, u"整理 %1（VACUUM）"_s.arg(name));
            // The dialect quotes each table name before it is put into the statement.
            if (!step(report, u"VACUUM (ANALYZE) %1"_s.arg(dialect.quote(name))))
                return report;
            if (!advance(u"整理 %1"_s.arg(name)))
                return stop();
            if (options.reindex) {
                if (!step(report, u"REINDEX TABLE %1"_s.arg(dialect.quote(name))))
                    return report;
                if (!advance(u"重建 %1 的索引"_s.arg(name)))
                    return stop();
            }
        }
        bool ok = false;
        // Lists the indexes in the current schema that the server marks not valid or not ready.
        // Each one becomes a problem, not an error, and the run goes on.
        const QStringList invalid = m_db.column(
            u"SELECT c.relname FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid "
            "JOIN pg_namespace n ON n.oid = c.relnamespace "
            "WHERE n.nspname = current_schema() AND NOT (i.indisvalid AND i.indisready)"_s,
            {}, &ok);
        if (!ok) {
            report.error = m_db.lastError().message;
            return report;
        }
        for (const QString &index : invalid)
            report.problems << u"索引 %1 无效，请选择“重建索引”后再修复一次"_s.arg(index);
        if (!advance(u"统计各表的大小"_s))
            return stop();
    }

    for (const QString &name : names) {
        // bytes starts at -1, which reportText reads as "no size"; SQLite keeps it.
        TableSize size{name, 0, -1};
        bool ok = false;
        size.rows = m_db.scalar(u"SELECT count(*) FROM %1"_s.arg(dialect.quote(name)), {}, &ok)
                        .toLongLong();
        if (!ok) {
            report.error = m_db.lastError().message;
            return report;
        }
        if (!sqlite) {
            // to_regclass receives the dialect-quoted name as text, matching the form used in the
            // statements above.
            size.bytes = m_db.scalar(u"SELECT pg_total_relation_size(to_regclass(?))"_s,
                                     {dialect.quote(name)}, &ok)
                             .toLongLong();
            if (!ok) {
                report.error = m_db.lastError().message;
                return report;
            }
        }
        report.sizes << size;
        // Only PostgreSQL counts the size steps; on SQLite the per-table share of total is made up
        // by the final progress call below.
        if (!sqlite && !advance(u"统计 %1 的大小"_s.arg(name)))
            return stop();
    }
    if (sqlite) {
        // On SQLite the size is read from the configured file path after VACUUM and ANALYZE have
        // run.
        report.fileBytes = QFileInfo(m_db.settings().file).size();
        if (progress)
            progress(total, total, u"完成"_s);
    }
    qCInfo(lcDb) << "database check finished," << report.problems.size() << "problems";
    // Reached only when no step failed and no cancel stopped the run.
    report.ok = true;
    return report;
}

QString DatabaseCheck::reportText(const Report &report)
{
    // A fixed Chinese locale groups row counts and formats byte sizes the same way on every
    // workstation.
    const QLocale locale(QLocale::Chinese, QLocale::China);
    QStringList lines;
    // The first line tells the outcome, checked in this order: cancelled, failed, then with or
    // without problems.
    if (report.cancelled)
        lines << u"已取消：已完成的步骤保持有效。"_s;
    else if (!report.ok)
        lines << u"修复数据库失败：%1"_s.arg(report.error);
    else if (report.problems.isEmpty())
        lines << u"检查完成，没有发现问题。"_s;
    else
        lines << u"检查完成，发现 %1 个问题："_s.arg(report.problems.size());
    for (const QString &p : report.problems)
        lines << u"  "_s + p;
    if (!report.sizes.isEmpty()) {
        lines << QString() << u"各表的大小："_s;
        for (const TableSize &s : report.sizes) {
            QString line = u"  %1：%2 行"_s.arg(s.table, locale.toString(s.rows));
            // A negative byte count means the engine gave no size, so the size part is left out.
            if (s.bytes >= 0)
                line += u"，"_s + locale.formattedDataSize(s.bytes);
            lines << line;
        }
    }
    if (report.fileBytes >= 0)
        lines << u"数据库文件：%1"_s.arg(locale.formattedDataSize(report.fileBytes));
    return lines.join(u'\n');
}

} // namespace exam
