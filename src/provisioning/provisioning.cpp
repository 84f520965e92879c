/*
 * Sets up and looks after the sites of examsetup through Provisioner. init creates the site folder
 * and the shared database, either a SQLite file or a PostgreSQL database, with its tables and
 * starting rows; it also creates the local SQLite files, the cipher keys and both settings files.
 * certificate, setRestorePassphrases, upgrade, exportJoin, join and setAdminPassword each work on
 * a site made that way. init and join register what they create with an Undo object, which removes
 * it again unless the run reaches dismiss(). Errors go through fail(), which keeps a one-line
 * message, and notes for the user collect in m_notes.
 */
#include "provisioning/provisioning.h"

#include "backup/backupengine.h"
#include "backup/restorepassphrase.h"
#include "common/cipherkeys.h"
#include "common/logging.h"
#include "common/passwordhash.h"
#include "common/site.h"
#include "common/siteconfig.h"
#include "common/textcipher.h"
#include "provisioning/joinfile.h"
#include "provisioning/tablerows.h"
#include "schema/schema.h"
#include "schema/upgrades.h"
#include "workstation/reports/defaultreporttemplates.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace exam {

using provisioning::insertOperator;
using provisioning::insertRow;

namespace {

// These are the folders each site and workstation folder gets; init and join create the ones that
// are missing.
QStringList siteFolders()
{
    return {u"打印格式"_s, u"范本"_s, u"图片"_s, u"备份"_s, u"医院标志"_s};
}

// Removes the file together with the side files SQLite may leave next to it; files that do not
// exist are passed over.
void removeSqliteFile(const QString &path)
{
    QFile::remove(path);
    QFile::remove(path + u"-wal"_s);
    QFile::remove(path + u"-shm"_s);
    QFile::remove(path + u"-journal"_s);
}

// Removes what a failed run made: files and folders it created, a PostgreSQL database it
// created. Declared before the connections of a run so it runs after they are closed.
class Undo
{
public:
    Undo() = default;
    Undo(const Undo &) = delete;
    Undo &operator=(const Undo &) = delete;
    // Unless dismissed, drops the database the run created through a new maintenance connection,
    // ignoring a failed drop. It then removes the registered paths newest first, the reverse of
    // the order in which they were made.
    ~Undo()
    {
        if (m_dismissed)
            return;
        if (!m_database.isEmpty()) {
            ExamDatabase admin;
            if (admin.open(m_maintenance))
                admin.exec(admin.dialect().dropDatabase(m_database));
        }
        for (auto it = m_paths.crbegin(); it != m_paths.crend(); ++it) {
            if (it->second)
                QDir(it->first).removeRecursively();
            else
                removeSqliteFile(it->first);
        }
    }
    void addFile(const QString &path) { m_paths.append({path, false}); }
    void addFolder(const QString &path) { m_paths.append({path, true}); }
    void addDatabase(const ConnectionSettings &maintenance, const QString &name)
    {
        m_maintenance = maintenance;
        m_database = name;
    }
    void dismiss() { m_dismissed = true; }

private:
    QList<std::pair<QString, bool>> m_paths; // path, is a folder this run made
    ConnectionSettings m_maintenance;
    QString m_database;
    bool m_dismissed = false;
};

// The first folder of the path that does not exist yet (the one to remove again).
QString firstMissingFolder(const QString &path)
{
    QString missing;
    QFileInfo info(path);
    // The loop walks up while the path does not exist. With /a existing, /a/b/c gives /a/b, the
    // top folder that mkpath will make; an existing path gives an empty string. At the root the
    // parent equals the path, and the walk stops there.
    while (!info.exists()) {
        missing = info.absoluteFilePath();
        const QString parent = info.absolutePath();
        if (parent == missing)
            break;
        info = QFileInfo(parent);
    }
    return missing;
}

// What the settings files of a site say: the shared database (an empty server: the SQLite
// file in the site folder) and the product texts.
struct SiteSettings
{
    SqlValues connection;
    TlsMode tls = TlsMode::Default; // PostgreSQL: the TLS setting
    QString productTitle;
    QString productVersion;
    bool fileMode() const { return connection.server.isEmpty(); }
};

// The file is made owner-only before the keys go in; error is written only on failure.
bool writeKeys(const QString &path, const CipherKeys &keys, QString *error)
{
    IniFile ini(path);
    ini.setOwnerOnly(true);
    if (keys.writeTo(ini))
        return true;
    *error = u"cannot write %1: %2"_s.arg(path, ini.errorString());
    return false;
}

// The connection part of either settings file; fileName: the value of ertr/szgmc in file
// mode (scrambled in "vozod.ini", plain in "服务器配置.ini").
bool writeConnection(IniFile &ini, const CipherKeys &keys, const SiteSettings &settings,
                     const QString &fileName)
{
    const QString section = SiteConnection::fileModeSection();
    const QString modeKey = SiteConnection::fileModeKey();
    // In file mode the mode marker and the database file name are written, and the SQL keys fwqt,
    // sjgm, dnm and dnmm are removed, so a file that once held a PostgreSQL connection keeps none
    // of it.
    if (settings.fileMode()) {
        if (!ini.write(section, modeKey, SiteConnection::fileModeValue()) ||
            !ini.write(u"ertr"_s, u"szgmc"_s, fileName))
            return false;
        for (const QString &key : {u"fwqt"_s, u"sjgm"_s, u"dnm"_s, u"dnmm"_s}) {
            if (!ini.removeKey(u"SQL"_s, key))
                return false;
        }
        return true;
    }
    // With a server, the SQL values are written and the file-mode marker and file name removed. A
    // Default TLS mode writes nothing, so any TLS entry already in the file stays as it is.
    return SiteConnection::writeSqlValues(ini, keys, settings.connection) &&
           ini.removeKey(section, modeKey) && ini.removeKey(u"ertr"_s, u"szgmc"_s) &&
           (settings.tls == TlsMode::Default || SiteConnection::writeTlsMode(ini, settings.tls));
}

bool writeWorkstationSettings(WorkstationConfig &ini, const CipherKeys &keys,
                              const SiteSettings &settings, QString *error)
{
    // The product texts go into section ertr under lqwr and thsg, the same keys exportJoin reads
    // back.
    const bool ok =
        ini.writeEntries(u"ertr"_s, {{u"lqwr"_s, settings.productTitle},
                                     {u"thsg"_s, settings.productVersion}}) &&
        writeConnection(ini, keys, settings,
                        TextCipher::encode(Site::embeddedDatabaseName(), keys.databaseFile));
    if (!ok)
        *error = u"cannot write %1: %2"_s.arg(ini.path(), ini.errorString());
    return ok;
}

bool writeServerSettings(ServerConfig &ini, const CipherKeys &keys, const SiteSettings &settings,
                         QString *error)
{
    // WWEE holds the captions of the server's window and tray icon.
    const bool ok = ini.writeEntries(u"WWEE"_s, {{u"lqwr"_s, settings.productTitle},
                                                 {u"thsg"_s, settings.productVersion}}) &&
                    writeConnection(ini, keys, settings, Site::embeddedDatabaseName());
    if (!ok)
        *error = u"cannot write %1: %2"_s.arg(ini.path(), ini.errorString());
    return ok;
}

struct Dictionary
{
    QString table;
    QStringList columns;
    QList<QStringList> rows;
};

// These are the starting rows of the dictionary tables. Each table has one column except 科室, whose
// rows also give the department type.
QList<Dictionary> dictionaries()
{
    const QString examining = u"检查科室"_s;
    const QString requesting = u"临床科室"_s;
    return {
        {u"科室"_s,
         {u"科室"_s, u"科室类型"_s},
         {{u"放射科"_s, examining},
          {u"B超室"_s, examining},
          {u"心电图室"_s, examining},
          {u"检验室"_s, examining},
          {u"综合科"_s, requesting},
          {u"妇产科"_s, requesting},
          {u"系统管理员"_s, u"管理"_s}}},
        {u"病人类别"_s, {u"病人类别"_s}, {{u"门诊"_s}, {u"住院"_s}, {u"体检"_s}, {u"急诊"_s}}},
        {u"性别"_s, {u"性别"_s}, {{u"男"_s}, {u"女"_s}}},
        {u"标本类型"_s,
         {u"标本类型"_s},
         {{u"血清"_s},
          {u"全血"_s},
          {u"血浆"_s},
          {u"尿液"_s},
          {u"粪便"_s},
          {u"分泌物"_s},
          {u"脑脊液"_s}}},
        {u"结果方式"_s,
         {u"结果"_s},
         {{u"阴性"_s}, {u"阳性"_s}, {u"弱阳性"_s}, {u"未见异常"_s}, {u"正常"_s}, {u"异常"_s}}},
        {u"项目大类"_s,
         {u"项目大类"_s},
         {{u"生化"_s}, {u"血液"_s}, {u"体液"_s}, {u"免疫"_s}, {u"微生物"_s}}},
    };
}

bool fillSharedTables(ExamDatabase &db, const SiteOptions &options, QString *error)
{
    // A failed statement's message is copied into error when error is given, and the result is
    // passed on as a bool.
    const auto check = [error](const SqlResult &r) {
        if (!r && error)
            *error = r.error.message;
        return bool(r);
    };
    // Below, above and within the limits; text normal and abnormal; lower and higher grades.
    if (!check(insertRow(
            db, u"提示符"_s,
            {u"数字类提示符1"_s, u"数字类提示符2"_s, u"数字类提示符3"_s, u"文字类提示符1"_s,
             u"文字类提示符2"_s, u"符号类提示符1"_s, u"符号类提示符2"_s, u"为空时提示"_s,
             u"数字提示"_s, u"字符提示"_s},
            {u"↓"_s, u"↑"_s, QString(), QString(), u"*"_s, u"-"_s, u"+"_s, QString(), 1, 1})))
        return false;
    // One settings row carries options.institution; its other text columns start empty, and its
    // three flag columns start at 0.
    if (!check(insertRow(db, u"使用设置"_s,
                         {u"单位名称"_s, u"打印格式"_s, u"医院标志"_s, u"背景"_s, u"是否审核"_s,
                          u"关闭前压缩"_s, u"是否登记金额"_s},
                         {options.institution, QString(), QString(), QString(), 0, 0, 0})))
        return false;
    if (!check(insertRow(db, u"咨询信息"_s, {u"咨询信息"_s, u"项目名称"_s, u"医院信息"_s},
                         {u"本报告仅对所检标本负责，如有疑问请于三日内咨询。"_s, QString(),
                          options.institution})))
        return false;
    // Each dictionary row is inserted on its own. The first failure ends the fill, and the
    // transaction in createSharedTables then keeps none of the rows already written.
    for (const Dictionary &d : dictionaries()) {
        for (const QStringList &row : d.rows) {
            QVariantList values;
            for (const QString &v : row)
                values << v;
            if (!check(insertRow(db, d.table, d.columns, values)))
                return false;
        }
    }
    // The administrator is inserted last: adminName in adminDepartment, with the password given to
    // init.
    return check(insertOperator(db, Provisioner::adminName(), Provisioner::adminDepartment(),
                                options.adminPassword, {}, true));
}

// Makes the shared tables and fills them, in one transaction: a failure leaves nothing
// behind. replace: the system's tables found in the database are dropped first.
bool createSharedTables(ExamDatabase &db, const SiteOptions &options, bool replace, QString *error)
{
    Transaction transaction(db);
    if (!transaction.isActive()) {
        *error = transaction.error().message;
        return false;
    }
    for (const Table &t : Schema::sharedTables()) {
        // Without replace nothing is dropped. With replace, only the tables that exist are
        // dropped, so a partial set left by an earlier run is handled too.
        if (!replace || !db.tableExists(t.name))
            continue;
        if (const SqlResult r = db.exec(u"DROP TABLE "_s + t.name); !r) {
            *error = u"cannot drop the table %1: %2"_s.arg(t.name, r.error.message);
            return false;
        }
    }
    // Schema::create fills in error itself; only the prefix is added to its message.
    if (!Schema::create(db, Schema::sharedTables(), error)) {
        *error = u"cannot create the tables: "_s + *error;
        return false;
    }
    if (!fillSharedTables(db, options, error)) {
        *error = u"cannot fill the tables: "_s + *error;
        return false;
    }
    if (!transaction.commit()) {
        *error = u"cannot create the tables: "_s + transaction.error().message;
        return false;
    }
    return true;
}

// Used by both init and join, for the temporary database and for the backup template.
bool createSqliteFile(const QString &path, const QList<Table> &tables, QString *error)
{
    ExamDatabase db;
    if (!db.openSqlite(path, true)) {
        *error = db.lastError().message;
        return false;
    }
    return Schema::create(db, tables, error);
}

} // namespace

QString Provisioner::adminName()
{
    return u"系统管理员"_s;
}
QString Provisioner::adminDepartment()
{
    return departmentName(Department::Administrator);
}

// simplified() joins the lines and collapses runs of white space: "a\n  b" becomes "a b".
bool Provisioner::fail(const QString &error)
{
    // Engine messages span lines; the error is reported as one.
    m_error = error.simplified();
    return false;
}

bool Provisioner::init(const SiteOptions &o)
{
    m_error.clear();
    m_notes.clear();
    // The checks that need neither the disk nor a server come first, so a bad option leaves
    // nothing behind.
    if (o.siteDir.isEmpty())
        return fail(u"no site folder given"_s);
    if (o.adminPassword.isEmpty())
        return fail(u"the administrator password must not be empty"_s);
    const bool pg = o.engine == Engine::PostgreSql;
    if (pg && (o.host.isEmpty() || o.database.isEmpty() || o.user.isEmpty()))
        return fail(u"PostgreSQL needs a host, a database name and a user"_s);
    if (pg && (o.port <= 0 || o.port > 65535))
        return fail(u"invalid port %1"_s.arg(o.port));
    // Everything the settings files will hold must read back as it was given.
    const QList<std::pair<QString, QString>> kept{
        {u"host"_s, o.host},          {u"database"_s, o.database},
        {u"user"_s, o.user},          {u"password"_s, o.password},
        {u"title"_s, o.productTitle}, {u"version"_s, o.productVersion}};
    // A value that IniFile cannot store so that it reads back the same stops the run and names its
    // problem, before anything is created.
    for (const auto &[what, value] : kept) {
        const QString problem = IniFile::valueProblem(value);
        if (!problem.isEmpty())
            return fail(u"the %1 cannot be kept in the settings files: %2"_s.arg(what, problem));
    }

    Undo undo; // destroyed last: after every connection below is closed
    const QString site = QDir(o.siteDir).absolutePath();
    const QFileInfo siteInfo(site);
    if (siteInfo.exists() && !siteInfo.isDir())
        return fail(u"the site folder %1 is not a folder"_s.arg(site));
    if (!siteInfo.exists()) {
        // The top-most missing folder is found before mkpath, while it still does not exist.
        // Registering it lets the undo remove the whole chain of new folders.
        const QString created = firstMissingFolder(site);
        if (!QDir().mkpath(site))
            return fail(u"cannot create the site folder %1"_s.arg(site));
        undo.addFolder(created);
    }
    const QDir dir(site);
    // Only folders created now are registered, so the undo never removes a folder that existed
    // before, nor its content.
    for (const QString &folder : siteFolders()) {
        if (dir.exists(folder))
            continue;
        if (!dir.mkdir(folder))
            return fail(u"cannot create the folder %1"_s.arg(dir.filePath(folder)));
        undo.addFolder(dir.filePath(folder));
    }

    // Files are built under a working name and put in place once everything worked, so a
    // failed run (with --force too) leaves the old ones alone.
    QList<std::pair<QString, QString>> moves; // working name, final name
    // Turns a final name into "<name>.new" and removes whatever an earlier run left under that
    // name. It then registers the working name with the undo and queues the rename to the final
    // name.
    const auto working = [&](const QString &name) {
        const QString final = dir.filePath(name);
        const QString temp = final + u".new"_s;
        removeSqliteFile(temp);
        undo.addFile(temp);
        moves.append({temp, final});
        return temp;
    };

    QString error;
    ConnectionSettings maintenance;
    if (!pg) {
        const QString file = dir.filePath(Site::embeddedDatabaseName());
        // An existing SQLite database needs force. Even then the new database is built under the
        // working name and replaces the old one only among the moves below.
        if (QFileInfo::exists(file) && !o.force)
            return fail(
                u"the site already has a database (%1); use --force to replace it"_s.arg(file));
        ExamDatabase db;
        if (!db.openSqlite(working(Site::embeddedDatabaseName()), true))
            return fail(u"cannot create the database %1: %2"_s.arg(file, db.lastError().message));
        // replace is false here because the working file is new and empty.
        if (!createSharedTables(db, o, false, &error))
            return fail(u"cannot create the database %1: %2"_s.arg(file, error));
    } else {
        // The maintenance connection goes to the postgres database, so the target database can be
        // looked up and created before it is opened.
        maintenance.engine = Engine::PostgreSql;
        maintenance.host = o.host;
        maintenance.port = o.port;
        maintenance.user = o.user;
        maintenance.password = o.password;
        maintenance.database = u"postgres"_s;
        maintenance.splitHostPort();
        const QString where = maintenance.serverText();
        {
            ExamDatabase admin;
            if (!admin.open(maintenance))
                return fail(u"cannot connect to PostgreSQL at %1 as %2: %3"_s.arg(
                    where, o.user, admin.lastError().message));
            bool ok = false;
            const int found = admin
                                  .scalar(u"SELECT count(*) FROM pg_database WHERE datname = ?"_s,
                                          {o.database}, &ok)
                                  .toInt();
            if (!ok)
                return fail(u"PostgreSQL at %1: %2"_s.arg(where, admin.lastError().message));
            // Only a database that this run creates is registered for dropping; a database that
            // already existed is never dropped by the undo.
            if (found == 0) {
                const SqlResult r = admin.exec(admin.dialect().createDatabase(o.database));
                if (!r)
                    return fail(u"cannot create the database %1 at %2: %3"_s.arg(o.database, where,
                                                                                 r.error.message));
                undo.addDatabase(maintenance, o.database);
            }
        }
        ConnectionSettings target = maintenance;
        target.database = o.database;
        ExamDatabase db;
        if (!db.open(target))
            return fail(u"cannot open the database %1 at %2: %3"_s.arg(o.database, where,
                                                                       db.lastError().message));
        // System tables already in the database need force. With force they are dropped and made
        // again inside the same transaction.
        const bool exists = Schema::anyExists(db, Schema::sharedTables());
        if (exists && !o.force)
            return fail(
                u"the database %1 at %2 already holds the system's tables; use --force to replace them"_s
                    .arg(o.database, where));
        if (!createSharedTables(db, o, exists, &error))
            return fail(u"PostgreSQL at %1: %2"_s.arg(where, error));
    }

    // The local files are built whatever the engine: the temporary database with its one table,
    // and the backup template with the backup tables.
    if (!createSqliteFile(working(Site::tempDatabaseName()), {Schema::tempTable()}, &error))
        return fail(u"cannot create the temporary database: "_s + error);
    if (!createSqliteFile(working(Site::backupTemplateName()), Schema::backupTables(), &error))
        return fail(u"cannot create the backup template: "_s + error);

    // The renames run only after every file has been built. An existing final file and its side
    // files are removed first, because QFile::rename does not overwrite. Only final files that did
    // not exist before are registered for the undo.
    for (const auto &[temp, final] : moves) {
        const bool existed = QFileInfo::exists(final);
        removeSqliteFile(final);
        if (!QFile::rename(temp, final))
            return fail(u"cannot write %1"_s.arg(final));
        if (!existed)
            undo.addFile(final);
    }

    // The site's own cipher keys, so that its settings are not scrambled with built-in keys.
    // A second init keeps them: the settings and passwords already scrambled stay readable.
    const QString keysPath = dir.filePath(Site::keysIniName());
    if (!QFileInfo::exists(keysPath)) {
        // The path is registered before writing, so a partly written keys file is removed as well.
        undo.addFile(keysPath);
        if (!writeKeys(keysPath, CipherKeys::generate(), &error))
            return fail(error);
    }
    // The keys are read back from the file, whether it is new or kept, so the settings below are
    // scrambled with the keys on disk.
    const CipherKeys keys = CipherKeys::fromFile(keysPath, &error);
    if (!error.isEmpty())
        return fail(error);
    // storePassphrases has already set the error.
    if (!storePassphrases(keysPath, o.stationPassphrase, o.serverPassphrase))
        return false;

    WorkstationConfig workstation(site);
    ServerConfig server(site);
    // Settings files that already existed are kept when the run fails, while new ones are removed.
    for (IniFile *ini : std::initializer_list<IniFile *>{&workstation, &server}) {
        if (!QFileInfo::exists(ini->path()))
            undo.addFile(ini->path());
    }
    SiteSettings settings;
    settings.productTitle = o.productTitle;
    settings.productVersion = o.productVersion;
    if (pg) {
        settings.connection.server = maintenance.serverText();
        settings.connection.database = o.database;
        settings.connection.login = o.user;
        settings.connection.password = o.password;
        // A PostgreSQL site starts at Disable, which stays when TLS is off. A site in file mode
        // keeps Default and so gets no TLS mode written.
        settings.tls = TlsMode::Disable;
        if (!o.tls.enabled) {
            m_notes << u"WARNING: TLS is off (--no-tls): the programs connect to the database in "
                       "the clear, for a test network only"_s;
        } else {
            const QString folder = dir.filePath(Site::certificateFolderName());
            // The certificate folder is registered only when this run creates it.
            if (!QFileInfo::exists(folder))
                undo.addFolder(folder);
            const std::optional<TlsMode> mode = setUpTls(site, o.tls, maintenance);
            // setUpTls has already stored the error.
            if (!mode)
                return false;
            settings.tls = *mode;
        }
    }
    if (!writeWorkstationSettings(workstation, keys, settings, &error) ||
        !writeServerSettings(server, keys, settings, &error))
        return fail(error);
    // The report templates of 打印格式, named in "vozod.ini"; a site's own are kept.
    if (!installDefaultReportTemplates(site, &error))
        return fail(u"cannot install the report templates: "_s + error);

    // From here on, the undo keeps everything this run made.
    undo.dismiss();
    return true;
}

std::optional<TlsMode> Provisioner::setUpTls(const QString &site, const TlsOptions &options,
                                             const ConnectionSettings &admin)
{
    // Sets up the site's TLS files through SiteTls and picks the mode for the admin settings. It
    // then hands apply() a copy of those settings with that mode and the site's CA file, and
    // passes the notes of SiteTls on to the caller.
    SiteTls tls(site);
    if (!tls.setUp(options, admin)) {
        fail(tls.errorString());
        return std::nullopt;
    }
    const TlsMode mode = tls.modeFor(admin);
    ConnectionSettings check = admin;
    check.tls = mode;
    check.caFile = tls.caPath();
    tls.apply(admin, check);
    m_notes << tls.notes();
    return mode;
}

bool Provisioner::certificate(const QString &siteDir, const TlsOptions &options)
{
    m_error.clear();
    m_notes.clear();
    const QString site = QDir(siteDir).absolutePath();
    if (!QFileInfo::exists(QDir(site).filePath(Site::serverIniName())))
        return fail(u"%1 has no %2; run examsetup init first"_s.arg(site, Site::serverIniName()));
    QString error;
    const CipherKeys keys = CipherKeys::fromFile(QDir(site).filePath(Site::keysIniName()), &error);
    if (!error.isEmpty())
        return fail(error);
    ServerConfig server(site);
    ConnectionSettings admin = SiteConnection::server(server, keys);
    if (admin.engine != Engine::PostgreSql)
        return fail(
            u"the site %1 keeps its database in a SQLite file, which needs no TLS"_s.arg(site));
    // The server may not offer TLS yet: this connection takes what it offers.
    admin.tls = TlsMode::Default;
    admin.caFile.clear();
    admin.database = u"postgres"_s;
    // This is decided before setUpTls, which may create the CA file. The CA counts as new when
    // options.given() is true or when no CA file existed, and only then are the workstations told
    // to join again.
    const bool newCa = options.given() || !QFileInfo::exists(SiteTls(site).caPath());
    const std::optional<TlsMode> mode = setUpTls(site, options, admin);
    if (!mode)
        return false;
    WorkstationConfig workstation(site);
    // The chosen mode goes into both settings files, and the first failed write stops the run.
    for (IniFile *ini : std::initializer_list<IniFile *>{&server, &workstation}) {
        if (!SiteConnection::writeTlsMode(*ini, *mode))
            return fail(u"cannot write %1: %2"_s.arg(ini->path(), ini->errorString()));
    }
    if (newCa)
        m_notes << u"The workstations need the site's CA: a join file made now (examsetup "
                   "export-join here, examsetup join --force there)."_s;
    return true;
}

bool Provisioner::storePassphrases(const QString &keysPath, const QString &station,
                                   const QString &server)
{
    using RestorePassphrase::Kind;
    // The station passphrase is stored first and the server's second. An empty passphrase is
    // skipped and leaves the stored one alone.
    for (const auto &[kind, passphrase] :
         {std::pair{Kind::Station, station}, std::pair{Kind::Server, server}}) {
        if (!passphrase.isEmpty() && !RestorePassphrase::store(keysPath, kind, passphrase))
            return fail(u"cannot write the restore passphrase to %1"_s.arg(keysPath));
    }
    return true;
}

bool Provisioner::setRestorePassphrases(const QString &siteDir, const QString &station,
                                        const QString &server)
{
    m_error.clear();
    if (station.isEmpty() && server.isEmpty())
        return fail(u"no passphrase given"_s);
    const QString site = QDir(siteDir).absolutePath();
    const QDir dir(site);
    // A workstation folder (made by join) has the keys and vozod.ini, not the server's
    // settings: it keeps the workstations' passphrase only.
    const bool serverSite = dir.exists(Site::serverIniName());
    const bool workstation =
        !serverSite && dir.exists(Site::keysIniName()) && dir.exists(Site::workstationIniName());
    if (!serverSite && !workstation)
        return fail(u"%1 is neither a site (no %2) nor a workstation folder (no %3 and %4); run "
                    "examsetup init or join first"_s.arg(site, Site::serverIniName(),
                                                         Site::keysIniName(),
                                                         Site::workstationIniName()));
    // A workstation folder takes only the station passphrase; a server passphrase for it is
    // refused before anything is written.
    if (workstation && !server.isEmpty())
        return fail(u"%1 is a workstation folder: the server's restore passphrase is set on the "
                    "server's site"_s.arg(site));
    return storePassphrases(dir.filePath(Site::keysIniName()), station, server);
}

bool Provisioner::openDatabase(const QString &siteDir, ExamDatabase &db)
{
    m_error.clear();
    return openSite(siteDir, db);
}

bool Provisioner::openSite(const QString &siteDir, ExamDatabase &db, bool anyVersion)
{
    const QString site = QDir(siteDir).absolutePath();
    if (!QFileInfo(site).isDir())
        return fail(u"no site folder %1; run examsetup init first"_s.arg(site));
    if (!QFileInfo::exists(QDir(site).filePath(Site::serverIniName())))
        return fail(u"%1 has no %2; run examsetup init first"_s.arg(site, Site::serverIniName()));
    QString error;
    const CipherKeys keys = CipherKeys::fromFile(QDir(site).filePath(Site::keysIniName()), &error);
    if (!error.isEmpty())
        return fail(error);
    // The connection comes from the server's settings file, read with the site's keys.
    const ConnectionSettings settings = SiteConnection::server(ServerConfig(site), keys);
    // Opening a missing SQLite file would create an empty one.
    if (settings.engine == Engine::Sqlite && !QFileInfo::exists(settings.file))
        return fail(u"no database at %1; run examsetup init first"_s.arg(settings.file));
    if (!db.open(settings))
        return fail(u"cannot open the database (%1): %2"_s.arg(settings.describe(),
                                                               db.lastError().message));
    // 权限表 marks a database made by init; a database without it is not taken as the system's.
    if (!db.tableExists(u"权限表"_s))
        return fail(
            u"the database (%1) holds none of the system's tables; run examsetup init first"_s.arg(
                settings.describe()));
    // anyVersion skips the version check, which lets upgrade open an older database.
    return anyVersion || checkVersion(db, u"the database (%1)"_s.arg(settings.describe()), site);
}

bool Provisioner::checkVersion(ExamDatabase &db, const QString &what, const QString &serverSite)
{
    bool ok = false;
    const int version = Schema::storedVersion(db, &ok);
    if (!ok)
        return fail(
            u"cannot read the schema version of %1: %2"_s.arg(what, db.lastError().message));
    const int current = Schema::currentVersion();
    // For an older database, the message names the upgrade command, built from serverSite when it
    // is given. join passes an empty serverSite and gets the general hint to run the upgrade on
    // the server.
    if (version < current)
        return fail(
            u"%1 is at schema version %2, older than this program's (%3); upgrade it first: %4"_s
                .arg(what)
                .arg(version)
                .arg(current)
                .arg(serverSite.isEmpty()
                         ? u"examsetup upgrade --site <the server's site folder>, on the server"_s
                         : SchemaUpgrades::command(serverSite)));
    if (version > current)
        return fail(
            u"%1 is at schema version %2, newer than this program's (%3); use the newer programs"_s
                .arg(what)
                .arg(version)
                .arg(current));
    return true;
}

bool Provisioner::upgrade(const QString &siteDir,
                          const std::function<void(const QString &)> &report)
{
    m_error.clear();
    ExamDatabase db;
    if (!openSite(siteDir, db, true))
        return false;
    SchemaUpgrader upgrader(db);
    if (!upgrader.inspect())
        return fail(upgrader.errorString());
    report(u"The database is at schema version %1; this program's is %2."_s
               .arg(upgrader.foundVersion())
               .arg(upgrader.targetVersion()));
    // When no step is pending, no backup is made.
    if (upgrader.pending().isEmpty())
        return true;

    // The database as it was, by the backup of its own version, before anything changes.
    const QString site = QDir(siteDir).absolutePath();
    // The backup file in 备份 is named by the date and the time down to the second.
    const QString file = QDir(site).filePath(
        u"备份/升级前备份%1.bak"_s.arg(QDateTime::currentDateTime().toString(u"yyyyMMddHHmmss"_s)));
    BackupEngine engine(CopySet::Server, upgrader.foundVersion());
    // A SQLite site is copied with a snapshot. A PostgreSQL site is backed up with the site's
    // backup template. Both use the schema version found.
    const CopyOutcome backup =
        SiteConnection::isFileMode(ServerConfig(site))
            ? engine.snapshot(db, file)
            : engine.backup(db, QDir(site).filePath(Site::backupTemplateName()), file);
    if (!backup.ok())
        return fail(u"the backup before the upgrade failed, nothing was changed: "_s +
                    backup.error);
    qCInfo(lcUpgrade) << "backup before the upgrade:" << file;
    report(u"Backup of the database as it was: %1 (%2 rows)"_s.arg(file).arg(backup.rows));

    // Each finished step is reported. On failure, the upgrader's error is returned, and the backup
    // above stays in place.
    if (!upgrader.run([&report](const UpgradeStep &step) {
            report(u"Step %1 done: %2"_s.arg(step.version).arg(step.description));
        }))
        return fail(upgrader.errorString());
    // foundVersion is read again after run(), so it gives the version reached.
    report(u"The database is at schema version %1."_s.arg(upgrader.foundVersion()));
    return true;
}

QString Provisioner::networkAddress()
{
    // Returns the first IPv4 address that is neither loopback nor link-local, on an interface that
    // is up, running and not a loopback, in the order QNetworkInterface lists them. It returns an
    // empty string when there is none.
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) ||
            !flags.testFlag(QNetworkInterface::IsRunning) ||
            flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
            const QHostAddress a = entry.ip();
            if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback() &&
                !a.isLinkLocal())
                return a.toString();
        }
    }
    return {};
}

namespace {

bool isLoopback(const QString &host)
{
    // A name other than localhost that is not an address gives a null QHostAddress, which is not
    // loopback, so such a host name is taken as reachable.
    return host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0 ||
           QHostAddress(host).isLoopback();
}

} // namespace

bool Provisioner::exportJoin(const QString &siteDir, const QString &output, const QString &host)
{
    m_error.clear();
    m_notes.clear();
    m_exportedServer.clear();
    if (output.isEmpty())
        return fail(u"no join file given (use --output FILE)"_s);
    const QString site = QDir(siteDir).absolutePath();
    if (!QFileInfo::exists(QDir(site).filePath(Site::serverIniName())))
        return fail(u"%1 has no %2; run examsetup init first"_s.arg(site, Site::serverIniName()));
    QString error;
    const CipherKeys keys = CipherKeys::fromFile(QDir(site).filePath(Site::keysIniName()), &error);
    if (!error.isEmpty())
        return fail(error);
    const ServerConfig server(site);
    SqlValues values;
    ConnectionSettings settings = SiteConnection::server(server, keys, &values);
    if (settings.engine != Engine::PostgreSql)
        return fail(
            u"the site %1 keeps its database in a SQLite file of its own folder, which other "
            "machines cannot share; make the site with --engine postgresql"_s.arg(site));

    // An explicit host replaces the whole server list; splitHostPort then separates any port it
    // carries.
    if (!host.isEmpty()) {
        settings.host = host;
        settings.splitHostPort();
    } else if (const auto servers = settings.servers();
               std::any_of(servers.cbegin(), servers.cend(),
                           [](const auto &s) { return isLoopback(s.host); })) {
        // A loopback server is replaced by this machine's network address only when it is the
        // site's single server. With several servers, or with no address found, --host is
        // required.
        const QString address = servers.size() == 1 ? networkAddress() : QString();
        if (address.isEmpty())
            return fail(
                u"the site reaches its server at %1, which other machines cannot reach; give the "
                "server's address with --host"_s.arg(settings.serverText()));
        settings.host = address;
    }
    if (settings.servers().isEmpty())
        return fail(u"the site names no server; give its address with --host"_s);

    JoinFile join;
    join.keys = keys;
    // values holds the plain connection texts read from the server's settings; only the server is
    // changed, to the one other machines can reach.
    join.connection = values;
    join.connection.server = settings.serverText();
    join.tls = SiteConnection::tlsMode(server);
    // A site with TLS off exports no CA, only a warning. Otherwise the CA file must exist, and its
    // PEM goes into the join file with the mode chosen for these settings.
    if (join.tls == TlsMode::Disable) {
        m_notes
            << u"WARNING: TLS is off for this site (TLS/sslmode = disable in %1): the workstations "
               "connect to the database in the clear"_s.arg(server.path());
    } else {
        SiteTls tls(site);
        QFile ca(tls.caPath());
        if (!ca.open(QIODevice::ReadOnly))
            return fail(
                u"the site has no CA certificate (%1); make one with examsetup certificate"_s.arg(
                    tls.caPath()));
        join.caCertificate = ca.readAll();
        join.tls = tls.modeFor(settings);
        m_notes << tls.notes();
    }
    const WorkstationConfig workstation(site);
    join.productTitle = workstation.read(u"ertr"_s, u"lqwr"_s);
    join.productVersion = workstation.read(u"ertr"_s, u"thsg"_s);
    // The workstation's product texts come first; the server's WWEE texts are used only when both
    // of those are empty.
    if (join.productTitle.isEmpty() && join.productVersion.isEmpty()) {
        join.productTitle = server.read(u"WWEE"_s, u"lqwr"_s);
        join.productVersion = server.read(u"WWEE"_s, u"thsg"_s);
    }
    join.stationPassphraseHash = RestorePassphrase::storedHash(
        QDir(site).filePath(Site::keysIniName()), RestorePassphrase::Kind::Station);
    if (join.stationPassphraseHash.isEmpty())
        m_notes << u"The site has no restore passphrase for the workstations: 数据恢复 works on "
                   "them once one is set (examsetup passphrase --station-passphrase, here before "
                   "export-join or on the workstation folder)"_s;
    if (!join.write(QDir(output).absolutePath(), &error))
        return fail(error);
    // The server written into the join file is kept for the caller.
    m_exportedServer = join.connection.server;
    return true;
}

bool Provisioner::join(const QString &siteDir, const QString &joinFile, bool force)
{
    m_error.clear();
    if (siteDir.isEmpty())
        return fail(u"no site folder given"_s);
    QString error;
    // An unreadable or incomplete join file stops the join before anything on disk is looked at.
    const std::optional<JoinFile> join = JoinFile::read(joinFile, &error);
    if (!join)
        return fail(error);
    const QString site = QDir(siteDir).absolutePath();
    const QDir dir(site);
    const QFileInfo siteInfo(site);
    if (siteInfo.exists() && !siteInfo.isDir())
        return fail(u"the site folder %1 is not a folder"_s.arg(site));
    // Without force, any one of the three settings files marks an existing site or workstation
    // folder and stops the join.
    for (const QString &name :
         {Site::workstationIniName(), Site::keysIniName(), Site::serverIniName()}) {
        if (!force && dir.exists(name))
            return fail(
                u"%1 already is a site (it has %2); use --force to replace its settings"_s.arg(
                    site, name));
    }

    // The connection first: a join that cannot reach the database leaves nothing behind.
    ConnectionSettings settings;
    settings.engine = Engine::PostgreSql;
    settings.host = join->connection.server;
    settings.database = join->connection.database;
    settings.user = join->connection.login;
    settings.password = join->connection.password;
    settings.splitHostPort();
    settings.tls = join->tls;
    const QString where = u"database %1 at %2 (user %3)"_s.arg(
        settings.database, settings.serverText(), settings.user);
    // The site's CA, for the connection's check before the folder is made.
    QTemporaryDir caDir;
    if (settings.tls != TlsMode::Disable) {
        if (join->caCertificate.isEmpty())
            return fail(u"%1 carries no CA certificate of the site; make it again with examsetup "
                        "export-join"_s.arg(joinFile));
        // The CA is written into the temporary folder, which is removed together with caDir when
        // join returns.
        settings.caFile = caDir.filePath(u"ca.crt"_s);
        if (!SiteTls::writeFile(settings.caFile, join->caCertificate, false, &error))
            return fail(error);
    }
    {
        ExamDatabase db;
        if (!db.open(settings))
            return fail(u"cannot connect to the %1: %2"_s.arg(where, db.lastError().message));
        if (!db.tableExists(u"权限表"_s))
            return fail(
                u"the %1 holds none of the system's tables; is it the site's database?"_s.arg(
                    where));
        if (!checkVersion(db, u"the "_s + where, {}))
            return false;
        // A running server's heartbeat shows whether the keys are the site's: its two
        // scrambled stamps decode to the plain one.
        bool ok = false;
        const QList<QSqlRecord> beats = db.records(u"SELECT AA, BB, AABB FROM 检测在线"_s, {}, &ok);
        if (!ok)
            return fail(u"cannot read the %1: %2"_s.arg(where, db.lastError().message));
        // The keys are checked only while a server is writing, that is, when there is exactly one
        // row with a plain stamp. With no server running they cannot be checked here, and the join
        // goes on.
        if (beats.size() == 1 && !beats.first().value(2).toString().isEmpty()) {
            const QSqlRecord &beat = beats.first();
            const QString stamp = beat.value(2).toString();
            if (TextCipher::decode(beat.value(0).toString(), join->keys.heartbeatA) != stamp ||
                TextCipher::decode(beat.value(1).toString(), join->keys.heartbeatB) != stamp)
                return fail(
                    u"the keys of %1 are not those of the server's site (its heartbeat does "
                    "not decode with them); make the join file again on the server"_s.arg(
                        joinFile));
        }
    }

    // The undo starts only after the connection block, so nothing is created until the database
    // has been reached and checked.
    Undo undo;
    if (!siteInfo.exists()) {
        const QString created = firstMissingFolder(site);
        if (!QDir().mkpath(site))
            return fail(u"cannot create the site folder %1"_s.arg(site));
        undo.addFolder(created);
    }
    for (const QString &folder : siteFolders()) {
        if (dir.exists(folder))
            continue;
        if (!dir.mkdir(folder))
            return fail(u"cannot create the folder %1"_s.arg(dir.filePath(folder)));
        undo.addFolder(dir.filePath(folder));
    }
    const QList<std::pair<QString, QList<Table>>> localFiles{
        {Site::tempDatabaseName(), {Schema::tempTable()}},
        {Site::backupTemplateName(), Schema::backupTables()}};
    // Local SQLite files that already exist are kept as they are, even with force, and only new
    // ones are registered for the undo.
    for (const auto &[name, tables] : localFiles) {
        const QString path = dir.filePath(name);
        if (QFileInfo::exists(path))
            continue;
        undo.addFile(path);
        if (!createSqliteFile(path, tables, &error))
            return fail(u"cannot create %1: %2"_s.arg(path, error));
    }

    // With TLS on, the CA from the join file is written into the certificate folder, which is made
    // first if it is missing.
    if (settings.tls != TlsMode::Disable) {
        const QString folder = dir.filePath(Site::certificateFolderName());
        if (!QFileInfo::exists(folder)) {
            undo.addFolder(folder);
            if (!dir.mkdir(Site::certificateFolderName()))
                return fail(u"cannot create the folder %1"_s.arg(folder));
        }
        if (!SiteTls::writeFile(dir.filePath(Site::caCertificateName()), join->caCertificate, false,
                                &error))
            return fail(error);
    }
    const QString keysPath = dir.filePath(Site::keysIniName());
    if (!QFileInfo::exists(keysPath))
        undo.addFile(keysPath);
    // The keys are written even over an existing file, so with force the folder takes the keys of
    // the server's site.
    if (!writeKeys(keysPath, join->keys, &error))
        return fail(error);
    // The restore passphrase of the workstations, as the server's site keeps it.
    if (!join->stationPassphraseHash.isEmpty() &&
        !RestorePassphrase::storeHash(keysPath, RestorePassphrase::Kind::Station,
                                      join->stationPassphraseHash))
        return fail(u"cannot write the restore passphrase to %1"_s.arg(keysPath));
    WorkstationConfig workstation(site);
    if (!QFileInfo::exists(workstation.path()))
        undo.addFile(workstation.path());
    // Only the workstation settings file is written; a workstation folder gets no server settings.
    SiteSettings values;
    values.connection = join->connection;
    values.tls = join->tls;
    values.productTitle = join->productTitle;
    values.productVersion = join->productVersion;
    if (!writeWorkstationSettings(workstation, join->keys, values, &error))
        return fail(error);
    undo.dismiss();
    return true;
}

bool Provisioner::setAdminPassword(const QString &siteDir, const QString &password)
{
    m_error.clear();
    if (password.isEmpty())
        return fail(u"the administrator password must not be empty"_s);
    ExamDatabase db;
    if (!openSite(siteDir, db))
        return false;
    bool ok = false;
    // The administrator's rows are counted. If any exist, their stored hash is replaced; otherwise
    // the administrator is inserted as init does.
    const int rows =
        db.scalar(u"SELECT count(*) FROM 权限表 WHERE 操作员 = ?"_s, {adminName()}, &ok).toInt();
    if (!ok)
        return fail(db.lastError().message);
    const SqlResult r =
        rows > 0 ? db.exec(u"UPDATE 权限表 SET 密码 = ? WHERE 操作员 = ?"_s,
                           {PasswordHash::hash(password), adminName()})
                 : insertOperator(db, adminName(), adminDepartment(), password, {}, true);
    if (!r)
        return fail(u"cannot store the password: "_s + r.error.message);
    return true;
}

} // namespace exam
