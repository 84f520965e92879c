#pragma once

#include "common/examdatabase.h"
#include "provisioning/sitetls.h"

#include <QString>

#include <functional>

namespace exam {

// What "examsetup init" makes.
struct SiteOptions
{
    QString siteDir;
    Engine engine = Engine::Sqlite;
    // PostgreSQL only.
    QString host = QStringLiteral("127.0.0.1");
    int port = 5432;
    QString database = QStringLiteral("EXAMSYSTEM");
    QString user = QStringLiteral("postgres");
    QString password;
    TlsOptions tls;

    QString adminPassword;
    // The restore passphrases of the workstations and of the server; an empty one is not
    // set.
    QString stationPassphrase;
    QString serverPassphrase;
    // Replace an existing database.
    bool force = false;
    // Texts of "vozod.ini", section ertr.
    QString productTitle = QStringLiteral("医技科室检查管理系统");
    QString productVersion = QStringLiteral("V1.0");
    QString institution = QStringLiteral("示范人民医院");
};

// Figures of one scale run.
struct ScaleFigures
{
    qint64 visits = 0;
    qint64 requests = 0;
    qint64 logRows = 0;
    qint64 rows() const { return visits + requests + logRows; }
};

// Creates and fills sites: the site folder with its INI files, templates and single-file
// databases, the shared database on SQLite or PostgreSQL with its dictionaries and the
// administrator, join files; and (sampledata.cpp) a demo catalogue and synthetic visits for
// benchmarks. Every operation either succeeds or reports one line in errorString().
class Provisioner
{
public:
    // (done, total) during scale().
    using Progress = std::function<void(qint64, qint64)>;

    bool init(const SiteOptions &options);
    // Works on the database that the site's "服务器配置.ini" names.
    bool demo(const QString &siteDir);
    bool scale(const QString &siteDir, qint64 visits);
    // Sets the administrator's password (and recreates the administrator when missing).
    bool setAdminPassword(const QString &siteDir, const QString &password);
    // Sets the restore passphrases that are not empty, on a site or, the workstations'
    // only, on a workstation folder made by join.
    bool setRestorePassphrases(const QString &siteDir, const QString &station,
                               const QString &server);
    // Opens the database that the site's "服务器配置.ini" names, with the system's tables
    // at this program's schema version.
    bool openDatabase(const QString &siteDir, ExamDatabase &db);
    // Brings the site's database to this program's schema version: a backup into the
    // site's 备份 folder first, then the missing upgrade steps in one transaction. report
    // receives one line for the version found, the backup file and each step done.
    bool upgrade(const QString &siteDir, const std::function<void(const QString &)> &report);
    // Writes the join file of a PostgreSQL site: its keys and its connection, with host as
    // the server's address (empty: the address in the site's settings, or this machine's
    // network address when that is a loopback address).
    bool exportJoin(const QString &siteDir, const QString &output, const QString &host = {});
    // Makes a workstation folder from a join file once its connection works: the keys, the
    // settings of "vozod.ini", the folders and the local databases. force: replace the
    // settings of a folder that already is a site.
    bool join(const QString &siteDir, const QString &joinFile, bool force = false);
    // Makes (or takes) the database server's certificate of a PostgreSQL site, sets it up
    // in PostgreSQL where it can (SiteTls::apply()) and turns TLS on in the site's
    // settings.
    bool certificate(const QString &siteDir, const TlsOptions &options);
    // The steps that give a PostgreSQL site a streaming standby at standbyHost (primary:
    // the site's server, or the address given): lines to print, in notes().
    bool standbyPlan(const QString &siteDir, const QString &standbyHost,
                     const QString &primaryHost = {});
    // The server address of the last exportJoin().
    QString exportedServer() const { return m_exportedServer; }
    // What the last init(), certificate(), exportJoin() or standbyPlan() did or leaves to
    // do by hand: lines for the terminal.
    QStringList notes() const { return m_notes; }
    // The first IPv4 address of this machine that other machines can reach, or nothing.
    static QString networkAddress();

    QString errorString() const { return m_error; }
    ScaleFigures lastScale() const { return m_figures; }
    void setProgress(Progress progress) { m_progress = std::move(progress); }

    static QString adminName();       // "系统管理员"
    static QString adminDepartment(); // "系统管理员"
    static QString demoPassword();    // the password of the demo operators
    // The demo operator of each department.
    static QList<std::pair<QString, QString>> demoOperators(); // (name, department)

private:
    bool fail(const QString &error);
    // anyVersion: also a database of another schema version (for the upgrade).
    bool openSite(const QString &siteDir, ExamDatabase &db, bool anyVersion = false);
    // Whether the database is at this program's schema version; what: the database in the
    // message, serverSite: the site folder that the upgrade command names, if known.
    bool checkVersion(ExamDatabase &db, const QString &what, const QString &serverSite);
    bool storePassphrases(const QString &keysPath, const QString &station, const QString &server);

    // The TLS set-up of init() and certificate(): the mode the site's settings get.
    std::optional<TlsMode> setUpTls(const QString &site, const TlsOptions &options,
                                    const ConnectionSettings &admin);

    QString m_error;
    QString m_exportedServer;
    QStringList m_notes;
    ScaleFigures m_figures;
    Progress m_progress;
};

} // namespace exam
