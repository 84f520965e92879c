#include "provisioning/provisioning.h"

#include "backup/restorepassphrase.h"
#include "common/cipherkeys.h"
#include "common/gbk.h"
#include "common/passwordhash.h"
#include "schema/schema.h"
#include "common/site.h"
#include "common/siteconfig.h"
#include "common/textcipher.h"
#include "workstation/reports/defaultreporttemplates.h"
#include "presence/presence.h"
#include "provisioning/joinfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

QStringList siteFolders()
{
    return {u"打印格式"_s, u"范本"_s, u"图片"_s, u"备份"_s, u"医院标志"_s};
}

QString placeholders(int count)
{
    QStringList marks;
    for (int i = 0; i < count; ++i)
        marks << u"?"_s;
    return marks.join(u", "_s);
}

SqlResult insertRow(ExamDatabase &db, const QString &table, const QStringList &columns,
                    const QVariantList &values)
{
    return db.exec(u"INSERT INTO %1 (%2) VALUES (%3)"_s.arg(table, columns.join(u", "_s),
                                                          placeholders(int(columns.size()))),
                   values);
}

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
    QString productTitle;
    QString productVersion;
    bool fileMode() const { return connection.server.isEmpty(); }
};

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
    if (settings.fileMode()) {
        if (!ini.write(section, modeKey, SiteConnection::fileModeValue())
            || !ini.write(u"ertr"_s, u"szgmc"_s, fileName))
            return false;
        for (const QString &key : {u"fwqt"_s, u"sjgm"_s, u"dnm"_s, u"dnmm"_s}) {
            if (!ini.removeKey(u"SQL"_s, key))
                return false;
        }
        return true;
    }
    return SiteConnection::writeSqlValues(ini, keys, settings.connection)
           && ini.removeKey(section, modeKey) && ini.removeKey(u"ertr"_s, u"szgmc"_s);
}

bool writeWorkstationSettings(WorkstationConfig &ini, const CipherKeys &keys,
                              const SiteSettings &settings, QString *error)
{
    const bool ok = ini.writeEntries(u"ertr"_s, {{u"lqwr"_s, settings.productTitle},
                                                 {u"thsg"_s, settings.productVersion}})
                    && writeConnection(ini, keys, settings,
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
                                                 {u"thsg"_s, settings.productVersion}})
                    && writeConnection(ini, keys, settings, Site::embeddedDatabaseName());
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

QList<Dictionary> dictionaries()
{
    const QString examining = u"检查科室"_s;
    const QString requesting = u"临床科室"_s;
    return {
        {u"科室"_s, {u"科室"_s, u"科室类型"_s},
         {{u"放射科"_s, examining}, {u"B超室"_s, examining}, {u"心电图室"_s, examining},
          {u"检验室"_s, examining}, {u"综合科"_s, requesting}, {u"妇产科"_s, requesting},
          {u"系统管理员"_s, u"管理"_s}}},
        {u"病人类别"_s, {u"病人类别"_s},
         {{u"门诊"_s}, {u"住院"_s}, {u"体检"_s}, {u"急诊"_s}}},
        {u"性别"_s, {u"性别"_s}, {{u"男"_s}, {u"女"_s}}},
        {u"标本类型"_s, {u"标本类型"_s},
         {{u"血清"_s}, {u"全血"_s}, {u"血浆"_s}, {u"尿液"_s}, {u"粪便"_s}, {u"分泌物"_s},
          {u"脑脊液"_s}}},
        {u"结果方式"_s, {u"结果"_s},
         {{u"阴性"_s}, {u"阳性"_s}, {u"弱阳性"_s}, {u"未见异常"_s}, {u"正常"_s}, {u"异常"_s}}},
        {u"项目大类"_s, {u"项目大类"_s},
         {{u"生化"_s}, {u"血液"_s}, {u"体液"_s}, {u"免疫"_s}, {u"微生物"_s}}},
    };
}

// 权限表 row of an operator: the six leading columns and the flags given as set.
SqlResult insertOperator(ExamDatabase &db, const QString &name, const QString &department,
                         const QString &password, const QStringList &flagsOn, bool allFlags)
{
    QStringList columns{u"操作员"_s, u"密码"_s, u"所属科室"_s, u"IP地址"_s, u"在线"_s};
    QVariantList values{name, PasswordHash::hash(password), department, QString(), QString()};
    for (const QString &flag : Schema::permissionFlags()) {
        columns << flag;
        values << ((allFlags || flagsOn.contains(flag)) ? 1 : 0);
    }
    return insertRow(db, u"权限表"_s, columns, values);
}

bool fillSharedTables(ExamDatabase &db, const SiteOptions &options, QString *error)
{
    const auto check = [error](const SqlResult &r) {
        if (!r && error)
            *error = r.error.message;
        return bool(r);
    };
    // Below, above and within the limits; text normal and abnormal; lower and higher grades.
    if (!check(insertRow(db, u"提示符"_s,
                         {u"数字类提示符1"_s, u"数字类提示符2"_s, u"数字类提示符3"_s,
                          u"文字类提示符1"_s, u"文字类提示符2"_s, u"符号类提示符1"_s,
                          u"符号类提示符2"_s, u"为空时提示"_s, u"数字提示"_s, u"字符提示"_s},
                         {u"↓"_s, u"↑"_s, QString(), QString(), u"*"_s, u"-"_s, u"+"_s,
                          QString(), 1, 1})))
        return false;
    if (!check(insertRow(db, u"使用设置"_s,
                         {u"单位名称"_s, u"打印格式"_s, u"医院标志"_s, u"背景"_s, u"是否审核"_s,
                          u"关闭前压缩"_s, u"是否登记金额"_s},
                         {options.institution, QString(), QString(), QString(), 0, 0, 0})))
        return false;
    if (!check(insertRow(db, u"咨询信息"_s, {u"咨询信息"_s, u"项目名称"_s, u"医院信息"_s},
                         {u"本报告仅对所检标本负责，如有疑问请于三日内咨询。"_s, QString(),
                          options.institution})))
        return false;
    for (const Dictionary &d : dictionaries()) {
        for (const QStringList &row : d.rows) {
            QVariantList values;
            for (const QString &v : row)
                values << v;
            if (!check(insertRow(db, d.table, d.columns, values)))
                return false;
        }
    }
    return check(insertOperator(db, Provisioner::adminName(), Provisioner::adminDepartment(),
                                options.adminPassword, {}, true));
}

bool createSqliteFile(const QString &path, const QList<Table> &tables, QString *error)
{
    ExamDatabase db;
    if (!db.openSqlite(path, true)) {
        *error = db.lastError().message;
        return false;
    }
    return Schema::create(db, tables, error);
}

// A sub-item of the demo catalogue.
struct SubItem
{
    QString name, unit, low, high, range, normal, abnormal;
};

struct DemoItem
{
    QString number, category, name, price;
    QList<SubItem> subs;
};

QList<DemoItem> demoItems()
{
    return {
        {u"SH001"_s, u"生化"_s, u"肝功能"_s, u"30"_s,
         {{u"总蛋白"_s, u"g/L"_s, u"60"_s, u"80"_s, u"60-80"_s, {}, {}},
          {u"白蛋白"_s, u"g/L"_s, u"35"_s, u"55"_s, u"35-55"_s, {}, {}},
          {u"球蛋白"_s, u"g/L"_s, u"20"_s, u"30"_s, u"20-30"_s, {}, {}},
          {u"白球比值"_s, {}, {}, {}, u"1.5-2.5/1"_s, {}, {}},
          {u"谷丙转氨酶"_s, u"U/L"_s, u"0"_s, u"40"_s, u"0-40"_s, {}, {}},
          {u"谷草转氨酶"_s, u"U/L"_s, u"0"_s, u"40"_s, u"0-40"_s, {}, {}}}},
        {u"XY001"_s, u"血液"_s, u"血常规"_s, u"15"_s,
         {{u"白细胞计数"_s, u"10^9/L"_s, u"4"_s, u"10"_s, u"4.0-10.0"_s, {}, {}},
          {u"红细胞计数"_s, u"10^12/L"_s, u"3.5"_s, u"5.5"_s, u"3.5-5.5"_s, {}, {}},
          {u"血红蛋白"_s, u"g/L"_s, u"110"_s, u"160"_s, u"110-160"_s, {}, {}},
          {u"血小板计数"_s, u"10^9/L"_s, u"100"_s, u"300"_s, u"100-300"_s, {}, {}},
          {u"红细胞压积"_s, u"%"_s, u"37"_s, u"50"_s, u"37-50"_s, {}, {}}}},
        // 阴道杆菌 and 上皮细胞 are graded with plus signs; the others are words.
        {u"TY001"_s, u"体液"_s, u"白带常规"_s, u"10"_s,
         {{u"清洁度"_s, {}, {}, {}, u"Ⅰ-Ⅱ度"_s, u"Ⅰ度,Ⅱ度"_s, u"Ⅲ度,Ⅳ度"_s},
          {u"阴道杆菌"_s, {}, {}, {}, u"++~++++"_s, {}, {}},
          {u"上皮细胞"_s, {}, {}, {}, u"+~++"_s, {}, {}},
          {u"霉菌"_s, {}, {}, {}, u"阴性"_s, u"阴性"_s, u"阳性"_s},
          {u"滴虫"_s, {}, {}, {}, u"阴性"_s, u"阴性"_s, u"阳性"_s}}},
        {u"WS001"_s, u"微生物"_s, u"药物敏感试验"_s, u"80"_s,
         {{u"青霉素"_s, {}, {}, {}, u"S/I/R"_s, {}, {}},
          {u"头孢曲松"_s, {}, {}, {}, u"S/I/R"_s, {}, {}},
          {u"左氧氟沙星"_s, {}, {}, {}, u"S/I/R"_s, {}, {}},
          {u"阿莫西林"_s, {}, {}, {}, u"S/I/R"_s, {}, {}}}},
        {u"MY001"_s, u"免疫"_s, u"早早孕检测"_s, u"20"_s,
         {{u"人绒毛膜促性腺激素"_s, {}, {}, {}, u"阴性"_s, u"阴性"_s, {}}}},
        {u"MY002"_s, u"免疫"_s, u"乙肝两对半"_s, u"60"_s,
         {{u"乙肝表面抗原"_s, {}, {}, {}, u"阴性"_s, u"阴性"_s, u"阳性"_s},
          {u"乙肝表面抗体"_s, {}, {}, {}, u"阴性或阳性"_s, u"阴性"_s, u"阳性"_s},
          {u"乙肝e抗原"_s, {}, {}, {}, u"阴性"_s, u"阴性"_s, u"阳性"_s},
          {u"乙肝e抗体"_s, {}, {}, {}, u"阴性"_s, u"阴性"_s, u"阳性"_s},
          {u"乙肝核心抗体"_s, {}, {}, {}, u"阴性"_s, u"阴性"_s, u"阳性"_s}}},
        {u"SH002"_s, u"生化"_s, u"血糖"_s, u"8"_s,
         {{u"空腹血糖"_s, u"mmol/L"_s, u"3.9"_s, u"6.1"_s, u"3.9-6.1"_s, {}, {}}}},
    };
}

struct PriceItem
{
    QString category, name, price;
};

QList<PriceItem> demoPriceList()
{
    return {
        {u"放射类"_s, u"胸部正位片"_s, u"40"_s},
        {u"放射类"_s, u"腰椎正侧位片"_s, u"80"_s},
        {u"放射类"_s, u"头颅CT平扫"_s, u"200"_s},
        {u"B超类"_s, u"肝胆脾胰B超"_s, u"60"_s},
        {u"B超类"_s, u"泌尿系B超"_s, u"50"_s},
        {u"B超类"_s, u"妇科B超"_s, u"50"_s},
        {u"心电图类"_s, u"常规心电图"_s, u"20"_s},
        {u"心电图类"_s, u"动态心电图"_s, u"150"_s},
    };
}

QStringList demoFlags(const QString &department)
{
    const QStringList examining{u"报告打印"_s, u"查询报告"_s, u"常用结果"_s, u"个性设置"_s,
                                u"修改报告"_s, u"重打印"_s, u"是否审核"_s};
    if (department == u"检验室"_s)
        return examining + QStringList{u"检查标本"_s, u"检查项目"_s, u"结果方式"_s, u"串口设置"_s};
    if (department == u"放射科"_s || department == u"B超室"_s)
        return examining + QStringList{u"影像项目"_s, u"影像范本"_s};
    if (department == u"心电图室"_s)
        return examining + QStringList{u"影像范本"_s};
    // The requesting departments register visits and request examinations.
    return {u"病人信息录入"_s, u"检查申请"_s, u"查询报告"_s, u"报告打印"_s, u"删除"_s};
}

// A multi-row INSERT with bound values, prepared once and run for every full batch.
class BatchInsert
{
public:
    BatchInsert(ExamDatabase &db, const QString &table, const QStringList &columns, int rowsPerBatch)
        : m_db(db)
        , m_table(table)
        , m_columns(columns)
        , m_rowsPerBatch(rowsPerBatch)
        , m_full(db.connection())
    {}

    bool add(const QVariantList &row)
    {
        m_pending += row;
        ++m_rows;
        return m_rows < m_rowsPerBatch || flush();
    }

    bool flush()
    {
        if (m_rows == 0)
            return true;
        QSqlQuery partial(m_db.connection());
        QSqlQuery *q = &partial;
        if (m_rows == m_rowsPerBatch) {
            if (!m_prepared) {
                if (!m_full.prepare(statement(m_rows)))
                    return failed(m_full);
                m_prepared = true;
            }
            q = &m_full;
        } else if (!partial.prepare(statement(m_rows))) {
            return failed(partial);
        }
        for (int i = 0; i < m_pending.size(); ++i)
            q->bindValue(i, m_db.bindable(m_pending.at(i)));
        if (!q->exec())
            return failed(*q);
        m_pending.clear();
        m_rows = 0;
        return true;
    }

    QString error() const { return m_error; }

private:
    QString statement(int rows) const
    {
        const QString row = u'(' + placeholders(int(m_columns.size())) + u')';
        QStringList all;
        for (int i = 0; i < rows; ++i)
            all << row;
        return u"INSERT INTO %1 (%2) VALUES %3"_s.arg(m_table, m_columns.join(u", "_s),
                                                     all.join(u", "_s));
    }
    bool failed(const QSqlQuery &q)
    {
        m_error = m_table + u": "_s + q.lastError().text();
        return false;
    }

    ExamDatabase &m_db;
    QString m_table;
    QStringList m_columns;
    int m_rowsPerBatch;
    QSqlQuery m_full;
    bool m_prepared = false;
    QVariantList m_pending;
    int m_rows = 0;
    QString m_error;
};

// One day of synthetic visits: its counters run from first to first + count - 1.
struct ScaleDay
{
    QDate date;
    int first = 1;
    int count = 0;
};

} // namespace

QString Provisioner::adminName() { return u"系统管理员"_s; }
QString Provisioner::adminDepartment() { return u"系统管理员"_s; }
QString Provisioner::demoPassword() { return u"123456"_s; }

QList<std::pair<QString, QString>> Provisioner::demoOperators()
{
    return {{u"李明"_s, u"放射科"_s}, {u"王芳"_s, u"B超室"_s}, {u"赵强"_s, u"心电图室"_s},
            {u"刘洋"_s, u"检验室"_s}, {u"陈静"_s, u"综合科"_s}, {u"孙丽"_s, u"妇产科"_s}};
}

bool Provisioner::fail(const QString &error)
{
    // Engine messages span lines; the error is reported as one.
    m_error = error.simplified();
    return false;
}

bool Provisioner::init(const SiteOptions &o)
{
    m_error.clear();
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
    const QList<std::pair<QString, QString>> kept{{u"host"_s, o.host},         {u"database"_s, o.database},
                                                  {u"user"_s, o.user},         {u"password"_s, o.password},
                                                  {u"title"_s, o.productTitle}, {u"version"_s, o.productVersion}};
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
        const QString created = firstMissingFolder(site);
        if (!QDir().mkpath(site))
            return fail(u"cannot create the site folder %1"_s.arg(site));
        undo.addFolder(created);
    }
    const QDir dir(site);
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
        if (QFileInfo::exists(file) && !o.force)
            return fail(u"the site already has a database (%1); use --force to replace it"_s.arg(file));
        ExamDatabase db;
        if (!db.openSqlite(working(Site::embeddedDatabaseName()), true))
            return fail(u"cannot create the database %1: %2"_s.arg(file, db.lastError().message));
        Transaction transaction(db);
        if (!transaction.isActive())
            return fail(u"cannot create the database %1: %2"_s.arg(file, transaction.error().message));
        for (const Table &t : Schema::sharedTables()) {
            for (const QString &sql : Schema::createStatements(t, db.dialect())) {
                const SqlResult r = db.exec(sql);
                if (!r)
                    return fail(u"cannot create the tables: "_s + r.error.message);
            }
        }
        if (!fillSharedTables(db, o, &error))
            return fail(u"cannot fill the tables: "_s + error);
        if (!transaction.commit())
            return fail(u"cannot create the database %1: %2"_s.arg(file, transaction.error().message));
    } else {
        maintenance.engine = Engine::PostgreSql;
        maintenance.host = o.host;
        maintenance.port = o.port;
        maintenance.user = o.user;
        maintenance.password = o.password;
        maintenance.database = u"postgres"_s;
        const QString where = u"%1:%2"_s.arg(o.host).arg(o.port);
        {
            ExamDatabase admin;
            if (!admin.open(maintenance))
                return fail(u"cannot connect to PostgreSQL at %1 as %2: %3"_s.arg(where, o.user,
                                                                                 admin.lastError().message));
            bool ok = false;
            const int found = admin.scalar(u"SELECT count(*) FROM pg_database WHERE datname = ?"_s,
                                           {o.database}, &ok).toInt();
            if (!ok)
                return fail(u"PostgreSQL at %1: %2"_s.arg(where, admin.lastError().message));
            if (found == 0) {
                const SqlResult r = admin.exec(admin.dialect().createDatabase(o.database));
                if (!r)
                    return fail(u"cannot create the database %1 at %2: %3"_s.arg(o.database, where, r.error.message));
                undo.addDatabase(maintenance, o.database);
            }
        }
        ConnectionSettings target = maintenance;
        target.database = o.database;
        ExamDatabase db;
        if (!db.open(target))
            return fail(u"cannot open the database %1 at %2: %3"_s.arg(o.database, where, db.lastError().message));
        const bool exists = Schema::anyExists(db, Schema::sharedTables());
        if (exists && !o.force)
            return fail(u"the database %1 at %2 already holds the system's tables; use --force to replace them"_s
                            .arg(o.database, where));
        Transaction transaction(db);
        if (!transaction.isActive())
            return fail(u"PostgreSQL at %1: %2"_s.arg(where, transaction.error().message));
        for (const Table &t : Schema::sharedTables()) {
            if (exists && db.tableExists(t.name)) {
                const SqlResult r = db.exec(u"DROP TABLE "_s + t.name);
                if (!r)
                    return fail(u"cannot drop the table %1: %2"_s.arg(t.name, r.error.message));
            }
            for (const QString &sql : Schema::createStatements(t, db.dialect())) {
                const SqlResult r = db.exec(sql);
                if (!r)
                    return fail(u"cannot create the tables: "_s + r.error.message);
            }
        }
        if (!fillSharedTables(db, o, &error))
            return fail(u"cannot fill the tables: "_s + error);
        if (!transaction.commit())
            return fail(u"cannot create the tables: "_s + transaction.error().message);
    }

    if (!createSqliteFile(working(Site::tempDatabaseName()), {Schema::tempTable()}, &error))
        return fail(u"cannot create the temporary database: "_s + error);
    if (!createSqliteFile(working(Site::backupTemplateName()), Schema::backupTables(), &error))
        return fail(u"cannot create the backup template: "_s + error);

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
        undo.addFile(keysPath);
        if (!writeKeys(keysPath, CipherKeys::generate(), &error))
            return fail(error);
    }
    const CipherKeys keys = CipherKeys::fromFile(keysPath, &error);
    if (!error.isEmpty())
        return fail(error);
    if (!storePassphrases(keysPath, o.stationPassphrase, o.serverPassphrase))
        return false;

    WorkstationConfig workstation(site);
    ServerConfig server(site);
    for (IniFile *ini : std::initializer_list<IniFile *>{&workstation, &server}) {
        if (!QFileInfo::exists(ini->path()))
            undo.addFile(ini->path());
    }
    SiteSettings settings;
    settings.productTitle = o.productTitle;
    settings.productVersion = o.productVersion;
    if (pg) {
        settings.connection.server = o.port == 5432 ? o.host : u"%1:%2"_s.arg(o.host).arg(o.port);
        settings.connection.database = o.database;
        settings.connection.login = o.user;
        settings.connection.password = o.password;
    }
    if (!writeWorkstationSettings(workstation, keys, settings, &error)
        || !writeServerSettings(server, keys, settings, &error))
        return fail(error);
    // The report templates of 打印格式, named in "vozod.ini"; a site's own are kept.
    if (!installDefaultReportTemplates(site, &error))
        return fail(u"cannot install the report templates: "_s + error);

    undo.dismiss();
    return true;
}

bool Provisioner::storePassphrases(const QString &keysPath, const QString &station,
                                   const QString &server)
{
    using RestorePassphrase::Kind;
    for (const auto &[kind, passphrase] : {std::pair{Kind::Station, station}, std::pair{Kind::Server, server}}) {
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
    if (!QFileInfo::exists(QDir(site).filePath(Site::serverIniName())))
        return fail(u"%1 has no %2; run examsetup init first"_s.arg(site, Site::serverIniName()));
    return storePassphrases(QDir(site).filePath(Site::keysIniName()), station, server);
}

bool Provisioner::openDatabase(const QString &siteDir, ExamDatabase &db)
{
    m_error.clear();
    return openSite(siteDir, db);
}

bool Provisioner::openSite(const QString &siteDir, ExamDatabase &db)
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
    const ConnectionSettings settings = SiteConnection::server(ServerConfig(site), keys);
    // Opening a missing SQLite file would create an empty one.
    if (settings.engine == Engine::Sqlite && !QFileInfo::exists(settings.file))
        return fail(u"no database at %1; run examsetup init first"_s.arg(settings.file));
    if (!db.open(settings))
        return fail(u"cannot open the database (%1): %2"_s.arg(settings.describe(), db.lastError().message));
    if (!db.tableExists(u"权限表"_s))
        return fail(u"the database (%1) holds none of the system's tables; run examsetup init first"_s
                        .arg(settings.describe()));
    return true;
}

QString Provisioner::networkAddress()
{
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning)
            || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
            const QHostAddress a = entry.ip();
            if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback() && !a.isLinkLocal())
                return a.toString();
        }
    }
    return {};
}

namespace {

bool isLoopback(const QString &host)
{
    return host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

// "host" or "host:port" as the settings files write a server; IPv6 hosts in brackets.
QString serverText(const QString &host, int port)
{
    const QString h = host.contains(u':') ? u'[' + host + u']' : host;
    return port == 5432 ? h : u"%1:%2"_s.arg(h).arg(port);
}

} // namespace

bool Provisioner::exportJoin(const QString &siteDir, const QString &output, const QString &host)
{
    m_error.clear();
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
        return fail(u"the site %1 keeps its database in a SQLite file of its own folder, which other "
                    "machines cannot share; make the site with --engine postgresql"_s.arg(site));

    if (!host.isEmpty()) {
        ConnectionSettings given;
        given.host = host;
        given.port = settings.port;
        given.splitHostPort();
        settings.host = given.host;
        settings.port = given.port;
    } else if (isLoopback(settings.host)) {
        const QString address = networkAddress();
        if (address.isEmpty())
            return fail(u"the site reaches its server at %1, which other machines cannot reach, and this "
                        "machine has no network address; give the server's address with --host"_s
                            .arg(settings.host));
        settings.host = address;
    }
    if (settings.host.isEmpty())
        return fail(u"the site names no server; give its address with --host"_s);

    JoinFile join;
    join.keys = keys;
    join.connection = values;
    join.connection.server = serverText(settings.host, settings.port);
    const WorkstationConfig workstation(site);
    join.productTitle = workstation.read(u"ertr"_s, u"lqwr"_s);
    join.productVersion = workstation.read(u"ertr"_s, u"thsg"_s);
    if (join.productTitle.isEmpty() && join.productVersion.isEmpty()) {
        join.productTitle = server.read(u"WWEE"_s, u"lqwr"_s);
        join.productVersion = server.read(u"WWEE"_s, u"thsg"_s);
    }
    if (!join.write(QDir(output).absolutePath(), &error))
        return fail(error);
    m_exportedServer = join.connection.server;
    return true;
}

bool Provisioner::join(const QString &siteDir, const QString &joinFile, bool force)
{
    m_error.clear();
    if (siteDir.isEmpty())
        return fail(u"no site folder given"_s);
    QString error;
    const std::optional<JoinFile> join = JoinFile::read(joinFile, &error);
    if (!join)
        return fail(error);
    const QString site = QDir(siteDir).absolutePath();
    const QDir dir(site);
    const QFileInfo siteInfo(site);
    if (siteInfo.exists() && !siteInfo.isDir())
        return fail(u"the site folder %1 is not a folder"_s.arg(site));
    for (const QString &name : {Site::workstationIniName(), Site::keysIniName(), Site::serverIniName()}) {
        if (!force && dir.exists(name))
            return fail(u"%1 already is a site (it has %2); use --force to replace its settings"_s
                            .arg(site, name));
    }

    // The connection first: a join that cannot reach the database leaves nothing behind.
    ConnectionSettings settings;
    settings.engine = Engine::PostgreSql;
    settings.host = join->connection.server;
    settings.database = join->connection.database;
    settings.user = join->connection.login;
    settings.password = join->connection.password;
    settings.splitHostPort();
    const QString where = u"database %1 at %2 (user %3)"_s.arg(settings.database,
                                                              serverText(settings.host, settings.port),
                                                              settings.user);
    {
        ExamDatabase db;
        if (!db.open(settings))
            return fail(u"cannot connect to the %1: %2"_s.arg(where, db.lastError().message));
        if (!db.tableExists(u"权限表"_s))
            return fail(u"the %1 holds none of the system's tables; is it the site's database?"_s.arg(where));
        // A running server's heartbeat shows whether the keys are the site's: its two
        // scrambled stamps decode to the plain one.
        bool ok = false;
        const QList<QSqlRecord> beats = db.records(u"SELECT AA, BB, AABB FROM 检测在线"_s, {}, &ok);
        if (!ok)
            return fail(u"cannot read the %1: %2"_s.arg(where, db.lastError().message));
        if (beats.size() == 1 && !beats.first().value(2).toString().isEmpty()) {
            const QSqlRecord &beat = beats.first();
            const QString stamp = beat.value(2).toString();
            if (TextCipher::decode(beat.value(0).toString(), join->keys.heartbeatA) != stamp
                || TextCipher::decode(beat.value(1).toString(), join->keys.heartbeatB) != stamp)
                return fail(u"the keys of %1 are not those of the server's site (its heartbeat does "
                            "not decode with them); make the join file again on the server"_s.arg(joinFile));
        }
    }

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
    for (const auto &[name, tables] : localFiles) {
        const QString path = dir.filePath(name);
        if (QFileInfo::exists(path))
            continue;
        undo.addFile(path);
        if (!createSqliteFile(path, tables, &error))
            return fail(u"cannot create %1: %2"_s.arg(path, error));
    }

    const QString keysPath = dir.filePath(Site::keysIniName());
    if (!QFileInfo::exists(keysPath))
        undo.addFile(keysPath);
    if (!writeKeys(keysPath, join->keys, &error))
        return fail(error);
    WorkstationConfig workstation(site);
    if (!QFileInfo::exists(workstation.path()))
        undo.addFile(workstation.path());
    SiteSettings values;
    values.connection = join->connection;
    values.productTitle = join->productTitle;
    values.productVersion = join->productVersion;
    if (!writeWorkstationSettings(workstation, join->keys, values, &error))
        return fail(error);
    undo.dismiss();
    return true;
}

bool Provisioner::demo(const QString &siteDir)
{
    m_error.clear();
    ExamDatabase db;
    if (!openSite(siteDir, db))
        return false;
    Transaction transaction(db);
    const auto present = [&db](const QString &sql, const QString &value) {
        return db.scalar(sql, {value}).toInt() > 0;
    };

    const QStringList numerals = Schema::chineseNumerals();
    for (const DemoItem &item : demoItems()) {
        if (present(u"SELECT count(*) FROM 项目 WHERE 项目名称 = ?"_s, item.name))
            continue;
        QStringList columns{u"项目编号"_s, u"项目大类"_s, u"项目名称"_s, u"单价"_s};
        QVariantList values{item.number, item.category, item.name, item.price};
        for (int i = 0; i < item.subs.size() && i < numerals.size(); ++i) {
            const SubItem &s = item.subs.at(i);
            const QString n = numerals.at(i);
            columns << u"项目"_s + n << u"单位"_s + n << u"下限"_s + n << u"上限"_s + n
                    << u"参考范围"_s + n << u"正常范围值"_s + n << u"异常范围值"_s + n;
            values << s.name << s.unit << s.low << s.high << s.range << s.normal << s.abnormal;
        }
        const SqlResult r = insertRow(db, u"项目"_s, columns, values);
        if (!r)
            return fail(u"cannot add the item %1: %2"_s.arg(item.name, r.error.message));
    }
    for (const PriceItem &p : demoPriceList()) {
        if (present(u"SELECT count(*) FROM 检查项目 WHERE 项目名称 = ?"_s, p.name))
            continue;
        const SqlResult r = insertRow(db, u"检查项目"_s, {u"项目大类"_s, u"项目名称"_s, u"单价"_s},
                                      {p.category, p.name, p.price});
        if (!r)
            return fail(u"cannot add the price list entry %1: %2"_s.arg(p.name, r.error.message));
    }
    for (const auto &[name, department] : demoOperators()) {
        if (present(u"SELECT count(*) FROM 权限表 WHERE 操作员 = ?"_s, name))
            continue;
        const SqlResult r = insertOperator(db, name, department, demoPassword(),
                                           demoFlags(department), false);
        if (!r)
            return fail(u"cannot add the operator %1: %2"_s.arg(name, r.error.message));
    }

    // Today's visits with requests of every category, so that each department's worklist
    // has work for a new user; added once a day.
    struct DemoVisit
    {
        QString name, sex, age, kind, visitKind, department, doctor, bed, diagnosis, symptoms;
        QStringList laboratory;                      // one request per item
        QList<std::pair<QString, QStringList>> imaging; // one request per category
    };
    const QList<DemoVisit> visits{
        {u"王建国"_s, u"男"_s, u"56"_s, u"门诊"_s, u"初诊"_s, u"综合科"_s, u"陈静"_s, {}, u"肝功能异常待查"_s,
         u"乏力、食欲减退一周"_s, {u"肝功能"_s, u"血常规"_s}, {{u"放射类"_s, {u"胸部正位片"_s}}}},
        {u"李秀英"_s, u"女"_s, u"34"_s, u"门诊"_s, u"初诊"_s, u"妇产科"_s, u"孙丽"_s, {}, u"阴道炎"_s,
         u"白带增多三天"_s, {u"白带常规"_s, u"早早孕检测"_s}, {{u"B超类"_s, {u"妇科B超"_s}}}},
        {u"张伟"_s, u"男"_s, u"45"_s, u"住院"_s, u"复诊"_s, u"综合科"_s, u"陈静"_s, u"12"_s, u"高血压"_s,
         u"头晕、胸闷"_s, {u"血糖"_s, u"乙肝两对半"_s}, {{u"心电图类"_s, {u"常规心电图"_s}}}},
        {u"刘芳"_s, u"女"_s, u"28"_s, u"体检"_s, u"初诊"_s, u"综合科"_s, u"陈静"_s, {}, u"健康体检"_s, {},
         {u"血常规"_s},
         {{u"放射类"_s, {u"胸部正位片"_s}}, {u"B超类"_s, {u"肝胆脾胰B超"_s}}, {u"心电图类"_s, {u"常规心电图"_s}}}},
        {u"陈明"_s, u"男"_s, u"67"_s, u"急诊"_s, u"初诊"_s, u"综合科"_s, u"陈静"_s, u"3"_s, u"尿路感染"_s,
         u"发热、尿频"_s, {u"药物敏感试验"_s}, {{u"放射类"_s, {u"腰椎正侧位片"_s}}, {u"B超类"_s, {u"泌尿系B超"_s}}}},
    };
    const QDate today = QDate::currentDate();
    const QString stem = today.toString(u"yyyyMMdd"_s);
    bool ok = false;
    const int added = db.scalar(u"SELECT count(*) FROM 病人资料主表 WHERE 姓名 = ? AND 登记日期 >= ?"_s,
                                {visits.first().name, today.startOfDay()}, &ok).toInt();
    if (!ok)
        return fail(db.lastError().message);
    if (added == 0) {
        const QString usedNumber = db.scalar(u"SELECT max(病人单号) FROM 病人资料主表 WHERE 病人单号 >= ? AND 病人单号 <= ?"_s,
                                             {stem + u"000"_s, stem + u"999"_s}, &ok).toString();
        const QString usedSerial = ok ? db.scalar(u"SELECT max(流水号) FROM 病人资料主表 WHERE 流水号 LIKE ?"_s,
                                                  {u"KXRD-%"_s}, &ok).toString()
                                      : QString();
        if (!ok)
            return fail(db.lastError().message);
        int counter = usedNumber.isEmpty() ? 0 : usedNumber.mid(8).toInt();
        qint64 serial = usedSerial.mid(5).toLongLong();
        if (counter + visits.size() > 999 || serial + visits.size() > 999999)
            return fail(u"no free visit numbers left for today's demo visits"_s);
        const auto priceOf = [&db](const QString &table, const QString &item) {
            return db.scalar(u"SELECT 单价 FROM %1 WHERE 项目名称 = ?"_s.arg(table), {item}).toString();
        };
        QTime time(8, 0);
        for (const DemoVisit &v : visits) {
            const QString number = stem + u"%1"_s.arg(++counter, 3, 10, QChar(u'0'));
            const QString running = u"KXRD-%1"_s.arg(++serial, 6, 10, QChar(u'0'));
            const QDateTime registered(today, time);
            time = time.addSecs(15 * 60);
            SqlResult r = insertRow(db, u"病人资料主表"_s,
                                    {u"病人单号"_s, u"流水号"_s, u"姓名"_s, u"性别"_s, u"年龄"_s, u"送检科室"_s,
                                     u"送检医生"_s, u"病人类别"_s, u"住院号"_s, u"床号"_s, u"初复诊"_s,
                                     u"入院诊断"_s, u"临床症状"_s, u"登记日期"_s},
                                    {number, running, v.name, v.sex, v.age, v.department, v.doctor, v.kind,
                                     v.bed.isEmpty() ? QString() : u"ZY%1"_s.arg(v.bed.toInt() + 10000),
                                     v.bed, v.visitKind, v.diagnosis, v.symptoms, registered});
            const QStringList requestColumns{u"病人单号"_s, u"流水号"_s, u"检查大项"_s, u"检查项目"_s,
                                             u"单价"_s, u"送检日期"_s, u"标本类型"_s};
            for (const QString &item : v.laboratory) {
                if (!r)
                    break;
                r = insertRow(db, u"病人资料子表"_s, requestColumns,
                              {number, running, u"检验类"_s, item, priceOf(u"项目"_s, item),
                               registered.addSecs(60), QString()});
            }
            for (const auto &[category, names] : v.imaging) {
                if (!r)
                    break;
                double price = 0;
                for (const QString &n : names)
                    price += priceOf(u"检查项目"_s, n).toDouble();
                r = insertRow(db, u"病人资料子表"_s, requestColumns,
                              {number, running, category, names.join(u"、"_s), QString::number(price),
                               registered.addSecs(60), QString()});
            }
            if (!r)
                return fail(u"cannot add the demo visit %1: %2"_s.arg(v.name, r.error.message));
        }
    }
    if (!present(u"SELECT count(*) FROM 常见结果 WHERE 结果名称 = ?"_s, u"肝功能正常"_s)) {
        const SqlResult r = insertRow(db, u"常见结果"_s,
                                      {u"结果名称"_s, u"项目名称"_s, u"结果1"_s, u"结果2"_s, u"结果3"_s,
                                       u"结果4"_s, u"结果5"_s, u"结果6"_s},
                                      {u"肝功能正常"_s, u"肝功能"_s, u"70"_s, u"45"_s, u"25"_s, u"1.8/1"_s,
                                       u"20"_s, u"22"_s});
        if (!r)
            return fail(u"cannot add the demo common result: "_s + r.error.message);
    }
    if (!transaction.commit())
        return fail(u"cannot store the demo data: "_s + transaction.error().message);

    // Findings templates of radiology and B-ultrasound, where the site has none yet.
    const QList<std::pair<QString, QString>> templates{
        {u"范本/放射/放射影像所示与意见.txt"_s,
         u"【胸部正位片】\n影像所示：胸廓对称，气管居中，两肺纹理清晰，未见实质性病变；两肺门不大；"
         "心影大小形态正常；两膈面光整，肋膈角锐利。\n意见：心肺未见明显异常。\n\n"
         "【腰椎正侧位片】\n影像所示：腰椎生理曲度存在，椎体排列整齐，各椎体骨质未见破坏，"
         "椎间隙未见狭窄，附件未见异常。\n意见：腰椎未见明显异常。\n"_s},
        {u"范本/B超/B超影像所示与意见.txt"_s,
         u"【肝胆脾胰】\nB超所示：肝脏大小形态正常，包膜光整，实质回声均匀，肝内管道结构清晰；"
         "胆囊大小正常，壁光滑，腔内未见异常回声；胰腺、脾脏大小形态正常，回声均匀。\n"
         "意见：肝胆脾胰未见明显异常。\n\n【妇科】\nB超所示：子宫前位，大小形态正常，"
         "肌层回声均匀，内膜居中；双侧附件区未见明显异常回声。\n意见：子宫及双附件未见明显异常。\n"_s},
    };
    const QDir site(QDir(siteDir).absolutePath());
    for (const auto &[relative, text] : templates) {
        const QString path = site.filePath(relative);
        if (QFileInfo::exists(path))
            continue;
        QFile file(path);
        if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !file.open(QIODevice::WriteOnly)
            || file.write(Gbk::encode(text)) < 0 || !file.flush())
            return fail(u"cannot write the template %1"_s.arg(path));
    }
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
    const int rows = db.scalar(u"SELECT count(*) FROM 权限表 WHERE 操作员 = ?"_s, {adminName()}, &ok).toInt();
    if (!ok)
        return fail(db.lastError().message);
    const SqlResult r = rows > 0
        ? db.exec(u"UPDATE 权限表 SET 密码 = ? WHERE 操作员 = ?"_s, {PasswordHash::hash(password), adminName()})
        : insertOperator(db, adminName(), adminDepartment(), password, {}, true);
    if (!r)
        return fail(u"cannot store the password: "_s + r.error.message);
    return true;
}

bool Provisioner::scale(const QString &siteDir, qint64 visits)
{
    m_error.clear();
    m_figures = {};
    if (visits <= 0)
        return fail(u"the number of visits must be positive"_s);
    ExamDatabase db;
    if (!openSite(siteDir, db))
        return false;

    // Running numbers continue after the highest one in the table.
    bool ok = false;
    const QString prefix = u"KXRD-"_s;
    const QString highest = db.scalar(u"SELECT max(流水号) FROM 病人资料主表 WHERE 流水号 LIKE ?"_s,
                                      {prefix + u'%'}, &ok).toString();
    if (!ok)
        return fail(db.lastError().message);
    const qint64 lastSerial = highest.mid(prefix.size()).toLongLong();
    if (lastSerial + visits > 999999)
        return fail(u"only %1 more running numbers are free"_s.arg(999999 - lastSerial));

    // Patient numbers are the date and a daily counter below 1000: spread the visits over
    // the days before today, after the counters already used on each day.
    constexpr int perDay = 300;
    QList<ScaleDay> days;
    qint64 planned = 0;
    QDate date = QDate::currentDate();
    for (int guard = 0; planned < visits && guard < 100000; ++guard, date = date.addDays(-1)) {
        const QString stem = date.toString(u"yyyyMMdd"_s);
        const QString used = db.scalar(u"SELECT max(病人单号) FROM 病人资料主表 WHERE 病人单号 >= ? AND 病人单号 <= ?"_s,
                                       {stem + u"000"_s, stem + u"999"_s}, &ok).toString();
        if (!ok)
            return fail(db.lastError().message);
        const int first = used.isEmpty() ? 1 : used.mid(8).toInt() + 1;
        const int count = int(std::min<qint64>({perDay, 1000 - first, visits - planned}));
        if (count > 0) {
            days.prepend({date, first, count});
            planned += count;
        }
    }
    if (planned < visits)
        return fail(u"no free patient numbers left"_s);

    // Log numbers are unique: the new rows continue after the highest one.
    const qint64 logBase = highestLogNumber(db, &ok);
    if (!ok)
        return fail(db.lastError().message);

    static const QStringList families{u"王"_s, u"李"_s, u"张"_s, u"刘"_s, u"陈"_s, u"杨"_s, u"赵"_s,
                                      u"黄"_s, u"周"_s, u"吴"_s, u"徐"_s, u"孙"_s};
    static const QStringList givens{u"伟"_s, u"芳"_s, u"娜"_s, u"敏"_s, u"静"_s, u"强"_s, u"磊"_s,
                                    u"洋"_s, u"艳"_s, u"勇"_s, u"军"_s, u"杰"_s, u"娟"_s, u"涛"_s};
    static const QStringList patientKinds{u"门诊"_s, u"住院"_s, u"体检"_s, u"急诊"_s};
    struct Request
    {
        QString category, item, price, examiner, specimen;
    };
    static const QList<Request> requests{
        {u"检验类"_s, u"血常规"_s, u"15"_s, u"刘洋"_s, u"全血"_s},
        {u"检验类"_s, u"肝功能"_s, u"30"_s, u"刘洋"_s, u"血清"_s},
        {u"检验类"_s, u"白带常规"_s, u"10"_s, u"刘洋"_s, u"分泌物"_s},
        {u"放射类"_s, u"胸部正位片"_s, u"40"_s, u"李明"_s, {}},
        {u"B超类"_s, u"肝胆脾胰B超"_s, u"60"_s, u"王芳"_s, {}},
        {u"心电图类"_s, u"常规心电图"_s, u"20"_s, u"赵强"_s, {}},
    };

    BatchInsert mainRows(db, u"病人资料主表"_s,
                         {u"病人单号"_s, u"流水号"_s, u"姓名"_s, u"性别"_s, u"年龄"_s, u"送检科室"_s,
                          u"送检医生"_s, u"病人类别"_s, u"住院号"_s, u"床号"_s, u"初复诊"_s,
                          u"入院诊断"_s, u"临床症状"_s, u"登记日期"_s},
                         50);
    BatchInsert requestRows(db, u"病人资料子表"_s,
                            {u"病人单号"_s, u"流水号"_s, u"检查大项"_s, u"检查项目"_s, u"送检日期"_s,
                             u"检查日期"_s, u"检查者"_s, u"标本类型"_s, u"保存标志"_s, u"打印标志"_s,
                             u"单价"_s, u"结果1"_s, u"结果2"_s, u"结果3"_s, u"结果4"_s,
                             u"影像所示"_s, u"意见"_s},
                            50);
    BatchInsert logRows(db, u"系统日志"_s,
                        {u"自动编号"_s, u"用户名"_s, u"操作方式"_s, u"IP"_s, u"使用日期时间"_s}, 100);

    QRandomGenerator rng(quint32(20240601 + lastSerial));
    const auto pick = [&rng](const auto &list) { return list.at(int(rng.bounded(int(list.size())))); };
    constexpr qint64 perTransaction = 10000;
    qint64 done = 0;
    std::unique_ptr<Transaction> transaction = std::make_unique<Transaction>(db);
    const auto finishChunk = [&]() {
        if (!mainRows.flush())
            return fail(mainRows.error());
        if (!requestRows.flush())
            return fail(requestRows.error());
        if (!logRows.flush())
            return fail(logRows.error());
        if (!transaction->commit())
            return fail(u"cannot commit: "_s + transaction->error().message);
        return true;
    };

    for (const ScaleDay &day : std::as_const(days)) {
        const QString stem = day.date.toString(u"yyyyMMdd"_s);
        for (int c = 0; c < day.count; ++c) {
            const qint64 n = done + 1;
            const QString number = stem + u"%1"_s.arg(day.first + c, 3, 10, QChar(u'0'));
            const QString serial = prefix + u"%1"_s.arg(lastSerial + n, 6, 10, QChar(u'0'));
            const QDateTime registered(day.date, QTime(8, 0).addSecs(int(rng.bounded(36000))));
            const bool female = rng.bounded(2) == 1;
            const QString kind = pick(patientKinds);
            const bool inpatient = kind == u"住院"_s;
            if (!mainRows.add({number, serial, pick(families) + pick(givens) + pick(givens),
                               female ? u"女"_s : u"男"_s, QString::number(1 + rng.bounded(90)),
                               female && rng.bounded(2) ? u"妇产科"_s : u"综合科"_s,
                               female ? u"孙丽"_s : u"陈静"_s, kind,
                               inpatient ? QString::number(100000 + n % 900000) : QString(),
                               inpatient ? QString::number(1 + rng.bounded(60)) : QString(),
                               rng.bounded(3) ? u"初诊"_s : u"复诊"_s, QString(), QString(),
                               registered}))
                return fail(mainRows.error());
            const int requestCount = 2 + int(rng.bounded(3)); // 2 to 4, about three
            for (int r = 0; r < requestCount; ++r) {
                const Request &req = pick(requests);
                const QDateTime requested = registered.addSecs(60 * (r + 1));
                const bool saved = rng.bounded(10) < 6;
                const bool printed = saved && rng.bounded(10) < 7;
                const bool lab = req.category == u"检验类"_s;
                QVariantList row{number, serial, req.category, req.item, requested,
                                 saved ? QVariant(requested.addSecs(3600)) : QVariant(QMetaType::fromType<QString>()),
                                 saved ? req.examiner : QString(), req.specimen, saved, printed,
                                 req.price};
                for (int k = 0; k < 4; ++k)
                    row << ((saved && lab) ? QString::number(3.0 + rng.bounded(60.0), 'f', 1) : QString());
                row << ((saved && !lab) ? u"未见明显异常。"_s : QString())
                    << ((saved && !lab) ? u"正常。"_s : QString());
                if (!requestRows.add(row))
                    return fail(requestRows.error());
                ++m_figures.requests;
            }
            if (!logRows.add({u"AX-%1"_s.arg(logBase + n), pick(requests).examiner,
                              n % 2 ? u"登录"_s : u"退出"_s,
                              u"192.168.1.%1"_s.arg(10 + rng.bounded(200)), registered}))
                return fail(logRows.error());
            ++m_figures.logRows;
            ++m_figures.visits;
            done = n;
            if (done % perTransaction == 0 && done < visits) {
                if (!finishChunk())
                    return false;
                transaction = std::make_unique<Transaction>(db);
            }
            if (m_progress && done % 1000 == 0)
                m_progress(done, visits);
        }
    }
    if (!finishChunk())
        return false;
    // After a bulk load both engines want their statistics taken again; until then a
    // planner that knows nothing of the new rows picks poor plans.
    if (const SqlResult analyzed = db.exec(u"ANALYZE"_s); !analyzed)
        return fail(analyzed.error.message);
    if (m_progress && done % 1000 != 0)
        m_progress(done, visits);
    return true;
}

} // namespace exam
