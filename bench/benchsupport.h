#pragma once

// What the benchmarks share: printing a figure line, and the PostgreSQL server that the
// test script names (EXAM_TEST_PG_HOST, EXAM_TEST_PG_PORT, EXAM_TEST_PG_USER,
// EXAM_TEST_PG_PASSWORD; see tests/support).

#include "provisioning/provisioning.h"
#include "support/testsupport.h"

#include <QDir>
#include <QString>

#include <cstdio>

namespace exam::bench {

inline void print(const QString &text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Site options for a new database on the configured PostgreSQL server.
inline SiteOptions postgresSite(const QString &database)
{
    const ConnectionSettings server = test::postgresServer();
    SiteOptions options;
    options.engine = Engine::PostgreSql;
    options.host = server.host;
    options.port = server.port;
    options.user = server.user;
    options.password = server.password;
    options.database = database;
    return options;
}

// What a benchmark makes on the PostgreSQL server and on disk: a database, and a folder
// (a site) when given. Both go again however the benchmark ends, an early return on a
// failure too, unless keep() was called to leave them for a later run.
class Scratch
{
public:
    explicit Scratch(QString database, QString folder = {})
        : m_database(std::move(database))
        , m_folder(std::move(folder))
    {
    }
    ~Scratch()
    {
        if (m_kept)
            return;
        ExamDatabase admin;
        if (admin.open(test::postgresServer()))
            admin.exec(admin.dialect().dropDatabase(m_database));
        if (!m_folder.isEmpty())
            QDir(m_folder).removeRecursively();
    }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;

    void keep() { m_kept = true; }

private:
    QString m_database;
    QString m_folder;
    bool m_kept = false;
};

} // namespace exam::bench
