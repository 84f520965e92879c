/*
 * Tests the specimen number scheme: the yymmdd of the day followed by a daily counter, and how
 * SpecimenNumbers takes the next number from what the request sub-table already holds. The
 * data-driven rows check the formatting and its inverse without a database. The database tests
 * fill a scratch SQLite or PostgreSQL table through insertRequest, then ask SpecimenNumbers for
 * the next number or to fill blank ones. The last test runs two helper processes against one
 * database at the same time and checks that every number they stored is distinct.
 */
#include "registrationfixture.h"
#include "support/testsupport.h"
#include "workstation/registration/requeststore.h"
#include "workstation/registration/specimennumbers.h"

#include <QProcess>
#include <QSet>
#include <QSqlQuery>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

// The one day every test formats against; its yymmdd form, 261214, begins each expected number.
const QDate Day(2026, 12, 14);

// Adds one request row with a fixed patient number and item, so each test varies only the running
// number, category and specimen number; returns whether the insert succeeded.
bool insertRequest(ExamDatabase &db, const QString &runningNumber, const QString &category,
                   const QString &specimen)
{
    return bool(
        db.exec(u"INSERT INTO 病人资料子表 (流水号, 病人单号, 检查大项, 检查项目, 标本编号) "
                "VALUES (?, ?, ?, ?, ?)"_s,
                {runningNumber, u"20261214001"_s, category, u"血常规"_s, specimen}));
}

} // namespace

class TestSpecimenNumbers : public QObject
{
    Q_OBJECT
private slots:
    void init() { test::failOnWarnings(); }

    // yymmdd and four digits; the 10 000th of a day takes a fifth.
    void format_data()
    {
        QTest::addColumn<int>("counter");
        QTest::addColumn<QString>("number"); // empty: none
        QTest::newRow("first of the day") << 1 << u"2612140001"_s;
        QTest::newRow("last of four digits") << 9999 << u"2612149999"_s;
        // 10000 no longer fits in four digits, so it is written whole after the date: 261214
        // followed by 10000 gives 11 characters.
        QTest::newRow("fifth digit") << 10000 << u"26121410000"_s;
        QTest::newRow("last") << 99999 << u"26121499999"_s;
        // 100000 would need six digits, so format returns no value, which value_or turns into the
        // empty expected string.
        QTest::newRow("used up") << 100000 << QString();
        // Counters start at 1, so 0 also yields no number.
        QTest::newRow("none") << 0 << QString();
    }
    void format()
    {
        QFETCH(int, counter);
        QFETCH(QString, number);
        QCOMPARE(SpecimenNumbers::format(Day, counter).value_or(QString()), number);
        // Only rows that produce a number check the way back, e.g. "26121410000" must read back as
        // 10000.
        if (!number.isEmpty())
            QCOMPARE(SpecimenNumbers::dailyCounter(number), counter);
    }

    // The next number follows the day's highest, whatever else the column holds: other
    // days, texts of other forms, and a number that is taken although it is not the highest.
    void nextFollowsTheStoredNumbers_data()
    {
        QTest::addColumn<Engine>("engine");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("next");
        // Each scenario is added once per engine, with the engine name in front so that row names
        // stay unique.
        for (Engine engine : {Engine::Sqlite, Engine::PostgreSql}) {
            const QString e = test::engineName(engine) + u": "_s;
            const auto row = [&](const char *name) {
                // Returns the new row's stream with the engine already written, so each row below
                // appends only the stored numbers and the expected next one.
                return &(QTest::newRow(qPrintable(e + QString::fromUtf8(name))) << engine);
            };
            *row("none yet") << QStringList{u""_s, u"2612130099"_s} << u"2612140001"_s;
            *row("after the highest")
                << QStringList{u"2612140007"_s, u"2612140003"_s} << u"2612140008"_s;
            *row("five digits sort first")
                << QStringList{u"2612149999"_s, u"26121410000"_s} << u"26121410001"_s;
            *row("a text of another form is no number")
                << QStringList{u"2612140001"_s, u"261214000A"_s, u"26121400001234"_s}
                << u"2612140002"_s;
        }
    }
    void nextFollowsTheStoredNumbers()
    {
        QFETCH(Engine, engine);
        QFETCH(QStringList, stored);
        QFETCH(QString, next);
        // PostgreSQL rows are skipped, not failed, where no server is configured.
        if (engine == Engine::PostgreSql && !test::postgresConfigured())
            QSKIP("no PostgreSQL server for the tests");
        test::ScratchDatabase scratch(engine, test::Tables::Shared);
        QVERIFY2(scratch.isValid(), qPrintable(scratch.error()));
        // Every stored row shares one running number; only the specimen column varies between
        // scenarios.
        for (const QString &number : std::as_const(stored))
            QVERIFY(insertRequest(scratch.db(), u"KXRD-000001"_s, u"检验类"_s, number));
        SpecimenNumbers numbers(scratch.db());
        Transaction transaction(scratch.db());
        // In "five digits sort first", "26121410000" sorts before "2612149999" as text, yet next
        // must follow 10000 and give 26121410001.
        QCOMPARE(numbers.next(Day).value_or(QString()), next);
    }

    // The label print numbers the laboratory requests made before numbers were given; the
    // imaging requests and the numbered ones keep theirs.
    void missingNumbersAreGiven_data() { test::addEngineRows(); }
    // The request holds an empty-text lab row (ID 2), an imaging row (ID 3) and a NULL lab row (ID
    // 4), while another request already has 2612140005 for the day.
    void missingNumbersAreGiven()
    {
        EXAM_SCRATCH_TABLES(scratch);
        ExamDatabase &db = scratch.db();
        QVERIFY(insertRequest(db, u"KXRD-000001"_s, u"检验类"_s, u"2612140005"_s));
        QVERIFY(insertRequest(db, u"KXRD-000002"_s, u"检验类"_s, QString()));
        QVERIFY(insertRequest(db, u"KXRD-000002"_s, u"放射类"_s, QString()));
        QVERIFY(db.exec(u"UPDATE 病人资料子表 SET 标本编号 = NULL WHERE ID = 3"_s));
        QVERIFY(insertRequest(db, u"KXRD-000002"_s, u"检验类"_s, QString()));
        QVERIFY(db.exec(u"UPDATE 病人资料子表 SET 标本编号 = NULL WHERE ID = 4"_s));
        SpecimenNumbers numbers(db);
        QVERIFY2(numbers.assignMissing(u"KXRD-000002"_s, Day), qPrintable(numbers.errorString()));
        // coalesce shows NULL as "-". ID 2 gets 0006 and ID 4 gets 0007 after the stored 0005,
        // while the imaging row stays NULL.
        QCOMPARE(db.column(u"SELECT coalesce(标本编号, '-') FROM 病人资料子表 ORDER BY ID"_s),
                 (QStringList{u"2612140005"_s, u"2612140006"_s, u"-"_s, u"2612140007"_s}));
    }

    // Two workstations requesting at the same moment never share a number.
    void twoWorkstationsAtOnce_data() { test::addEngineRows(); }
    // Seeds three items into 项目, then lets two helper processes create requests at once through
    // their own connections.
    void twoWorkstationsAtOnce()
    {
        EXAM_SCRATCH_TABLES(scratch);
        ExamDatabase &db = scratch.db();
        for (const QString &item : {u"血常规"_s, u"肝功能"_s, u"血糖"_s})
            QVERIFY(db.exec(u"INSERT INTO 项目 (项目名称, 单价) VALUES (?, ?)"_s, {item, u"10"_s}));
        const ConnectionSettings s = scratch.settings();
        const QString helper =
            test::binaryPath(u"tests/workstation/registration/registration_helper"_s);
        QStringList args{u"--requests"_s};
        // SQLite helpers receive the database file; PostgreSQL helpers receive host, port,
        // database and user so that each opens its own connection.
        if (s.engine == Engine::Sqlite)
            args << s.file;
        else
            args << s.host << QString::number(s.port) << s.database << s.user;
        args << u"100"_s;
        QProcess first, second;
        // Both processes start before the test waits on either, so their requests overlap.
        first.start(helper, args);
        second.start(helper, args);
        for (QProcess *p : {&first, &second}) {
            // A four-minute limit per process; on a bad exit the helper's standard error becomes
            // the failure message.
            QVERIFY2(p->waitForFinished(240000), qPrintable(p->errorString()));
            QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0,
                     p->readAllStandardError().constData());
        }
        const QStringList numbers = db.column(u"SELECT 标本编号 FROM 病人资料子表"_s);
        QCOMPARE(numbers.size(), 600);
        // A set as large as the list means no number was stored twice.
        QCOMPARE(QSet<QString>(numbers.begin(), numbers.end()).size(), 600);
        // Every number keeps ten characters, so no daily counter went past 9999.
        for (const QString &number : numbers)
            QCOMPARE(number.size(), 10);
    }
};

// Runs the tests with a console application only, since nothing here needs widgets.
QTEST_GUILESS_MAIN(TestSpecimenNumbers)
#include "tst_specimennumbers.moc"
