// How the schema changes: read this before adding a table, a column or an index.
//
// The definition in schema.cpp is the one truth for new databases (examsetup init makes
// them from it); a database that exists reaches a newer schema only through the steps
// below (examsetup upgrade). Both programs refuse a database whose version, kept in the
// one row of 数据库版本, is not theirs. So a change is one declaration plus one step:
//
//  1. Declare it in schema.cpp with the next version as its `since`: a column
//     `{u"审核状态"_s, T::Text, 2}`, an index `{{u"审核状态"_s}, false, {}, 2}`, a table
//     `Table{u"审核记录"_s, {...}, {...}, 2}` (its own columns and indexes may keep 0).
//     New columns and indexes go at the end of their table's lists: an index is named
//     after its position, and a column added to an existing database comes last there.
//     Never change or remove a declared column or index: declare the new one and let the
//     step move the data. An auto number cannot be added to an existing table.
//  2. Append the step to steps() below: the version, what it does in a line, and a
//     function of the database that calls addDeclared(db, version) and then moves or
//     fills whatever data the change needs. A step must change nothing when it runs again
//     (an upgrade that failed half-way runs it once more), and does what was right at its
//     version: it never calls code that a later version may change.
//  3. Schema::currentVersion() follows from the declarations; tst_schemaupgrade builds a
//     database of every older version, upgrades it and compares it with a new one on both
//     engines.
//
// Backups record the version of their tables; a restore of an older backup leaves the
// columns that arrived after it at their defaults.

#include "schema/upgrades.h"

#include "common/logging.h"
#include "schema/schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

// Log numbers are unique since version 1. A number that an earlier row has already goes
// to the later row as a new number after the highest, as a new row would get it.
bool renumberRepeatedLogNumbers(ExamDatabase &db)
{
    bool ok = false;
    QSqlQuery rows = db.query(u"SELECT 记录顺序, 自动编号 FROM 系统日志 WHERE 自动编号 <> '' "
                              "ORDER BY 记录顺序"_s,
                              {}, &ok);
    if (!ok)
        return false;
    QSet<QString> seen;
    QList<qint64> repeated;
    qint64 highest = 0;
    while (rows.next()) {
        const QString number = rows.value(1).toString();
        if (seen.contains(number))
            repeated << rows.value(0).toLongLong();
        seen.insert(number);
        if (number.startsWith(u"AX-"_s))
            highest = std::max(highest, number.mid(3).toLongLong());
    }
    rows.finish();
    for (const qint64 key : std::as_const(repeated)) {
        if (!db.exec(u"UPDATE 系统日志 SET 自动编号 = ? WHERE 记录顺序 = ?"_s,
                     {u"AX-"_s + QString::number(++highest), key}))
            return false;
    }
    return true;
}

QList<UpgradeStep> buildSteps()
{
    return {
        {1,
         u"version table; unique log numbers; the indexes of the running numbers, the "
         "worklist and the log; indexed text compared byte by byte on PostgreSQL"_s,
         [](ExamDatabase &db) {
             return renumberRepeatedLogNumbers(db) && SchemaUpgrades::addDeclared(db, 1);
         }},
        {2,
         u"the analysers that examlink connects, their test codes, their messages and the "
         "results held until matched; the index of the specimen numbers"_s,
         [](ExamDatabase &db) { return SchemaUpgrades::addDeclared(db, 2); }},
        {3,
         u"the review of saved results (state, time, reason of a return, a change counter), "
         "the history of amended results, the delta limits of the sub-items and their prompt "
         "symbol"_s,
         [](ExamDatabase &db) { return SchemaUpgrades::addDeclared(db, 3); }},
        {4,
         u"停用 of the patient categories, departments and doctors; the indexes of the request "
         "date and of the log's time, for the statistics and the log browser"_s,
         [](ExamDatabase &db) { return SchemaUpgrades::addDeclared(db, 4); }},
        {5,
         u"the prompt symbols of saved laboratory results; a restore's request that a "
         "workstation log out"_s,
         [](ExamDatabase &db) { return SchemaUpgrades::addDeclared(db, 5); }},
    };
}

// A command-line argument as a shell takes it back unchanged.
QString quotedArgument(const QString &text)
{
    static const QRegularExpression plain(u"^[\\w./:@%+=,-]+$"_s);
    if (plain.match(text).hasMatch())
        return text;
    return u'\'' + QString(text).replace(u"'"_s, u"'\\''"_s) + u'\'';
}

// Adds the table's declarations up to the version that the database's table lacks.
bool addDeclaredTo(ExamDatabase &db, const Table &table, int version)
{
    const Dialect &dialect = db.dialect();
    const Table then = table.at(version);
    bool ok = false;
    const BoundStatement catalogue = dialect.tableColumns(then.name);
    const QList<QSqlRecord> columns = db.records(catalogue.sql, catalogue.values, &ok);
    if (!ok)
        return false;
    if (columns.isEmpty()) {
        for (const QString &sql : Schema::createStatements(table, dialect, version)) {
            if (!db.exec(sql))
                return false;
        }
        return true;
    }
    for (const Column &c : then.columns) {
        const auto at = std::find_if(columns.cbegin(), columns.cend(), [&c](const QSqlRecord &r) {
            return r.value(0).toString().compare(c.name, Qt::CaseInsensitive) == 0;
        });
        if (at == columns.cend()) {
            if (!db.exec(u"ALTER TABLE %1 ADD COLUMN %2"_s.arg(
                    then.name, Schema::columnDefinition(then, c, dialect, version))))
                return false;
            continue;
        }
        const QString byteOrder = dialect.byteOrderCollation();
        if (!byteOrder.isEmpty() && Schema::byteOrdered(then, c, version) &&
            at->value(2).toString() != byteOrder &&
            !db.exec(dialect.makeByteOrdered(then.name, c.name)))
            return false;
    }
    const BoundStatement existing = dialect.rebuildableIndexes(then.name);
    const QStringList indexes = db.column(existing.sql, existing.values, &ok);
    if (!ok)
        return false;
    for (const Index &index : then.indexes) {
        // The engine may have folded the case of a name.
        if (!indexes.contains(index.name, Qt::CaseInsensitive) &&
            !db.exec(Schema::indexStatement(then, index)))
            return false;
    }
    return true;
}

} // namespace

namespace SchemaUpgrades {

const QList<UpgradeStep> &steps()
{
    static const QList<UpgradeStep> list = buildSteps();
    return list;
}

bool addDeclared(ExamDatabase &db, int version)
{
    for (const Table &table : Schema::sharedTables()) {
        if (table.since <= version && !addDeclaredTo(db, table, version))
            return false;
    }
    return true;
}

QString command(const QString &siteDir)
{
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(u"examsetup"_s);
    const QString program = QFileInfo(beside).isExecutable() ? beside : u"examsetup"_s;
    return u"%1 upgrade --site %2"_s.arg(quotedArgument(program),
                                         quotedArgument(QDir::toNativeSeparators(siteDir)));
}

QString startProblem(ExamDatabase &db, const QString &upgradeSite)
{
    bool ok = false;
    const int found = Schema::storedVersion(db, &ok);
    if (!ok)
        return u"不能读取数据库的版本：%1"_s.arg(db.lastError().message);
    const int mine = Schema::currentVersion();
    if (found != mine)
        qCWarning(lcUpgrade) << "the database is at schema version" << found
                             << "and the program's is" << mine;
    if (found > mine)
        return u"数据库的版本（%1）比本程序的版本（%2）新，本程序不能使用这个数据库。\n"
               "请安装新版本的程序。"_s.arg(found)
                   .arg(mine);
    if (found < mine) {
        const QString how =
            upgradeSite.isEmpty()
                ? u"请关闭服务器和所有工作站的程序，然后在服务器上运行：\n"
                  "examsetup upgrade --site 服务器的站点文件夹"_s
                : u"请关闭服务器和所有工作站的程序，然后运行：\n"_s + command(upgradeSite);
        const QString older = u"数据库的版本（%1）比本程序的版本（%2）旧，需要先升级数据库。\n"_s;
        return older.arg(found).arg(mine) + how;
    }
    return {};
}

} // namespace SchemaUpgrades

SchemaUpgrader::SchemaUpgrader(ExamDatabase &db, QList<UpgradeStep> steps)
    : m_db(db)
    , m_steps(std::move(steps))
{
}

int SchemaUpgrader::targetVersion() const
{
    return m_steps.isEmpty() ? 0 : m_steps.last().version;
}

bool SchemaUpgrader::inspect()
{
    clearError();
    m_found = -1;
    const bool exists = Schema::anyExists(m_db, Schema::sharedTables());
    if (m_db.lastError().isError())
        return fail(m_db.lastError());
    if (!exists)
        return fail(u"the database holds none of the system's tables; run examsetup init first"_s);
    bool ok = false;
    const int found = Schema::storedVersion(m_db, &ok);
    if (!ok)
        return fail(m_db.lastError());
    if (found > targetVersion())
        return fail(u"the database is at version %1, newer than this examsetup knows (%2); use "
                    "the examsetup of the newer programs"_s.arg(found)
                        .arg(targetVersion()));
    m_found = found;
    return true;
}

QList<UpgradeStep> SchemaUpgrader::pending() const
{
    QList<UpgradeStep> out;
    for (const UpgradeStep &step : m_steps) {
        if (m_found >= 0 && step.version > m_found)
            out << step;
    }
    return out;
}

bool SchemaUpgrader::run(const std::function<void(const UpgradeStep &)> &done)
{
    if (m_found < 0 && !inspect())
        return false;
    const QList<UpgradeStep> steps = pending();
    if (steps.isEmpty())
        return true;
    Transaction transaction(m_db);
    if (!transaction.isActive())
        return fail(transaction.error());
    // The steps change tables that other connections may be reading: the upgrade waits
    // for their locks as long as it takes, as a restore does, rather than giving up.
    if (const QString wait = m_db.dialect().waitForLocks(); !wait.isEmpty()) {
        if (const SqlResult waiting = m_db.exec(wait); !waiting)
            return fail(waiting.error);
    }
    for (const UpgradeStep &step : steps) {
        if (!step.run(m_db) || !Schema::stampVersion(m_db, step.version)) {
            const QString why = m_db.lastError().message;
            transaction.rollback();
            qCWarning(lcUpgrade).noquote()
                << "upgrade step" << step.version << "failed:" << why << "- rolled back";
            return fail(u"step %1 (%2) failed: %3; the database is as it was"_s.arg(step.version)
                            .arg(step.description, why));
        }
        qCInfo(lcUpgrade).noquote()
            << "upgrade step" << step.version << "done:" << step.description;
        if (done)
            done(step);
    }
    if (!transaction.commit())
        return fail(u"the upgrade could not be committed: %1; the database is as it was"_s.arg(
            transaction.error().message));
    m_found = steps.last().version;
    qCInfo(lcUpgrade) << "the database is at schema version" << m_found;
    return true;
}

} // namespace exam
