#pragma once

// What the benchmarks share: printing a figure line, and the PostgreSQL server that the
// test script names (EXAM_TEST_PG_HOST, EXAM_TEST_PG_PORT, EXAM_TEST_PG_USER,
// EXAM_TEST_PG_PASSWORD; see tests/support).

#include "provisioning/provisioning.h"
#include "support/testsupport.h"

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

} // namespace exam::bench
