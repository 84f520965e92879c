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
            QCOMPARE(rs.fieldCount(), t.columns.size());
            for (int i = 0; i < t.columns.size(); ++i)
                QCOMPARE(rs.fieldName(i).toLower(), t.columns.at(i).name.toLower());
        }
        // A second create fails and changes nothing.
        QVERIFY(Schema::anyExists(db, Schema::sharedTables()));
        QVERIFY(!Schema::create(db, Schema::sharedTables(), &error));
        QVERIFY(!error.isEmpty());
    }

    void permissionColumnsComeInOrder()
    {
        const Table *t = Schema::sharedTable(u"权限表"_s);
        QVERIFY(t);
        QCOMPARE(t->columns.size(), 6 + 29);
        QCOMPARE(t->columns.at(6).name, u"病人信息录入"_s);
        QCOMPARE(t->columns.at(34).name, u"是否自动审核"_s);
    }
};

QTEST_GUILESS_MAIN(TestSchema)
#include "tst_schema.moc"
