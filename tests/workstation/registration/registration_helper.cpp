// Registers visits through the registration store, as one workstation would: used by the
// tests to let two workstations save at the same moment.
#include "common/examdatabase.h"
#include "workstation/registration/registrationstore.h"

#include <QCoreApplication>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool sqlite = args.size() == 3;
    if (!sqlite && args.size() != 6) {
        std::fprintf(stderr, "usage: registration_helper HOST PORT DATABASE USER COUNT\n"
                             "       registration_helper SQLITE-FILE COUNT\n");
        return 2;
    }
    exam::ExamDatabase db;
    const bool opened =
        sqlite ? db.openSqlite(args.at(1))
               : db.openPostgres(args.at(1), args.at(3), args.at(4), QString(), args.at(2).toInt());
    if (!opened) {
        std::fprintf(stderr, "%s\n", qPrintable(db.lastError().message));
        return 1;
    }
    exam::RegistrationStore store(db);
    const int count = args.last().toInt();
    for (int i = 0; i < count; ++i) {
        exam::Visit visit;
        visit.name = u"病人%1"_s.arg(i);
        visit.doctor = u"医生"_s;
        if (!store.registerVisit(visit, QDateTime::currentDateTime())) {
            std::fprintf(stderr, "visit %d: %s\n", i, qPrintable(store.errorString()));
            return 1;
        }
    }
    return 0;
}
