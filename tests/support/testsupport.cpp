#include "support/testsupport.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QTest>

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

namespace {
QString uniqueDatabaseName()
{
    static QAtomicInt counter;
    return u"exam_t%1_%2"_s.arg(QCoreApplication::applicationPid())
        .arg(counter.fetchAndAddRelaxed(1) + 1);
}
} // namespace

ScratchDatabase::ScratchDatabase(Engine engine)
    : m_engine(engine)
    , m_db(std::make_unique<ExamDatabase>())
{
    if (engine == Engine::Sqlite) {
        m_settings.engine = Engine::Sqlite;
        m_settings.file = m_dir.filePath(u"test.db"_s);
        m_settings.createFile = true;
    } else {
        const QString name = uniqueDatabaseName();
        ExamDatabase admin;
        if (!admin.open(postgresServer())) {
            m_error = u"PostgreSQL: "_s + admin.lastError().message;
            return;
        }
        const SqlResult r = admin.exec(u"CREATE DATABASE "_s + name + u" ENCODING 'UTF8' TEMPLATE template0"_s);
        if (!r) {
            m_error = r.error.message;
            return;
        }
        m_settings = postgresServer(name);
    }
    m_valid = m_db->open(m_settings);
    if (!m_valid)
        m_error = m_db->lastError().message;
}

ScratchDatabase::~ScratchDatabase()
{
    m_db.reset();
    if (m_engine == Engine::PostgreSql && m_valid) {
        ExamDatabase admin;
        if (admin.open(postgresServer()))
            admin.exec(u"DROP DATABASE IF EXISTS "_s + m_settings.database + u" WITH (FORCE)"_s);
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

void failOnWarnings()
{
    QTest::failOnWarning(QRegularExpression(u".*"_s));
}

QString binaryPath(const QString &relative)
{
    return QDir(QStringLiteral(EXAM_BINARY_DIR)).filePath(relative);
}

} // namespace exam::test
