// A second process for the backup tests.
//   backup_helper restore sqlite FILE BACKUP
//   backup_helper restore postgresql HOST PORT USER DATABASE BACKUP
//       restores the server's tables, printing "progress DONE TOTAL" as it goes and
//       "done ROWS" (or "failed REASON") at the end.
//   backup_helper write FILE
//       adds one 系统日志 row per transaction ("w1", "w2", …) and prints "committed N" after
//       each commit, until it is killed.

#include "backup/backupengine.h"
#include "common/examdatabase.h"

#include <QCoreApplication>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

void say(const QString &line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == u"write"_s && args.size() == 2) {
        ExamDatabase db;
        if (!db.openSqlite(args.at(1)))
            return 1;
        for (int n = 1;; ++n) {
            Transaction t(db);
            db.exec(u"INSERT INTO 系统日志 (用户名) VALUES (?)"_s, {u"w%1"_s.arg(n)});
            if (!t.commit())
                return 1;
            say(u"committed %1"_s.arg(n));
        }
    }
    if (args.value(0) != u"restore"_s || args.size() < 4)
        return 2;
    ConnectionSettings settings;
    QString file;
    if (args.at(1) == u"sqlite"_s) {
        settings.engine = Engine::Sqlite;
        settings.file = args.at(2);
        file = args.at(3);
    } else if (args.size() == 7) {
        settings.engine = Engine::PostgreSql;
        settings.host = args.at(2);
        settings.port = args.at(3).toInt();
        settings.user = args.at(4);
        settings.database = args.at(5);
        file = args.at(6);
    } else {
        return 2;
    }
    ExamDatabase db;
    if (!db.open(settings)) {
        say(u"failed "_s + db.lastError().message);
        return 1;
    }
    BackupEngine engine(CopySet::Server);
    engine.setProgress(
        [](qint64 done, qint64 total) { say(u"progress %1 %2"_s.arg(done).arg(total)); });
    const CopyOutcome out = engine.restore(db, file);
    say(out.ok() ? u"done %1"_s.arg(out.rows) : u"failed "_s + out.error);
    return out.ok() ? 0 : 1;
}
