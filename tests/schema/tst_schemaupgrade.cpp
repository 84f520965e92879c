/*
 * Tests schema versions and the SchemaUpgrader on both engines. The DDL of each version is stored
 * as a fixture written by ddl(), so a version's tables cannot change unnoticed. Databases made at
 * an older version by makeDatabase are upgraded and compared, through describe(), with a freshly
 * created one. Other tests cover renumbering repeated 系统日志 numbers, waiting for a connection that
 * holds a lock (PostgreSQL only), undoing everything when an appended step fails, refusing newer
 * or empty databases, and the start-up message from SchemaUpgrades::startProblem.
 */
#include "schema/schema.h"
#include "schema/upgrades.h"
#include "support/testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSemaphore>
#include <QSqlRecord>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

// The schema of a database as its own catalogue has it, one line per table, column and
// index: names, types, collations, defaults, not null, the indexes' definitions.
QStringList describe(ExamDatabase &db)
{
    // Sorting means two databases whose catalogues list tables in different orders still compare
    // equal line by line.
    QStringList tables = db.tables();
    tables.sort();
    QStringList out;
    for (const QString &table : std::as_const(tables)) {
        out << u"table "_s + table;
        // The dialect supplies the catalogue query and its bound values. Every field of each
        // record goes into the line, so two databases compare equal only when all catalogue fields
        // match.
        const BoundStatement columns = db.dialect().tableColumns(table);
        for (const QSqlRecord &c : db.records(columns.sql, columns.values)) {
            QStringList fields;
            for (int i = 0; i < c.count(); ++i)
                fields << c.value(i).toString();
            out << u"  column "_s + fields.join(u" | "_s);
        }
        const BoundStatement indexes = db.dialect().rebuildableIndexes(table);
        // Field 1 of each index record is taken as the index's definition text.
        for (const QSqlRecord &index : db.records(indexes.sql, indexes.values))
            out << u"  index "_s + index.value(1).toString();
    }
    return out;
}

// The DDL of the shared tables at a version, one statement a line.
QByteArray ddl(int version, Engine engine)
{
    QStringList lines;
    // Tables whose since is above the version are left out. Each remaining table is rendered as it
    // stood at that version.
    for (const Table &t : Schema::sharedTables()) {
        if (t.since <= version)
            lines << Schema::createStatements(t, Dialect::forEngine(engine), version);
    }
    // The trailing newline is part of the bytes compared, so a fixture must end with exactly one
    // newline.
    return lines.join(u'\n').toUtf8() + '\n';
}

// How an older database is made.
enum class Made {
    AsItWas, // from the definition at that version (version 0: the collations of then too)
    Lately   // version 0 as the sites made shortly before versions were kept: today's
             // tables, collations and indexes without 数据库版本
};

bool makeDatabase(ExamDatabase &db, int version, Made made, QString *error)
{
    // Passing the version makes create build the tables as they were defined at that version.
    if (made == Made::AsItWas)
        return Schema::create(db, Schema::sharedTables(), error, version);
    // For Lately, today's schema is built and the version table is then dropped, so the stored
    // version reads as 0 while every other table already matches the current schema.
    if (!Schema::create(db, Schema::sharedTables(), error))
        return false;
    const SqlResult dropped = db.exec(u"DROP TABLE "_s + Schema::versionTable());
    *error = dropped.error.message;
    return dropped.ok;
}

// A step after the real ones that changes the schema and then fails.
UpgradeStep failingStep()
{
    // It is numbered one past the current version, so it runs only after every real step has
    // succeeded.
    return {Schema::currentVersion() + 1, u"fails half-way"_s, [](ExamDatabase &db) {
                // The && chain stops at the first failing exec. The first two statements succeed
                // and change the schema; the INSERT into a missing table fails, so the upgrader
                // must undo both changes.
                return db.exec(u"CREATE TABLE 试验表 (名称 TEXT)"_s) &&
                       db.exec(u"ALTER TABLE 病人资料主表 ADD COLUMN 试验列 TEXT"_s) &&
                       db.exec(u"INSERT INTO 不存在的表 (名称) VALUES (?)"_s, {u"x"_s});
            }};
}

} // namespace

class TestSchemaUpgrade : public QObject
{
    Q_OBJECT
private slots:
    void init() { test::failOnWarnings(); }

    void stepsLeadToTheCurrentVersion()
    {
        const QList<UpgradeStep> &steps = SchemaUpgrades::steps();
        // Step i upgrades to version i + 1 with no gaps, so the number of steps equals the current
        // version.
        QCOMPARE(steps.size(), Schema::currentVersion());
        for (int i = 0; i < steps.size(); ++i) {
            QCOMPARE(steps.at(i).version, i + 1);
            QVERIFY(!steps.at(i).description.isEmpty());
        }
    }

    // A version, once made, stays as it was: a change that forgets to declare the version it
    // arrives in changes the DDL of an older one. The DDL of each version is kept in
    // tests/fixtures/schema; EXAM_WRITE_SCHEMA_FIXTURES=1 writes the file of a new version.
    void versionsStayAsTheyWereMade_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<int>("version");
        // One row per engine and per version, from 0 to the current version inclusive, each with
        // its own fixture file named from the version and test::engineName.
        for (const Engine engine : {Engine::Sqlite, Engine::PostgreSql}) {
            for (int version = 0; version <= Schema::currentVersion(); ++version)
                QTest::addRow("%s, version %d", qPrintable(test::engineName(engine)), version)
                    << int(engine) << version;
        }
    }
    void versionsStayAsTheyWereMade()
    {
        QFETCH(int, engine);
        QFETCH(int, version);
        const QString path = QDir(QStringLiteral(EXAM_FIXTURES_DIR))
                                 .filePath(u"schema/version%1-%2.sql"_s.arg(version).arg(
                                     test::engineName(Engine(engine))));
        QFile file(path);
        // A fixture is written only when it is missing and the variable is set. An existing
        // fixture is never overwritten, so a changed DDL still fails the comparison below.
        if (!file.exists() && qEnvironmentVariableIsSet("EXAM_WRITE_SCHEMA_FIXTURES")) {
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(ddl(version, Engine(engine)));
            file.close();
        }
        QVERIFY2(file.open(QIODevice::ReadOnly),
                 qPrintable(u"no DDL of version %1 in %2 (EXAM_WRITE_SCHEMA_FIXTURES=1 writes it)"_s
                                .arg(version)
                                .arg(path)));
        QVERIFY2(file.readAll() == ddl(version, Engine(engine)),
                 qPrintable(u"the DDL of version %1 changed (%2): declare a change with the "
                            "version it arrives in, see src/schema/upgrades.cpp"_s.arg(version)
                                .arg(path)));
    }

    // A database of every older version, upgraded, is the database a new site gets; the
    // steps run again change nothing.
    void upgradedEqualsNew_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("made");
        for (const Engine engine : {Engine::Sqlite, Engine::PostgreSql}) {
            const QString name = test::engineName(engine);
            // Only versions below the current one are included, since the current version has
            // nothing to upgrade.
            for (int version = 0; version < Schema::currentVersion(); ++version)
                QTest::addRow("%s, version %d", qPrintable(name), version)
                    << int(engine) << version << int(Made::AsItWas);
            // One extra row per engine for Lately. Its schema already matches the current one
            // apart from the version table.
            QTest::addRow("%s, version 0 made lately", qPrintable(name))
                << int(engine) << 0 << int(Made::Lately);
        }
    }
    void upgradedEqualsNew()
    {
        EXAM_SCRATCH(old);
        QFETCH(int, version);
        QFETCH(int, made);
        QString error;
        QVERIFY2(makeDatabase(old.db(), version, Made(made), &error), qPrintable(error));
        // A Lately database has no version table and must still read as version 0.
        QCOMPARE(Schema::storedVersion(old.db()), version);
        const QStringList before = describe(old.db());

        test::ScratchDatabase fresh(oldEngine);
        QVERIFY2(fresh.isValid(), qPrintable(fresh.error()));
        QVERIFY2(Schema::create(fresh.db(), Schema::sharedTables(), &error), qPrintable(error));
        const QStringList expected = describe(fresh.db());
        // Only AsItWas databases must differ from a new one beforehand; otherwise a match after
        // the upgrade would prove nothing. A Lately database may already match.
        if (Made(made) == Made::AsItWas)
            QVERIFY(before != expected);

        SchemaUpgrader upgrader(old.db());
        QVERIFY2(upgrader.inspect(), qPrintable(upgrader.errorString()));
        QCOMPARE(upgrader.foundVersion(), version);
        QStringList reported;
        // The callback fires once for each step run. For example, starting at version 2 with
        // current version 5, reported ends up with three descriptions.
        QVERIFY2(upgrader.run([&](const UpgradeStep &step) { reported << step.description; }),
                 qPrintable(upgrader.errorString()));
        QCOMPARE(reported.size(), Schema::currentVersion() - version);
        QCOMPARE(Schema::storedVersion(old.db()), Schema::currentVersion());
        QCOMPARE(describe(old.db()), expected);

        // Every step is run again directly on the upgraded database. Each must succeed and leave
        // the catalogue unchanged, so the steps can be repeated safely.
        for (const UpgradeStep &step : SchemaUpgrades::steps())
            QVERIFY2(step.run(old.db()), qPrintable(old.db().lastError().message));
        QCOMPARE(describe(old.db()), expected);
        // A new upgrader on the same database inspects it without error and finds nothing pending.
        QVERIFY(SchemaUpgrader(old.db()).inspect());
        QVERIFY(SchemaUpgrader(old.db()).pending().isEmpty());
    }

    // Log numbers that two rows share (two workstations counted at the same moment) do
    // not stop the unique index: the later row gets a new number after the highest.
    void repeatedLogNumbersAreRenumbered_data() { test::addEngineRows(); }
    void repeatedLogNumbersAreRenumbered()
    {
        EXAM_SCRATCH(old);
        QString error;
        QVERIFY2(makeDatabase(old.db(), 0, Made::AsItWas, &error), qPrintable(error));
        // Six rows are inserted: AX-1, AX-2, a second AX-2, an empty number, a second AX-1, and
        // another empty number.
        for (const QString &number :
             {u"AX-1"_s, u"AX-2"_s, u"AX-2"_s, QString(), u"AX-1"_s, QString()})
            QVERIFY(old.db().exec(u"INSERT INTO 系统日志 (自动编号, 用户名) VALUES (?, ?)"_s,
                                  {number, u"张三"_s}));
        SchemaUpgrader upgrader(old.db());
        QVERIFY2(upgrader.run(), qPrintable(upgrader.errorString()));
        // The second AX-2 becomes AX-3 and the second AX-1 becomes AX-4, each one past the highest
        // number so far. Empty numbers stay empty.
        QCOMPARE(old.db().column(u"SELECT 自动编号 FROM 系统日志 ORDER BY 记录顺序"_s),
                 (QStringList{u"AX-1"_s, u"AX-2"_s, u"AX-3"_s, QString(), u"AX-4"_s, QString()}));
    }

    // A connection still reading a table the upgrade changes holds it up for longer than
    // the statements' lock timeout: the upgrade waits for it and then goes through.
    void upgradeWaitsForOtherConnections()
    {
        if (!test::postgresConfigured())
            QSKIP("no PostgreSQL server configured");
        test::ScratchDatabase old(Engine::PostgreSql);
        QVERIFY2(old.isValid(), qPrintable(old.error()));
        QString error;
        // Starting one version below current means exactly the last step runs.
        QVERIFY2(makeDatabase(old.db(), Schema::currentVersion() - 1, Made::AsItWas, &error),
                 qPrintable(error));
        QSemaphore holding;
        std::atomic_bool held{false};
        // The reader opens its own connection with the same settings and reads 病人资料子表 inside a
        // transaction. It keeps that transaction open until 1.5 s after the lock timeout, then
        // commits.
        std::unique_ptr<QThread> reader(QThread::create([&] {
            ExamDatabase other;
            if (other.open(old.settings())) {
                Transaction transaction(other);
                bool read = false;
                other.records(u"SELECT count(*) FROM 病人资料子表"_s, {}, &read);
                // held records whether the read worked with the transaction still open. The
                // semaphore is released on both branches, so acquire below cannot block forever.
                held = read && transaction.isActive();
                holding.release();
                QThread::msleep(ExamDatabase::lockTimeoutMs + 1500);
                transaction.commit();
            } else {
                holding.release();
            }
        }));
        reader->start();
        // The upgrade starts only once the reader holds its transaction.
        holding.acquire();
        QVERIFY(held);
        QElapsedTimer waited;
        waited.start();
        SchemaUpgrader upgrader(old.db());
        QVERIFY2(upgrader.run(), qPrintable(upgrader.errorString()));
        // An elapsed time above lockTimeoutMs shows the upgrade outlasted the reader's hold
        // instead of failing at the first timeout.
        QVERIFY2(waited.elapsed() > ExamDatabase::lockTimeoutMs, "the upgrade did not wait");
        // The reader is given up to 10 s to commit and finish.
        QVERIFY(reader->wait(10000));
        QCOMPARE(Schema::storedVersion(old.db()), Schema::currentVersion());
    }

    void failedStepLeavesTheDatabaseAsItWas_data() { test::addEngineRows(); }
    void failedStepLeavesTheDatabaseAsItWas()
    {
        EXAM_SCRATCH(old);
        QString error;
        QVERIFY2(makeDatabase(old.db(), 0, Made::AsItWas, &error), qPrintable(error));
        // Two rows share AX-1, which the real steps would renumber. Because they must survive
        // unchanged, this shows the real steps' data changes are undone too.
        for (int i = 0; i < 2; ++i)
            QVERIFY(old.db().exec(u"INSERT INTO 系统日志 (自动编号) VALUES (?)"_s, {u"AX-1"_s}));
        const QStringList before = describe(old.db());

        // The real steps run first, with failingStep appended last.
        SchemaUpgrader upgrader(old.db(), QList<UpgradeStep>(SchemaUpgrades::steps())
                                              << failingStep());
        QStringList reported;
        QVERIFY(!upgrader.run([&](const UpgradeStep &step) { reported << step.description; }));
        // All real steps report before the extra step fails, so the count equals currentVersion.
        QCOMPARE(reported.size(), Schema::currentVersion());
        QVERIFY2(upgrader.errorString().contains(u"fails half-way"_s),
                 qPrintable(upgrader.errorString()));
        QVERIFY(upgrader.errorString().contains(u"as it was"_s));
        QCOMPARE(describe(old.db()), before);
        // The stored version stays 0, not the version reached by the last successful step.
        QCOMPARE(Schema::storedVersion(old.db()), 0);
        QCOMPARE(old.db().column(u"SELECT 自动编号 FROM 系统日志 ORDER BY 记录顺序"_s),
                 (QStringList{u"AX-1"_s, u"AX-1"_s}));
    }

    void refusesWhatItCannotUpgrade_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<bool>("newer"); // else: a database without the system's tables
        for (const Engine engine : {Engine::Sqlite, Engine::PostgreSql}) {
            QTest::addRow("%s, newer", qPrintable(test::engineName(engine))) << int(engine) << true;
            QTest::addRow("%s, empty", qPrintable(test::engineName(engine)))
                << int(engine) << false;
        }
    }
    void refusesWhatItCannotUpgrade()
    {
        EXAM_SCRATCH(db);
        QFETCH(bool, newer);
        // For newer, the current schema is created and stamped one version above current.
        // Otherwise the scratch database stays without tables.
        if (newer) {
            QVERIFY(Schema::create(db.db(), Schema::sharedTables()));
            QVERIFY(Schema::stampVersion(db.db(), Schema::currentVersion() + 1));
        }
        const QStringList before = describe(db.db());
        SchemaUpgrader upgrader(db.db());
        // Both inspect and run refuse, and describe shows the database unchanged.
        QVERIFY(!upgrader.inspect());
        QVERIFY(!upgrader.run());
        QVERIFY(
            upgrader.errorString().contains(newer ? u"newer"_s : u"none of the system's tables"_s));
        QCOMPARE(describe(db.db()), before);
    }

    // What a program says at start: the command for an older database, a refusal for a
    // newer one, nothing for its own version.
    void startProblem_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("site");
        QTest::addColumn<QStringList>("says");
        const int current = Schema::currentVersion();
        QTest::newRow("current") << current << u"/srv/exam"_s << QStringList();
        QTest::newRow("older, site known")
            << current - 1 << u"/srv/exam site"_s
            << QStringList{u"旧"_s, u"需要先升级数据库"_s, u"upgrade --site '/srv/exam site'"_s};
        QTest::newRow("older, site not known")
            << current - 1 << QString()
            << QStringList{u"旧"_s, u"在服务器上运行"_s,
                           u"examsetup upgrade --site 服务器的站点文件夹"_s};
        QTest::newRow("newer") << current + 1 << u"/srv/exam"_s
                               << QStringList{u"新"_s, u"不能使用"_s, u"请安装新版本的程序"_s};
    }
    void startProblem()
    {
        QFETCH(int, version);
        QFETCH(QString, site);
        QFETCH(QStringList, says);
        test::ScratchDatabase scratch(Engine::Sqlite);
        QVERIFY2(scratch.isValid(), qPrintable(scratch.error()));
        QString error;
        // A version above the current one cannot be created, so the current version is created and
        // then stamped with the higher number.
        QVERIFY2(Schema::create(scratch.db(), Schema::sharedTables(), &error,
                                std::min(version, Schema::currentVersion())),
                 qPrintable(error));
        if (version > Schema::currentVersion())
            QVERIFY(Schema::stampVersion(scratch.db(), version));
        const QString problem = SchemaUpgrades::startProblem(scratch.db(), site);
        QCOMPARE(problem.isEmpty(), says.isEmpty());
        for (const QString &part : says)
            QVERIFY2(problem.contains(part), qPrintable(problem));
        if (version != Schema::currentVersion())
            QVERIFY(problem.contains(u"（%1）"_s.arg(version)));
    }
};

QTEST_GUILESS_MAIN(TestSchemaUpgrade)
#include "tst_schemaupgrade.moc"
