#pragma once

// What the benchmarks share: printing a figure line, and the PostgreSQL server that the
// test script names (EXAM_TEST_PG_HOST, EXAM_TEST_PG_PORT, EXAM_TEST_PG_USER,
// EXAM_TEST_PG_PASSWORD; see tests/support).

#include "provisioning/provisioning.h"
#include "support/testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <utility>

#include <unistd.h>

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

// User plus system CPU time of a process, in seconds.
inline double cpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = f.readAll();
    const auto close = line.lastIndexOf(')');
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // After "pid (comm) ": state is field 3, utime field 14, stime field 15.
    if (fields.size() < 13)
        return -1;
    const double ticks = fields.at(11).toDouble() + fields.at(12).toDouble();
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// Resident memory of a process, in MB: now (VmRSS), or at its highest (VmHWM).
inline double residentMb(qint64 pid, QByteArrayView field = "VmRSS:")
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// An application that times every event its loop hands out (the outermost only): the
// longest is the longest the program itself kept the loop from running (a window from
// repainting), apart from the system's scheduling. App is QCoreApplication or QApplication.
template<typename App> class TimedApplication : public App
{
public:
    using App::App;
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (m_depth > 0)
            return App::notify(receiver, event);
        ++m_depth;
        QElapsedTimer t;
        t.start();
        const bool result = App::notify(receiver, event);
        m_longestNs = std::max(m_longestNs, t.nsecsElapsed());
        --m_depth;
        return result;
    }
    qint64 takeLongestNs() { return std::exchange(m_longestNs, 0); }

private:
    int m_depth = 0;
    qint64 m_longestNs = 0;
};

} // namespace exam::bench
