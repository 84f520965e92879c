#include "registrationfixture.h"
#include "workstation/registration/registrationstore.h"
#include "support/testsupport.h"
#include "workstation/registration/visitnumbergenerator.h"

#include <QProcess>
#include <QSet>
#include <QSqlQuery>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

SqlResult insertPlain(ExamDatabase &db, const VisitNumberGenerator::Numbers &n,
                      const QDateTime &when)
{
    return db.exec(u"INSERT INTO 病人资料主表 (病人单号, 流水号, 姓名, 登记日期) VALUES (?, ?, ?, ?) "
                   "ON CONFLICT DO NOTHING"_s,
                   {n.patientNumber, n.runningNumber, u"张三"_s, when});
}

} // namespace

class TestVisitNumbers : public QObject
{
    Q_OBJECT
private slots:
    void init() { test::failOnWarnings(); }

    void runningNumber_data()
    {
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("next"); // empty: used up
        QTest::newRow("first ever") << QString() << u"KXRD-000001"_s;
        QTest::newRow("carry") << u"KXRD-000099"_s << u"KXRD-000100"_s;
        QTest::newRow("not a number") << u"KXRD-abcdef"_s << u"KXRD-000001"_s;
        QTest::newRow("last one") << u"KXRD-999998"_s << u"KXRD-999999"_s;
        QTest::newRow("used up") << u"KXRD-999999"_s << QString();
    }
    void runningNumber()
    {
        QFETCH(QString, last);
        QFETCH(QString, next);
        QCOMPARE(VisitNumberGenerator::nextRunningNumber(last).value_or(QString()), next);
    }

    void patientNumber_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<int>("counter");
        QTest::addColumn<QString>("number");
        QTest::newRow("10 October") << QDate(2008, 10, 10) << 1 << u"20081010001"_s;
        QTest::newRow("9 January") << QDate(2008, 1, 9) << 1 << u"20080109001"_s;
        QTest::newRow("fifth") << QDate(2008, 3, 5) << 5 << u"20080305005"_s;
        QTest::newRow("last of the day") << QDate(2008, 3, 5) << 999 << u"20080305999"_s;
        QTest::newRow("used up") << QDate(2008, 3, 5) << 1000 << QString();
    }
    void patientNumber()
    {
        QFETCH(QDate, day);
        QFETCH(int, counter);
        QFETCH(QString, number);
        QCOMPARE(VisitNumberGenerator::patientNumber(day, counter).value_or(QString()), number);
    }

    // Numbers follow the stored visits: the running number goes on across days, the daily
    // counter starts again each day and continues after a deleted visit of the day.
    void numbersFollowTheStoredVisits_data() { test::addEngineRows(); }
    void numbersFollowTheStoredVisits()
    {
        EXAM_SCRATCH_TABLES(scratch);
        ExamDatabase &db = scratch.db();
        QVERIFY(test::prepareRegistrationDatabase(db, {}));
        VisitNumberGenerator generator(db);
        const QDate oct10(2008, 10, 10);
        const QDateTime when(oct10, QTime(9, 0));
        const auto insert = [&](const VisitNumberGenerator::Numbers &n) {
            return insertPlain(db, n, when);
        };
        QStringList running, patient;
        for (int i = 0; i < 3; ++i) {
            VisitNumberGenerator::Numbers n;
            QVERIFY2(generator.insertVisit(oct10, insert, &n), qPrintable(generator.errorString()));
            running << n.runningNumber;
            patient << n.patientNumber;
        }
        QCOMPARE(running, (QStringList{u"KXRD-000001"_s, u"KXRD-000002"_s, u"KXRD-000003"_s}));
        QCOMPARE(patient, (QStringList{u"20081010001"_s, u"20081010002"_s, u"20081010003"_s}));

        // The first visit of the day is deleted: the next one still gets a new number.
        QVERIFY(db.exec(u"DELETE FROM 病人资料主表 WHERE 病人单号 = ?"_s, {u"20081010001"_s}));
        VisitNumberGenerator::Numbers n;
        QVERIFY(generator.insertVisit(oct10, insert, &n));
        QCOMPARE(n.runningNumber, u"KXRD-000004"_s);
        QCOMPARE(n.patientNumber, u"20081010004"_s);

        const QDate jan9(2009, 1, 9);
        QVERIFY(generator.insertVisit(jan9, [&](const VisitNumberGenerator::Numbers &m) {
            return insertPlain(db, m, QDateTime(jan9, QTime(8, 0)));
        }, &n));
        QCOMPARE(n.runningNumber, u"KXRD-000005"_s);
        QCOMPARE(n.patientNumber, u"20090109001"_s);
    }

    // Another workstation stores a visit with the very numbers this one is about to use:
    // the insert runs again with the next numbers.
    void conflictTakesTheNextNumbers()
    {
        if (!test::postgresConfigured())
            QSKIP("no PostgreSQL server configured");
        test::ScratchDatabase scratch(Engine::PostgreSql, test::Tables::Shared);
        QVERIFY2(scratch.isValid(), qPrintable(scratch.error()));
        ExamDatabase &db = scratch.db();
        QVERIFY(test::prepareRegistrationDatabase(db, {}));
        const auto other = scratch.connectAgain();
        const QDate day(2008, 10, 10);
        const QDateTime when(day, QTime(9, 0));
        int attempts = 0;
        VisitNumberGenerator generator(db);
        VisitNumberGenerator::Numbers n;
        const bool ok = generator.insertVisit(day, [&](const VisitNumberGenerator::Numbers &m) {
            if (++attempts == 1)
                insertPlain(*other, m, when); // the other workstation is quicker
            return insertPlain(db, m, when);
        }, &n);
        QVERIFY2(ok, qPrintable(generator.errorString()));
        QCOMPARE(attempts, 2);
        QCOMPARE(n.runningNumber, u"KXRD-000002"_s);
        QCOMPARE(n.patientNumber, u"20081010002"_s);
        QCOMPARE(db.scalar(u"SELECT count(*) FROM 病人资料主表"_s).toInt(), 2);
    }

    // An insert that fails on a unique index instead of skipping the row runs again too.
    void uniqueErrorIsRetried()
    {
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        ExamDatabase &db = scratch.db();
        QVERIFY(test::prepareRegistrationDatabase(db, {}));
        int attempts = 0;
        VisitNumberGenerator generator(db);
        const bool ok = generator.insertVisit(QDate(2008, 1, 1), [&](const auto &n) {
            const QString sql = u"INSERT INTO 病人资料主表 (病人单号, 流水号) VALUES (?, ?)"_s;
            if (++attempts == 1)
                db.exec(sql, {n.patientNumber, n.runningNumber});
            return db.exec(sql, {n.patientNumber, n.runningNumber});
        });
        QVERIFY2(ok, qPrintable(generator.errorString()));
        QCOMPARE(attempts, 2);
        QCOMPARE(db.scalar(u"SELECT count(*) FROM 病人资料主表"_s).toInt(), 1);
    }

    // Any other failure is reported at once.
    void otherFailureIsReported_data() { test::addEngineRows(); }
    void otherFailureIsReported()
    {
        EXAM_SCRATCH_TABLES(scratch);
        ExamDatabase &db = scratch.db();
        QVERIFY(test::prepareRegistrationDatabase(db, {}));
        VisitNumberGenerator generator(db);
        int attempts = 0;
        const bool ok = generator.insertVisit(QDate(2008, 1, 1), [&](const auto &) {
            ++attempts;
            return db.exec(u"INSERT INTO 没有的表 (a) VALUES (?)"_s, {1});
        });
        QVERIFY(!ok);
        QCOMPARE(attempts, 1);
        QVERIFY(!generator.errorString().isEmpty());
        QCOMPARE(db.scalar(u"SELECT count(*) FROM 病人资料主表"_s).toInt(), 0);
    }

    // Two workstations registering at the same time never share a number.
    void twoWorkstationsAtOnce_data() { test::addEngineRows(); }
    void twoWorkstationsAtOnce()
    {
        EXAM_SCRATCH_TABLES(scratch);
        ExamDatabase &db = scratch.db();
        QVERIFY(test::prepareRegistrationDatabase(db, {}));
        const ConnectionSettings s = scratch.settings();
        const QString helper = test::binaryPath(u"tests/workstation/registration/registration_helper"_s);
        QProcess first, second;
        QStringList args;
        if (s.engine == Engine::Sqlite)
            args << s.file;
        else
            args << s.host << QString::number(s.port) << s.database << s.user;
        args << u"300"_s;
        first.start(helper, args);
        second.start(helper, args);
        for (QProcess *p : {&first, &second}) {
            QVERIFY2(p->waitForFinished(240000), qPrintable(p->errorString()));
            QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0,
                     p->readAllStandardError().constData());
        }
        QCOMPARE(db.scalar(u"SELECT count(*) FROM 病人资料主表"_s).toInt(), 600);
        bool ok = false;
        QSqlQuery q = db.query(u"SELECT 流水号, 病人单号 FROM 病人资料主表"_s, {}, &ok);
        QVERIFY(ok);
        QSet<QString> running, patient;
        while (q.next()) {
            running.insert(q.value(0).toString());
            patient.insert(q.value(1).toString());
            QVERIFY(q.value(0).toString().startsWith(u"KXRD-"_s));
            QCOMPARE(q.value(0).toString().size(), 11);
            QCOMPARE(q.value(1).toString().size(), 11);
        }
        QCOMPARE(running.size(), 600);
        QCOMPARE(patient.size(), 600);
        QVERIFY(running.contains(u"KXRD-000600"_s));
    }
};

QTEST_GUILESS_MAIN(TestVisitNumbers)
#include "tst_visitnumbers.moc"
