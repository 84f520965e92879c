#include "backup/backupengine.h"
#include "backupfixture.h"
#include "support/testsupport.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QSet>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

// A fingerprint of every table of the server's copy set.
QMap<QString, QByteArray> fingerprint(ExamDatabase &db)
{
    QMap<QString, QByteArray> out;
    const auto dumps = test::dumpTables(db, CopySets::tables(CopySet::Server));
    for (auto it = dumps.cbegin(); it != dumps.cend(); ++it)
        out.insert(it.key(), QCryptographicHash::hash(it.value().join(u'\n').toUtf8(),
                                                      QCryptographicHash::Sha256)
                                     .toHex() +
                                 ':' + QByteArray::number(it.value().size()));
    return out;
}

QStringList helperArguments(const test::ScratchDatabase &scratch, const QString &file)
{
    const ConnectionSettings s = scratch.settings();
    if (s.engine == Engine::Sqlite)
        return {u"restore"_s, u"sqlite"_s, s.file, file};
    return {u"restore"_s, u"postgresql"_s, s.host, QString::number(s.port),
            s.user,       s.database,      file};
}

// Reads the helper's lines until one says that at least `fraction` of the rows were copied
// (or the helper ends); returns the last line read.
QString readUntil(QProcess &process, double fraction)
{
    QString last;
    while (true) {
        while (process.canReadLine()) {
            last = QString::fromUtf8(process.readLine()).trimmed();
            const QStringList parts = last.split(u' ');
            if (parts.value(0) == u"progress"_s && parts.size() == 3) {
                const double total = parts.at(2).toDouble();
                if (total > 0 && parts.at(1).toDouble() >= fraction * total)
                    return last;
            } else if (parts.value(0) != u"progress"_s) {
                return last;
            }
        }
        if (process.state() == QProcess::NotRunning || !process.waitForReadyRead(30000))
            return last;
    }
}

} // namespace

class TestBackupProcesses : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_template = m_dir.filePath(u"asdqwe.fnt"_s);
        QVERIFY(test::makeTemplate(m_template));
    }
    void init() { test::failOnWarnings(); }

    // A restore killed at any moment leaves the database as it was or as the backup holds
    // it, never a mix.
    void killedRestoreLeavesBeforeOrAfter_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<double>("fraction");
        for (const Engine engine : {Engine::Sqlite, Engine::PostgreSql}) {
            for (const double fraction : {0.0, 0.3, 0.7, 1.0}) {
                QTest::addRow("%s at %d%%", qPrintable(test::engineName(engine)),
                              int(fraction * 100))
                    << int(engine) << fraction;
            }
        }
    }
    void killedRestoreLeavesBeforeOrAfter()
    {
        QFETCH(double, fraction);
        EXAM_SCRATCH(scratch);
        ExamDatabase &db = scratch.db();
        QVERIFY(test::createSharedTables(db));
        QVERIFY(test::fillEveryColumn(db, 3, 1));
        {
            Transaction t(db);
            for (int i = 0; i < 20000; ++i)
                QVERIFY(db.exec(
                    u"INSERT INTO 病人资料子表 (病人单号, 检查项目, 结果13, 结果14) VALUES (?, ?, ?, ?)"_s,
                    {u"p%1"_s.arg(i), u"血常规"_s, QString::number(i), u"阴性"_s}));
            QVERIFY(t.commit());
        }
        const QString file = m_dir.filePath(u"killed.bak"_s);
        QVERIFY(BackupEngine(CopySet::Server).backup(db, m_template, file).ok());
        const auto afterRestore = fingerprint(db);
        // The database moves on after the backup: rows added, rows gone.
        QVERIFY(db.exec(u"DELETE FROM 病人资料子表 WHERE 结果13 < ?"_s, {u"2"_s}));
        QVERIFY(db.exec(u"INSERT INTO 病人资料主表 (病人单号, 流水号) VALUES (?, ?)"_s,
                        {u"后来"_s, u"后来"_s}));
        QVERIFY(db.exec(u"UPDATE 权限表 SET 密码 = ?"_s, {u"改过"_s}));
        const auto beforeRestore = fingerprint(db);
        QVERIFY(afterRestore != beforeRestore);
        // The test's own connection must not hold the SQLite file while the helper writes.
        if (db.engine() == Engine::Sqlite)
            db.close();

        QProcess helper;
        // A killed restore leaves the backup it unpacked in the temporary folder: the
        // test's own.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"TMPDIR"_s, m_dir.path());
        helper.setProcessEnvironment(environment);
        helper.start(test::binaryPath(u"tests/backup/backup_helper"_s),
                     helperArguments(scratch, file));
        QVERIFY(helper.waitForStarted());
        const QString last = readUntil(helper, fraction);
        ::kill(pid_t(helper.processId()), SIGKILL);
        QVERIFY(helper.waitForFinished(30000));
        QVERIFY2(!last.startsWith(u"failed"_s), qPrintable(last));

        ExamDatabase again;
        QVERIFY(again.open(scratch.settings()));
        const auto now = fingerprint(again);
        QVERIFY2(now == beforeRestore || now == afterRestore, qPrintable(last));
        // Early kills cannot have committed; the last progress comes after the commit.
        if (fraction < 0.5)
            QVERIFY2(now == beforeRestore, qPrintable(last));
        if (fraction == 1.0)
            QVERIFY2(now == afterRestore, qPrintable(last));
    }

    // While a restore holds the tables it replaces, the statements of other workstations
    // give up after a moment with "正在恢复数据，请稍候再试" instead of freezing their
    // windows, and work again once it has committed.
    void othersAreToldWhileARestoreRuns()
    {
        if (!test::postgresConfigured())
            QSKIP("no PostgreSQL server configured");
        test::ScratchDatabase scratch(Engine::PostgreSql);
        QVERIFY2(scratch.isValid(), qPrintable(scratch.error()));
        ExamDatabase &db = scratch.db();
        QVERIFY(test::createSharedTables(db));
        QVERIFY(test::fillEveryColumn(db, 3, 1));
        {
            Transaction t(db);
            for (int i = 0; i < 20000; ++i)
                QVERIFY(db.exec(u"INSERT INTO 病人资料子表 (病人单号, 检查项目) VALUES (?, ?)"_s,
                                {u"p%1"_s.arg(i), u"血常规"_s}));
            QVERIFY(t.commit());
        }
        const QString file = m_dir.filePath(u"held.bak"_s);
        QVERIFY(BackupEngine(CopySet::Server).backup(db, m_template, file).ok());

        QProcess helper;
        helper.start(test::binaryPath(u"tests/backup/backup_helper"_s),
                     helperArguments(scratch, file));
        QVERIFY(helper.waitForStarted());
        const QString last = readUntil(helper, 0.3);
        QVERIFY2(last.startsWith(u"progress"_s), qPrintable(last));
        // The restore stops half-way with its tables held.
        ::kill(pid_t(helper.processId()), SIGSTOP);
        bool ok = true;
        db.scalar(u"SELECT count(*) FROM 标本类型"_s, {}, &ok);
        const DbError error = db.lastError();
        ::kill(pid_t(helper.processId()), SIGCONT);
        QVERIFY(!ok);
        QCOMPARE(error.kind, DbError::Kind::Busy);
        QCOMPARE(error.message, u"正在恢复数据，请稍候再试"_s);
        QVERIFY(helper.waitForFinished(60000));
        QCOMPARE(helper.exitCode(), 0);
        QCOMPARE(db.scalar(u"SELECT count(*) FROM 病人资料子表"_s, {}, &ok).toInt(), 20003);
        QVERIFY(ok);
    }

    // The server's backup of the embedded database, taken while another process commits
    // rows, opens and holds every row committed before it began.
    void snapshotWhileAnotherProcessWrites()
    {
        test::ScratchDatabase scratch(Engine::Sqlite);
        QVERIFY(test::createSharedTables(scratch.db()));
        QProcess writer;
        writer.start(test::binaryPath(u"tests/backup/backup_helper"_s),
                     {u"write"_s, scratch.settings().file});
        QVERIFY(writer.waitForStarted());
        int committed = 0;
        while (committed < 300 && writer.waitForReadyRead(30000)) {
            while (writer.canReadLine())
                committed = QString::fromUtf8(writer.readLine()).section(u' ', 1).trimmed().toInt();
        }
        QVERIFY(committed >= 300);
        const QString file = m_dir.filePath(u"live.bak"_s);
        const CopyOutcome out = BackupEngine(CopySet::Server).snapshot(scratch.db(), file);
        writer.kill();
        writer.waitForFinished();
        QVERIFY2(out.ok(), qPrintable(out.error));

        ExamDatabase copy;
        QVERIFY(copy.openSqlite(test::unpack(file)));
        QCOMPARE(copy.scalar(u"PRAGMA integrity_check"_s).toString(), u"ok"_s);
        const QList<QSqlRecord> rows =
            copy.records(u"SELECT 用户名 FROM 系统日志 ORDER BY 记录顺序"_s);
        QVERIFY(rows.size() >= committed);
        for (int i = 0; i < rows.size(); ++i)
            QCOMPARE(rows.at(i).value(0).toString(), u"w%1"_s.arg(i + 1));
        QVERIFY(BackupEngine(CopySet::Server).check(file).ok());
    }

private:
    QTemporaryDir m_dir;
    QString m_template;
};

QTEST_GUILESS_MAIN(TestBackupProcesses)
#include "tst_backupprocesses.moc"
