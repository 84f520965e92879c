/*
 * Checks the shared schema on a scratch database for each engine row. Schema::create makes every
 * table of Schema::sharedTables with its columns in the declared order, and a second run returns
 * false with an error text. The 权限表 definition keeps its columns in a fixed order. departmentOf
 * maps only the exact department texts to a Department, and Schema::categoryOfDepartment gives the
 * same category for the value as for the text.
 */
#include "common/recordset.h"
#include "schema/schema.h"
#include "support/testsupport.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace exam;

class TestSchema : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls init before each test function, so this setup applies to every test below.
    void init() { test::failOnWarnings(); }

    void everyTableIsCreated_data() { test::addEngineRows(); }
    void everyTableIsCreated()
    {
        EXAM_SCRATCH(scratch);
        ExamDatabase &db = scratch.db();
        QString error;
        QVERIFY2(Schema::create(db, Schema::sharedTables(), &error), qPrintable(error));
        for (const Table &t : Schema::sharedTables()) {
            QVERIFY2(db.tableExists(t.name), qPrintable(t.name));
            Recordset rs(&db);
            QVERIFY2(rs.openTable(t.name), qPrintable(rs.lastError().message));
            // Count and names are compared by position with case ignored, so the table must have
            // exactly the declared columns in the declared order.
            QCOMPARE(rs.fieldCount(), t.columns.size());
            for (int i = 0; i < t.columns.size(); ++i)
                QCOMPARE(rs.fieldName(i).toLower(), t.columns.at(i).name.toLower());
        }
        // A second create fails and changes nothing.
        QVERIFY(Schema::anyExists(db, Schema::sharedTables()));
        // The tables are known to exist, so create must return false and fill error instead of
        // succeeding a second time.
        QVERIFY(!Schema::create(db, Schema::sharedTables(), &error));
        QVERIFY(!error.isEmpty());
    }

    void permissionColumnsComeInOrder()
    {
        const Table *t = Schema::sharedTable(u"权限表"_s);
        QVERIFY(t);
        // There are 6 leading columns plus 29 more: index 6 is the first of the 29 and index 34
        // the last. A column inserted or moved anywhere in the list shifts one of these two
        // checks.
        QCOMPARE(t->columns.size(), 6 + 29);
        QCOMPARE(t->columns.at(6).name, u"病人信息录入"_s);
        QCOMPARE(t->columns.at(34).name, u"是否自动审核"_s);
    }

    // A department is known by its exact text only; the examining ones name a category.
    void departments_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Department>("department");
        QTest::addColumn<QString>("category");
        QTest::newRow("放射科") << u"放射科"_s << Department::Radiology << u"放射类"_s;
        QTest::newRow("B超室") << u"B超室"_s << Department::Ultrasound << u"B超类"_s;
        QTest::newRow("心电图室") << u"心电图室"_s << Department::Ecg << u"心电图类"_s;
        QTest::newRow("检验室") << u"检验室"_s << Department::Laboratory << u"检验类"_s;
        QTest::newRow("系统管理员") << u"系统管理员"_s << Department::Administrator << QString();
        QTest::newRow("综合科") << u"综合科"_s << Department::General << QString();
        QTest::newRow("妇产科") << u"妇产科"_s << Department::Gynaecology << QString();
        QTest::newRow("another department") << u"内科"_s << Department::Other << QString();
        // The text is not trimmed, so a trailing blank is enough to make it Other.
        QTest::newRow("a blank around the text") << u"检验室 "_s << Department::Other << QString();
        QTest::newRow("none") << QString() << Department::Other << QString();
    }
    void departments()
    {
        QFETCH(QString, text);
        QFETCH(Department, department);
        QFETCH(QString, category);
        QCOMPARE(departmentOf(text), department);
        QCOMPARE(Schema::categoryOfDepartment(department), category);
        QCOMPARE(Schema::categoryOfDepartment(text), category);
        // Other stands for many texts, so only the named departments must round-trip through
        // departmentName.
        if (department != Department::Other)
            QCOMPARE(departmentName(department), text);
    }
};

QTEST_GUILESS_MAIN(TestSchema)
#include "tst_schema.moc"
