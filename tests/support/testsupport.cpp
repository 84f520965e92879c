#include "support/testsupport.h"

#include "common/site.h"
#include "schema/schema.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace exam::test {

bool postgresConfigured()
{
    return !qEnvironmentVariable("EXAM_TEST_PG_PORT").isEmpty();
}

ConnectionSettings postgresServer(const QString &database)
{
    ConnectionSettings s;
    s.engine = Engine::PostgreSql;
    s.host = qEnvironmentVariable("EXAM_TEST_PG_HOST", u"127.0.0.1"_s);
    s.port = qEnvironmentVariableIntValue("EXAM_TEST_PG_PORT");
    s.user = qEnvironmentVariable("EXAM_TEST_PG_USER", u"postgres"_s);
    s.password = qEnvironmentVariable("EXAM_TEST_PG_PASSWORD");
    s.database = database;
    return s;
}

bool writeServerSettings(IniFile &ini, const ConnectionSettings &settings, const CipherKeys &keys)
{
    return SiteConnection::writeSqlValues(
               ini, keys,
               {settings.serverText(), settings.database, settings.user, settings.password}) &&
           SiteConnection::writeTlsMode(ini, TlsMode::Disable);
}

namespace {

// A port of 127.0.0.1 that nothing listens on now.
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

} // namespace

OwnPostgres::OwnPostgres(const OwnPostgres *primary)
{
    // The server runs as the user postgres, who must reach its folder.
    QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::ExeOther);
    // A port found free may be taken by another process before the server listens on it:
    // then again, on another port.
    for (int attempt = 0; attempt < 3 && !m_running; ++attempt) {
        m_port = freePort();
        QDir(dataDir()).removeRecursively();
        const QString port = QString::number(m_port);
        m_running = primary
                        ? pg({u"standby"_s, QString::number(primary->port()), m_dir.path(), port})
                        : pg({u"start"_s, m_dir.path(), port});
    }
}

OwnPostgres::~OwnPostgres()
{
    stop();
}

bool OwnPostgres::available()
{
    return !QDir(u"/usr/lib/postgresql"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty();
}

QString OwnPostgres::dataDir() const
{
    return m_dir.filePath(u"data"_s);
}

ConnectionSettings OwnPostgres::settings(const QString &database) const
{
    ConnectionSettings s;
    s.engine = Engine::PostgreSql;
    s.host = u"127.0.0.1"_s;
    s.port = m_port;
    s.user = u"postgres"_s;
    s.database = database;
    return s;
}

bool OwnPostgres::stop()
{
    if (!m_running)
        return true;
    m_running = false;
    return pg({u"stop"_s, m_dir.path()});
}

bool OwnPostgres::promote()
{
    return m_running && pg({u"promote"_s, m_dir.path()});
}

bool OwnPostgres::pg(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(u"bash"_s,
                  QStringList{QDir(QStringLiteral(EXAM_SOURCE_DIR)).filePath(u"scripts/pg.sh"_s)} +
                      arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        m_error = u"scripts/pg.sh %1: %2"_s.arg(arguments.join(u' '),
                                                QString::fromLocal8Bit(process.readAll()));
        return false;
    }
    return true;
}

namespace {

QString uniqueDatabaseName()
{
    static QAtomicInt counter;
    return u"exam_t%1_%2"_s.arg(QCoreApplication::applicationPid())
        .arg(counter.fetchAndAddRelaxed(1) + 1);
}

bool createSharedTables(const ConnectionSettings &settings, QString *error)
{
    ExamDatabase db;
    if (!db.open(settings)) {
        *error = db.lastError().message;
        return false;
    }
    return Schema::create(db, Schema::sharedTables(), error);
}

// What the scratch databases of one test program share: a connection to the PostgreSQL
// server's maintenance database that creates and drops them, and the shared tables made
// once, as a template database on PostgreSQL and as a file on SQLite. Each is made at
// its first use. When the application ends, the template database is dropped, the
// connection closed and the file removed; the object itself stays, so that nothing of
// Qt SQL is used after the application is gone.
class ScratchServer
{
public:
    static ScratchServer &instance()
    {
        static ScratchServer *server = new ScratchServer;
        return *server;
    }

    // Runs a CREATE or DROP DATABASE on the server; a connection that broke since its
    // last statement is opened again once.
    SqlResult admin(const QString &sql)
    {
        SqlResult r;
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!m_admin.isOpen() && !m_admin.open(postgresServer())) {
                r.ok = false;
                r.error = m_admin.lastError();
                r.error.message = u"PostgreSQL: "_s + r.error.message;
                return r;
            }
            r = m_admin.exec(sql);
            if (r || r.error.kind != DbError::Kind::ConnectionLost)
                return r;
            m_admin.close();
        }
        return r;
    }

    // CREATE DATABASE name as a copy of the template database with the shared tables.
    SqlResult createFromTemplate(const QString &name)
    {
        if (!m_postgresTried) {
            m_postgresTried = true;
            makePostgresTemplate();
        }
        if (!m_postgresError.isEmpty()) {
            SqlResult failed;
            failed.error = DbError::other(m_postgresError);
            return failed;
        }
        // Copying the files is several times faster than writing the copy through the
        // log, which PostgreSQL 15 does by default.
        return admin(u"CREATE DATABASE %1 TEMPLATE %2%3"_s.arg(
            name, m_postgresName, m_fileCopy ? u" STRATEGY FILE_COPY"_s : QString()));
    }

    // The SQLite file with the shared tables, or empty with the reason in error.
    QString sqliteTemplate(QString *error)
    {
        if (!m_sqliteTried) {
            m_sqliteTried = true;
            makeSqliteTemplate();
        }
        *error = m_sqliteError;
        return m_sqliteError.isEmpty() ? m_sqliteFile : QString();
    }

private:
    ScratchServer() { qAddPostRoutine(&ScratchServer::cleanUp); }

    static void cleanUp()
    {
        ScratchServer &server = instance();
        if (!server.m_postgresName.isEmpty())
            server.admin(
                Dialect::forEngine(Engine::PostgreSql).dropDatabase(server.m_postgresName));
        server.m_admin.close();
        server.m_dir.reset();
    }

    void makePostgresTemplate()
    {
        const QString name = u"exam_schema_%1"_s.arg(QCoreApplication::applicationPid());
        const Dialect &dialect = Dialect::forEngine(Engine::PostgreSql);
        admin(dialect.dropDatabase(name));
        if (const SqlResult r = admin(dialect.createDatabase(name)); !r) {
            m_postgresError = r.error.message;
            return;
        }
        m_postgresName = name;
        m_fileCopy = m_admin.scalar(u"SHOW server_version_num"_s).toInt() >= 150000;
        createSharedTables(postgresServer(name), &m_postgresError);
    }

    void makeSqliteTemplate()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        if (!m_dir->isValid()) {
            m_sqliteError = m_dir->errorString();
            return;
        }
        ConnectionSettings s;
        s.engine = Engine::Sqlite;
        s.file = m_dir->filePath(u"schema.db"_s);
        s.createFile = true;
        if (createSharedTables(s, &m_sqliteError))
            m_sqliteFile = s.file;
    }

    ExamDatabase m_admin;
    bool m_postgresTried = false;
    QString m_postgresName;
    QString m_postgresError;
    bool m_fileCopy = false;
    bool m_sqliteTried = false;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_sqliteFile;
    QString m_sqliteError;
};

} // namespace

ScratchDatabase::ScratchDatabase(Engine engine, Tables tables)
    : m_db(std::make_unique<ExamDatabase>())
{
    ScratchServer &server = ScratchServer::instance();
    const bool shared = tables == Tables::Shared;
    if (engine == Engine::Sqlite) {
        m_settings.engine = Engine::Sqlite;
        m_settings.file = m_dir.filePath(u"test.db"_s);
        m_settings.createFile = true;
        if (shared) {
            const QString file = server.sqliteTemplate(&m_error);
            if (file.isEmpty())
                return;
            if (!QFile::copy(file, m_settings.file)) {
                m_error = u"cannot copy %1"_s.arg(file);
                return;
            }
        }
    } else {
        const QString name = uniqueDatabaseName();
        const SqlResult r =
            shared ? server.createFromTemplate(name)
                   : server.admin(Dialect::forEngine(Engine::PostgreSql).createDatabase(name));
        if (!r) {
            m_error = r.error.message;
            return;
        }
        m_settings = postgresServer(name);
        m_created = true;
    }
    m_valid = m_db->open(m_settings);
    if (!m_valid)
        m_error = m_db->lastError().message;
}

ScratchDatabase::~ScratchDatabase()
{
    m_db.reset();
    if (m_created) {
        ScratchServer::instance().admin(
            Dialect::forEngine(Engine::PostgreSql).dropDatabase(m_settings.database));
    }
}

std::unique_ptr<ExamDatabase> ScratchDatabase::connectAgain() const
{
    auto db = std::make_unique<ExamDatabase>();
    db->open(m_settings);
    return db;
}

void addEngineRows()
{
    QTest::addColumn<int>("engine");
    QTest::newRow("sqlite") << int(Engine::Sqlite);
    QTest::newRow("postgresql") << int(Engine::PostgreSql);
}

QString engineName(Engine engine)
{
    return engine == Engine::Sqlite ? u"sqlite"_s : u"postgresql"_s;
}

namespace {

QtMessageHandler testHandler = nullptr;

// The program's own warnings (categories exam.*) are diagnostics for its log file: a test
// that provokes a failure on purpose sees them as information, not as unexpected warnings.
void programWarningsAsInformation(QtMsgType type, const QMessageLogContext &context,
                                  const QString &message)
{
    const bool ours = context.category && qstrncmp(context.category, "exam.", 5) == 0;
    testHandler(ours && type == QtWarningMsg ? QtInfoMsg : type, context, message);
}

} // namespace

void failOnWarnings(const QString &failing)
{
    if (!testHandler)
        testHandler = qInstallMessageHandler(programWarningsAsInformation);
    QTest::failOnWarning(QRegularExpression(failing));
}

QString binaryPath(const QString &relative)
{
    return QDir(QStringLiteral(EXAM_BINARY_DIR)).filePath(relative);
}

ScopedSiteDir::ScopedSiteDir(const QString &dir)
    : m_previous(Site::dir())
{
    Site::setDir(dir);
}

ScopedSiteDir::~ScopedSiteDir()
{
    Site::setDir(m_previous);
}

ScopedEnv::ScopedEnv(const char *name, const QByteArray &value)
    : m_name(name)
    , m_previous(qgetenv(name))
    , m_wasSet(qEnvironmentVariableIsSet(name))
{
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}

ScopedEnv::~ScopedEnv()
{
    if (m_wasSet)
        qputenv(m_name.constData(), m_previous);
    else
        qunsetenv(m_name.constData());
}

} // namespace exam::test
