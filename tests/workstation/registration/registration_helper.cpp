// Registers visits through the registration store, or (--requests) requests three
// laboratory items for the visit KXRD-000001 through the request store, as one workstation
// would: used by the tests to let two workstations save at the same moment.
#include "common/examdatabase.h"
#include "workstation/registration/registrationstore.h"
#include "workstation/registration/requeststore.h"

#include <QCoreApplication>

#include <cstdio>

using namespace Qt::StringLiterals;

// An optional leading --requests is removed first. What remains must be three arguments (program,
// SQLite file, count) or six (program, host, port, database, user, count); any other count prints
// usage and exits 2. A failure to open or save prints the error and exits 1, and success exits 0.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    const bool requests = args.value(1) == u"--requests"_s;
    if (requests)
        args.removeAt(1);
    const bool sqlite = args.size() == 3;
    if (!sqlite && args.size() != 6) {
        std::fprintf(stderr,
                     "usage: registration_helper [--requests] HOST PORT DATABASE USER COUNT\n"
                     "       registration_helper [--requests] SQLITE-FILE COUNT\n");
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
    // The count is always the last argument; a non-numeric value becomes 0 and nothing is saved.
    const int count = args.last().toInt();
    if (requests) {
        exam::RequestStore store(db);
        exam::Visit visit;
        visit.runningNumber = u"KXRD-000001"_s;
        visit.patientNumber = u"20240101001"_s;
        exam::RequestStore::Ticked ticked;
        ticked.laboratory = {u"血常规"_s, u"肝功能"_s, u"血糖"_s};
        // Every round generates the same three requests for the same fixed visit.
        for (int i = 0; i < count; ++i) {
            if (!store.generate(visit, ticked, QDateTime::currentDateTime())) {
                std::fprintf(stderr, "requests %d: %s\n", i, qPrintable(store.errorString()));
                return 1;
            }
        }
        return 0;
    }
    exam::RegistrationStore store(db);
    for (int i = 0; i < count; ++i) {
        exam::Visit visit;
        visit.name = u"病人%1"_s.arg(i);
        visit.doctor = u"医生"_s;
        // Each visit gets a numbered name and the current time.
        if (!store.registerVisit(visit, QDateTime::currentDateTime())) {
            std::fprintf(stderr, "visit %d: %s\n", i, qPrintable(store.errorString()));
            return 1;
        }
    }
    return 0;
}
