/*
 * Checks the database layer (ExamDatabase, Recordset, Transaction, ConnectionSettings,
 * ConnectionKeeper and DatabaseJob) through QtTest slots. Most tests run once per engine, using
 * rows from test::addEngineRows or from hand-written _data functions. Each engine test builds the
 * real schema in a scratch database with EXAM_SCRATCH_TABLES. It writes through exec or a
 * Recordset, then reads back through scalar, query, readRows, records or a second Recordset, so
 * every write path is checked by a separate read path. Tests that need a live PostgreSQL server
 * skip themselves when test::postgresConfigured() is false.
 */
#include "common/connectionkeeper.h"
#include "common/databasejob.h"
#include "common/recordset.h"
#include "support/testsupport.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

// The local time zone of the C library (TZ) for a test's lifetime; the one before comes
// back however the test ends.
class LocalZone
{
public:
    // Sets TZ through a ScopedEnv, then calls tzset so the C library's local-time conversions read
    // the new zone; without tzset the old zone would stay in effect.
    explicit LocalZone(const char *zone)
    {
        m_env.emplace("TZ", QByteArray(zone));
        tzset();
    }
    // Resets the optional first, so ScopedEnv's destructor puts the previous TZ back before tzset
    // reads it. A plain member would be destroyed only after this body has run, which is after
    // tzset, and the old zone would not be reloaded.
    ~LocalZone()
    {
        m_env.reset();
        tzset();
    }

private:
    // Held in an optional only so the destructor can end it at a chosen point; it is always
    // engaged between construction and destruction.
    std::optional<test::ScopedEnv> m_env;
};

} // namespace

// The database layer on both engines, over the real schema.
class TestDatabase : public QObject
{
    Q_OBJECT
private slots:
    // QtTest runs init before every test function, so each one starts with test::failOnWarnings in
    // force.
    void init() { test::failOnWarnings(); }

    void tableOrderIsInsertionOrder_data() { test::addEngineRows(); }
    // Reading a table must return rows in the order they were inserted, not sorted by value. The
    // four words are inserted as 女, 男, 未知, 阿 and must come back in that order.
    void tableOrderIsInsertionOrder()
    {
        EXAM_SCRATCH_TABLES(scratch);
        ExamDatabase &db = scratch.db();
        const QStringList words = {u"女"_s, u"男"_s, u"未知"_s, u"阿"_s};
        for (const QString &w : words)
            QVERIFY(db.exec(u"INSERT INTO 性别(性别) VALUES(?)"_s, {w}));
        Recordset rs(&db);
        QVERIFY(rs.openTable(u"性别"_s));
        // Only the 性别 column is exposed, so fieldCount is 1 and index 0 names that column.
        QCOMPARE(rs.fieldCount(), 1); // the hidden row key is not a field
        QCOMPARE(rs.fieldName(0), u"性别"_s);
        QCOMPARE(rs.recordCount(), words.size());
        QStringList seen;
        rs.moveFirst();
        // i and the cursor advance together, so after four moveNext calls the cursor is past the
        // last row, which the atEnd check below relies on.
        for (int i = 0; i < rs.recordCount(); ++i, rs.moveNext())
            seen << rs.text(u"性别"_s);
        QCOMPARE(seen, words);
        QVERIFY(rs.atEnd());
        rs.moveLast();
        QCOMPARE(rs.text(u"性别"_s), u"阿"_s);
        // moveTo is zero-based: 1 is the second inserted row, 男, read here by column index rather
        // than by name.
        rs.moveTo(1);
        QCOMPARE(rs.value(0).toString(), u"男"_s);
    }

    void boundValuesAreStoredAsTyped_data() { test::addEngineRows(); }
    // Names full of quotes, a semicolon, a comment marker, a backslash and LIKE wildcards are
    // bound as parameters, so each is stored verbatim and found again by an exact match. The LIKE
    // pattern %'% matches the two names that contain an apostrophe, the DROP TABLE text and
    // O'Brien, which gives the expected count of 2.
    void boundValuesAreStoredAsTyped()
    {
        EXAM_SCRATCH_TABLES(scratch);
        ExamDatabase &db = scratch.db();
        const QStringList names = {u"'; DROP TABLE 权限表; --"_s, u"O'Brien"_s, u"王\"五\\"_s,
                                   u"%_"_s};
        for (const QString &n : names)
            QVERIFY(
                db.exec(u"INSERT INTO 权限表(操作员, 所属科室) VALUES(?, ?)"_s, {n, u"检验室"_s}));
        // The table named inside the first inserted string still exists, so that text was stored
        // as data and not run.
        QVERIFY(db.tableExists(u"权限表"_s));
        for (const QString &n : names) {
            Recordset rs(&db);
            QVERIFY(rs.openTable(u"权限表"_s, u"操作员 = ?"_s, {n}));
            QCOMPARE(rs.recordCount(), 1);
            QCOMPARE(rs.text(u"操作员"_s), n);
        }
        // A LIKE pattern bound as a value finds the literal wildcard characters too.
        QCOMPARE(
            db.scalar(u"SELECT count(*) FROM 权限表 WHERE 操作员 LIKE ?"_s, {u"%'%"_s}).toInt(), 2);
    }

    void valueKindsRoundTrip_data() { test::addEngineRows(); }
    // Round-trips a string, a date-time with milliseconds and a binary blob through a Recordset,
    // then checks date-range binding, yes/no fields and the server clock.
    void valueKindsRoundTrip()
    {
        EXAM_SCRATCH_TABLES(scratch);
        ExamDatabase &db = scratch.db();
        QByteArray picture;
        // 4096 bytes where byte i is i % 256, so every byte value, NUL included, appears 16 times;
        // a text column would not return them unchanged.
        for (int i = 0; i < 4096; ++i)
            picture.append(char(i % 256));
        // The 123 ms part checks that sub-second precision survives the round trip.
        const QDateTime when(QDate(2008, 10, 10), QTime(8, 7, 9, 123));

        Recordset rs(&db);
        QVERIFY(rs.openTable(u"病人图片"_s));
        rs.addNew();
        QVERIFY(rs.setValue(u"病人单号"_s, u"20081010001"_s));
        QVERIFY(rs.setValue(u"日期"_s, when));
        QVERIFY(rs.setValue(u"图像"_s, picture));
        // QVERIFY2 prints the recordset's last error text if the insert fails.
        QVERIFY2(rs.update(), qPrintable(rs.lastError().message));

        Recordset back(&db);
        QVERIFY(back.openTable(u"病人图片"_s, u"病人单号 = ?"_s, {u"20081010001"_s}));
        QCOMPARE(back.recordCount(), 1);
        QCOMPARE(back.dateTime(u"日期"_s), when);
        QCOMPARE(back.bytes(u"图像"_s), picture);

        // A date range bound as values finds the row; yes/no defaults to 0.
        QVERIFY(db.exec(u"INSERT INTO 病人资料子表(病人单号, 检查大项, 送检日期) VALUES(?, ?, ?)"_s,
                        {u"20081010001"_s, u"检验类"_s, when}));
        // The bound range is half-open, from 2008-10-10 00:00 up to but not including 2008-10-11
        // 00:00, so 08:07:09.123 on the 10th falls inside it. The insert above does not set either
        // flag.
        QCOMPARE(
            db.scalar(
                  u"SELECT count(*) FROM 病人资料子表 WHERE 送检日期 >= ? AND 送检日期 < ? AND 打印标志=0 AND 保存标志=0"_s,
                  {QDateTime(QDate(2008, 10, 10), QTime(0, 0)),
                   QDateTime(QDate(2008, 10, 11), QTime(0, 0))})
                .toInt(),
            1);
        Recordset req(&db);
        QVERIFY(req.openTable(u"病人资料子表"_s));
        // The table holds only the row inserted above, so the freshly opened recordset is on it;
        // yesNo turns the stored 0 into false.
        QCOMPARE(req.yesNo(u"打印标志"_s), false);
        QVERIFY(req.setValue(u"打印标志"_s, true));
        QVERIFY(req.update());
        // Counting through plain SQL checks that true was written as 1.
        QCOMPARE(db.scalar(u"SELECT count(*) FROM 病人资料子表 WHERE 打印标志=1"_s).toInt(), 1);

        // The server's clock through the dialect.
        const QDateTime now = db.serverNow();
        QVERIFY(now.isValid());
        // Allows up to two minutes between the server clock and the local clock, since they need
        // not agree exactly.
        QVERIFY(qAbs(now.secsTo(QDateTime::currentDateTime())) < 120);
    }

    // A date-time reads back as it was written, through a query, a list of records and a
    // recordset, on both sides of the changes of daylight saving time in a zone that has
    // them (the hour that repeats in autumn only as its wall-clock time: stored values
    // keep no offset).
    void dateTimesReadBackAroundDaylightSavingTime_data() { test::addEngineRows(); }
    // On 2024-10-27 in Berlin, 02:30 occurs twice, so index 3 is read back only by its wall-clock
    // text. All the other moments, including the last millisecond before each change, must compare
    // equal as QDateTime values too.
    void dateTimesReadBackAroundDaylightSavingTime()
    {
        // Held to the end of the function so every read below runs in the Berlin zone.
        const LocalZone berlin("Europe/Berlin");
        // Berlin summer time is UTC+2, 7200 seconds. If the zone were not applied, this fails
        // early instead of letting the test run in some other zone.
        QCOMPARE(QDateTime(QDate(2024, 7, 1), QTime(12, 0)).offsetFromUtc(), 7200);
        EXAM_SCRATCH_TABLES(scratch);
        ExamDatabase &db = scratch.db();
        const QList<QDateTime> moments{
            {QDate(2024, 3, 31), QTime(1, 59, 59, 999)}, // the clocks go forward at 2:00
            {QDate(2024, 3, 31), QTime(3, 0, 0, 0)},
            {QDate(2024, 10, 27), QTime(1, 59, 59, 999)}, // and back at 3:00
            {QDate(2024, 10, 27), QTime(2, 30, 0, 500)},
            {QDate(2024, 10, 27), QTime(3, 0, 0, 1)},
            {QDate(2024, 12, 31), QTime(23, 59, 59, 999)},
        };
        // Each moment gets its index as its number. The reads below expect rows back in this order
        // when sorted by 记录顺序.
        for (int i = 0; i < moments.size(); ++i)
            QVERIFY(db.exec(u"INSERT INTO 系统日志 (自动编号, 使用日期时间) VALUES (?, ?)"_s,
                            {QString::number(i), moments.at(i)}));
        const QString select = u"SELECT 使用日期时间 FROM 系统日志 ORDER BY 记录顺序"_s;
        QList<QDateTime> queried;
        // readRows gives the callback the executed query, so the callback itself steps through the
        // rows.
        QVERIFY(db.readRows(select, {}, [&](QSqlQuery &q) {
            while (q.next())
                queried << toDateTime(q.value(0));
        }));
        QList<QDateTime> recorded;
        // The bound LIMIT of 100 is above the six rows, so all of them come back; this also covers
        // a bound parameter in a LIMIT clause.
        for (const QSqlRecord &row : db.records(select + u" LIMIT ?"_s, {100}))
            recorded << toDateTime(row.value(0));
        Recordset rs(&db);
        QVERIFY(rs.openTable(u"系统日志"_s));
        QList<QDateTime> fromRecordset;
        for (rs.moveFirst(); !rs.atEnd(); rs.moveNext())
            fromRecordset << rs.dateTime(u"使用日期时间"_s);
        // The same checks are applied to the query, record-list and recordset reads in turn.
        for (const QList<QDateTime> &read : {queried, recorded, fromRecordset}) {
            QCOMPARE(read.size(), moments.size());
            for (int i = 0; i < moments.size(); ++i) {
                QCOMPARE(read.at(i).toString(dateTimeFormat()),
                         moments.at(i).toString(dateTimeFormat()));
                // Index 3 is the repeated autumn hour. Stored values keep no offset, so it may
                // come back with the other offset, and only its text is compared.
                if (i != 3)
                    QCOMPARE(read.at(i), moments.at(i));
            }
        }
    }

    void recordsetEditsAndFilters_data() { test::addEngineRows(); }
    // Three rows are added through one recordset. A filter narrows it to 张三's two rows, the first
    // of those is edited, and deleteAll removes only the filtered rows. Clearing the filter then
    // shows the single remaining row, 李四's.
    void recordsetEditsAndFilters()
    {
        EXAM_SCRATCH_TABLES(scratch);
        ExamDatabase &db = scratch.db();
        Recordset rs(&db);
        QVERIFY(rs.openTable(u"系统日志"_s));
        for (const QString &who : {u"张三"_s, u"李四"_s, u"张三"_s}) {
            rs.addNew();
            QVERIFY(rs.setValue(u"用户名"_s, who));
            QVERIFY(rs.setValue(u"操作方式"_s, u"登录"_s));
            QVERIFY2(rs.update(), qPrintable(rs.lastError().message));
        }
        QCOMPARE(rs.recordCount(), 3);
        // After filtering, the cursor is on the first matching row, which the position check and
        // the following setValue rely on.
        rs.filter(u"用户名"_s, u"张三"_s);
        QCOMPARE(rs.recordCount(), 2);
        QCOMPARE(rs.position(), 0);
        QVERIFY(rs.setValue(u"操作方式"_s, u"退出"_s));
        QVERIFY(rs.update());
        // deleteAll removes just the two filtered rows, so once the filter is cleared one row,
        // 李四's, is left.
        QVERIFY(rs.deleteAll());
        QCOMPARE(rs.recordCount(), 0);
        rs.clearFilter();
        QCOMPARE(rs.recordCount(), 1);
        QCOMPARE(rs.text(u"用户名"_s), u"李四"_s);

        Recordset again(&db);
        QVERIFY(again.openTable(u"系统日志"_s));
        QCOMPARE(again.recordCount(), 1);
        // Deleting the current row removes it from the table as well as from the recordset, which
        // then reports no rows and atEnd.
        QVERIFY(again.deleteCurrent());
        QCOMPARE(db.scalar(u"SELECT count(*) FROM 系统日志"_s).toInt(), 0);
        QCOMPARE(again.recordCount(), 0);
        QVERIFY(again.atEnd());
    }

    void failuresComeBackToTheCaller_data() { test::addEngineRows(); }
    // Inserting a second row with a repeated 流水号 fails, and so does one with a repeated 病人单号. Both
    // failures come back as a SqlResult whose ok is false and whose error is set, and the row
    // count stays at 1.
    void failuresComeBackToTheCaller()
    {
        EXAM_SCRATCH_TABLES(scratch);
        ExamDatabase &db = scratch.db();
        const QString insert = u"INSERT INTO 病人资料主表(病人单号, 流水号) VALUES(?, ?)"_s;
        QVERIFY(db.exec(insert, {u"20081010001"_s, u"KXRD-000001"_s}));
        const SqlResult twice = db.exec(insert, {u"20081010002"_s, u"KXRD-000001"_s});
        QVERIFY(!twice.ok);
        QVERIFY(twice.error.isError());
        QVERIFY(!db.exec(insert, {u"20081010001"_s, u"KXRD-000002"_s}).ok);
        QCOMPARE(db.scalar(u"SELECT count(*) FROM 病人资料主表"_s).toInt(), 1);

        Recordset rs(&db);
        // Opening a table that does not exist returns false and leaves the reason in lastError.
        QVERIFY(!rs.openTable(u"没有这张表"_s));
        QVERIFY(rs.lastError().isError());
        QVERIFY(rs.open(u"SELECT 病人单号 FROM 病人资料主表"_s));
        // A recordset opened from a SELECT statement rather than a table refuses edits, so
        // setValue returns false.
        QVERIFY(!rs.setValue(u"病人单号"_s, u"x"_s)); // the rows of a statement are read-only

        // A failed update says so and leaves the row as it was.
        Recordset visits(&db);
        QVERIFY(visits.openTable(u"病人资料主表"_s));
        // The new row repeats an existing 病人单号 and leaves 流水号 unset, so update must fail and
        // report why.
        visits.addNew();
        QVERIFY(visits.setValue(u"病人单号"_s, u"20081010001"_s));
        QVERIFY(!visits.update());
        QVERIFY(visits.lastError().isError());

        // A transaction that is not committed leaves nothing.
        {
            // The scope ends without commit(), so the insert made inside it is rolled back; the
            // count is still 1 afterwards.
            Transaction t(db);
            QVERIFY(db.exec(insert, {u"20081010003"_s, u"KXRD-000003"_s}));
        }
        QCOMPARE(db.scalar(u"SELECT count(*) FROM 病人资料主表"_s).toInt(), 1);

        // A change of a row that another connection deleted meanwhile changes nothing and
        // fails.
        QVERIFY(visits.openTable(u"病人资料主表"_s));
        // Removes, behind the recordset, the row it has just loaded.
        QVERIFY(db.exec(u"DELETE FROM 病人资料主表"_s));
        QVERIFY(visits.setValue(u"姓名"_s, u"张三"_s));
        QVERIFY(!visits.update());
        // The update matches no row, and the recordset reports this exact message.
        QCOMPARE(visits.lastError().message, u"该记录已被其他工作站删除或修改"_s);
    }

    // A text with a character that no column keeps as it is (NUL; a UTF-16 surrogate
    // without its partner) is refused with a clear message before anything is written,
    // on both engines alike, and dooms the transaction it ran in. Pairs are kept.
    void unstorableTextIsRefused_data()
    {
        // Each row carries the engine column plus the text to store and the expected refusal
        // detail.
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("refusal"); // empty: stored as it is
        const QChar nul(u'\0');
        // A high and a low UTF-16 surrogate unit; one alone is not valid text.
        const QChar high(char16_t(0xD83D));
        const QChar low(char16_t(0xDE00));
        for (const int engine : {int(Engine::Sqlite), int(Engine::PostgreSql)}) {
            const QByteArray e = test::engineName(Engine(engine)).toUtf8();
            QTest::addRow("%s: NUL", e.constData())
                << engine << u"王"_s + nul + u"五"_s << u"空字符（U+0000）"_s;
            QTest::addRow("%s: lone high surrogate", e.constData())
                << engine << u"王"_s + high + u"五"_s << u"孤立的代理项（U+D83D）"_s;
            // A low unit with nothing after it is as invalid as a lone high one, and the message
            // names its code unit.
            QTest::addRow("%s: lone low surrogate at the end", e.constData())
                << engine << u"王五"_s + low << u"孤立的代理项（U+DE00）"_s;
            // Low before high is not a pair. The refusal names U+DE00, the first unit that cannot
            // be stored.
            QTest::addRow("%s: pair the wrong way round", e.constData())
                << engine << QString(low) + high << u"孤立的代理项（U+DE00）"_s;
            // A correctly ordered pair, then 𠀀, which UTF-16 also stores as two units; with no
            // refusal the text must be stored as it is.
            QTest::addRow("%s: pairs", e.constData())
                << engine << QString(high) + low + u"𠀀五"_s << QString();
        }
    }
    // A text with an unstorable character is refused with the same message wherever it is used: a
    // direct write, a bound read, a recordset update or a statement inside a transaction. The
    // transaction then cannot commit, so even its good insert is lost, yet the connection goes on
    // to accept a normal insert afterwards.
    void unstorableTextIsRefused()
    {
        QFETCH(QString, text);
        QFETCH(QString, refusal);
        EXAM_SCRATCH_TABLES(scratch);
        ExamDatabase &db = scratch.db();
        const QString insert = u"INSERT INTO 权限表(操作员, 所属科室) VALUES(?, ?)"_s;
        const QString count = u"SELECT count(*) FROM 权限表"_s;
        const SqlResult written = db.exec(insert, {text, u"检验室"_s});
        if (refusal.isEmpty()) {
            QVERIFY2(written.ok, qPrintable(written.error.message));
            QCOMPARE(db.scalar(u"SELECT 操作员 FROM 权限表"_s).toString(), text);
            QCOMPARE(db.scalar(u"SELECT count(*) FROM 权限表 WHERE 操作员 = ?"_s, {text}).toInt(),
                     1);
            return;
        }
        // The refusal detail from the data row, for example 空字符（U+0000）, is placed into the fixed
        // message, and the errors below must match it exactly.
        const QString message = u"文字中含有数据库无法保存的字符：%1，未写入。"_s.arg(refusal);
        QVERIFY(!written.ok);
        QCOMPARE(written.error.kind, DbError::Kind::Other);
        QCOMPARE(written.error.message, message);
        // Reads, the recordset and a transaction meet the same refusal.
        bool ok = true;
        // A bound value in a read is refused too: ok turns false and lastError carries the same
        // message.
        db.query(u"SELECT count(*) FROM 权限表 WHERE 操作员 = ?"_s, {text}, &ok);
        QVERIFY(!ok);
        QCOMPARE(db.lastError().message, message);
        Recordset rs(&db);
        QVERIFY(rs.openTable(u"权限表"_s));
        rs.addNew();
        QVERIFY(rs.setValue(u"操作员"_s, text));
        // setValue accepts the text, but update refuses it.
        QVERIFY(!rs.update());
        {
            Transaction t(db);
            QVERIFY(db.exec(insert, {u"张三"_s, u"检验室"_s}));
            QVERIFY(!db.exec(u"UPDATE 权限表 SET 所属科室 = ?"_s, {text}));
            // The refused UPDATE dooms the transaction, so commit fails with the same message and
            // the earlier insert of 张三 is discarded.
            QVERIFY(!t.commit());
            QCOMPARE(t.error().message, message);
        }
        QCOMPARE(db.scalar(count).toInt(), 0);
        // The connection goes on working.
        QVERIFY(db.exec(insert, {u"张三"_s, u"检验室"_s}));
        QCOMPARE(db.scalar(count).toInt(), 1);
    }

    // Connecting to port 1 on the loopback address fails, the error stays in lastError, and
    // statements on the unopened database fail rather than running.
    void closedServerIsAnError()
    {
        ExamDatabase db;
        ConnectionSettings s;
        s.engine = Engine::PostgreSql;
        s.host = u"127.0.0.1:1"_s;
        s.database = u"EXAMSYSTEM"_s;
        s.user = u"sa"_s;
        QVERIFY(!db.open(s));
        QVERIFY(db.lastError().isError());
        // The port written after the colon in host is split out into settings().port as 1.
        QCOMPARE(db.settings().port, 1);
        QVERIFY(!db.exec(u"SELECT 1"_s).ok);
        // An empty server name (no settings at all) fails at once.
        s.host.clear();
        QVERIFY(!db.open(s));
    }

    // Scopes nest alike on both engines: only the outermost commits, an inner scope that
    // ends without commit() takes the whole transaction with it, and a failed statement
    // dooms it.
    void transactionsNest_data()
    {
        // The inner column picks what the middle scope does: commit it, leave it without commit(),
        // or run a failing statement. rowsAfter is how many rows should exist once the outer scope
        // ends.
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("inner"); // "commit", "abandon", "fail"
        QTest::addColumn<int>("rowsAfter");
        for (const Engine e : {Engine::Sqlite, Engine::PostgreSql}) {
            const QByteArray n = test::engineName(e).toLatin1();
            QTest::newRow(n + ", inner commits") << int(e) << u"commit"_s << 2;
            QTest::newRow(n + ", inner abandoned") << int(e) << u"abandon"_s << 0;
            QTest::newRow(n + ", inner statement fails") << int(e) << u"fail"_s << 0;
        }
    }
    // Only a committed inner scope lets the outer commit store both rows. Leaving it uncommitted,
    // or a failed statement, makes the outer commit fail and leaves 0 rows.
    void transactionsNest()
    {
        QFETCH(QString, inner);
        QFETCH(int, rowsAfter);
        EXAM_SCRATCH_TABLES(scratch);
        ExamDatabase &db = scratch.db();
        const QString insert = u"INSERT INTO 性别(性别) VALUES(?)"_s;
        {
            Transaction outer(db);
            QVERIFY(outer.isActive());
            QVERIFY(outer.isOutermost());
            QVERIFY(db.exec(insert, {u"男"_s}));
            {
                Transaction middle(db);
                QVERIFY(middle.isActive());
                QVERIFY(!middle.isOutermost());
                // Depth counts the nested scopes now open: the outer and the middle.
                QCOMPARE(db.transactionDepth(), 2);
                if (inner == u"fail"_s)
                    QVERIFY(!db.exec(u"INSERT INTO 没有这张表(x) VALUES(?)"_s, {1}));
                else
                    QVERIFY(db.exec(insert, {u"女"_s}));
                if (inner == u"commit"_s)
                    QVERIFY(middle.commit());
                else if (inner == u"fail"_s)
                    QVERIFY(!middle.commit());
            }
            // The inner commit committed nothing: another connection sees no row yet.
            auto other = scratch.connectAgain();
            QCOMPARE(other->scalar(u"SELECT count(*) FROM 性别"_s).toInt(), 0);
            other.reset();
            // commit() returns true only when every inner scope committed, here only when
            // rowsAfter is 2.
            QCOMPARE(outer.commit(), rowsAfter > 0);
            if (rowsAfter == 0)
                QVERIFY(outer.error().isError());
        }
        // Ending both scopes brings the depth back to 0, whether they committed or not.
        QCOMPARE(db.transactionDepth(), 0);
        QCOMPARE(db.scalar(u"SELECT count(*) FROM 性别"_s).toInt(), rowsAfter);
        // The connection is usable again afterwards.
        {
            Transaction next(db);
            QVERIFY(db.exec(insert, {u"未知"_s}));
            QVERIFY(next.commit());
        }
        // A fresh transaction commits normally, adding one row on top of rowsAfter.
        QCOMPARE(db.scalar(u"SELECT count(*) FROM 性别"_s).toInt(), rowsAfter + 1);
    }

    // A COMMIT that fails (a deferred unique check on PostgreSQL) comes back to the caller
    // and leaves nothing half-done.
    void failedCommitRollsBack()
    {
        // This test needs a live PostgreSQL server.
        if (!test::postgresConfigured())
            QSKIP("no PostgreSQL server configured");
        test::ScratchDatabase scratch(Engine::PostgreSql);
        QVERIFY2(scratch.isValid(), qPrintable(scratch.error()));
        ExamDatabase &db = scratch.db();
        // The unique check is deferred to COMMIT, so both inserts of 1 succeed and only the commit
        // fails.
        QVERIFY(db.exec(u"CREATE TABLE t (k integer UNIQUE DEFERRABLE INITIALLY DEFERRED)"_s));
        {
            Transaction t(db);
            QVERIFY(db.exec(u"INSERT INTO t VALUES (?)"_s, {1}));
            QVERIFY(db.exec(u"INSERT INTO t VALUES (?)"_s, {1}));
            QVERIFY(!t.commit());
            // The failed commit is reported as UniqueViolation.
            QCOMPARE(t.error().kind, DbError::Kind::UniqueViolation);
        }
        // After the failed commit no transaction is open and the table is empty.
        QCOMPARE(db.transactionDepth(), 0);
        QCOMPARE(db.scalar(u"SELECT count(*) FROM t"_s).toInt(), 0);
    }

    // Without a port, the default is 5432. A port follows a colon, or a comma, after the host. A
    // bare IPv6 address is never split at its last colon, so 2001:db8::5433 stays the whole host
    // with port 5432; brackets are needed to give it a colon port. A list of several servers stays
    // in host unchanged, apart from trimming the outer spaces.
    void hostsNameTheirPort_data()
    {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::newRow("name") << u"db1"_s << u"db1"_s << 5432;
        QTest::newRow("colon") << u"db1:5433"_s << u"db1"_s << 5433;
        QTest::newRow("comma") << u"10.0.0.2,5434"_s << u"10.0.0.2"_s << 5434;
        QTest::newRow("ipv6") << u"fe80::1"_s << u"fe80::1"_s << 5432;
        QTest::newRow("ipv6 ending in digits")
            << u"2001:db8::5433"_s << u"2001:db8::5433"_s << 5432;
        QTest::newRow("ipv6 bracketed with port")
            << u"[2001:db8::1]:5435"_s << u"2001:db8::1"_s << 5435;
        QTest::newRow("ipv6 with comma port") << u"2001:db8::1,5436"_s << u"2001:db8::1"_s << 5436;
        // A primary and its standby: the list stays as it is written.
        QTest::newRow("two servers") << u"db1,db2"_s << u"db1,db2"_s << 5432;
        // The outer spaces are trimmed, but a list with its own ports keeps them in host, and port
        // stays 5432.
        QTest::newRow("two servers with ports")
            << u" db1:5433,[fe80::1]:5434 "_s << u"db1:5433,[fe80::1]:5434"_s << 5432;
    }
    void hostsNameTheirPort()
    {
        QFETCH(QString, written);
        ConnectionSettings s;
        s.host = written;
        // splitHostPort rewrites host and port in place from what was written in host.
        s.splitHostPort();
        QTEST(s.host, "host");
        QTEST(s.port, "port");
    }

    // The servers of a host list, each with its port, and the list as the settings files
    // write it again.
    void serverListsNameEachServer_data()
    {
        // The servers column gives host:port for each server, with no brackets even for IPv6. The
        // text column is serverText(), which brackets an IPv6 host and writes a non-default port
        // after a colon.
        QTest::addColumn<QString>("written");
        QTest::addColumn<QStringList>("servers"); // host:port each
        QTest::addColumn<QString>("text");
        QTest::newRow("one") << u"db1"_s << QStringList{u"db1:5432"_s} << u"db1"_s;
        QTest::newRow("one with port")
            << u"db1,5433"_s << QStringList{u"db1:5433"_s} << u"db1:5433"_s;
        QTest::newRow("two") << u"db1, db2"_s << QStringList{u"db1:5432"_s, u"db2:5432"_s}
                             << u"db1,db2"_s;
        QTest::newRow("ports") << u"10.0.0.2:5433,10.0.0.3,5434"_s
                               << QStringList{u"10.0.0.2:5433"_s, u"10.0.0.3:5434"_s}
                               << u"10.0.0.2:5433,10.0.0.3:5434"_s;
        // The bare fe80::1 gets port 5432 and is written back as [fe80::1] so its colons are not
        // read as a port.
        QTest::newRow("ipv6") << u"fe80::1,[fe80::2]:5435"_s
                              << QStringList{u"fe80::1:5432"_s, u"fe80::2:5435"_s}
                              << u"[fe80::1],[fe80::2]:5435"_s;
        // Empty parts between commas are dropped, which leaves just db1.
        QTest::newRow("empty parts") << u",db1,,"_s << QStringList{u"db1:5432"_s} << u"db1"_s;
    }
    void serverListsNameEachServer()
    {
        QFETCH(QString, written);
        QFETCH(QStringList, servers);
        ConnectionSettings s;
        s.host = written;
        s.splitHostPort();
        QStringList found;
        for (const ConnectionSettings::Server &server : s.servers())
            found << u"%1:%2"_s.arg(server.host).arg(server.port);
        QCOMPARE(found, servers);
        QTEST(s.serverText(), "text");
    }

    // With several servers the connection goes to the one that accepts writes; a list
    // whose first server is gone reaches the second.
    void listReachesTheServerThatAcceptsWrites()
    {
        if (!test::postgresConfigured())
            QSKIP("no PostgreSQL server configured");
        ConnectionSettings s = test::postgresServer();
        // Puts an unreachable server, port 1 on loopback, in front of the configured server, so
        // open must pass over the first and reach the second.
        s.host = u"127.0.0.1:1,"_s + s.serverText();
        ExamDatabase db;
        QVERIFY2(db.open(s), qPrintable(db.lastError().message));
        QCOMPARE(db.settings().servers().size(), 2);
        // The server actually reached reports transaction_read_only off, so it accepts writes.
        QCOMPARE(db.scalar(u"SELECT current_setting('transaction_read_only')"_s).toString(),
                 u"off"_s);
    }

    // Opening a SQLite file that does not exist fails with ConnectionLost and creates nothing.
    // Passing true as the second argument creates the file. QTemporaryDir removes the directory at
    // the end of the scope.
    void missingSqliteFileIsNotCreated()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(u"没有.mdb"_s);
        ExamDatabase db;
        QVERIFY(!db.openSqlite(file));
        QCOMPARE(db.lastError().kind, DbError::Kind::ConnectionLost);
        QVERIFY(!QFileInfo::exists(file));
        QVERIFY(db.openSqlite(file, true));
        QVERIFY(QFileInfo::exists(file));
    }

    // What a window shows of a failure: the engine's first line, never the statement or
    // the values of the row; a failed transaction start has a text too.
    void shownErrorsNameNoValues_data() { test::addEngineRows(); }
    // A duplicate 流水号 and an unknown column each produce an error message. That message must not
    // contain the bound values, a newline, or the LINE, DETAIL or INSERT text an engine may add.
    void shownErrorsNameNoValues()
    {
        EXAM_SCRATCH_TABLES(scratch);
        ExamDatabase &db = scratch.db();
        const QString insert =
            u"INSERT INTO 病人资料主表(病人单号, 流水号, 姓名) VALUES(?, ?, ?)"_s;
        QVERIFY(db.exec(insert, {u"20240101001"_s, u"KXRD-000001"_s, u"王秘密"_s}));
        const SqlResult twice = db.exec(insert, {u"20240101002"_s, u"KXRD-000001"_s, u"王秘密"_s});
        QCOMPARE(twice.error.kind, DbError::Kind::UniqueViolation);
        const SqlResult wrong =
            db.exec(u"INSERT INTO 病人资料主表(病人单号, 没有这列) VALUES(?, ?)"_s,
                    {u"20240101003"_s, u"王秘密"_s});
        QVERIFY(!wrong.ok);
        for (const DbError &e : {twice.error, wrong.error}) {
            QVERIFY(!e.message.isEmpty());
            for (const QString &hidden :
                 {u"KXRD-000001"_s, u"王秘密"_s, u"\n"_s, u"LINE"_s, u"DETAIL"_s, u"INSERT"_s})
                QVERIFY2(!e.message.contains(hidden), qPrintable(e.message));
        }
        // Once the database is closed, a Transaction cannot start: it is inactive and reports
        // ConnectionLost with a message.
        db.close();
        Transaction t(db);
        QVERIFY(!t.isActive());
        QCOMPARE(t.error().kind, DbError::Kind::ConnectionLost);
        QVERIFY(!t.error().message.isEmpty());
    }

    // The server drops the connection under a kept connection: the next statement simply
    // works, reads and transactions alike; a write is never run twice. While the database
    // refuses connections, statements say that it is reconnecting, and the keeper tries
    // again after growing pauses until it is back.
    void keeperRenewsALostConnection()
    {
        // This test needs a live PostgreSQL server.
        if (!test::postgresConfigured())
            QSKIP("no PostgreSQL server configured");
        test::ScratchDatabase scratch(Engine::PostgreSql, test::Tables::Shared);
        QVERIFY2(scratch.isValid(), qPrintable(scratch.error()));
        ExamDatabase &db = scratch.db();
        // Attaches the keeper to db; the test then watches its reconnected signal, isConnected and
        // nextAttemptMs.
        ConnectionKeeper keeper(db, 50);
        QSignalSpy renewed(&keeper, &ConnectionKeeper::reconnected);
        // A separate connection that ends the scratch database's sessions and switches its
        // connections off and on.
        ExamDatabase admin;
        QVERIFY(admin.open(test::postgresServer()));
        const QString name = scratch.settings().database;
        // Ends every session on the scratch database except the admin connection's own.
        const auto cut = [&] {
            QVERIFY(admin.exec(u"SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                               "WHERE datname = ? AND pid <> pg_backend_pid()"_s,
                               {name}));
        };
        // The database name goes straight into the text because ALTER DATABASE cannot take a bound
        // identifier.
        const auto allow = [&](bool on) {
            QVERIFY(
                admin.exec(u"ALTER DATABASE "_s + name +
                           (on ? u" ALLOW_CONNECTIONS true"_s : u" ALLOW_CONNECTIONS false"_s)));
        };

        cut();
        QCOMPARE(db.scalar(u"SELECT count(*) FROM 性别"_s).toInt(), 0);
        // The read after the cut succeeds, and the keeper has reconnected exactly once.
        QCOMPARE(renewed.size(), 1);

        // A write runs at most once: again when the server turned it away unrun, else the
        // caller hears that the action is to be done again.
        const QString insert = u"INSERT INTO 性别(性别) VALUES(?)"_s;
        int written = 0;
        // written counts the inserts known to have happened. When the keeper cannot rerun a write,
        // the test repeats it itself, and the final count must equal written, which shows no
        // insert ran twice.
        for (int round = 0; round < 3; ++round) {
            cut();
            const SqlResult r = db.exec(insert, {u"男"_s});
            if (r.ok) {
                ++written;
            } else {
                QCOMPARE(r.error.kind, DbError::Kind::ConnectionLost);
                QCOMPARE(r.error.message, ExamDatabase::repeatActionText());
                QVERIFY(db.exec(insert, {u"男"_s}));
                ++written;
            }
        }
        QCOMPARE(db.scalar(u"SELECT count(*) FROM 性别"_s).toInt(), written);

        // A transaction started right after a cut begins on a renewed connection and commits.
        cut();
        {
            Transaction t(db);
            QVERIFY2(t.isActive(), qPrintable(t.error().message));
            QVERIFY(db.exec(insert, {u"女"_s}));
            QVERIFY(t.commit());
        }
        QCOMPARE(db.scalar(u"SELECT count(*) FROM 性别 WHERE 性别 = ?"_s, {u"女"_s}).toInt(), 1);

        // With connections refused and the session ended, a statement fails with the reconnecting
        // text at the start of its message.
        allow(false);
        cut();
        const SqlResult refused = db.exec(insert, {u"男"_s});
        QVERIFY(!refused.ok);
        QVERIFY2(refused.error.message.startsWith(ExamDatabase::reconnectingText()),
                 qPrintable(refused.error.message));
        QVERIFY(!keeper.isConnected());
        // QTRY keeps processing events until the pause grows past its first value, which shows the
        // keeper retrying on its own with longer pauses.
        const int firstPause = keeper.nextAttemptMs();
        QTRY_VERIFY(keeper.nextAttemptMs() > firstPause); // the keeper's own attempts
        allow(true);
        // Once connections are allowed again, the keeper must reconnect within ten seconds, and a
        // write succeeds.
        QTRY_VERIFY_WITH_TIMEOUT(keeper.isConnected(), 10000);
        QVERIFY(db.exec(insert, {u"男"_s}));
    }

    // A job's work runs on a thread and connection of its own; its outcome comes back on
    // the receiver's thread, with a refused connection or an exception as its error, and
    // is dropped when the receiver is gone.
    void databaseJobOutcomes_data()
    {
        // The work column picks what the job's function does: count rows, fail to connect, throw
        // bad_alloc or throw another exception. The error column is the start of the expected
        // error, empty when none is expected.
        QTest::addColumn<QString>("work");
        QTest::addColumn<QString>("error");
        QTest::newRow("done") << u"count"_s << QString();
        QTest::newRow("no connection") << u"missing file"_s << u"无法连接数据库："_s;
        QTest::newRow("out of memory") << u"bad_alloc"_s << u"内存不足"_s;
        QTest::newRow("another exception") << u"throw"_s << u"程序内部错误"_s;
    }
    void databaseJobOutcomes()
    {
        QFETCH(QString, work);
        QFETCH(QString, error);
        // The shared SQLite file gets one row, so a successful count returns 1.
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        QVERIFY2(scratch.isValid(), qPrintable(scratch.error()));
        QVERIFY(scratch.db().exec(u"INSERT INTO 性别(性别) VALUES(?)"_s, {u"男"_s}));
        ConnectionSettings settings = scratch.settings();
        // With createFile off, the missing-file case must fail to connect instead of creating a
        // new empty file.
        settings.createFile = false;
        if (work == u"missing file"_s)
            settings.file += u".missing"_s;
        // The job's result type. The work function never sets error, so on the failure cases the
        // text must come from DatabaseJob.
        struct Outcome
        {
            int rows = -1;
            bool otherThread = false;
            QString error;
        };
        QObject receiver;
        std::optional<Outcome> received;
        bool onReceiverThread = false;
        {
            DatabaseJob job;
            job.start<Outcome>(
                &receiver, settings,
                [work, main = QThread::currentThread()](ExamDatabase &db) {
                    if (work == u"bad_alloc"_s)
                        throw std::bad_alloc();
                    if (work == u"throw"_s)
                        throw std::runtime_error("fault");
                    Outcome out;
                    out.rows = db.scalar(u"SELECT count(*) FROM 性别"_s).toInt();
                    out.otherThread = QThread::currentThread() != main;
                    return out;
                },
                [&](const Outcome &outcome) {
                    received = outcome;
                    onReceiverThread = QThread::currentThread() == receiver.thread();
                });
            // QTRY processes events while it waits, and that lets the outcome be delivered before
            // job is destroyed at the end of this scope.
            QTRY_VERIFY_WITH_TIMEOUT(received.has_value(), 10000);
        }
        QVERIFY(onReceiverThread);
        // An empty expected prefix needs an empty error, for example in the done row. Otherwise
        // the error must begin with the given text, such as the connection message followed by its
        // details.
        QVERIFY2(received->error.startsWith(error) && received->error.isEmpty() == error.isEmpty(),
                 qPrintable(received->error));
        if (error.isEmpty()) {
            QCOMPARE(received->rows, 1);
            QVERIFY(received->otherThread);
        }

        // A receiver gone before the outcome arrives takes the outcome with it.
        bool called = false;
        {
            auto gone = std::make_unique<QObject>();
            DatabaseJob job;
            job.start<Outcome>(
                gone.get(), scratch.settings(), [](ExamDatabase &) { return Outcome{}; },
                [&](const Outcome &) { called = true; });
            // wait() lets the work finish, then the receiver is destroyed before any event is
            // processed. The processEvents below must therefore find nothing to deliver, and
            // called stays false.
            job.wait();
            gone.reset();
        }
        QCoreApplication::processEvents();
        QVERIFY(!called);
    }

    void sqliteSharesTheFile()
    {
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        QVERIFY(scratch.isValid());
        // The shared SQLite file runs in WAL journal mode.
        QCOMPARE(scratch.db().scalar(u"PRAGMA journal_mode"_s).toString(), u"wal"_s);
        auto other = scratch.connectAgain();
        QVERIFY(other->isOpen());
        QVERIFY(scratch.db().exec(u"INSERT INTO 性别(性别) VALUES(?)"_s, {u"男"_s}));
        // The insert on the first connection is seen by a second connection to the same file.
        QCOMPARE(other->scalar(u"SELECT count(*) FROM 性别"_s).toInt(), 1);
    }

    // A SQLite connection takes, as it closes, the statistics its queries lacked, so the
    // planner of the next connection knows the table.
    void sqliteAnalysesOnClose()
    {
        // Inserts 100 rows on a second connection and runs a filtered count, then closes that
        // connection. The remaining connection must find statistics for the table in sqlite_stat1.
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        QVERIFY2(scratch.isValid(), qPrintable(scratch.error()));
        auto db = scratch.connectAgain();
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 1; i <= 100; ++i) {
            QVERIFY(db->exec(
                u"INSERT INTO 病人资料主表(病人单号, 流水号, 送检医生, 登记日期) VALUES(?, ?, ?, ?)"_s,
                {u"20081010%1"_s.arg(i, 3, 10, QChar(u'0')),
                 u"KXRD-%1"_s.arg(i, 6, 10, QChar(u'0')), u"李医生"_s, now}));
        }
        QCOMPARE(
            db->scalar(u"SELECT count(*) FROM 病人资料主表 WHERE 登记日期 >= ? AND 送检医生 = ?"_s,
                       {now.addDays(-1), u"李医生"_s})
                .toInt(),
            100);
        db->close();
        bool ok = false;
        const int rows = scratch.db()
                             .scalar(u"SELECT count(*) FROM sqlite_stat1 WHERE tbl = ?"_s,
                                     {u"病人资料主表"_s}, &ok)
                             .toInt();
        // ok turns false if sqlite_stat1 cannot be read, and the message then shows why.
        QVERIFY2(ok, qPrintable(scratch.db().lastError().message));
        QVERIFY(rows > 0);
    }
};

// Runs the tests under a QCoreApplication, with no GUI. The moc output is included below because
// TestDatabase is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
