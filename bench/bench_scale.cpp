// Times the synthetic visits of "examsetup scale" on each engine: a scratch site on
// SQLite in a temporary folder, and on PostgreSQL when EXAM_TEST_PG_PORT (with
// EXAM_TEST_PG_HOST, EXAM_TEST_PG_USER, EXAM_TEST_PG_PASSWORD) names a server.
// Usage: bench_scale [visits]   (default 100000)

#include "benchsupport.h"
#include "provisioning/provisioning.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace exam;
using exam::bench::print;

namespace {

// Provisions a fresh site for one engine and times only the scale step, since init runs before the
// timer starts. It prints the label with the provisioner's error and returns false if either init
// or scale fails. The options are taken by value, so the folder and password set here never reach
// the caller's copy.
bool run(const QString &label, SiteOptions options, qint64 visits)
{
    // The temporary folder goes when run returns, so each engine's site is thrown away once its
    // figures are printed.
    QTemporaryDir tmp;
    options.siteDir = tmp.filePath(u"site"_s);
    options.adminPassword = u"bench"_s;
    Provisioner provisioner;
    if (!provisioner.init(options)) {
        print(u"%1: init failed: %2"_s.arg(label, provisioner.errorString()));
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    const bool ok = provisioner.scale(options.siteDir, visits);
    // The elapsed time is clamped to 1 ms so the rates below never divide by zero. For example, 0
    // ms counts as 0.001 s.
    const double seconds = std::max<qint64>(timer.elapsed(), 1) / 1000.0;
    if (!ok) {
        print(u"%1: scale failed: %2"_s.arg(label, provisioner.errorString()));
        return false;
    }
    // Rates are the visits and rows from lastScale divided by the seconds. For example, 100000
    // visits in 20 s print as 5000 visits/s.
    const ScaleFigures f = provisioner.lastScale();
    print(u"%1: %2 visits (%3 rows) in %4 s: %5 visits/s, %6 rows/s"_s.arg(label)
              .arg(f.visits)
              .arg(f.rows())
              .arg(seconds, 0, 'f', 2)
              .arg(qint64(f.visits / seconds))
              .arg(qint64(f.rows() / seconds)));
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    qint64 visits = 100000;
    if (argc > 1) {
        bool ok = false;
        visits = QString::fromLocal8Bit(argv[1]).toLongLong(&ok);
        // A count that does not parse, or is zero or negative, ends the program with status 2
        // before any site is made.
        if (!ok || visits <= 0) {
            std::fputs("usage: bench_scale [visits]\n", stderr);
            return 2;
        }
    }
    bool ok = run(u"sqlite"_s, SiteOptions{}, visits);

    const int port = qEnvironmentVariableIntValue("EXAM_TEST_PG_PORT");
    if (port > 0) {
        const SiteOptions pg =
            bench::postgresSite(u"exam_bench_%1"_s.arg(QCoreApplication::applicationPid()));
        // run comes first in the && so PostgreSQL is timed even when SQLite failed, while a
        // failure on either still clears ok.
        ok = run(u"postgresql"_s, pg, visits) && ok;
        ExamDatabase admin;
        // The database is dropped whether or not the run succeeded. WITH (FORCE) has PostgreSQL
        // end any sessions still connected to it.
        if (admin.open(test::postgresServer()))
            admin.exec(u"DROP DATABASE IF EXISTS %1 WITH (FORCE)"_s.arg(pg.database));
    } else {
        print(
            u"postgresql: skipped (set EXAM_TEST_PG_PORT, and EXAM_TEST_PG_HOST/USER/PASSWORD as needed)"_s);
    }
    // Exit status 1 means at least one engine failed to provision or scale.
    return ok ? 0 : 1;
}
