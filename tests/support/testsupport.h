#pragma once

#include "common/cipherkeys.h"
#include "common/examdatabase.h"
#include "common/siteconfig.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace exam::test {

// The throwaway PostgreSQL server that the test script starts (EXAM_TEST_PG_HOST,
// EXAM_TEST_PG_PORT, EXAM_TEST_PG_USER). Without it the PostgreSQL cases are skipped;
// when the script has named one it must be reachable.
bool postgresConfigured();
ConnectionSettings postgresServer(const QString &database = QStringLiteral("postgres"));

// What a scratch database holds when it is handed out.
enum class Tables {
    None,   // nothing: the test makes what it needs
    Shared, // the shared tables of both programs, empty
};

// A fresh database for one test: a SQLite file in a temporary folder, or a new
// PostgreSQL database that is dropped again at the end (even when opening it failed).
// With Tables::Shared it holds the empty shared tables, built once per test program:
// scratch databases on PostgreSQL are created from a template database that has them,
// SQLite ones copy a file that has them.
class ScratchDatabase
{
public:
    explicit ScratchDatabase(Engine engine, Tables tables = Tables::None);
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase &) = delete;
    ScratchDatabase &operator=(const ScratchDatabase &) = delete;

    bool isValid() const { return m_valid; }
    QString error() const { return m_error; }
    ExamDatabase &db() { return *m_db; }
    ConnectionSettings settings() const { return m_settings; }
    // Another connection to the same database.
    std::unique_ptr<ExamDatabase> connectAgain() const;
    QString dir() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    ConnectionSettings m_settings;
    std::unique_ptr<ExamDatabase> m_db;
    bool m_valid = false;
    bool m_created = false; // a PostgreSQL database to drop
    QString m_error;
};

// Points a settings file ("vozod.ini", "服务器配置.ini") at a PostgreSQL database: its four
// SQL values, and TLS off, which the tests' server does not offer.
bool writeServerSettings(IniFile &ini, const ConnectionSettings &settings, const CipherKeys &keys);

// A PostgreSQL server of a test's own (scripts/pg.sh) in a temporary folder, on a free
// port of 127.0.0.1, trusting local connections; stopped when the object goes.
class OwnPostgres
{
public:
    // A new server; with primary, a streaming standby of it (pg_basebackup -R).
    explicit OwnPostgres(const OwnPostgres *primary = nullptr);
    ~OwnPostgres();
    OwnPostgres(const OwnPostgres &) = delete;
    OwnPostgres &operator=(const OwnPostgres &) = delete;

    // Whether this machine has PostgreSQL's programs.
    static bool available();
    bool isRunning() const { return m_running; }
    QString error() const { return m_error; }
    int port() const { return m_port; }
    // The data folder.
    QString dataDir() const;
    ConnectionSettings settings(const QString &database = QStringLiteral("postgres")) const;
    bool stop();
    bool promote();

private:
    bool pg(const QStringList &arguments);

    QTemporaryDir m_dir;
    int m_port = 0;
    bool m_running = false;
    QString m_error;
};

// Adds a column "engine" (exam::Engine as int) with a row per engine for _data() functions.
void addEngineRows();

QString engineName(Engine engine);

// Call from init(): every Qt warning fails the running test. The program's own warnings
// (categories exam.*, for its log file) are passed on as information. `failing` narrows
// the warnings that fail (a test may let the platform's own notes through).
void failOnWarnings(const QString &failing = QStringLiteral(".*"));

// Builds of the programs and tools, for tests that start them as processes.
QString binaryPath(const QString &relative);

// Points the site folder (Site::dir()) at `dir` for the guard's lifetime; the folder
// before it comes back however the test ends.
class ScopedSiteDir
{
public:
    explicit ScopedSiteDir(const QString &dir);
    ~ScopedSiteDir();
    ScopedSiteDir(const ScopedSiteDir &) = delete;
    ScopedSiteDir &operator=(const ScopedSiteDir &) = delete;

private:
    QString m_previous;
};

// Sets an environment variable for the guard's lifetime (a null value unsets it); the
// value before it, or its absence, comes back however the test ends.
class ScopedEnv
{
public:
    ScopedEnv(const char *name, const QByteArray &value);
    ScopedEnv(const char *name, const QString &value)
        : ScopedEnv(name, value.toUtf8())
    {
    }
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    QByteArray m_name;
    QByteArray m_previous;
    bool m_wasSet = false;
};

} // namespace exam::test

// In a test function with an engine column: the engine of the row; PostgreSQL rows are
// skipped when no server is configured.
#define EXAM_FETCH_ENGINE(engineVar)                                                               \
    QFETCH(int, engine);                                                                           \
    const exam::Engine engineVar = exam::Engine(engine);                                           \
    if (engineVar == exam::Engine::PostgreSql && !exam::test::postgresConfigured())                \
    QSKIP("no PostgreSQL server configured")

// Opens a scratch database for the current engine row or fails/skips the test.
#define EXAM_SCRATCH(var)                                                                          \
    EXAM_FETCH_ENGINE(var##Engine);                                                                \
    exam::test::ScratchDatabase var(var##Engine);                                                  \
    QVERIFY2(var.isValid(), qPrintable(var.error()))

// The same with the shared tables already made.
#define EXAM_SCRATCH_TABLES(var)                                                                   \
    EXAM_FETCH_ENGINE(var##Engine);                                                                \
    exam::test::ScratchDatabase var(var##Engine, exam::test::Tables::Shared);                      \
    QVERIFY2(var.isValid(), qPrintable(var.error()))
