/*
 * Drives the Provisioner end to end for each engine row that test::addEngineRows supplies. init
 * makes a site folder and its database, and demo fills them. setAdminPassword, exportJoin, join
 * and scale then work on that site. Each test works inside a QTemporaryDir and, for PostgreSQL, in
 * a database named by a PgName whose destructor drops it, so no test sees another's data. Checks
 * reopen the database through the keys file and ServerConfig that the site itself wrote, which
 * also proves that those files agree with the database. Failure tests check that the error is a
 * single line and that no folder, file or database is left behind.
 */
#include "common/cipherkeys.h"
#include "common/passwordhash.h"
#include "common/site.h"
#include "common/siteconfig.h"
#include "presence/presence.h"
#include "provisioning/provisioning.h"
#include "schema/schema.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

// A database name of its own for each PostgreSQL site; dropped again at the end.
class PgName
{
public:
    // The name joins the process id to a per-process counter, so concurrent test processes and
    // several PgName objects in one process get different names: the second PgName in process 4242
    // is exam_setup_4242_2.
    PgName()
        : m_name(u"exam_setup_%1_%2"_s.arg(QCoreApplication::applicationPid()).arg(++s_counter))
    {
    }
    // Runs when the test function returns, whether it passed or failed. It does nothing for
    // SQLite-only runs without a configured server, and WITH (FORCE) drops the database even while
    // sessions are still connected to it.
    ~PgName()
    {
        if (!test::postgresConfigured())
            return;
        ExamDatabase admin;
        if (admin.open(test::postgresServer()))
            admin.exec(u"DROP DATABASE IF EXISTS %1 WITH (FORCE)"_s.arg(m_name));
    }
    QString name() const { return m_name; }
    // Returns false when the admin connection cannot be opened as well as when no database of this
    // name exists.
    bool exists() const
    {
        ExamDatabase admin;
        return admin.open(test::postgresServer()) &&
               admin.scalar(u"SELECT count(*) FROM pg_database WHERE datname = ?"_s, {m_name})
                       .toInt() > 0;
    }

private:
    // Shared by every PgName; it starts at 0, so the first name ends in _1.
    static inline int s_counter = 0;
    QString m_name;
};

// Builds init options for one engine. The administrator password mixes ASCII and CJK characters to
// carry non-ASCII text through hashing. Only the PostgreSQL branch fills the connection, taking
// host, port and login from the tests' server and the database name from pg.
SiteOptions optionsFor(Engine kind, const QString &site, const PgName &pg)
{
    SiteOptions o;
    o.siteDir = site;
    o.engine = kind;
    o.adminPassword = u"Adm1n-秘密"_s;
    if (kind == Engine::PostgreSql) {
        const ConnectionSettings s = test::postgresServer();
        o.host = s.host;
        o.port = s.port;
        o.user = s.user;
        o.password = s.password;
        o.database = pg.name();
        // The tests' server offers no TLS, and is shared: its settings are not changed.
        o.tls.enabled = false;
    }
    return o;
}

// Opens the database described by the site's server settings, using the keys read from that same
// site folder; on failure the reason is in db.lastError().
bool openSiteDatabase(const QString &site, ExamDatabase &db)
{
    const CipherKeys keys = CipherKeys::fromFile(QDir(site).filePath(Site::keysIniName()));
    return db.open(SiteConnection::server(ServerConfig(site), keys));
}

// True only when the file exists and has no group or other read or write bit. Owner and execute
// bits are not looked at, so this is looser than an exact permission match.
bool ownerOnly(const QString &path)
{
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther;
    const QFileInfo info(path);
    return info.exists() && !(info.permissions() & others);
}

// Returns -1 when the query fails, so a missing table cannot pass as an empty one: comparing
// against 0 or 1 fails instead.
int count(ExamDatabase &db, const QString &sql, const QVariantList &values = {})
{
    bool ok = false;
    const int n = db.scalar(sql, values, &ok).toInt();
    return ok ? n : -1;
}

} // namespace

class TestProvisioning : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls init before every test function and every data row, so each of them runs with
    // the warning check.
    void init() { test::failOnWarnings(); }

    void initAndDemoMakeACompleteSite_data() { test::addEngineRows(); }
    // The site path has two levels of CJK folder names that do not exist yet, so init has to
    // create the parents of a non-ASCII path. demo runs twice, and the counts of 1 below show that
    // the second run inserted no duplicates.
    void initAndDemoMakeACompleteSite()
    {
        EXAM_FETCH_ENGINE(kind);
        QTemporaryDir tmp;
        PgName pg;
        const QString site = tmp.filePath(u"医院/站点"_s);
        Provisioner p;
        const SiteOptions options = optionsFor(kind, site, pg);
        QVERIFY2(p.init(options), qPrintable(p.errorString()));
        QVERIFY2(p.demo(site), qPrintable(p.errorString()));
        QVERIFY2(p.demo(site), qPrintable(p.errorString())); // a second run adds nothing

        const QDir dir(site);
        for (const QString &folder :
             {u"打印格式"_s, u"范本"_s, u"图片"_s, u"备份"_s, u"医院标志"_s})
            QVERIFY2(dir.exists(folder), qPrintable(folder));
        // Each local SQLite file holds only its own tables: the temporary database has the temp
        // table but no backup tables, and the backup template has the backup tables but no temp
        // table.
        for (const QString &file : {Site::tempDatabaseName(), Site::backupTemplateName()}) {
            ExamDatabase local;
            QVERIFY2(local.openSqlite(dir.filePath(file)), qPrintable(file));
            QVERIFY(local.tableExists(Schema::tempTable().name) ==
                    (file == Site::tempDatabaseName()));
            QCOMPARE(Schema::anyExists(local, Schema::backupTables()),
                     file == Site::backupTemplateName());
        }
        QVERIFY(!dir.exists(Site::embeddedDatabaseName() + u".new"_s));

        // Both programs' settings name the database that was made.
        const CipherKeys keys = CipherKeys::fromFile(dir.filePath(Site::keysIniName()));
        // At least one of these keys differs from the built-in defaults, so init wrote keys of its
        // own rather than a copy of the defaults.
        QVERIFY(keys.sql != CipherKeys::defaults().sql ||
                keys.heartbeatA != CipherKeys::defaults().heartbeatA);
        const ConnectionSettings ws = SiteConnection::workstation(WorkstationConfig(site), keys);
        const ConnectionSettings sv = SiteConnection::server(ServerConfig(site), keys);
        QCOMPARE(ws.engine, kind);
        QCOMPARE(sv.engine, kind);
        // With SQLite, both programs point at the embedded file in the site folder. With
        // PostgreSQL, both carry exactly the host, port, database and login given to init.
        if (kind == Engine::Sqlite) {
            QCOMPARE(ws.file, dir.filePath(Site::embeddedDatabaseName()));
            QCOMPARE(sv.file, ws.file);
        } else {
            for (const ConnectionSettings &s : {ws, sv}) {
                QCOMPARE(s.host, options.host);
                QCOMPARE(s.port, options.port);
                QCOMPARE(s.database, options.database);
                QCOMPARE(s.user, options.user);
                QCOMPARE(s.password, options.password);
            }
        }
        // The workstation settings keep the product title under ertr/lqwr and the version under
        // ertr/thsg.
        const WorkstationConfig ini(site);
        QCOMPARE(ini.read(u"ertr"_s, u"lqwr"_s), options.productTitle);
        QCOMPARE(ini.read(u"ertr"_s, u"thsg"_s), options.productVersion);
        // The default report templates, named in the settings.
        for (const auto &[key, file] :
             {std::pair{u"WQDZ"_s, u"放射.html"_s}, std::pair{u"BQGS"_s, u"B超.html"_s},
              std::pair{u"JNGS"_s, u"检验.html"_s}}) {
            // Each template key in section DYWQ must name a file that init wrote, non-empty, into
            // the templates folder.
            QCOMPARE(ini.read(u"DYWQ"_s, key), file);
            QVERIFY2(QFileInfo(dir.filePath(u"打印格式/"_s + file)).size() > 0, qPrintable(file));
        }

        // The server's window and tray icon are captioned too.
        const ServerConfig serverIni(site);
        QCOMPARE(serverIni.read(u"WWEE"_s, u"lqwr"_s), options.productTitle);
        QCOMPARE(serverIni.read(u"WWEE"_s, u"thsg"_s), options.productVersion);

        // Keys of the whole DES length; the secrets readable by their owner only.
        for (const QString &key : keys.values())
            QCOMPARE(key.size(), 8);
        // With PostgreSQL the shared data lives on the server, so only the SQLite row adds the
        // embedded database file to the files that must be closed to group and others.
        QStringList secrets{Site::keysIniName(), Site::workstationIniName(), Site::serverIniName()};
        if (kind == Engine::Sqlite)
            secrets << Site::embeddedDatabaseName();
        for (const QString &name : secrets)
            QVERIFY2(ownerOnly(dir.filePath(name)), qPrintable(name));

        ExamDatabase db;
        QVERIFY2(openSiteDatabase(site, db), qPrintable(db.lastError().message));
        // Every shared table exists, and the stored schema version matches the program's, so the
        // schema was created completely.
        for (const Table &t : Schema::sharedTables())
            QVERIFY2(db.tableExists(t.name), qPrintable(t.name));
        QCOMPARE(Schema::storedVersion(db), Schema::currentVersion());

        // The administrator: every flag, a salted hash of the password.
        QString flagSum;
        // Builds one SQL sum of all permission flag columns; for flags A, B and C it gives "A + B
        // + C", with no leading plus because flagSum is still empty for the first flag.
        for (const QString &flag : Schema::permissionFlags())
            flagSum += (flagSum.isEmpty() ? QString() : u" + "_s) + flag;
        bool ok = false;
        QSqlQuery q =
            db.query(u"SELECT 密码, 所属科室, %1 FROM 权限表 WHERE 操作员 = ?"_s.arg(flagSum),
                     {Provisioner::adminName()}, &ok);
        QVERIFY2(ok && q.next(), qPrintable(db.lastError().message));
        // The stored value is not the plain password, and it verifies the right password but not a
        // wrong one, which shows that a hash was stored.
        QVERIFY(q.value(0).toString() != options.adminPassword);
        QVERIFY(PasswordHash::verify(options.adminPassword, q.value(0).toString()));
        QVERIFY(!PasswordHash::verify(u"wrong"_s, q.value(0).toString()));
        QCOMPARE(q.value(1).toString(), u"系统管理员"_s);
        QCOMPARE(q.value(2).toInt(), 29);

        // These tables hold a single row each, even after demo has run twice.
        QCOMPARE(count(db, u"SELECT count(*) FROM 提示符"_s), 1);
        QCOMPARE(db.scalar(u"SELECT 数字类提示符2 FROM 提示符"_s).toString(), u"↑"_s);
        QCOMPARE(count(db, u"SELECT count(*) FROM 使用设置"_s), 1);
        QCOMPARE(count(db, u"SELECT count(*) FROM 咨询信息"_s), 1);
        for (const QString &d : {u"放射科"_s, u"B超室"_s, u"心电图室"_s, u"检验室"_s, u"综合科"_s,
                                 u"妇产科"_s, u"系统管理员"_s})
            QCOMPARE(count(db, u"SELECT count(*) FROM 科室 WHERE 科室 = ?"_s, {d}), 1);
        QCOMPARE(count(db, u"SELECT count(*) FROM 性别"_s), 2);
        // The lookup tables are checked only for a minimum, so adding entries to them does not
        // break the test.
        QVERIFY(count(db, u"SELECT count(*) FROM 病人类别"_s) >= 3);
        QVERIFY(count(db, u"SELECT count(*) FROM 标本类型"_s) >= 5);
        QVERIFY(count(db, u"SELECT count(*) FROM 结果方式"_s) >= 4);

        // The demo catalogue, once.
        QCOMPARE(
            db.scalar(u"SELECT 项目四 FROM 项目 WHERE 项目名称 = ?"_s, {u"肝功能"_s}).toString(),
            u"白球比值"_s);
        QCOMPARE(
            db.scalar(u"SELECT 上限二 FROM 项目 WHERE 项目名称 = ?"_s, {u"血常规"_s}).toString(),
            u"5.5"_s);
        QCOMPARE(
            count(db,
                  u"SELECT count(*) FROM 项目 WHERE 项目名称 = ? AND 项目二 = ? AND 项目三 = ?"_s,
                  {u"白带常规"_s, u"阴道杆菌"_s, u"上皮细胞"_s}),
            1);
        QCOMPARE(count(db, u"SELECT count(*) FROM 项目 WHERE 项目名称 = ?"_s, {u"药物敏感试验"_s}),
                 1);
        QCOMPARE(count(db, u"SELECT count(*) FROM 项目 WHERE 项目一 LIKE ?"_s, {u"%人绒毛%"_s}), 1);
        for (const QString &c : {u"放射类"_s, u"B超类"_s, u"心电图类"_s})
            QVERIFY(count(db, u"SELECT count(*) FROM 检查项目 WHERE 项目大类 = ?"_s, {c}) > 0);
        for (const auto &[name, department] : Provisioner::demoOperators()) {
            QCOMPARE(count(db, u"SELECT count(*) FROM 权限表 WHERE 操作员 = ? AND 所属科室 = ?"_s,
                           {name, department}),
                     1);
        }
        // Only the administrator plus each demo operator: with three demo operators the table
        // holds 4 rows.
        QCOMPARE(count(db, u"SELECT count(*) FROM 权限表"_s),
                 1 + int(Provisioner::demoOperators().size()));

        // A lost administrator password is replaced.
        db.close();
        // The test's connection is closed before the Provisioner writes and is reopened after, so
        // the check reads what the Provisioner committed.
        QVERIFY2(p.setAdminPassword(site, u"neu"_s), qPrintable(p.errorString()));
        QVERIFY(openSiteDatabase(site, db));
        QVERIFY(
            PasswordHash::verify(u"neu"_s, db.scalar(u"SELECT 密码 FROM 权限表 WHERE 操作员 = ?"_s,
                                                     {Provisioner::adminName()})
                                               .toString()));
    }

    void existingDatabaseNeedsForce_data() { test::addEngineRows(); }
    // A second init on a site that has a database fails, names --force and changes nothing. With
    // force set, the database is made anew: the demo catalogue is gone and the only operator is an
    // administrator with the new password.
    void existingDatabaseNeedsForce()
    {
        EXAM_FETCH_ENGINE(kind);
        QTemporaryDir tmp;
        PgName pg;
        const QString site = tmp.filePath(u"site"_s);
        Provisioner p;
        SiteOptions options = optionsFor(kind, site, pg);
        QVERIFY2(p.init(options), qPrintable(p.errorString()));
        QVERIFY2(p.demo(site), qPrintable(p.errorString()));

        options.adminPassword = u"second"_s;
        QVERIFY(!p.init(options));
        QVERIFY2(p.errorString().contains(u"--force"_s), qPrintable(p.errorString()));
        {
            ExamDatabase db;
            QVERIFY(openSiteDatabase(site, db));
            QVERIFY(count(db, u"SELECT count(*) FROM 项目"_s) > 0); // untouched
        }

        options.force = true;
        QVERIFY2(p.init(options), qPrintable(p.errorString()));
        ExamDatabase db;
        QVERIFY(openSiteDatabase(site, db));
        QCOMPARE(count(db, u"SELECT count(*) FROM 项目"_s), 0);
        QCOMPARE(count(db, u"SELECT count(*) FROM 权限表"_s), 1);
        QVERIFY(
            PasswordHash::verify(u"second"_s, db.scalar(u"SELECT 密码 FROM 权限表"_s).toString()));
    }

    // The engine is stored as an int for EXAM_FETCH_ENGINE. The two PostgreSQL rows differ only by
    // their tags, which the test reads to choose which fault to inject.
    void failureLeavesNothingBehind_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<bool>("underFile");
        QTest::newRow("sqlite, folder under a file") << int(Engine::Sqlite) << true;
        QTest::newRow("postgresql, closed port") << int(Engine::PostgreSql) << false;
        QTest::newRow("postgresql, unknown user") << int(Engine::PostgreSql) << false;
    }
    // init has to fail before or while making the site, and must then leave tmp as it found it.
    // Even the intermediate "new" folder that it would have created must be gone, and with
    // PostgreSQL no database may remain.
    void failureLeavesNothingBehind()
    {
        EXAM_FETCH_ENGINE(kind);
        QFETCH(bool, underFile);
        QTemporaryDir tmp;
        PgName pg;
        QString site = tmp.filePath(u"new/site"_s);
        if (underFile) {
            // An empty plain file stands where a parent folder would be needed; the QFile closes
            // at the end of the block, but the file stays.
            QFile blocker(tmp.filePath(u"plain-file"_s));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            site = tmp.filePath(u"plain-file/site"_s);
        }
        SiteOptions options = optionsFor(kind, site, pg);
        // Port 1 makes the connection fail, and a role that does not exist makes the login fail.
        if (QByteArray(QTest::currentDataTag()).contains("closed port"))
            options.port = 1;
        if (QByteArray(QTest::currentDataTag()).contains("unknown user"))
            options.user = u"no_such_role_x"_s;
        Provisioner p;
        QVERIFY(!p.init(options));
        QVERIFY(!p.errorString().isEmpty());
        QVERIFY2(!p.errorString().contains(u'\n'), qPrintable(p.errorString()));
        const QStringList left =
            QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        // Only the blocker file may remain in the temporary folder.
        QCOMPARE(left, underFile ? QStringList{u"plain-file"_s} : QStringList{});
        if (kind == Engine::PostgreSql)
            QVERIFY(!pg.exists());
    }

    // Here the failure comes after the PostgreSQL database has been made, so init must drop it
    // again and must not write the workstation settings. The site folder, made by mkpath before
    // init ran, must be kept.
    void failureAfterCreatingTheDatabaseDropsIt()
    {
        if (!test::postgresConfigured())
            QSKIP("no PostgreSQL server configured");
        // The database is created, then the site folder's files cannot be written: a
        // folder stands where the temporary database goes.
        QTemporaryDir tmp;
        PgName pg;
        const QString site = tmp.filePath(u"site"_s);
        // A non-empty folder at the temporary database's ".new" path means init cannot write a
        // file there.
        QVERIFY(QDir().mkpath(QDir(site).filePath(Site::tempDatabaseName() + u".new/x"_s)));
        Provisioner p;
        QVERIFY(!p.init(optionsFor(Engine::PostgreSql, site, pg)));
        QVERIFY2(p.errorString().contains(u"temporary database"_s), qPrintable(p.errorString()));
        QVERIFY(!pg.exists());
        QVERIFY(!QFileInfo::exists(QDir(site).filePath(Site::workstationIniName())));
        QVERIFY(QFileInfo::exists(site)); // it was there before
    }

    void hostileNamesAreStoredAsTyped_data() { test::addEngineRows(); }
    // The institution contains quote, statement and comment syntax, and the password contains a
    // quote. Init succeeds, the table still exists and the exact text is found again, which shows
    // that both values reach the database unchanged.
    void hostileNamesAreStoredAsTyped()
    {
        EXAM_FETCH_ENGINE(kind);
        QTemporaryDir tmp;
        PgName pg;
        const QString site = tmp.filePath(u"site"_s);
        SiteOptions options = optionsFor(kind, site, pg);
        options.institution = u"'; DROP TABLE 权限表; --"_s;
        options.adminPassword = u"pass'word"_s;
        Provisioner p;
        QVERIFY2(p.init(options), qPrintable(p.errorString()));
        ExamDatabase db;
        QVERIFY(openSiteDatabase(site, db));
        QVERIFY(db.tableExists(u"权限表"_s));
        QCOMPARE(
            count(db, u"SELECT count(*) FROM 使用设置 WHERE 单位名称 = ?"_s, {options.institution}),
            1);
        QVERIFY(PasswordHash::verify(options.adminPassword,
                                     db.scalar(u"SELECT 密码 FROM 权限表"_s).toString()));
    }

    // A second machine joins a PostgreSQL site: the join file carries the keys and the
    // connection with the address the other machines reach; the folder made from it
    // reaches the same database with the same keys.
    void joinMakesAWorkstationOfTheSite()
    {
        // Only PostgreSQL sites can be joined, so the test is skipped without a configured server.
        if (!test::postgresConfigured())
            QSKIP("no PostgreSQL server configured");
        QTemporaryDir tmp;
        PgName pg;
        const QString server = tmp.filePath(u"server"_s);
        Provisioner p;
        QVERIFY2(p.init(optionsFor(Engine::PostgreSql, server, pg)), qPrintable(p.errorString()));
        const QString joinFile = tmp.filePath(u"join.ini"_s);
        // The site names 127.0.0.1: without --host the machine's network address goes in.
        const QString lan = Provisioner::networkAddress();
        if (!lan.isEmpty()) {
            QVERIFY2(p.exportJoin(server, joinFile), qPrintable(p.errorString()));
            QVERIFY2(p.exportedServer().startsWith(lan), qPrintable(p.exportedServer()));
        }
        const ConnectionSettings pgServer = test::postgresServer();
        // Exported again with the host the tests use for the server, overwriting the file, so the
        // new workstation reaches the database at an address known to work here.
        QVERIFY2(p.exportJoin(server, joinFile, pgServer.host), qPrintable(p.errorString()));
        QVERIFY(ownerOnly(joinFile));

        // The station's nested CJK path must be created by join itself.
        const QString station = tmp.filePath(u"站点/工作站"_s);
        QVERIFY2(p.join(station, joinFile), qPrintable(p.errorString()));
        const QDir dir(station);
        for (const QString &name : {Site::keysIniName(), Site::workstationIniName()})
            QVERIFY2(ownerOnly(dir.filePath(name)), qPrintable(name));
        for (const QString &name : {Site::tempDatabaseName(), Site::backupTemplateName()})
            QVERIFY2(dir.exists(name), qPrintable(name));
        QVERIFY(dir.exists(u"打印格式"_s));
        // A joined workstation gets its own local files and templates, but no server settings.
        QVERIFY(!dir.exists(Site::serverIniName()));
        const CipherKeys serverKeys =
            CipherKeys::fromFile(QDir(server).filePath(Site::keysIniName()));
        const CipherKeys stationKeys = CipherKeys::fromFile(dir.filePath(Site::keysIniName()));
        QCOMPARE(stationKeys.values(), serverKeys.values());
        const ConnectionSettings settings =
            SiteConnection::workstation(WorkstationConfig(station), stationKeys);
        QCOMPARE(settings.engine, Engine::PostgreSql);
        QCOMPARE(settings.database, pg.name());
        QCOMPARE(settings.port, pgServer.port);
        // The station's settings carry the default product title, since the site was made with
        // default options.
        QCOMPARE(WorkstationConfig(station).read(u"ertr"_s, u"lqwr"_s), SiteOptions().productTitle);
        ExamDatabase db;
        QVERIFY2(db.open(settings), qPrintable(db.lastError().message));
        // One row, the administrator alone: the workstation reaches the same database that init
        // made, which has no demo operators.
        QCOMPARE(count(db, u"SELECT count(*) FROM 权限表"_s), 1);
        db.close();

        // A folder that already is a site is kept unless asked.
        QVERIFY(!p.join(station, joinFile));
        QVERIFY2(p.errorString().contains(u"--force"_s), qPrintable(p.errorString()));
        QVERIFY2(p.join(station, joinFile, true), qPrintable(p.errorString()));
    }

    // join says what is wrong and leaves nothing behind.
    void joinRefusesWhatCannotWork_data()
    {
        // Each row names one fault to inject and a piece of text the error must contain.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("no join file") << u"missing"_s << u"cannot read the join file"_s;
        QTest::newRow("keys missing") << u"keys"_s << u"keys are missing"_s;
        QTest::newRow("closed port") << u"port"_s << u"cannot connect"_s;
        QTest::newRow("no such database") << u"database"_s << u"cannot connect"_s;
        QTest::newRow("other keys") << u"other keys"_s << u"heartbeat"_s;
        QTest::newRow("TLS without the site's CA") << u"no ca"_s << u"carries no CA certificate"_s;
        QTest::newRow("older database") << u"older"_s << u"older than this program's"_s;
        QTest::newRow("newer database") << u"newer"_s << u"newer than this program's"_s;
    }
    // A valid join file is exported from a fresh site, then one fault is made in the file or the
    // database. join must then fail with the expected single-line message, and the station folder
    // must not exist afterwards.
    void joinRefusesWhatCannotWork()
    {
        if (!test::postgresConfigured())
            QSKIP("no PostgreSQL server configured");
        QFETCH(QString, fault);
        QFETCH(QString, message);
        QTemporaryDir tmp;
        PgName pg;
        const QString server = tmp.filePath(u"server"_s);
        Provisioner p;
        QVERIFY2(p.init(optionsFor(Engine::PostgreSql, server, pg)), qPrintable(p.errorString()));
        const QString joinFile = tmp.filePath(u"join.ini"_s);
        QVERIFY2(p.exportJoin(server, joinFile, test::postgresServer().host),
                 qPrintable(p.errorString()));
        // Opened before the branches; in the "missing" row the file is then removed, so join has
        // nothing to read.
        IniFile join(joinFile);
        if (fault == u"missing"_s) {
            QVERIFY(QFile::remove(joinFile));
        } else if (fault == u"keys"_s) {
            QVERIFY(join.removeKey(u"KEYS"_s, u"AA"_s));
        } else if (fault == u"port"_s) {
            QVERIFY(join.write(u"JOIN"_s, u"server"_s, u"127.0.0.1:1"_s));
        } else if (fault == u"database"_s) {
            QVERIFY(join.write(u"JOIN"_s, u"database"_s, u"no_such_database_x"_s));
        } else if (fault == u"no ca"_s) {
            QVERIFY(join.write(u"JOIN"_s, u"tls"_s, u"verify-full"_s));
        } else if (fault == u"older"_s || fault == u"newer"_s) {
            ExamDatabase db;
            QVERIFY(openSiteDatabase(server, db));
            // The stored version is stamped one away from the current one: if the current version
            // were 7, the older row stores 6 and the newer row stores 8.
            QVERIFY(Schema::stampVersion(db, Schema::currentVersion() +
                                                 (fault == u"older"_s ? -1 : 1)));
        } else {
            // The server runs with the site's keys; the join file has others.
            ExamDatabase db;
            QVERIFY(openSiteDatabase(server, db));
            const CipherKeys siteKeys =
                CipherKeys::fromFile(QDir(server).filePath(Site::keysIniName()));
            // A heartbeat is written into the database with the site's keys, and then freshly
            // generated keys overwrite those in the join file. The mismatch is expected to surface
            // in the heartbeat check.
            HeartbeatWriter writer(db, siteKeys);
            QVERIFY(writer.start() && writer.tick());
            QVERIFY(CipherKeys::generate().writeTo(join));
        }
        const QString station = tmp.filePath(u"station"_s);
        QVERIFY(!p.join(station, joinFile));
        QVERIFY2(p.errorString().contains(message), qPrintable(p.errorString()));
        QVERIFY2(!p.errorString().contains(u'\n'), qPrintable(p.errorString()));
        QVERIFY(!QFileInfo::exists(station));
    }

    // A SQLite site has no server for other machines to reach, so exportJoin refuses, points to
    // --engine postgresql and writes no join file.
    void exportJoinNeedsAPostgresSite()
    {
        QTemporaryDir tmp;
        PgName pg;
        const QString site = tmp.filePath(u"site"_s);
        Provisioner p;
        QVERIFY2(p.init(optionsFor(Engine::Sqlite, site, pg)), qPrintable(p.errorString()));
        QVERIFY(!p.exportJoin(site, tmp.filePath(u"join.ini"_s), u"10.0.0.5"_s));
        QVERIFY2(p.errorString().contains(u"--engine postgresql"_s), qPrintable(p.errorString()));
        QVERIFY(!QFileInfo::exists(tmp.filePath(u"join.ini"_s)));
    }

    // A damaged keys file is no reason to use the built-in keys.
    void damagedKeysAreRefused()
    {
        QTemporaryDir tmp;
        PgName pg;
        const QString site = tmp.filePath(u"site"_s);
        Provisioner p;
        QVERIFY2(p.init(optionsFor(Engine::Sqlite, site, pg)), qPrintable(p.errorString()));
        IniFile keys(QDir(site).filePath(Site::keysIniName()));
        // Only the SQL key is removed from the KEYS section; demo must fail and name the keys
        // file.
        QVERIFY(keys.removeKey(u"KEYS"_s, u"SQL"_s));
        QVERIFY(!p.demo(site));
        QVERIFY2(p.errorString().contains(Site::keysIniName()), qPrintable(p.errorString()));
    }

    void scaleAddsUniqueVisits_data() { test::addEngineRows(); }
    // Two runs, of 350 and 250 visits, must give 600 distinct visits. lastScale reports only the
    // second run, with 2 to 4 requests per visit, that is 500 to 1000 requests.
    void scaleAddsUniqueVisits()
    {
        EXAM_FETCH_ENGINE(kind);
        QTemporaryDir tmp;
        PgName pg;
        const QString site = tmp.filePath(u"site"_s);
        Provisioner p;
        QVERIFY2(p.init(optionsFor(kind, site, pg)), qPrintable(p.errorString()));
        // Two runs: the second continues after the numbers of the first.
        QVERIFY2(p.scale(site, 350), qPrintable(p.errorString()));
        QVERIFY2(p.scale(site, 250), qPrintable(p.errorString()));
        QCOMPARE(p.lastScale().visits, qint64(250));
        QVERIFY(p.lastScale().requests >= 2 * 250 && p.lastScale().requests <= 4 * 250);

        ExamDatabase db;
        QVERIFY(openSiteDatabase(site, db));
        QCOMPARE(count(db, u"SELECT count(*) FROM 病人资料主表"_s), 600);
        QCOMPARE(count(db, u"SELECT count(DISTINCT 病人单号) FROM 病人资料主表"_s), 600);
        QCOMPARE(count(db, u"SELECT count(DISTINCT 流水号) FROM 病人资料主表"_s), 600);
        // The second run continued from 351 to 600, and running numbers are zero-padded to six
        // digits.
        QCOMPARE(db.scalar(u"SELECT max(流水号) FROM 病人资料主表"_s).toString(), u"KXRD-000600"_s);
        QCOMPARE(count(db, u"SELECT count(*) FROM 系统日志"_s), 600);
        QCOMPARE(count(db, u"SELECT count(DISTINCT 自动编号) FROM 系统日志"_s), 600);
        // The planner has the statistics of what scale loaded.
        QVERIFY(
            count(db,
                  kind == Engine::Sqlite
                      ? u"SELECT count(*) FROM sqlite_stat1 WHERE tbl = ?"_s
                      : u"SELECT count(*) FROM pg_class WHERE relname = ? AND reltuples >= 600"_s,
                  {u"病人资料主表"_s}) > 0);
        // Every request belongs to a visit; some are saved, some printed.
        QCOMPARE(
            count(
                db,
                u"SELECT count(*) FROM 病人资料子表 WHERE 病人单号 NOT IN (SELECT 病人单号 FROM 病人资料主表)"_s),
            0);
        QVERIFY(count(db, u"SELECT count(*) FROM 病人资料子表 WHERE 打印标志 = 1"_s) > 0);
        QVERIFY(count(db, u"SELECT count(*) FROM 病人资料子表 WHERE 保存标志 = 0"_s) > 0);
        QVERIFY(count(db, u"SELECT count(*) FROM 病人资料子表 WHERE 结果1 <> ''"_s) > 0);
        bool ok = false;
        QSqlQuery q = db.query(u"SELECT 病人单号, 流水号 FROM 病人资料主表"_s, {}, &ok);
        QVERIFY(ok);
        // Each visit id has 11 characters, and each running number is "KXRD-" (5 characters) plus
        // six digits, also 11.
        while (q.next()) {
            QCOMPARE(q.value(0).toString().size(), 11);
            QVERIFY(q.value(1).toString().startsWith(u"KXRD-"_s));
            QCOMPARE(q.value(1).toString().size(), 11);
        }
    }

    // Scale data goes on past the last running number of six digits with a seventh.
    void scaleGoesOnPastSixDigits_data() { test::addEngineRows(); }
    // A row with running number 999998 is put in by hand, and three scaled visits must follow as
    // 999999, 1000000 and 1000001. As text, KXRD-1000000 sorts before KXRD-999999, so this
    // sequence also checks the numbering after the seventh digit appears.
    void scaleGoesOnPastSixDigits()
    {
        EXAM_FETCH_ENGINE(kind);
        QTemporaryDir tmp;
        PgName pg;
        const QString site = tmp.filePath(u"site"_s);
        Provisioner p;
        QVERIFY2(p.init(optionsFor(kind, site, pg)), qPrintable(p.errorString()));
        {
            ExamDatabase db;
            QVERIFY(openSiteDatabase(site, db));
            QVERIFY(db.exec(u"INSERT INTO 病人资料主表 (病人单号, 流水号) VALUES (?, ?)"_s,
                            {u"20000101001"_s, u"KXRD-999998"_s}));
        }
        QVERIFY2(p.scale(site, 3), qPrintable(p.errorString()));
        ExamDatabase db;
        QVERIFY(openSiteDatabase(site, db));
        QStringList numbers;
        // Ordering by ID gives the order in which the rows were inserted.
        for (const QSqlRecord &row : db.records(u"SELECT 流水号 FROM 病人资料主表 ORDER BY ID"_s))
            numbers << row.value(0).toString();
        QCOMPARE(numbers, (QStringList{u"KXRD-999998"_s, u"KXRD-999999"_s, u"KXRD-1000000"_s,
                                       u"KXRD-1000001"_s}));
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication; no GUI is needed.
QTEST_GUILESS_MAIN(TestProvisioning)
#include "tst_provisioning.moc"
