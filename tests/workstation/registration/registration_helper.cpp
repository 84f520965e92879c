// Registers visits through the registration store, as one workstation would: used by the
// tests to let two workstations save at the same moment.
#include "examdatabase.h"
#include "registrationstore.h"

#include <QCoreApplication>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6) {
        std::fprintf(stderr, "usage: registration_helper HOST PORT DATABASE USER COUNT\n");
        return 2;
    }
    exam::ExamDatabase db;
    if (!db.openPostgres(args.at(1), args.at(3), args.at(4), QString(), args.at(2).toInt())) {
        std::fprintf(stderr, "%s\n", qPrintable(db.lastError()));
        return 1;
    }
    exam::RegistrationStore store(db);
    const int count = args.at(5).toInt();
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
