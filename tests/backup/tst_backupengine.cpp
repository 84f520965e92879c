/*
 * Qt Test cases for BackupEngine. Each builds scratch databases with FILLED_SCRATCH (shared
 * tables, three rows per table for a seed), backs one up, restores into another and compares the
 * two through test::dumpTables. Other cases damage the file first and check that the restore is
 * refused with the target's dumps unchanged. The template m_template is made once in initTestCase
 * inside m_dir, where every file of the run is written. Source and target use different seeds so a
 * restore that copied nothing would show.
 */
#include "backup/backupengine.h"
#include "backup/backupfile.h"
#include "backup/copyset.h"
#include "backupfixture.h"
#include "common/recordset.h"
#include "schema/schema.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

// Shared tables a restore must leave alone; roundTripKeepsEveryColumn dumps them before and after.
const QStringList kLeftAlone{u"在线列表"_s, u"检测在线"_s, u"更新目录"_s};

// Each name must be a shared table, since the pointer is used without a check. The dump key is the
// hidden row key, prepended as an AutoNumber column so the dump orders by it and prints it first.
QList<CopyTable> leftAloneTables()
{
    QList<CopyTable> out;
    for (const QString &name : kLeftAlone) {
        const Table *t = Schema::sharedTable(name);
        CopyTable c{t->name, t->columns, hiddenRowKey()};
        c.columns.prepend({hiddenRowKey(), ColumnType::AutoNumber});
        out << c;
    }
    return out;
}

// Tables of the Server set that the Workstation set lacks, that is, those a workstation backup
// does not carry.
QList<CopyTable> serverOnly()
{
    QList<CopyTable> out;
    for (const CopyTable &t : CopySets::tables(CopySet::Server)) {
        if (!CopySets::find(CopySets::tables(CopySet::Workstation), t.name))
            out << t;
    }
    return out;
}

// Every index of the copied tables that a restore makes again, as the database defines it.
QStringList indexesOf(ExamDatabase &db)
{
    QStringList out;
    // Tables are walked in the Server set's order, so the list compares in order as well as in
    // content.
    for (const CopyTable &table : CopySets::tables(CopySet::Server)) {
        const BoundStatement list = db.dialect().rebuildableIndexes(table.name);
        for (const QSqlRecord &row : db.records(list.sql, list.values))
            out << row.value(1).toString();
    }
    return out;
}

// A database with the shared tables, filled.
#define FILLED_SCRATCH(var, engineValue, seed)                                                     \
    test::ScratchDatabase var{engineValue};                                                        \
    QVERIFY2(var.isValid(), qPrintable(var.error()));                                              \
    QVERIFY(test::createSharedTables(var.db()));                                                   \
    QVERIFY2(test::fillEveryColumn(var.db(), 3, seed), qPrintable(var.db().lastError().message))

// The file's bytes with one byte changed (XOR mask) at offset.
bool flipByte(const QString &path, qint64 offset, char mask = 0x01)
{
    // The byte at offset is read, the position moved back, and the byte written again XOR mask; an
    // offset at or past the end fails at getChar. Example: mask 0x10 turns 0x00 into 0x10.
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite) || !f.seek(offset))
        return false;
    char c = 0;
    if (!f.getChar(&c) || !f.seek(offset))
        return false;
    return f.putChar(char(c ^ mask));
}

} // namespace

class TestBackupEngine : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The template serves every test; a failure here stops the whole run.
        QVERIFY(m_dir.isValid());
        m_template = m_dir.filePath(u"asdqwe.fnt"_s);
        QVERIFY(test::makeTemplate(m_template));
    }
    void init() { test::failOnWarnings(); }

    void roundTripKeepsEveryColumn_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        // Engines travel as ints in the data table and are cast back with Engine(from).
        const int s = int(Engine::Sqlite);
        const int p = int(Engine::PostgreSql);
        QTest::newRow("sqlite to sqlite") << s << s;
        QTest::newRow("postgresql to postgresql") << p << p;
        QTest::newRow("postgresql to sqlite") << p << s;
        QTest::newRow("sqlite to postgresql") << s << p;
    }
    void roundTripKeepsEveryColumn()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        if ((Engine(from) == Engine::PostgreSql || Engine(to) == Engine::PostgreSql) &&
            !test::postgresConfigured())
            QSKIP("no PostgreSQL server configured");
        // Seeds 1 and 50 give source and target different rows, so only a real restore makes their
        // dumps equal.
        FILLED_SCRATCH(source, Engine(from), 1);
        FILLED_SCRATCH(target, Engine(to), 50);
        // The left-alone tables and the rebuildable indexes are recorded on the target before
        // anything is restored.
        const auto untouched = test::dumpTables(target.db(), leftAloneTables());
        const QStringList indexes = indexesOf(target.db());
        QVERIFY(!indexes.isEmpty());

        BackupEngine engine(CopySet::Server);
        qint64 lastDone = -1;
        qint64 lastTotal = -1;
        // The callback keeps only the last call's numbers; after the backup both must equal the
        // row count.
        engine.setProgress([&](qint64 done, qint64 total) {
            lastDone = done;
            lastTotal = total;
        });
        const QString file = m_dir.filePath(u"roundtrip.bak"_s);
        CopyOutcome out = engine.backup(source.db(), m_template, file);
        QVERIFY2(out.ok(), qPrintable(out.error));
        // Three rows in each of the Server set's 21 tables.
        QCOMPARE(out.rows, qint64(3 * 21));
        QCOMPARE(lastDone, out.rows);
        QCOMPARE(lastTotal, out.rows);
        QVERIFY(!QFile::exists(file + u".part"_s));
        // Stored compressed, its owner's only, saying in its header what it holds.
        QVERIFY(BackupFiles::isCompressed(file));
        const BackupSummary summary = BackupEngine::summarize(file);
        // The summary must be readable and verifiable and list all 21 tables, 标本类型 first.
        QVERIFY(summary.readable && summary.verifiable);
        QCOMPARE(summary.tables.size(), 21);
        QCOMPARE(summary.tables.first(), u"标本类型"_s);
        // Neither group nor others may read the file.
        QCOMPARE(QFile::permissions(file) & (QFile::ReadOther | QFile::ReadGroup),
                 QFile::Permissions());

        out = engine.restore(target.db(), file);
        QVERIFY2(out.ok(), qPrintable(out.error));
        QCOMPARE(out.rows, qint64(3 * 21));

        const auto tables = CopySets::tables(CopySet::Server);
        // Source and target are dumped through the same CopyTable list, so every value is put in
        // one form before comparing.
        const auto expected = test::dumpTables(source.db(), tables);
        const auto restored = test::dumpTables(target.db(), tables);
        // Compared table by table so a failure names the table.
        for (const CopyTable &t : tables)
            QCOMPARE(restored.value(t.name), expected.value(t.name));
        QCOMPARE(test::dumpTables(target.db(), leftAloneTables()), untouched);
        // The indexes, made again after the rows, are those the database had.
        QCOMPARE(indexesOf(target.db()), indexes);

        // What the checks name, read back directly: a picture's bytes, sub-items 13 and 14,
        // the permission flags by position, a date-time to the millisecond.
        ExamDatabase &db = target.db();
        // The first picture by 流水号 is row 0 of seed 1, n = 1, so its bytes are pictureBytes(1).
        QCOMPARE(db.scalar(u"SELECT 图像 FROM 病人图片 ORDER BY 流水号"_s).toByteArray(),
                 test::pictureBytes(1));
        // Every row of seed 1 starts "项目十三·1" and then a tab, so whichever row comes first shows
        // the tab survived.
        QVERIFY(db.scalar(u"SELECT 项目十三 FROM 项目"_s).toString().startsWith(u"项目十三·1\t"_s));
        QVERIFY(db.scalar(u"SELECT 正常范围值十四 FROM 项目"_s)
                    .toString()
                    .startsWith(u"正常范围值十四·1"_s));
        const QList<QSqlRecord> sourceRows =
            source.db().records(u"SELECT * FROM 权限表 ORDER BY 记录顺序"_s);
        const QList<QSqlRecord> targetRows =
            db.records(u"SELECT * FROM 权限表 ORDER BY 记录顺序"_s);
        // 35 columns each; positions 7 to 35 are compared as yes/no, position p being read at
        // index p − 1.
        QCOMPARE(targetRows.size(), 3);
        for (int r = 0; r < 3; ++r) {
            QCOMPARE(targetRows.at(r).count(), 35);
            for (int position = 7; position <= 35; ++position)
                QCOMPARE(toYesNo(targetRows.at(r).value(position - 1)),
                         toYesNo(sourceRows.at(r).value(position - 1)));
        }
        // Row 0 of seed 1 has n = 1: 2024-03-05 plus one day, 08:01:02.345 plus 1001 ms, the
        // earliest of the three rows.
        QCOMPARE(toDateTime(db.scalar(u"SELECT min(登记日期) FROM 病人资料主表"_s)),
                 QDateTime(QDate(2024, 3, 6), QTime(8, 1, 3, 346)));

        // New rows after a restore get numbers past the restored ones.
        QVERIFY(db.exec(u"INSERT INTO 病人资料主表 (病人单号, 流水号) VALUES (?, ?)"_s,
                        {u"n1"_s, u"n2"_s}));
        QVERIFY(db.exec(u"INSERT INTO 项目 (项目名称) VALUES (?)"_s, {u"新项目"_s}));
        QCOMPARE(db.scalar(u"SELECT count(*) FROM 病人资料主表"_s).toInt(), 4);
    }

    // The digests are taken as the rows go into the file; where SQLite's column affinity
    // decides what a value becomes (a fraction or a text in a number column of a SQLite
    // database), the table is read back instead. Either way the backup verifies.
    void valuesTheFileDecidesStillVerify()
    {
        FILLED_SCRATCH(source, Engine::Sqlite, 1);
        FILLED_SCRATCH(target, Engine::Sqlite, 5);
        ExamDatabase &db = source.db();
        // min(ID) and max(ID) pick two different rows of 病人资料子表 for the two odd values.
        QVERIFY(db.exec(u"UPDATE 病人资料子表 SET 保存序号 = ? WHERE ID = (SELECT min(ID) FROM "
                        "病人资料子表)"_s,
                        {u"1.50"_s}));
        QVERIFY(db.exec(u"UPDATE 病人资料子表 SET 保存序号 = ? WHERE ID = (SELECT max(ID) FROM "
                        "病人资料子表)"_s,
                        {u"abc"_s}));
        // Every 项目 row gets "007", whose leading zeros SQLite's integer affinity would drop if it
        // turned the text into a number.
        QVERIFY(db.exec(u"UPDATE 项目 SET 项目编号 = ?"_s, {u"007"_s}));
        const QString file = m_dir.filePath(u"affinity.bak"_s);
        BackupEngine engine(CopySet::Server);
        CopyOutcome out = engine.backup(db, m_template, file);
        QVERIFY2(out.ok(), qPrintable(out.error));
        out = engine.restore(target.db(), file);
        QVERIFY2(out.ok(), qPrintable(out.error));
        const auto tables = CopySets::tables(CopySet::Server);
        // Expected values are read from the source after the updates, so the comparison holds
        // whatever SQLite stored.
        const auto expected = test::dumpTables(db, tables);
        const auto restored = test::dumpTables(target.db(), tables);
        for (const CopyTable &t : tables)
            QCOMPARE(restored.value(t.name), expected.value(t.name));
    }

    // The file is filled many rows to a statement: rows of several such statements and a
    // remainder keep their order, their NULLs and their values, and verify at restore.
    void rowsOfSeveralBatches_data() { test::addEngineRows(); }
    void rowsOfSeveralBatches()
    {
        EXAM_FETCH_ENGINE(engineKind);
        FILLED_SCRATCH(source, engineKind, 1);
        FILLED_SCRATCH(target, engineKind, 5);
        {
            // 150 extra visits in one transaction; 病人单号 b0…b149 and 流水号 s0…s149 keep both unique.
            Transaction t(source.db());
            const QDateTime registered(QDate(2024, 3, 6), QTime(8, 1, 3, 346));
            for (int i = 0; i < 150; ++i) {
                // i divisible by 7 gives a NULL name (22 rows, i = 0…147), divisible by 5 a NULL
                // date (30 rows); i = 0, 35, 70, 105 and 140 get both.
                const QVariant name = i % 7 == 0 ? QVariant(QMetaType(QMetaType::QString))
                                                 : QVariant(u"姓名%1"_s.arg(i));
                const QVariant date = i % 5 == 0 ? QVariant(QMetaType(QMetaType::QDateTime))
                                                 : QVariant(registered.addSecs(i));
                QVERIFY(source.db().exec(
                    u"INSERT INTO 病人资料主表 (病人单号, 流水号, 姓名, 年龄, "
                    "登记日期) VALUES (?, ?, ?, ?, ?)"_s,
                    {u"b%1"_s.arg(i), u"s%1"_s.arg(i), name, QString::number(i), date}));
            }
            QVERIFY(t.commit());
        }
        const QString file = m_dir.filePath(u"batches.bak"_s);
        BackupEngine backups(CopySet::Server);
        CopyOutcome out = backups.backup(source.db(), m_template, file);
        QVERIFY2(out.ok(), qPrintable(out.error));
        out = backups.restore(target.db(), file);
        QVERIFY2(out.ok(), qPrintable(out.error));
        const auto tables = CopySets::tables(CopySet::Server);
        QCOMPARE(test::dumpTables(target.db(), tables), test::dumpTables(source.db(), tables));
        // The 3 filled rows plus 150.
        QCOMPARE(target.db().scalar(u"SELECT count(*) FROM 病人资料主表"_s).toInt(), 153);
    }

    // A restore replaces the tables the backup copied and leaves the others, less their
    // rows that belonged to rows no longer there: pictures of visits the backup lacks.
    void restoreReplacesOnlyTheTablesTheBackupCopied_data() { test::addEngineRows(); }
    void restoreReplacesOnlyTheTablesTheBackupCopied()
    {
        EXAM_FETCH_ENGINE(engineKind);
        // The backups always come from SQLite; only the target's engine varies.
        FILLED_SCRATCH(source, Engine::Sqlite, 1);
        FILLED_SCRATCH(target, engineKind, 50);
        // One of the target's three pictures is of a visit the backup holds.
        QVERIFY(target.db().exec(u"UPDATE 病人图片 SET 病人单号 = ? WHERE 病人单号 = ?"_s,
                                 {u"病人单号-1-0"_s, u"病人单号-50-0"_s}));
        const auto picturesOf = [](ExamDatabase &db) {
            return db.column(u"SELECT 病人单号 FROM 病人图片 ORDER BY 病人单号"_s);
        };
        // serverOnly minus 病人图片, whose rows this test expects to change.
        const auto serverTables = [&] {
            QList<CopyTable> tables = serverOnly();
            tables.removeIf([](const CopyTable &t) { return t.name == u"病人图片"_s; });
            return tables;
        }();
        const auto serverTablesBefore = test::dumpTables(target.db(), serverTables);
        // The picture table's full dump before restoring, to show later that the surviving row is
        // the target's own.
        const QStringList pictureBefore = test::dumpTable(
            target.db(), *CopySets::find(CopySets::tables(CopySet::Server), u"病人图片"_s));

        // A workstation's backup holds 18 tables: the server restoring it keeps its
        // pictures of the backup's visits and removes the others.
        const QString stationFile = m_dir.filePath(u"station.bak"_s);
        CopyOutcome out =
            BackupEngine(CopySet::Workstation).backup(source.db(), m_template, stationFile);
        QVERIFY2(out.ok(), qPrintable(out.error));
        // 3 rows in each of 18 tables, both written and restored.
        QCOMPARE(out.rows, qint64(3 * 18));
        QCOMPARE(BackupEngine::summarize(stationFile).tables.size(), 18);
        out = BackupEngine(CopySet::Server).restore(target.db(), stationFile);
        QVERIFY2(out.ok(), qPrintable(out.error));
        QCOMPARE(out.rows, qint64(3 * 18));
        // The two pictures of 病人单号-50-1 and 病人单号-50-2, whose visits the restore replaced.
        QCOMPARE(out.orphansRemoved, qint64(2));
        QCOMPARE(test::dumpTables(target.db(), serverTables), serverTablesBefore);
        QCOMPARE(picturesOf(target.db()), QStringList{u"病人单号-1-0"_s});
        // The one remaining row appears among the pre-restore rows, so it was kept, not copied
        // from the backup.
        QVERIFY(pictureBefore.contains(
            test::dumpTable(target.db(),
                            *CopySets::find(CopySets::tables(CopySet::Server), u"病人图片"_s))
                .value(0)));
        const auto station = CopySets::tables(CopySet::Workstation);
        QCOMPARE(test::dumpTables(target.db(), station), test::dumpTables(source.db(), station));

        // A workstation restoring a server backup replaces its own 18 tables only; the
        // picture of a visit that is gone goes too.
        FILLED_SCRATCH(other, Engine::Sqlite, 80);
        const QString serverFile = m_dir.filePath(u"server.bak"_s);
        QVERIFY(BackupEngine(CopySet::Server).backup(other.db(), m_template, serverFile).ok());
        out = BackupEngine(CopySet::Workstation).restore(target.db(), serverFile);
        QVERIFY2(out.ok(), qPrintable(out.error));
        QCOMPARE(out.orphansRemoved, qint64(1));
        QCOMPARE(test::dumpTables(target.db(), station), test::dumpTables(other.db(), station));
        QCOMPARE(test::dumpTables(target.db(), serverTables), serverTablesBefore);
        QVERIFY(picturesOf(target.db()).isEmpty());

        // A whole backup leaves nothing to remove.
        out = BackupEngine(CopySet::Server).restore(target.db(), serverFile);
        QVERIFY2(out.ok(), qPrintable(out.error));
        QCOMPARE(out.orphansRemoved, qint64(0));
        QCOMPARE(picturesOf(target.db()).size(), 3);
    }

    void unusableFileIsRefusedBeforeAnythingChanges_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("reason");
        // Failures travel as ints; the reason column is a fragment the error message must contain.
        const int content = int(CopyOutcome::Failure::Content);
        const int file = int(CopyOutcome::Failure::File);
        QTest::newRow("no file") << u"remove"_s << file << u"不存在"_s;
        QTest::newRow("not a database") << u"text"_s << file << u"不是备份文件"_s;
        // Each damage written as SQL runs on the database inside a good backup through editBackup.
        QTest::newRow("a table missing") << u"DROP TABLE 提示符"_s << content << u"缺少表 提示符"_s;
        QTest::newRow("a column missing") << u"ALTER TABLE 权限表 DROP COLUMN 是否自动审核"_s
                                          << content << u"表 权限表 缺少列 是否自动审核"_s;
        QTest::newRow("rows missing") << u"DELETE FROM 系统日志 WHERE 记录顺序 = 2"_s << content
                                      << u"表 系统日志 应有 3 行，实有 2 行"_s;
        QTest::newRow("the template") << u"template"_s << content << u"没有备份信息"_s;
        QTest::newRow("no table of the set")
            << u"DELETE FROM 备份信息"_s << content << u"没有可以恢复的表"_s;
    }
    void unusableFileIsRefusedBeforeAnythingChanges()
    {
        QFETCH(QString, damage);
        QFETCH(int, failure);
        QFETCH(QString, reason);
        FILLED_SCRATCH(source, Engine::Sqlite, 1);
        FILLED_SCRATCH(target, Engine::Sqlite, 50);
        const QString file = m_dir.filePath(u"damaged.bak"_s);
        // Clears the file an earlier row left.
        QFile::remove(file);
        if (damage == u"template"_s) {
            // Restoring the empty template would empty every table.
            QVERIFY(test::makeTemplate(file));
        } else {
            // Every row but the template one starts from a good backup of seed 1.
            QVERIFY(BackupEngine(CopySet::Server).backup(source.db(), m_template, file).ok());
        }
        if (damage == u"remove"_s) {
            QVERIFY(QFile::remove(file));
        } else if (damage == u"text"_s) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // 4096 bytes of 'x' replace the whole content.
            f.write(QByteArray(4096, 'x'));
        } else if (damage != u"template"_s) {
            QVERIFY(test::editBackup(file, {damage}));
        }
        // Captured after damaging and before restoring; the same dump after the refusal must
        // match.
        const auto before = test::dumpTables(target.db(), CopySets::tables(CopySet::Server));
        const CopyOutcome out = BackupEngine(CopySet::Server).restore(target.db(), file);
        QVERIFY(!out.ok());
        QCOMPARE(int(out.failure), failure);
        QVERIFY2(out.error.contains(reason), qPrintable(out.error));
        QCOMPARE(test::dumpTables(target.db(), CopySets::tables(CopySet::Server)), before);
    }

    void failedRestoreLeavesTheDatabaseAsItWas_data() { test::addEngineRows(); }
    void failedRestoreLeavesTheDatabaseAsItWas()
    {
        EXAM_FETCH_ENGINE(engineKind);
        FILLED_SCRATCH(source, Engine::Sqlite, 1);
        FILLED_SCRATCH(target, engineKind, 50);
        const QString file = m_dir.filePath(u"duplicates.bak"_s);
        {
            // Two visits with one number, in a database without its unique index: the
            // target's index refuses the third table, after the first two were replaced.
            ExamDatabase &db = source.db();
            // Every index of 病人资料主表 in the SQLite source is dropped so the UPDATE below can give
            // all three visits the same 病人单号.
            for (const QString &index : db.column(
                     u"SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = ?"_s,
                     {u"病人资料主表"_s}))
                QVERIFY(db.exec(u"DROP INDEX \"%1\""_s.arg(index)));
            QVERIFY(db.exec(u"UPDATE 病人资料主表 SET 病人单号 = ?"_s, {u"20240305001"_s}));
        }
        QVERIFY(BackupEngine(CopySet::Server).backup(source.db(), m_template, file).ok());
        const auto tables = CopySets::tables(CopySet::Server);
        const auto before = test::dumpTables(target.db(), tables);
        const CopyOutcome out = BackupEngine(CopySet::Server).restore(target.db(), file);
        QVERIFY(!out.ok());
        QCOMPARE(out.failure, CopyOutcome::Failure::Database);
        // The error starts with the table's name and a full-width colon.
        QVERIFY2(out.error.startsWith(u"病人资料主表："_s), qPrintable(out.error));
        // Tables replaced before 病人资料主表 are back as they were too, so the restore undid all of its
        // work.
        QCOMPARE(test::dumpTables(target.db(), tables), before);
        // The connection is usable afterwards.
        QVERIFY(target.db().exec(u"INSERT INTO 性别 (性别) VALUES (?)"_s, {u"男"_s}));
    }

    // A backup damaged or edited after it was written is refused before anything changes,
    // naming what is wrong: the digests of its tables, its length, its rows.
    void damagedBackupIsRefused_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("reason");
        // Shared ending of the digest-mismatch message; each row prepends its table.
        const QString digest = u" 的内容与备份时记下的校验值不符"_s;
        // The same rows for both engines, named "<engine> <case>".
        for (const Engine engine : {Engine::Sqlite, Engine::PostgreSql}) {
            const auto row = [&](const char *name, const QString &damage, const QString &reason) {
                QTest::addRow("%s %s", qPrintable(test::engineName(engine)), name)
                    << int(engine) << damage << reason;
            };
            row("value edited", u"UPDATE 项目 SET 项目十三 = '44.6' WHERE rowid = 2"_s,
                u"表 项目"_s + digest);
            row("password changed", u"UPDATE 权限表 SET 密码 = 'x' WHERE 记录顺序 = 1"_s,
                u"表 权限表"_s + digest);
            // "; " separates statements; the test splits on it so both run in one edit.
            row("row and its count removed",
                u"DELETE FROM 系统日志 WHERE 记录顺序 = 2; "
                "UPDATE 备份信息 SET 行数 = 2 WHERE 表名 = '系统日志'"_s,
                u"表 系统日志"_s + digest);
            // "flip <text>" flips a byte inside the first occurrence of that text in the unpacked
            // database; "picture" stands for pictureBytes(1).
            row("byte flipped in a value", u"flip 正常范围值十四·1"_s, u"表 项目"_s + digest);
            row("byte flipped in a picture", u"flip picture"_s, u"表 病人图片"_s + digest);
            // "cut N" trims N bytes from the unpacked database, "cut file 1" one byte from the
            // compressed file.
            row("database cut by a page", u"cut 4096"_s, u"备份文件不完整（文件被截断）"_s);
            row("compressed file cut by one byte", u"cut file 1"_s,
                u"备份文件不完整（文件被截断）"_s);
            row("byte flipped in the compressed file", u"flip file"_s, u"备份文件已损坏"_s);
            // A NULL digest must be refused like a wrong one.
            row("digest removed", u"UPDATE 备份信息 SET 摘要 = NULL WHERE 表名 = '性别'"_s,
                u"表 性别"_s + digest);
        }
    }
    void damagedBackupIsRefused()
    {
        QFETCH(int, engine);
        QFETCH(QString, damage);
        QFETCH(QString, reason);
        if (Engine(engine) == Engine::PostgreSql && !test::postgresConfigured())
            QSKIP("no PostgreSQL server configured");
        FILLED_SCRATCH(source, Engine(engine), 1);
        FILLED_SCRATCH(target, Engine(engine), 50);
        // The engine number goes into the name so each engine's rows write their own file.
        const QString file = m_dir.filePath(u"damaged-%1.bak"_s.arg(engine));
        QVERIFY(BackupEngine(CopySet::Server).backup(source.db(), m_template, file).ok());
        // The undamaged file must pass check first, so any refusal comes from the damage.
        QVERIFY(BackupEngine(CopySet::Server).check(file).ok());
        if (damage == u"flip file"_s) {
            // A byte halfway through the compressed file.
            QVERIFY(flipByte(file, QFileInfo(file).size() / 2));
        } else if (damage == u"cut file 1"_s) {
            QFile f(file);
            QVERIFY(f.resize(f.size() - 1));
        } else if (damage.startsWith(u"flip "_s) || damage.startsWith(u"cut "_s)) {
            // In the database inside the file, packed again as it was.
            const QString plain = test::unpack(file);
            QVERIFY(!plain.isEmpty());
            QFile f(plain);
            if (damage.startsWith(u"cut "_s)) {
                // damage.mid(4) is the N after "cut ".
                QVERIFY(f.resize(f.size() - damage.mid(4).toInt()));
            } else {
                QVERIFY(f.open(QIODevice::ReadOnly));
                const QString text = damage.mid(5);
                // indexOf gives −1 when absent, so the at > 0 check also shows the bytes were
                // found. The flip lands 7 bytes in: inside the 512 picture bytes, and inside the
                // text, since 正常范围值十四·1 is 24 bytes of UTF-8.
                const qint64 at = f.readAll().indexOf(text == u"picture"_s ? test::pictureBytes(1)
                                                                           : text.toUtf8());
                f.close();
                QVERIFY(at > 0);
                QVERIFY(flipByte(plain, at + 7));
            }
            QString error;
            // Repacked over the backup so that only the database inside is damaged.
            QVERIFY(BackupFiles::compress(plain, file, &error));
        } else {
            // SQL damage: the statements are split on "; " and run in one edit.
            QVERIFY(test::editBackup(file, damage.split(u"; "_s)));
        }
        const auto tables = CopySets::tables(CopySet::Server);
        const auto before = test::dumpTables(target.db(), tables);
        const CopyOutcome out = BackupEngine(CopySet::Server).restore(target.db(), file);
        QVERIFY(!out.ok());
        QVERIFY2(out.error.contains(reason), qPrintable(out.error));
        QCOMPARE(test::dumpTables(target.db(), tables), before);
    }

    // Bytes flipped anywhere in a backup: the restore refuses the file or restores exactly
    // what was backed up, never something else.
    void flippedBytesNeverRestoreOtherData_data() { test::addEngineRows(); }
    void flippedBytesNeverRestoreOtherData()
    {
        EXAM_FETCH_ENGINE(engineKind);
        FILLED_SCRATCH(source, engineKind, 1);
        FILLED_SCRATCH(target, engineKind, 50);
        const QString good = m_dir.filePath(u"good.bak"_s);
        QVERIFY(BackupEngine(CopySet::Server).backup(source.db(), m_template, good).ok());
        const auto tables = CopySets::tables(CopySet::Server);
        // backedUp is what a successful restore must yield; current tracks the target and is
        // updated after each success.
        const auto backedUp = test::dumpTables(source.db(), tables);
        auto current = test::dumpTables(target.db(), tables);
        // Bytes across the whole database inside the file, pages of rows and free pages
        // alike; the file packed again as it was.
        const QString plain = test::unpack(good);
        QVERIFY(!plain.isEmpty());
        const qint64 size = QFileInfo(plain).size();
        // Every step-th byte of the unpacked database is flipped, one byte per file; the step
        // differs by engine.
        const qint64 step = engineKind == Engine::Sqlite ? 701 : 2903;
        int refused = 0;
        int restored = 0;
        for (qint64 at = 0; at < size; at += step) {
            const QString file = m_dir.filePath(u"flipped.bak"_s);
            const QString flipped = m_dir.filePath(u"flipped.db"_s);
            QFile::remove(flipped);
            // A fresh copy each time, so only one byte differs from the good database.
            QVERIFY(QFile::copy(plain, flipped));
            QVERIFY(flipByte(flipped, at, 0x10));
            QString error;
            QVERIFY(BackupFiles::compress(flipped, file, &error));
            // Restores go into the same target throughout, so each refusal is checked against the
            // state the previous round left.
            const CopyOutcome out = BackupEngine(CopySet::Server).restore(target.db(), file);
            const auto now = test::dumpTables(target.db(), tables);
            if (out.ok()) {
                ++restored;
                QVERIFY2(now == backedUp, qPrintable(u"byte %1"_s.arg(at)));
                current = now;
            } else {
                ++refused;
                QVERIFY2(now == current, qPrintable(u"byte %1: %2"_s.arg(at).arg(out.error)));
            }
        }
        qInfo("%d of %d flipped files refused, %d restored unchanged data", refused,
              refused + restored, restored);
        // At least one flipped file must be refused, or the loop shows nothing.
        QVERIFY(refused > 0);

        // Bytes of the compressed file itself: its check refuses every change.
        const qint64 packedSize = QFileInfo(good).size();
        int packedRefused = 0;
        int packedFlips = 0;
        // A step of packedSize / 23 + 1 gives at most 23 positions; a 2300-byte file has step 101
        // and flips bytes 0, 101, …, 2222.
        for (qint64 at = 0; at < packedSize; at += packedSize / 23 + 1) {
            const QString file = m_dir.filePath(u"flipped.bak"_s);
            QFile::remove(file);
            QVERIFY(QFile::copy(good, file));
            QVERIFY(flipByte(file, at, 0x10));
            const CopyOutcome out = BackupEngine(CopySet::Server).restore(target.db(), file);
            const auto now = test::dumpTables(target.db(), tables);
            ++packedFlips;
            if (out.ok()) {
                QVERIFY2(now == backedUp, qPrintable(u"byte %1"_s.arg(at)));
                current = now;
            } else {
                ++packedRefused;
                QVERIFY2(now == current, qPrintable(u"byte %1: %2"_s.arg(at).arg(out.error)));
            }
        }
        // The refusal count is only reported; each flip is still held to the two outcomes above.
        qInfo("%d of %d flips of the compressed file refused", packedRefused, packedFlips);
    }

    // A backup made before digests were kept restores only when told to take it unverified.
    void backupWithoutDigestsNeedsConsent_data() { test::addEngineRows(); }
    void backupWithoutDigestsNeedsConsent()
    {
        EXAM_FETCH_ENGINE(engineKind);
        FILLED_SCRATCH(source, Engine::Sqlite, 1);
        FILLED_SCRATCH(target, engineKind, 50);
        const QString file = m_dir.filePath(u"old.bak"_s);
        QVERIFY(BackupEngine(CopySet::Server).backup(source.db(), m_template, file).ok());
        // withoutDigests leaves 备份信息 with table names and row counts only.
        QVERIFY(test::withoutDigests(file));
        const auto tables = CopySets::tables(CopySet::Server);
        const auto before = test::dumpTables(target.db(), tables);
        BackupEngine restoring(CopySet::Server);
        CopyOutcome out = restoring.restore(target.db(), file);
        // Unverified, with the target left unchanged below.
        QCOMPARE(out.failure, CopyOutcome::Failure::Unverified);
        QVERIFY2(out.error.contains(u"无法验证"_s), qPrintable(out.error));
        QCOMPARE(test::dumpTables(target.db(), tables), before);
        // The same engine, now accepting unverified files, restores it.
        restoring.setAcceptUnverified(true);
        out = restoring.restore(target.db(), file);
        QVERIFY2(out.ok(), qPrintable(out.error));
        QCOMPARE(test::dumpTables(target.db(), tables), test::dumpTables(source.db(), tables));
    }

    // A backup file in WAL mode (a database file copied as a backup, or one opened by
    // another program): reading it for a restore leaves no journal files beside it.
    void walModeFileLeavesNothingBeside()
    {
        FILLED_SCRATCH(source, Engine::Sqlite, 1);
        FILLED_SCRATCH(target, Engine::Sqlite, 50);
        const QString file = m_dir.filePath(u"wal.bak"_s);
        QVERIFY(BackupEngine(CopySet::Server).backup(source.db(), m_template, file).ok());
        // A file stored as it is, as programs before compression wrote them.
        QVERIFY(test::uncompress(file));
        {
            ExamDatabase db;
            QVERIFY(db.openSqlite(file));
            QCOMPARE(db.scalar(u"PRAGMA journal_mode = WAL"_s).toString(), u"wal"_s);
        }
        // No -wal file remains once the connection's block ends, so any journal seen later came
        // from the restore.
        QVERIFY(!QFile::exists(file + u"-wal"_s));
        const CopyOutcome out = BackupEngine(CopySet::Server).restore(target.db(), file);
        QVERIFY2(out.ok(), qPrintable(out.error));
        // The file still verifies after the restore read it.
        QVERIFY(BackupEngine::summarize(file).verifiable);
        for (const QString &suffix : {u"-wal"_s, u"-shm"_s, u"-journal"_s})
            QVERIFY2(!QFile::exists(file + suffix), qPrintable(suffix));
        const auto tables = CopySets::tables(CopySet::Server);
        QCOMPARE(test::dumpTables(target.db(), tables), test::dumpTables(source.db(), tables));
    }

    void backupIsOneSnapshot_data() { test::addEngineRows(); }
    void backupIsOneSnapshot()
    {
        EXAM_FETCH_ENGINE(engineKind);
        FILLED_SCRATCH(source, engineKind, 1);
        {
            // Rows between the two tables the writer below changes, so that reading from
            // the one to the other takes a while.
            Transaction t(source.db());
            for (int i = 0; i < 20000; ++i)
                QVERIFY(source.db().exec(
                    u"INSERT INTO 病人资料子表 (病人单号, 检查项目) VALUES (?, ?)"_s,
                    {u"x"_s, QString::number(i)}));
            QVERIFY(t.commit());
        }
        // Another connection adds a visit and its log row in one transaction, again and again.
        std::atomic<bool> stop{false};
        std::atomic<int> pairs{0};
        // The settings are copied so the writer opens its own connection to the same database.
        const ConnectionSettings settings = source.settings();
        std::thread writer([&] {
            ExamDatabase db;
            if (!db.open(settings))
                return;
            for (int i = 0; !stop; ++i) {
                Transaction t(db);
                db.exec(u"INSERT INTO 病人资料主表 (病人单号, 流水号) VALUES (?, ?)"_s,
                        {u"w%1"_s.arg(i), u"s%1"_s.arg(i)});
                db.exec(u"INSERT INTO 系统日志 (用户名) VALUES (?)"_s, {u"w"_s});
                // Only committed transactions are counted.
                if (t.commit())
                    ++pairs;
            }
        });
        // Waits until at least 20 pairs are committed, so the backup starts while the writer is
        // busy.
        while (pairs < 20)
            QTest::qWait(5);
        const QString file = m_dir.filePath(u"snapshot.bak"_s);
        const CopyOutcome out = BackupEngine(CopySet::Server).backup(source.db(), m_template, file);
        // Stopped and joined before any check: a QVERIFY returning early with the thread still
        // joinable would end the program through std::terminate.
        stop = true;
        writer.join();
        QVERIFY2(out.ok(), qPrintable(out.error));
        ExamDatabase backup;
        QVERIFY(backup.openSqlite(test::unpack(file)));
        // The fill put 3 rows into both tables and each pair adds one to each, so equal counts
        // show both tables were read at one moment.
        const int visits = backup.scalar(u"SELECT count(*) FROM 病人资料主表"_s).toInt();
        QVERIFY(visits >= 3 + 20);
        QCOMPARE(backup.scalar(u"SELECT count(*) FROM 系统日志"_s).toInt(), visits);
    }

    void failedBackupLeavesNoFile_data()
    {
        QTest::addColumn<QString>("problem");
        QTest::addColumn<int>("failure");
        QTest::newRow("no template") << u"no template"_s << int(CopyOutcome::Failure::Template);
        QTest::newRow("template lacks a table")
            << u"template lacks"_s << int(CopyOutcome::Failure::Template);
        QTest::newRow("no such folder") << u"no folder"_s << int(CopyOutcome::Failure::File);
        QTest::newRow("database closed") << u"closed"_s << int(CopyOutcome::Failure::Database);
    }
    void failedBackupLeavesNoFile()
    {
        QFETCH(QString, problem);
        QFETCH(int, failure);
        FILLED_SCRATCH(source, Engine::Sqlite, 1);
        // A folder of its own, so the checks on target see only this case's files.
        QTemporaryDir dir;
        QString templatePath = m_template;
        QString target = dir.filePath(u"out.bak"_s);
        if (problem == u"no template"_s) {
            // A path with no file behind it.
            templatePath = dir.filePath(u"none.fnt"_s);
        } else if (problem == u"template lacks"_s) {
            templatePath = dir.filePath(u"short.fnt"_s);
            QVERIFY(test::makeTemplate(templatePath));
            ExamDatabase db;
            QVERIFY(db.openSqlite(templatePath));
            // One table dropped from a fresh template.
            QVERIFY(db.exec(u"DROP TABLE 检验项目"_s));
        } else if (problem == u"no folder"_s) {
            // A subfolder that does not exist.
            target = dir.filePath(u"missing/out.bak"_s);
        } else {
            // The source connection is closed before the backup.
            source.db().close();
        }
        const CopyOutcome out =
            BackupEngine(CopySet::Server).backup(source.db(), templatePath, target);
        QVERIFY(!out.ok());
        QCOMPARE(int(out.failure), failure);
        QVERIFY(!out.error.isEmpty());
        QVERIFY(!QFile::exists(target));
        QVERIFY(!QFile::exists(target + u".part"_s));
    }

    // A backup of an older schema version restores: the columns that arrived since keep
    // their defaults. A template made before a column arrived gets it in the backup; a
    // program refuses a backup of a newer version than its own.
    void backupsOfOtherVersions_data() { test::addEngineRows(); }
    void backupsOfOtherVersions()
    {
        EXAM_FETCH_ENGINE(kind);
        FILLED_SCRATCH(source, kind, 1);
        FILLED_SCRATCH(target, kind, 50);
        // One version past the program's own.
        const int later = Schema::currentVersion() + 1;
        QList<CopyTable> laterTables = CopySets::tables(CopySet::Server);
        // Only 病人资料子表 gains 将来状态, marked as arriving at version later.
        for (CopyTable &table : laterTables) {
            if (table.name == u"病人资料子表"_s)
                table.columns.append({u"将来状态"_s, ColumnType::Text, later});
        }
        const QString addColumn =
            u"ALTER TABLE 病人资料子表 ADD COLUMN 将来状态 TEXT DEFAULT '待审'"_s;
        // The target gets the column with default '待审', then every row is set to '已审' so a
        // restored row can be told apart.
        QVERIFY(target.db().exec(addColumn));
        QVERIFY(target.db().exec(u"UPDATE 病人资料子表 SET 将来状态 = ?"_s, {u"已审"_s}));

        const QString older = m_dir.filePath(u"older.bak"_s);
        CopyOutcome out = BackupEngine(CopySet::Server).backup(source.db(), m_template, older);
        QVERIFY2(out.ok(), qPrintable(out.error));
        // An engine of the later version restores the older file; rows lacking the column take the
        // default '待审', not '已审'.
        out = BackupEngine(laterTables, later).restore(target.db(), older);
        QVERIFY2(out.ok(), qPrintable(out.error));
        const auto tables = CopySets::tables(CopySet::Server);
        QCOMPARE(test::dumpTables(target.db(), tables), test::dumpTables(source.db(), tables));
        QCOMPARE(target.db().column(u"SELECT DISTINCT 将来状态 FROM 病人资料子表"_s),
                 QStringList{u"待审"_s});

        const QString newer = m_dir.filePath(u"newer.bak"_s);
        // m_template has no 将来状态, yet the file written by this later engine holds it.
        out = BackupEngine(laterTables, later).backup(target.db(), m_template, newer);
        QVERIFY2(out.ok(), qPrintable(out.error));
        BackupFile file;
        QVERIFY(file.openForReading(newer));
        QCOMPARE(file.version(), later);
        QVERIFY(file.columnsOf(u"病人资料子表"_s).contains(u"将来状态"_s));
        file.close();
        const QMap<QString, QStringList> before = test::dumpTables(source.db(), tables);
        // The program's own engine, older than the file, must refuse it with a Content failure and
        // leave the source unchanged.
        out = BackupEngine(CopySet::Server).restore(source.db(), newer);
        QCOMPARE(int(out.failure), int(CopyOutcome::Failure::Content));
        QVERIFY2(out.error.contains(u"较新版本"_s), qPrintable(out.error));
        QCOMPARE(test::dumpTables(source.db(), tables), before);
    }

    // The amendment history travels with the requests; a backup from before it had any
    // restores, and the history of the requests it replaces goes with them.
    void amendmentHistory_data() { test::addEngineRows(); }
    void amendmentHistory()
    {
        EXAM_FETCH_ENGINE(kind);
        FILLED_SCRATCH(source, kind, 1);
        FILLED_SCRATCH(target, kind, 50);
        const QString current = m_dir.filePath(u"history.bak"_s);
        CopyOutcome out =
            BackupEngine(CopySet::Workstation).backup(source.db(), m_template, current);
        QVERIFY2(out.ok(), qPrintable(out.error));
        out = BackupEngine(CopySet::Workstation).restore(target.db(), current);
        QVERIFY2(out.ok(), qPrintable(out.error));
        const QString history = u"SELECT 修改原因 FROM 修改记录 ORDER BY ID"_s;
        // The fill gives 修改记录 three rows, all of them copied.
        QCOMPARE(target.db().column(history).size(), 3);
        QCOMPARE(target.db().column(history), source.db().column(history));

        // A backup of version 2, without 修改记录.
        const int before = 2;
        const QString older = m_dir.filePath(u"version2.bak"_s);
        // An engine of version 2 writes that version's set, without 修改记录.
        out = BackupEngine(CopySet::Workstation, before).backup(source.db(), m_template, older);
        QVERIFY2(out.ok(), qPrintable(out.error));
        QVERIFY(!BackupEngine::summarize(older).tables.contains(u"修改记录"_s));
        out = BackupEngine(CopySet::Workstation).restore(target.db(), older);
        QVERIFY2(out.ok(), qPrintable(out.error));
        // Restoring it empties 修改记录 in the target along with the requests it replaced.
        QCOMPARE(target.db().column(history), QStringList());
        // Compared over the version-2 set, the tables this backup holds.
        const auto tables = CopySets::tables(CopySet::Workstation, before);
        QCOMPARE(test::dumpTables(target.db(), tables), test::dumpTables(source.db(), tables));
    }

    void snapshotOfTheEmbeddedDatabaseRestores()
    {
        FILLED_SCRATCH(source, Engine::Sqlite, 1);
        FILLED_SCRATCH(target, Engine::Sqlite, 50);
        const QString file = m_dir.filePath(u"whole.bak"_s);
        // The snapshot copies the whole SQLite database: 63 rows, as with backup.
        CopyOutcome out = BackupEngine(CopySet::Server).snapshot(source.db(), file);
        QVERIFY2(out.ok(), qPrintable(out.error));
        QCOMPARE(out.rows, qint64(3 * 21));
        // A file of its own: no journal beside it.
        QVERIFY(!QFile::exists(file + u"-wal"_s));
        out = BackupEngine(CopySet::Server).restore(target.db(), file);
        QVERIFY2(out.ok(), qPrintable(out.error));
        const auto tables = CopySets::tables(CopySet::Server);
        QCOMPARE(test::dumpTables(target.db(), tables), test::dumpTables(source.db(), tables));

        // Only when a server is configured: a PostgreSQL snapshot fails with Database.
        if (test::postgresConfigured()) {
            test::ScratchDatabase pg(Engine::PostgreSql);
            QVERIFY(pg.isValid());
            out = BackupEngine(CopySet::Server).snapshot(pg.db(), m_dir.filePath(u"pg.bak"_s));
            QCOMPARE(out.failure, CopyOutcome::Failure::Database);
        }
    }

    // The embedded database's own file, or one of its journal files, is never a backup's
    // target: the finished backup would replace the open database.
    void databaseFileIsNoTarget_data()
    {
        QTest::addColumn<bool>("snapshot");
        QTest::addColumn<QString>("suffix");
        // Both kinds of write, for the file itself and for each journal suffix: eight rows.
        for (const bool snapshot : {true, false}) {
            for (const QString &suffix : {QString(), u"-wal"_s, u"-shm"_s, u"-journal"_s})
                QTest::addRow("%s%s", snapshot ? "snapshot" : "backup", qPrintable(suffix))
                    << snapshot << suffix;
        }
    }
    void databaseFileIsNoTarget()
    {
        QFETCH(bool, snapshot);
        QFETCH(QString, suffix);
        FILLED_SCRATCH(source, Engine::Sqlite, 1);
        const QFileInfo file(source.settings().file);
        // The file reached through another spelling of its folder.
        const QString target = file.dir().filePath(u"./"_s + file.fileName() + suffix);
        const auto contents = [&target] {
            QFile f(target);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
        };
        const QByteArray before = contents();
        BackupEngine engine(CopySet::Server);
        const CopyOutcome out = snapshot ? engine.snapshot(source.db(), target)
                                         : engine.backup(source.db(), m_template, target);
        // A File failure whose message names the database in use; the bytes at target must be
        // unchanged.
        QCOMPARE(out.failure, CopyOutcome::Failure::File);
        QVERIFY2(out.error.startsWith(u"备份文件不能是正在使用的数据库文件"_s),
                 qPrintable(out.error));
        QCOMPARE(contents(), before);
    }

private:
    // Every file of the run is written here; QTemporaryDir removes it along with the object.
    QTemporaryDir m_dir;
    // Set once in initTestCase and shared by every case.
    QString m_template;
};

QTEST_GUILESS_MAIN(TestBackupEngine)
#include "tst_backupengine.moc"
