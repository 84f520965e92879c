/*
 * Tests the examsetup command-line tool by running it as a child process and checking its exit
 * code, standard output and standard error. The helper examsetup starts the binary with the given
 * arguments and writes an optional byte string to standard input. It collects the results into a
 * Run, and a run that fails yields a default Run. Each slot works in a fresh temporary site folder
 * and runs commands in the order a real site needs them: init first, then demo, backup, restore,
 * upgrade and the others. Between runs, some slots open the site's database directly with the keys
 * from the site's keys file and check what the tool changed. The data rows expect exit code 2 when
 * the arguments alone are wrong, and 1 when a command parses but is refused; in both cases the
 * error is a single line.
 */
#include "backup/backupengine.h"
#include "backup/backupfile.h"
#include "backup/restorepassphrase.h"
#include "common/cipherkeys.h"
#include "common/site.h"
#include "common/siteconfig.h"
#include "schema/schema.h"
#include "support/testsupport.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

// Outcome of one examsetup run. The default exitCode of -1 marks a run that did not start, timed
// out or crashed, so any comparison against 0, 1 or 2 fails.
struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Writes input and closes the write channel before waiting. A command that reads a passphrase from
// standard input therefore sees end of file after the given bytes instead of blocking. The wait is
// capped at 120000 ms, and a timeout or abnormal exit returns an empty Run. Output is read only
// after the process has finished.
Run examsetup(const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.setProgram(test::binaryPath(u"bin/examsetup"_s));
    process.setArguments(arguments);
    process.start();
    if (!process.waitForStarted())
        return {};
    // Standard input is a pipe, never a terminal.
    process.write(input);
    // Closing the channel also covers empty input, so the child gets end of file at once.
    process.closeWriteChannel();
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    // Both streams are decoded as UTF-8 because the tool prints Chinese names and messages that
    // the tests search for.
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

} // namespace

class TestExamSetup : public QObject
{
    Q_OBJECT
private slots:
    // Qt calls init before each test function and each data row, so test::failOnWarnings is set up
    // again for every case.
    void init() { test::failOnWarnings(); }

    // The happy path of a new site. init prints the administrator account but never the password
    // given on the command line. demo fills the database, and admin-password reads the new
    // password from standard input.
    void initAndDemoMakeASite()
    {
        QTemporaryDir tmp;
        const QString site = tmp.filePath(u"demo"_s);
        Run r = examsetup({u"init"_s, u"--site"_s, site, u"--admin-password"_s, u"geheim"_s});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY(r.out.contains(u"系统管理员"_s));
        QVERIFY(!r.out.contains(u"geheim"_s));
        r = examsetup({u"demo"_s, u"--site"_s, site});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        r = examsetup({u"admin-password"_s, u"--site"_s, site, u"--admin-password-stdin"_s},
                      "neu\n");
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));

        // The database is opened in-process only after the tool has exited, so the query sees what
        // the tool committed. A count of exactly 1 also shows that demo added 肝功能 only once.
        ExamDatabase db;
        const CipherKeys keys = CipherKeys::fromFile(QDir(site).filePath(Site::keysIniName()));
        QVERIFY(db.open(SiteConnection::workstation(WorkstationConfig(site), keys)));
        QVERIFY(
            db.scalar(u"SELECT count(*) FROM 项目 WHERE 项目名称 = ?"_s, {u"肝功能"_s}).toInt() ==
            1);
        db.close();

        // A second init refuses, in one line.
        r = examsetup({u"init"_s, u"--site"_s, site, u"--admin-password"_s, u"x"_s});
        QCOMPARE(r.exitCode, 1);
        // trimmed() drops the final newline, so zero remaining newlines means the message is
        // exactly one line.
        QVERIFY2(r.err.trimmed().count(u'\n') == 0 && r.err.contains(u"--force"_s),
                 qPrintable(r.err));
        // scale needs --visits; with 20 it must succeed on the demo site.
        r = examsetup({u"scale"_s, u"--site"_s, site, u"--visits"_s, u"20"_s});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    }

    // Each row gives the arguments, the expected exit code and a word the single error line must
    // contain. Rows with 2 fail on parsing alone. Rows with 1 parse but then find no site (the
    // message points to init), no reachable server or no join file.
    void badInputEndsWithOneLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("no command") << QStringList{u"--site"_s, u"SITE"_s} << 2 << u"command"_s;
        QTest::newRow("unknown command")
            << QStringList{u"rebuild"_s, u"--site"_s, u"SITE"_s} << 2 << u"rebuild"_s;
        QTest::newRow("two commands")
            << QStringList{u"demo"_s, u"scale"_s, u"--site"_s, u"SITE"_s} << 2 << u"one command"_s;
        QTest::newRow("unknown option")
            << QStringList{u"init"_s, u"--colour"_s} << 2 << u"colour"_s;
        // No password option is given and standard input is a pipe, so the tool cannot prompt. It
        // refuses and names the missing terminal.
        QTest::newRow("no password, no terminal")
            << QStringList{u"init"_s, u"--site"_s, u"SITE"_s} << 2 << u"terminal"_s;
        QTest::newRow("unknown engine")
            << QStringList{u"init"_s,   u"--site"_s,           u"SITE"_s, u"--engine"_s,
                           u"oracle"_s, u"--admin-password"_s, u"x"_s}
            << 2 << u"oracle"_s;
        // 99999 is above the largest TCP port, 65535, so the parser rejects it with exit code 2.
        QTest::newRow("bad port") << QStringList{u"init"_s,     u"--site"_s,           u"SITE"_s,
                                                 u"--engine"_s, u"postgresql"_s,       u"--port"_s,
                                                 u"99999"_s,    u"--admin-password"_s, u"x"_s}
                                  << 2 << u"port"_s;
        // Port 1 passes parsing, so this failure comes only when connecting, with exit code 1 and
        // a message naming the host and port tried.
        QTest::newRow("unreachable server")
            << QStringList{u"init"_s,     u"--site"_s,           u"SITE"_s,
                           u"--engine"_s, u"postgresql"_s,       u"--port"_s,
                           u"1"_s,        u"--admin-password"_s, u"x"_s}
            << 1 << u"127.0.0.1:1"_s;
        QTest::newRow("demo without a site")
            << QStringList{u"demo"_s, u"--site"_s, u"SITE"_s} << 1 << u"init"_s;
        QTest::newRow("scale without a count")
            << QStringList{u"scale"_s, u"--site"_s, u"SITE"_s} << 2 << u"--visits"_s;
        QTest::newRow("backup without a file")
            << QStringList{u"backup"_s, u"--site"_s, u"SITE"_s} << 2 << u"--output"_s;
        QTest::newRow("restore without a file")
            << QStringList{u"restore"_s, u"--site"_s, u"SITE"_s} << 2 << u"--from"_s;
        QTest::newRow("backup without a site")
            << QStringList{u"backup"_s, u"--site"_s, u"SITE"_s, u"--output"_s, u"SITE.bak"_s} << 1
            << u"init"_s;
        QTest::newRow("passphrase without a site")
            << QStringList{u"passphrase"_s, u"--site"_s, u"SITE"_s, u"--server-passphrase"_s,
                           u"q"_s}
            << 1 << u"init"_s;
        QTest::newRow("export-join without an output")
            << QStringList{u"export-join"_s, u"--site"_s, u"SITE"_s} << 2 << u"--output"_s;
        QTest::newRow("export-join without a site")
            << QStringList{u"export-join"_s, u"--site"_s, u"SITE"_s, u"--output"_s, u"SITE.join"_s}
            << 1 << u"init"_s;
        QTest::newRow("join without a file")
            << QStringList{u"join"_s, u"--site"_s, u"SITE"_s} << 2 << u"--from"_s;
        // Only the certificate is given; the message asks for the matching --tls-key.
        QTest::newRow("half a given certificate")
            << QStringList{u"init"_s,     u"--site"_s,           u"SITE"_s,
                           u"--engine"_s, u"postgresql"_s,       u"--tls-cert"_s,
                           u"SITE.crt"_s, u"--admin-password"_s, u"x"_s}
            << 2 << u"--tls-key"_s;
        // --no-tls together with --tls-names is a contradiction, and the message names --no-tls.
        QTest::newRow("no TLS with a certificate") << QStringList{u"init"_s,
                                                                  u"--site"_s,
                                                                  u"SITE"_s,
                                                                  u"--engine"_s,
                                                                  u"postgresql"_s,
                                                                  u"--no-tls"_s,
                                                                  u"--tls-names"_s,
                                                                  u"db1"_s,
                                                                  u"--admin-password"_s,
                                                                  u"x"_s}
                                                   << 2 << u"--no-tls"_s;
        // Without --engine, --no-tls is refused and the message names postgresql.
        QTest::newRow("TLS on SQLite")
            << QStringList{u"init"_s,     u"--site"_s,           u"SITE"_s,
                           u"--no-tls"_s, u"--admin-password"_s, u"x"_s}
            << 2 << u"postgresql"_s;
        QTest::newRow("certificate without a site")
            << QStringList{u"certificate"_s, u"--site"_s, u"SITE"_s} << 1 << u"init"_s;
        QTest::newRow("standby-plan without a standby")
            << QStringList{u"standby-plan"_s, u"--site"_s, u"SITE"_s} << 2 << u"--standby-host"_s;
        QTest::newRow("standby-plan without a site")
            << QStringList{u"standby-plan"_s, u"--site"_s, u"SITE"_s, u"--standby-host"_s,
                           u"10.0.0.2"_s}
            << 1 << u"init"_s;
        // The join file path does not exist, which is found only at run time, so the exit code is
        // 1.
        QTest::newRow("join from a missing file")
            << QStringList{u"join"_s, u"--site"_s, u"SITE"_s, u"--from"_s, u"SITE.join"_s} << 1
            << u"join file"_s;
        // analyser with no subcommand lists the choices, and the message contains "add, map".
        QTest::newRow("analyser without what to do")
            << QStringList{u"analyser"_s, u"--site"_s, u"SITE"_s} << 2 << u"add, map"_s;
        QTest::newRow("analyser add without a name")
            << QStringList{u"analyser"_s, u"add"_s,      u"--site"_s,
                           u"SITE"_s,     u"--listen"_s, u"5000"_s}
            << 2 << u"--name"_s;
        QTest::newRow("analyser without a site")
            << QStringList{u"analyser"_s, u"list"_s, u"--site"_s, u"SITE"_s} << 1 << u"init"_s;
    }
    // Runs one row in its own temporary folder. Besides the exit code and the one-line message,
    // the site path must not exist afterwards, so no refused command leaves a partial site behind.
    void badInputEndsWithOneLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QTemporaryDir tmp;
        const QString site = tmp.filePath(u"site"_s);
        // replaceInStrings replaces every occurrence, including inside SITE.bak and SITE.join, so
        // output paths sit next to the site path in the same temporary folder.
        arguments.replaceInStrings(u"SITE"_s, site);
        const Run r = examsetup(arguments);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.err.trimmed().count(u'\n') == 0 && r.err.contains(message), qPrintable(r.err));
        QVERIFY(!QFileInfo::exists(site));
    }

    // init makes up the passphrases not given and shows them once; backup and restore
    // from the command line, the restore passphrase read from standard input.
    void passphrasesBackupAndRestore()
    {
        QTemporaryDir tmp;
        const QString site = tmp.filePath(u"site"_s);
        // Only the station passphrase is given, so init must make up the server's restore
        // passphrase and print it.
        Run r = examsetup({u"init"_s, u"--site"_s, site, u"--admin-password"_s, u"pw"_s,
                           u"--station-passphrase"_s, u"站点口令"_s});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY(!r.out.contains(u"站点口令"_s));
        QVERIFY(!r.out.contains(u"passphrase of the workstations"_s));
        const QString prefix = u"Restore passphrase of the server: "_s;
        const auto at = r.out.indexOf(prefix);
        QVERIFY2(at >= 0, qPrintable(r.out));
        // The made passphrase is the rest of the line after the prefix. mid skips the prefix,
        // section keeps text up to the first newline, and trimmed drops trailing whitespace such
        // as a carriage return. It must be 10 characters long.
        const QString made = r.out.mid(at + prefix.size()).section(u'\n', 0, 0).trimmed();
        QCOMPARE(made.size(), 10);
        const QString keys = QDir(site).filePath(Site::keysIniName());
        // Both passphrases must verify against the keys file. The made one must also not appear in
        // that file as plain UTF-8 bytes.
        QVERIFY(RestorePassphrase::verify(keys, RestorePassphrase::Kind::Server, made));
        QVERIFY(RestorePassphrase::verify(keys, RestorePassphrase::Kind::Station, u"站点口令"_s));
        QFile keysFile(keys);
        QVERIFY(keysFile.open(QIODevice::ReadOnly));
        QVERIFY(!keysFile.readAll().contains(made.toUtf8()));

        // The passphrase command with only --server-passphrase replaces the server passphrase and
        // leaves the station one verifying as before.
        r = examsetup({u"passphrase"_s, u"--site"_s, site, u"--server-passphrase"_s, u"新口令"_s});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY(RestorePassphrase::verify(keys, RestorePassphrase::Kind::Server, u"新口令"_s));
        QVERIFY(RestorePassphrase::verify(keys, RestorePassphrase::Kind::Station, u"站点口令"_s));

        // demo fills 项目, so emptying it before each restore and counting afterwards shows whether
        // a restore happened.
        r = examsetup({u"demo"_s, u"--site"_s, site});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const QString file = tmp.filePath(u"站点.bak"_s);
        r = examsetup({u"backup"_s, u"--site"_s, site, u"--output"_s, file});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY2(r.out.startsWith(u"Backed up "_s), qPrintable(r.out));

        ExamDatabase db;
        const CipherKeys cipherKeys = CipherKeys::fromFile(keys);
        // This connection stays open across all the restores below; it empties 项目 before each
        // attempt and counts rows after it.
        QVERIFY(db.open(SiteConnection::server(ServerConfig(site), cipherKeys)));
        QVERIFY(db.exec(u"DELETE FROM 项目"_s));
        // A wrong passphrase changes nothing.
        r = examsetup({u"restore"_s, u"--site"_s, site, u"--from"_s, file}, "站点口令\n");
        // Exit code 1 with the count still 0 means a wrong passphrase is caught before any table
        // is replaced.
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(u"wrong restore passphrase"_s), qPrintable(r.err));
        QCOMPARE(db.scalar(u"SELECT count(*) FROM 项目"_s).toInt(), 0);
        // The server passphrase set by the passphrase command above is the one a server backup
        // takes.
        r = examsetup({u"restore"_s, u"--site"_s, site, u"--from"_s, file}, "新口令\n");
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY2(r.out.startsWith(u"Restored "_s), qPrintable(r.out));
        QVERIFY(db.scalar(u"SELECT count(*) FROM 项目"_s).toInt() > 0);
        // --wait-logout asks a workstation still on to log out, waits for it in vain and
        // names it.
        QVERIFY(db.exec(u"INSERT INTO 在线列表 (IP地址, 主机名, 操作员) VALUES (?, ?, ?)"_s,
                        {u"10.9.8.7"_s, u"检验室2"_s, u"张三"_s}));
        r = examsetup(
            {u"restore"_s, u"--site"_s, site, u"--from"_s, file, u"--wait-logout"_s, u"1"_s},
            "新口令\n");
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains(u"已请 1 个工作站退出"_s), qPrintable(r.out));
        QVERIFY2(r.err.contains(u"10.9.8.7 检验室2 张三"_s), qPrintable(r.err));
        QVERIFY(!db.scalar(u"SELECT 请求退出 FROM 在线列表"_s).isNull());
        QCOMPARE(db.scalar(u"SELECT 请求者 FROM 在线列表"_s).toString(), u"服务器"_s);
        // The row is removed so later restores have no workstation to wait for or report.
        QVERIFY(db.exec(u"DELETE FROM 在线列表"_s));
        // A backup without digests (an older program's) restores only with --unverified.
        {
            // Stored as it is, too, as those programs wrote it.
            const QString plain = file + u".db"_s;
            QString error;
            // decompress writes a plain SQLite copy, which then replaces the backup under the same
            // name. Dropping the 摘要 column of 备份信息 leaves a backup without digests.
            QVERIFY(BackupFiles::decompress(file, plain, &error));
            QVERIFY(QFile::remove(file) && QFile::rename(plain, file));
            ExamDatabase old;
            QVERIFY(old.openSqlite(file));
            QVERIFY(old.exec(u"ALTER TABLE 备份信息 DROP COLUMN 摘要"_s));
        }
        QVERIFY(db.exec(u"DELETE FROM 项目"_s));
        r = examsetup({u"restore"_s, u"--site"_s, site, u"--from"_s, file}, "新口令\n");
        QCOMPARE(r.exitCode, 1);
        // Without --unverified the restore stops with exit code 1, names the flag and leaves 项目
        // empty.
        QVERIFY2(r.err.contains(u"无法验证"_s) && r.err.contains(u"--unverified"_s),
                 qPrintable(r.err));
        QCOMPARE(db.scalar(u"SELECT count(*) FROM 项目"_s).toInt(), 0);
        r = examsetup({u"restore"_s, u"--site"_s, site, u"--from"_s, file, u"--unverified"_s},
                      "新口令\n");
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY(db.scalar(u"SELECT count(*) FROM 项目"_s).toInt() > 0);
        // A workstation's backup replaces 17 of the server's tables: only with --partial.
        const QString stationFile = tmp.filePath(u"工作站.bak"_s);
        // A backup of the Workstation copy set is made in-process from the same database with the
        // site's backup template, so it holds only a workstation's tables.
        QVERIFY(BackupEngine(CopySet::Workstation)
                    .backup(db, QDir(site).filePath(Site::backupTemplateName()), stationFile)
                    .ok());
        QVERIFY(db.exec(u"DELETE FROM 项目"_s));
        r = examsetup({u"restore"_s, u"--site"_s, site, u"--from"_s, stationFile}, "新口令\n");
        QCOMPARE(r.exitCode, 1);
        // The refusal must be a single line that names the workstation backup and the --partial
        // flag that allows it.
        QVERIFY2(r.err.contains(u"工作站的备份（18 个表）"_s) && r.err.contains(u"--partial"_s) &&
                     r.err.trimmed().count(u'\n') == 0,
                 qPrintable(r.err));
        QCOMPARE(db.scalar(u"SELECT count(*) FROM 项目"_s).toInt(), 0);
        r = examsetup({u"restore"_s, u"--site"_s, site, u"--from"_s, stationFile, u"--partial"_s},
                      "新口令\n");
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY(db.scalar(u"SELECT count(*) FROM 项目"_s).toInt() > 0);
        // A file that is no backup: one line, nothing changed.
        r = examsetup({u"restore"_s, u"--site"_s, site, u"--from"_s, keys}, "新口令\n");
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.trimmed().count(u'\n') == 0, qPrintable(r.err));
        QVERIFY(db.scalar(u"SELECT count(*) FROM 项目"_s).toInt() > 0);
    }

    // A backup into a missing folder, a damaged backup, a backup cut short: one line that
    // says in words what is wrong, and the database as it was.
    void backupFileProblemsAreSaidClearly_data()
    {
        // Each row names a fault to set up and the exact Chinese text the single error line must
        // contain.
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("message");
        QTest::newRow("backup into a missing folder")
            << u"missing folder"_s << u"备份失败：备份文件夹不存在："_s;
        QTest::newRow("damaged backup") << u"damaged"_s << u"恢复失败：备份文件已损坏，无法读取"_s;
        QTest::newRow("cut by one byte")
            << u"cut"_s << u"恢复失败：备份文件不完整（文件被截断），不能使用"_s;
    }
    void backupFileProblemsAreSaidClearly()
    {
        QFETCH(QString, problem);
        QFETCH(QString, message);
        QTemporaryDir tmp;
        const QString site = tmp.filePath(u"site"_s);
        // The server passphrase 口令 is set at init, so the restores below can give it on standard
        // input.
        QCOMPARE(examsetup({u"init"_s, u"--site"_s, site, u"--admin-password"_s, u"pw"_s,
                            u"--server-passphrase"_s, u"口令"_s})
                     .exitCode,
                 0);
        const QString file = tmp.filePath(u"站点.bak"_s);
        // A good backup is made first; each row then breaks either its destination or the file
        // itself.
        Run r = examsetup({u"backup"_s, u"--site"_s, site, u"--output"_s, file});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        if (problem == u"missing folder"_s) {
            // The subfolder 没有 does not exist; backup must fail without creating it, which the
            // last check confirms.
            r = examsetup(
                {u"backup"_s, u"--site"_s, site, u"--output"_s, tmp.filePath(u"没有/站点.bak"_s)});
        } else {
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadWrite));
            if (problem == u"cut"_s) {
                // Removing only the last byte makes the file incomplete.
                QVERIFY(f.resize(f.size() - 1));
            } else {
                // The schema page's cells overwritten: SQLite calls the file malformed.
                QVERIFY(f.seek(3072));
                f.write(QByteArray(1024, '\x5a'));
            }
            f.close();
            r = examsetup({u"restore"_s, u"--site"_s, site, u"--from"_s, file}, "口令\n");
        }
        QVERIFY2(r.exitCode == 1, qPrintable(r.out));
        QVERIFY2(r.err.trimmed().count(u'\n') == 0 && r.err.contains(message), qPrintable(r.err));
        // The line must be in the tool's own words. SQLite's raw errors, such as the
        // malformed-image message, contain the word database.
        QVERIFY2(!r.err.contains(u"database"_s), qPrintable(r.err));
        QVERIFY(!QFileInfo::exists(tmp.filePath(u"没有"_s)));
    }

    // Analysers, their mappings and held results from the command line.
    void analysers()
    {
        QTemporaryDir tmp;
        const QString site = tmp.filePath(u"site"_s);
        QCOMPARE(examsetup({u"init"_s, u"--site"_s, site, u"--admin-password"_s, u"x"_s}).exitCode,
                 0);
        QCOMPARE(examsetup({u"demo"_s, u"--site"_s, site}).exitCode, 0);
        // Puts analyser in front and --site with the path at the end, so each call lists only the
        // subcommand and its options.
        const auto analyser = [&site](QStringList arguments) {
            arguments.prepend(u"analyser"_s);
            return examsetup(arguments << u"--site"_s << site);
        };
        // A serial analyser at 19200 baud with line setting 7E2, then a second one that listens on
        // TCP port 5100 and is added disabled.
        Run r = analyser({u"add"_s, u"--name"_s, u"生化仪"_s, u"--serial"_s, u"/dev/ttyUSB0"_s,
                          u"--baud"_s, u"19200"_s, u"--line"_s, u"7E2"_s});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        r = analyser({u"add"_s, u"--name"_s, u"血球仪"_s, u"--protocol"_s, u"hl7"_s, u"--listen"_s,
                      u"5100"_s, u"--disabled"_s});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        r = analyser({u"list"_s});
        // list prints one tab-separated line per analyser: name, protocol, connection, encoding
        // and state. Protocol and encoding not given show as ASTM and GBK. A listen port with no
        // address binds all interfaces.
        QCOMPARE(r.out, u"生化仪\tASTM\tserial:/dev/ttyUSB0 19200 7E2\tGBK\tenabled\n"
                        "血球仪\tHL7\tlisten:0.0.0.0:5100\tGBK\tdisabled\n"_s);
        // Maps the analyser's code TP to sub-item 1 of 肝功能 with factor 10 and unit g/L. list with
        // --name then shows that analyser's mappings instead of the analysers.
        r = analyser({u"map"_s, u"--name"_s, u"生化仪"_s, u"--code"_s, u"TP"_s, u"--item"_s,
                      u"肝功能"_s, u"--sub-item"_s, u"1"_s, u"--factor"_s, u"10"_s, u"--unit"_s,
                      u"g/L"_s});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        r = analyser({u"list"_s, u"--name"_s, u"生化仪"_s});
        QCOMPARE(r.out, u"TP\t肝功能\t1\t10\tg/L\n"_s);
        // Nothing has been received, so no results are held: exit code 0 with empty output.
        r = analyser({u"held"_s, u"--state"_s, u"unmatched"_s});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.isEmpty());

        // Refused, in one line each.
        const QList<std::pair<QStringList, int>> refused{
            {{u"add"_s, u"--name"_s, u"x"_s, u"--serial"_s, u"COM1"_s, u"--listen"_s, u"1"_s}, 2},
            {{u"add"_s, u"--name"_s, u"x"_s, u"--serial"_s, u"COM1"_s, u"--line"_s, u"9X1"_s}, 2},
            {{u"add"_s, u"--name"_s, u"x"_s, u"--protocol"_s, u"dicom"_s, u"--listen"_s, u"1"_s},
             2},
            {{u"add"_s, u"--name"_s, u"生化仪"_s, u"--listen"_s, u"5200"_s}, 1},
            {{u"map"_s, u"--name"_s, u"生化仪"_s, u"--code"_s, u"X"_s, u"--item"_s, u"肝功能"_s,
              u"--sub-item"_s, u"15"_s},
             1},
            {{u"held"_s, u"--state"_s, u"lost"_s}, 2},
            {{u"remove"_s, u"--name"_s, u"无此仪器"_s}, 1},
        };
        for (const auto &[arguments, code] : refused) {
            r = analyser(arguments);
            QVERIFY2(r.exitCode == code && r.err.trimmed().count(u'\n') == 0,
                     qPrintable(arguments.join(u' ') + u": "_s + r.err));
        }
        QCOMPARE(analyser({u"remove"_s, u"--name"_s, u"生化仪"_s}).exitCode, 0);
        // After 生化仪 is removed, only the disabled 血球仪 remains, so list prints one line.
        QCOMPARE(analyser({u"list"_s}).out.count(u'\n'), 1);
    }

    // A site of an older schema version: the other commands name the upgrade; upgrade
    // backs the database up into the site's 备份 folder, reports each step and leaves the
    // database at the program's version; a second run finds nothing to do; a database of
    // a newer version is refused.
    void upgradeBacksUpAndUpgrades()
    {
        QTemporaryDir tmp;
        const QString site = tmp.filePath(u"site"_s);
        Run r = examsetup({u"init"_s, u"--site"_s, site, u"--admin-password"_s, u"pw"_s});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        ExamDatabase db;
        const CipherKeys keys = CipherKeys::fromFile(QDir(site).filePath(Site::keysIniName()));
        // Dropping the version table and the index 系统日志_i2 makes this database look like one made
        // before versions were kept, which upgrade reports as version 0.
        QVERIFY(db.open(SiteConnection::server(ServerConfig(site), keys)));
        // The database of a site made before versions were kept.
        QVERIFY(db.exec(u"DROP TABLE "_s + Schema::versionTable()));
        QVERIFY(db.exec(u"DROP INDEX 系统日志_i2"_s));
        const QDir backups(QDir(site).filePath(u"备份"_s));

        // Other commands refuse an old database with exit code 1. The message must contain the
        // exact upgrade command with this site path.
        r = examsetup({u"backup"_s, u"--site"_s, site, u"--output"_s, tmp.filePath(u"x.bak"_s)});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(u"older than this program's"_s) &&
                     r.err.contains(u"upgrade --site "_s + site),
                 qPrintable(r.err));

        r = examsetup({u"upgrade"_s, u"--site"_s, site});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains(u"at schema version 0"_s), qPrintable(r.out));
        QVERIFY2(r.out.contains(u"Step 1 done"_s), qPrintable(r.out));
        // Exactly one pre-upgrade backup must be in 备份, and its full path must appear in the
        // output.
        const QStringList made = backups.entryList({u"升级前备份*.bak"_s}, QDir::Files);
        QCOMPARE(made.size(), 1);
        QVERIFY2(r.out.contains(backups.filePath(made.first())), qPrintable(r.out));
        QCOMPARE(Schema::storedVersion(db), Schema::currentVersion());
        // The dropped index must be back, read through the dialect's query for the table's
        // rebuildable indexes.
        const BoundStatement indexes = db.dialect().rebuildableIndexes(u"系统日志"_s);
        QVERIFY(db.column(indexes.sql, indexes.values).contains(u"系统日志_i2"_s));

        // The second run takes no step and writes no further backup, and backup now works.
        r = examsetup({u"upgrade"_s, u"--site"_s, site});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY(!r.out.contains(u"Step"_s));
        QCOMPARE(backups.entryList({u"升级前备份*.bak"_s}, QDir::Files).size(), 1);
        r = examsetup({u"backup"_s, u"--site"_s, site, u"--output"_s, tmp.filePath(u"x.bak"_s)});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));

        // Stamping one above the current version makes the database newer than the program, which
        // upgrade refuses with exit code 1.
        QVERIFY(Schema::stampVersion(db, Schema::currentVersion() + 1));
        r = examsetup({u"upgrade"_s, u"--site"_s, site});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(u"newer"_s), qPrintable(r.err));
    }

    void helpNamesEveryCommand()
    {
        // --help exits with 0 and its output must mention each command and the listed options.
        const Run r = examsetup({u"--help"_s});
        QCOMPARE(r.exitCode, 0);
        for (const QString &word :
             {u"init"_s, u"demo"_s, u"scale"_s, u"admin-password"_s, u"--force"_s, u"--engine"_s,
              u"--visits"_s, u"passphrase"_s, u"backup"_s, u"restore"_s, u"upgrade"_s,
              u"export-join"_s, u"join"_s, u"--output"_s, u"--from"_s, u"--host"_s, u"analyser"_s,
              u"--sub-item"_s})
            QVERIFY2(r.out.contains(word), qPrintable(word));
    }
};

// No widgets are used here, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestExamSetup)
#include "tst_examsetup.moc"
