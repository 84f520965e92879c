#pragma once

#include "common/errorstate.h"

#include <QList>
#include <QString>

#include <functional>

namespace exam {

class ExamDatabase;

// One step of the upgrades: it brings a database of version - 1 to `version`, and
// changes nothing when it runs again. False when it fails (db.lastError() says why).
struct UpgradeStep
{
    int version = 0;
    QString description;
    std::function<bool(ExamDatabase &)> run;
};

namespace SchemaUpgrades {

// Every step, oldest first: the step to version n is the n-th.
const QList<UpgradeStep> &steps();

// Adds to the database what the definition declares up to `version` and the database
// lacks: tables, columns and indexes, and on PostgreSQL the byte order of indexed text.
bool addDeclared(ExamDatabase &db, int version);

// What a program says at start when the database is not at its version; empty when it
// is. upgradeSite: the site folder that the upgrade command names (the server's), or
// empty when this machine does not know it.
QString startProblem(ExamDatabase &db, const QString &upgradeSite);
// The command that upgrades the database of a site: examsetup beside this program.
QString command(const QString &siteDir);

} // namespace SchemaUpgrades

// Brings a database to the program's schema version: the steps it lacks run in one
// transaction, each version recorded in 数据库版本 as it is reached; a failure leaves the
// database as it was.
class SchemaUpgrader : public ErrorState
{
public:
    explicit SchemaUpgrader(ExamDatabase &db, QList<UpgradeStep> steps = SchemaUpgrades::steps());

    // Reads the database's version. False when it cannot be read, when the database holds
    // none of the system's tables, or when it is newer than the steps know.
    bool inspect();
    int foundVersion() const { return m_found; }
    int targetVersion() const;
    // The steps the database lacks, once inspected.
    QList<UpgradeStep> pending() const;
    // Runs the pending steps; done(step) after each one that worked. False when a step
    // fails: nothing of any step stays then.
    bool run(const std::function<void(const UpgradeStep &)> &done = {});

private:
    ExamDatabase &m_db;
    QList<UpgradeStep> m_steps;
    int m_found = -1;
};

} // namespace exam
