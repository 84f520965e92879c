/*
 * Tests VisitNumberGenerator, which gives each visit a running number ("KXRD-" and a counter that
 * never restarts) and a patient number (yyyyMMdd and a daily counter). Rows without a database
 * check formatting and parsing at each width boundary. The database tests call insertVisit with an
 * insert function; the generator works out the next numbers from the stored visits, calls that
 * function, and calls it again with the next numbers when the row was skipped on a conflict or
 * failed on a unique index, but not on other errors. Two helper processes registering at once must
 * end with 600 visits and no shared number.
 */
#include "registrationfixture.h"
#include "support/testsupport.h"
#include "workstation/registration/registrationstore.h"
#include "workstation/registration/visitnumbergenerator.h"

#include <QProcess>
#include <QSet>
#include <QSqlQuery>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

// Stores a visit with a fixed name; ON CONFLICT DO NOTHING makes a clash leave the row unwritten
// instead of raising an error, which is the case the generator has to notice and retry.
SqlResult insertPlain(ExamDatabase &db, const VisitNumberGenerator::Numbers &n,
                      const QDateTime &when)
{
    return db.exec(
        u"INSERT INTO 病人资料主表 (病人单号, 流水号, 姓名, 登记日期) VALUES (?, ?, ?, ?) "
        "ON CONFLICT DO NOTHING"_s,
        {n.patientNumber, n.runningNumber, u"张三"_s, when});
}

} // namespace

class TestVisitNumbers : public QObject
{
    Q_OBJECT
private slots:
    void init() { test::failOnWarnings(); }

    // A counter that runs out takes one more digit; numbers of both widths read back.
    void runningNumber_data()
    {
        QTest::addColumn<qint64>("counter");
        QTest::addColumn<QString>("number"); // empty: none
        QTest::newRow("first ever") << qint64(1) << u"KXRD-000001"_s;
        QTest::newRow("carry") << qint64(100) << u"KXRD-000100"_s;
        QTest::newRow("last of six digits") << qint64(999999) << u"KXRD-999999"_s;
        // 1000000 no longer fits six digits, so it is written with seven: "KXRD-1000000".
        QTest::newRow("seventh digit") << qint64(1000000) << u"KXRD-1000000"_s;
        QTest::newRow("last of seven digits") << qint64(9999999) << u"KXRD-9999999"_s;
        // 10000000 would need eight digits, so no number is returned and value_or gives the empty
        // expected string.
        QTest::newRow("used up") << qint64(10000000) << QString();
        QTest::newRow("none") << qint64(0) << QString();
    }
    void runningNumber()
    {
        QFETCH(qint64, counter);
        QFETCH(QString, number);
        QCOMPARE(VisitNumberGenerator::runningNumber(counter).value_or(QString()), number);
        // Only rows with a number check the way back to the counter, at both widths.
        if (!number.isEmpty())
            QCOMPARE(VisitNumberGenerator::runningCounter(number), counter);
    }

    // Texts that are not running numbers read as counter 0; leading zeros are dropped, so
    // "KXRD-000123" gives 123.
    void runningCounterOfOtherTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("counter");
        QTest::newRow("empty") << QString() << qint64(0);
        QTest::newRow("not a number") << u"KXRD-abcdef"_s << qint64(0);
        QTest::newRow("another prefix") << u"ABCD-000123"_s << qint64(0);
        QTest::newRow("leading zeros") << u"KXRD-000123"_s << qint64(123);
    }
    void runningCounterOfOtherTexts()
    {
        QFETCH(QString, text);
        QFETCH(qint64, counter);
        QCOMPARE(VisitNumberGenerator::runningCounter(text), counter);
    }

    // Patient numbers are yyyyMMdd plus a three-digit counter widened to four: 5 March 2008 with
    // 1000 gives "200803051000", and 10000 gives none.
    void patientNumber_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<int>("counter");
        QTest::addColumn<QString>("number"); // empty: none
        QTest::newRow("10 October") << QDate(2008, 10, 10) << 1 << u"20081010001"_s;
        QTest::newRow("9 January") << QDate(2008, 1, 9) << 1 << u"20080109001"_s;
        QTest::newRow("fifth") << QDate(2008, 3, 5) << 5 << u"20080305005"_s;
        QTest::newRow("last of three digits") << QDate(2008, 3, 5) << 999 << u"20080305999"_s;
        QTest::newRow("fourth digit") << QDate(2008, 3, 5) << 1000 << u"200803051000"_s;
        QTest::newRow("last of four digits") << QDate(2008, 3, 5) << 9999 << u"200803059999"_s;
        QTest::newRow("used up") << QDate(2008, 3, 5) << 10000 << QString();
        QTest::newRow("none") << QDate(2008, 3, 5) << 0 << QString();
    }
    void patientNumber()
    {
        QFETCH(QDate, day);
        QFETCH(int, counter);
        QFETCH(QString, number);
        QCOMPARE(VisitNumberGenerator::patientNumber(day, counter).value_or(QString()), number);
        if (!number.isEmpty())
            QCOMPARE(VisitNumberGenerator::dailyCounter(number), counter);
    }

    // At the end of a counter the next visit gets one more digit, and the one after that
    // follows the wider number, although as text it sorts before the narrower ones.
    void countersWidenAtTheirEnds_data() { test::addEngineRows(); }
    // Stored highest values are running 999998 and day counter 998. Four visits then get
    // 999999/999, 1000000/1000, 1000001/1001 and 1000002/1002; the third follows the wider number
    // even though "KXRD-1000000" sorts before "KXRD-999999" as text.
    void countersWidenAtTheirEnds()
    {
        EXAM_SCRATCH_TABLES(scratch);
        ExamDatabase &db = scratch.db();
        QVERIFY(test::prepareRegistrationDatabase(db, {}));
        const QDate day(2024, 3, 5);
        const QDateTime when(day, QTime(9, 0));
        // Older numbers of both kinds, and the last ones of the narrow widths.
        QVERIFY(insertPlain(db, {u"KXRD-000007"_s, u"20240304998"_s}, when.addDays(-1)));
        QVERIFY(insertPlain(db, {u"KXRD-999998"_s, u"20240305998"_s}, when));
        // The generator calls this with each candidate pair of numbers; it stores them with the
        // fixed time of the test day.
        const auto insert = [&](const VisitNumberGenerator::Numbers &n) {
            return insertPlain(db, n, when);
        };
        VisitNumberGenerator generator(db);
        QStringList running, patient;
        for (int i = 0; i < 4; ++i) {
            VisitNumberGenerator::Numbers n;
            QVERIFY2(generator.insertVisit(day, insert, &n), qPrintable(generator.errorString()));
            running << n.runningNumber;
            patient << n.patientNumber;
        }
        QCOMPARE(running, (QStringList{u"KXRD-999999"_s, u"KXRD-1000000"_s, u"KXRD-1000001"_s,
                                       u"KXRD-1000002"_s}));
        QCOMPARE(patient, (QStringList{u"20240305999"_s, u"202403051000"_s, u"202403051001"_s,
                                       u"202403051002"_s}));
        // After the four visits the last counters read back as the widest values just stored.
        QCOMPARE(generator.lastRunningCounter().value_or(0), qint64(1000002));
        QCOMPARE(generator.lastDailyCounter(day).value_or(0), 1002);
        // The next day starts at 001 again; the running number goes on.
        const auto peeked = generator.peek(day.addDays(1));
        // peek returns a value here because neither counter is used up.
        QVERIFY(peeked);
        QCOMPARE(peeked->runningNumber, u"KXRD-1000003"_s);
        QCOMPARE(peeked->patientNumber, u"20240306001"_s);
    }

    // Used up: the last numbers of the widest widths leave none for another visit.
    void usedUpCountersAreReported_data()
    {
        QTest::addColumn<QString>("running");
        QTest::addColumn<QString>("patient");
        QTest::addColumn<QString>("error");
        QTest::newRow("running") << u"KXRD-9999999"_s << u"20240305001"_s << u"流水号已用完"_s;
        QTest::newRow("daily") << u"KXRD-000001"_s << u"202403059999"_s << u"当日病人单号已用完"_s;
    }
    // A stored running number of 9999999, or a day's patient number 202403059999, leaves nothing
    // for another visit; peek returns no numbers and errorString names the counter that ran out.
    void usedUpCountersAreReported()
    {
        QFETCH(QString, running);
        QFETCH(QString, patient);
        QFETCH(QString, error);
        // SQLite is enough here, since the result depends only on the one stored row.
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        ExamDatabase &db = scratch.db();
        QVERIFY(insertPlain(db, {running, patient}, QDateTime(QDate(2024, 3, 5), QTime(9, 0))));
        VisitNumberGenerator generator(db);
        QVERIFY(!generator.peek(QDate(2024, 3, 5)));
        QCOMPARE(generator.errorString(), error);
    }

    // Numbers follow the stored visits: the running number goes on across days, the daily
    // counter starts again each day and continues after a deleted visit of the day.
    void numbersFollowTheStoredVisits_data() { test::addEngineRows(); }
    // Three visits on 10 October get 001 to 003. After 001 is deleted the next gets 004, so the
    // counter follows the highest stored number: counting the two remaining rows would have
    // produced 003 again. On 9 January the running number goes on to 000005 while the daily
    // counter restarts at 001.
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
        QVERIFY(generator.insertVisit(
            jan9,
            [&](const VisitNumberGenerator::Numbers &m) {
                return insertPlain(db, m, QDateTime(jan9, QTime(8, 0)));
            },
            &n));
        QCOMPARE(n.runningNumber, u"KXRD-000005"_s);
        QCOMPARE(n.patientNumber, u"20090109001"_s);
    }

    // Another workstation stores a visit with the very numbers this one is about to use:
    // the insert runs again with the next numbers.
    void conflictTakesTheNextNumbers()
    {
        // Needs a second, independent PostgreSQL connection to play the other workstation.
        if (!test::postgresConfigured())
            QSKIP("no PostgreSQL server configured");
        test::ScratchDatabase scratch(Engine::PostgreSql, test::Tables::Shared);
        QVERIFY2(scratch.isValid(), qPrintable(scratch.error()));
        ExamDatabase &db = scratch.db();
        QVERIFY(test::prepareRegistrationDatabase(db, {}));
        // A second connection to the same scratch database, used to write a visit first.
        const auto other = scratch.connectAgain();
        const QDate day(2008, 10, 10);
        const QDateTime when(day, QTime(9, 0));
        int attempts = 0;
        VisitNumberGenerator generator(db);
        VisitNumberGenerator::Numbers n;
        const bool ok = generator.insertVisit(
            day,
            [&](const VisitNumberGenerator::Numbers &m) {
                // On the first attempt the other connection stores the same numbers first, so this
                // insert skips its row; the second attempt must get 000002 and 002, leaving two
                // rows in all.
                if (++attempts == 1)
                    insertPlain(*other, m, when); // the other workstation is quicker
                return insertPlain(db, m, when);
            },
            &n);
        QVERIFY2(ok, qPrintable(generator.errorString()));
        QCOMPARE(attempts, 2);
        QCOMPARE(n.runningNumber, u"KXRD-000002"_s);
        QCOMPARE(n.patientNumber, u"20081010002"_s);
        QCOMPARE(db.scalar(u"SELECT count(*) FROM 病人资料主表"_s).toInt(), 2);
    }

    // An insert that fails on a unique index instead of skipping the row runs again too.
    void uniqueErrorIsRetried()
    {
        // Uses a plain INSERT with no ON CONFLICT clause, so a clash fails on the unique index
        // instead of being skipped.
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        ExamDatabase &db = scratch.db();
        QVERIFY(test::prepareRegistrationDatabase(db, {}));
        int attempts = 0;
        VisitNumberGenerator generator(db);
        const bool ok = generator.insertVisit(QDate(2008, 1, 1), [&](const auto &n) {
            const QString sql = u"INSERT INTO 病人资料主表 (病人单号, 流水号) VALUES (?, ?)"_s;
            // The first attempt writes its row and then writes it again, which fails; one row at
            // the end shows that the failed attempt's write does not remain alongside the retry.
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
    // An insert into a table that does not exist is no clash: one attempt, an error text, and no
    // visit stored.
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
    // Without --requests the helper registers visits; two processes of 300 each must store 600
    // visits with no number used twice.
    void twoWorkstationsAtOnce()
    {
        EXAM_SCRATCH_TABLES(scratch);
        ExamDatabase &db = scratch.db();
        QVERIFY(test::prepareRegistrationDatabase(db, {}));
        const ConnectionSettings s = scratch.settings();
        const QString helper =
            test::binaryPath(u"tests/workstation/registration/registration_helper"_s);
        QProcess first, second;
        QStringList args;
        // SQLite helpers receive the database file; PostgreSQL helpers receive host, port,
        // database and user.
        if (s.engine == Engine::Sqlite)
            args << s.file;
        else
            args << s.host << QString::number(s.port) << s.database << s.user;
        args << u"300"_s;
        first.start(helper, args);
        second.start(helper, args);
        // Both processes run before either is awaited; a bad exit shows the helper's standard
        // error.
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
            // Eleven characters for both numbers means no counter widened: running numbers stayed
            // within six digits and daily counters within three.
            QCOMPARE(q.value(0).toString().size(), 11);
            QCOMPARE(q.value(1).toString().size(), 11);
        }
        QCOMPARE(running.size(), 600);
        QCOMPARE(patient.size(), 600);
        // Includes KXRD-000600, the number the 600th visit receives when the running counter
        // starts at 1.
        QVERIFY(running.contains(u"KXRD-000600"_s));
    }
};

// Runs the tests with a console application only, since nothing here needs widgets.
QTEST_GUILESS_MAIN(TestVisitNumbers)
#include "tst_visitnumbers.moc"
