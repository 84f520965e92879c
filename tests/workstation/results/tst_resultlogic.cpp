/*
 * Tests the result-entry logic of the workstation against scratch databases. It covers which
 * visits and requests a department's worklist shows, and what a result save writes into the
 * request row for each department. It also covers which empty fields block a save, how Enter moves
 * through the fifteen laboratory rows, how laboratory items, prompt symbols and named sets of
 * common results are read and written, and how findings templates are kept as GBK text files. Each
 * test builds its own rows through test::ResultData and then calls the store or list class
 * directly. The tests with an engine column run once per engine row.
 */
#include "common/gbk.h"
#include "provisioning/provisioning.h"
#include "resultfixture.h"
#include "support/testsupport.h"
#include "workstation/results/commonresultstore.h"
#include "workstation/results/enterchain.h"
#include "workstation/results/findingstemplates.h"
#include "workstation/results/resultstore.h"
#include "workstation/results/worklist.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

// Keeps the order of the list, so one QCOMPARE checks both which visits came back and in what
// order.
QStringList patientNumbers(const QList<WorklistVisit> &visits)
{
    QStringList out;
    for (const WorklistVisit &v : visits)
        out << v.patientNumber;
    return out;
}

// Item names in list order, for the same kind of ordered comparison on requests.
QStringList items(const QList<WorklistRequest> &requests)
{
    QStringList out;
    for (const WorklistRequest &r : requests)
        out << r.item;
    return out;
}

} // namespace

class TestResultLogic : public QObject
{
    Q_OBJECT
private slots:
    // QTest calls this before every test function, so each one starts under test::failOnWarnings.
    void init() { test::failOnWarnings(); }

    // One row per engine from test::addEngineRows; EXAM_SCRATCH below opens the database for the
    // row being run.
    void worklist_data() { test::addEngineRows(); }
    void worklist()
    {
        EXAM_SCRATCH(scratch);
        test::ResultData data(scratch.db());
        QVERIFY(data.createTables());
        // A fixed date, so the window boundaries below do not depend on the day the test runs;
        // sevenDaysAgo is then 2024-06-13 00:00:00.
        const QDate today(2024, 6, 20);
        const QDateTime sevenDaysAgo = today.addDays(-7).startOfDay();
        // 001: the first moment of the day seven days ago; 002: the last second of the
        // day before; 003: two laboratory requests; 004: only printed; 005: another
        // category only; 006: registered late in the day seven days ago.
        QVERIFY(data.visit(u"20240613001"_s, u"KXRD-000001"_s, sevenDaysAgo));
        // 2024-06-12 23:59:59, one second before the window opens, so 001's twin visit must not be
        // listed.
        QVERIFY(data.visit(u"20240612001"_s, u"KXRD-000002"_s, sevenDaysAgo.addSecs(-1)));
        QVERIFY(data.visit(u"20240620001"_s, u"KXRD-000003"_s, today.startOfDay().addSecs(3600)));
        QVERIFY(data.visit(u"20240620002"_s, u"KXRD-000004"_s, today.startOfDay().addSecs(7200)));
        QVERIFY(data.visit(u"20240620003"_s, u"KXRD-000005"_s, today.startOfDay().addSecs(9000)));
        // 86399 seconds after the window opens is 2024-06-13 23:59:59, still inside it.
        QVERIFY(data.visit(u"20240613002"_s, u"KXRD-000006"_s, sevenDaysAgo.addSecs(86399)));
        // The optional flags after the item are printed, then saved: the ones at 66 and 70 mark
        // printed requests, the one at 68 a saved one.
        QVERIFY(data.request(u"20240613001"_s, u"KXRD-000001"_s, u"检验类"_s, u"血常规"_s));
        QVERIFY(data.request(u"20240612001"_s, u"KXRD-000002"_s, u"检验类"_s, u"血常规"_s));
        QVERIFY(data.request(u"20240620001"_s, u"KXRD-000003"_s, u"检验类"_s, u"血常规"_s));
        QVERIFY(
            data.request(u"20240620001"_s, u"KXRD-000003"_s, u"放射类"_s, u"胸部正位片"_s, true));
        QVERIFY(data.request(u"20240620001"_s, u"KXRD-000003"_s, u"检验类"_s, u"肝功能"_s, false,
                             true));
        QVERIFY(data.request(u"20240620001"_s, u"KXRD-000003"_s, u"检验类"_s, u"血糖"_s, true));
        QVERIFY(data.request(u"20240620002"_s, u"KXRD-000004"_s, u"检验类"_s, u"血常规"_s, true));
        QVERIFY(data.request(u"20240620003"_s, u"KXRD-000005"_s, u"B超类"_s, u"肝胆脾胰B超"_s));
        QVERIFY(data.request(u"20240613002"_s, u"KXRD-000006"_s, u"心电图类"_s, u"常规心电图"_s));

        // For the laboratory, 002 falls outside the window and 004's only request is printed. 005
        // has no laboratory request, which leaves 001 and 003.
        Worklist worklist(scratch.db());
        const auto lab =
            worklist.visits(WorklistScope::forDepartment(Department::Laboratory), today);
        QVERIFY2(lab, qPrintable(worklist.errorString()));
        QCOMPARE(patientNumbers(*lab), (QStringList{u"20240613001"_s, u"20240620001"_s}));
        // 003 was registered at startOfDay plus 3600 seconds, shown with full date and seconds.
        QCOMPARE(lab->at(1).registeredText(), u"2024-06-20 01:00:00"_s);

        const auto all =
            worklist.visits(WorklistScope::forDepartment(Department::Administrator), today);
        QVERIFY(all);
        // The expected order follows the running numbers 000001, 000003, 000005 and 000006, not
        // the registration times, since 006 was registered a week before 005.
        QCOMPARE(patientNumbers(*all), (QStringList{u"20240613001"_s, u"20240620001"_s,
                                                    u"20240620003"_s, u"20240613002"_s}));
        QCOMPARE(
            patientNumbers(*worklist.visits(WorklistScope::forDepartment(Department::Ecg), today)),
            QStringList{u"20240613002"_s});
        // Four visits are open, yet the General department's scope matches none of them.
        QVERIFY(
            worklist.visits(WorklistScope::forDepartment(Department::General), today)->isEmpty());

        // The unprinted requests of the visit, saved or not, of the category or of all.
        const auto labRequests = worklist.requests(
            u"KXRD-000003"_s, WorklistScope::forDepartment(Department::Laboratory));
        QVERIFY(labRequests);
        // 胸部正位片 and 血糖 are printed and so dropped, while the saved 肝功能 stays.
        QCOMPARE(items(*labRequests), (QStringList{u"血常规"_s, u"肝功能"_s}));
        QCOMPARE(labRequests->at(1).saved, true);
        // No results were written, yet a request carries all fifteen result slots.
        QCOMPARE(labRequests->at(0).results.size(), 15);
        QCOMPARE(items(*worklist.requests(u"KXRD-000003"_s,
                                          WorklistScope::forDepartment(Department::Administrator))),
                 (QStringList{u"血常规"_s, u"肝功能"_s}));
        // A prefix of existing running numbers matches nothing, so the number is compared whole.
        QVERIFY(worklist
                    .requests(u"KXRD-00000"_s, WorklistScope::forDepartment(Department::Laboratory))
                    ->isEmpty());
    }

    // Two engines times four departments gives eight rows.
    void save_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("department");
        for (const Engine engine : {Engine::Sqlite, Engine::PostgreSql}) {
            for (const QString &department : {u"放射科"_s, u"B超室"_s, u"检验室"_s, u"心电图室"_s})
                QTest::addRow("%s %s", qPrintable(test::engineName(engine)), qPrintable(department))
                    << int(engine) << department;
        }
    }
    void save()
    {
        EXAM_SCRATCH(scratch);
        QFETCH(QString, department);
        test::ResultData data(scratch.db());
        QVERIFY(data.createTables());
        QVERIFY(data.visit(u"20240620001"_s, u"KXRD-000001"_s, QDateTime::currentDateTime()));
        const qint64 id =
            data.request(u"20240620001"_s, u"KXRD-000001"_s, u"检验类"_s, u"肝功能"_s);
        const qint64 other =
            data.request(u"20240620001"_s, u"KXRD-000001"_s, u"检验类"_s, u"血常规"_s);
        // Each entry reads name, lower limit, upper limit; the third sub-item has no numeric
        // limits, only texts.
        QVERIFY(
            data.item(u"肝功能"_s, {u"总蛋白:60:80"_s, u"白蛋白:50:55"_s, u"乙肝:::阴性:阳性"_s}));
        // Without the 提示符 row the prompt columns checked below would have no symbols to copy.
        QVERIFY(data.symbols());

        ResultSave input;
        input.requestId = id;
        input.department = departmentOf(department);
        input.operatorName = u"刘洋"_s;
        input.position = u"左肺"_s;
        input.findings = u"两肺纹理清晰。"_s;
        input.opinion = u"未见异常。"_s;
        input.advice = u"一年后复查"_s;
        input.specimen = u"血清"_s;
        input.results = {u"72.6"_s, u"45"_s, u"阴性"_s};
        ResultStore store(scratch.db());
        // A two-second margin on each side, so a stored time rounded to whole seconds still falls
        // inside the checked window.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
        QVERIFY2(store.save(input), qPrintable(store.errorString()));

        const QSqlRecord row = data.stored(id);
        // An ECG save writes none of these columns, not even the save flag.
        const bool writes = department != u"心电图室"_s;
        QCOMPARE(toYesNo(row.value(u"保存标志"_s)), writes);
        QCOMPARE(row.value(u"检查者"_s).toString(), writes ? u"刘洋"_s : QString());
        QCOMPARE(row.value(u"审核者"_s).toString(), writes ? u"刘洋"_s : QString());
        if (writes) {
            const QDateTime examined = toDateTime(row.value(u"检查日期"_s));
            QVERIFY2(examined >= before && examined <= QDateTime::currentDateTime().addSecs(2),
                     qPrintable(examined.toString()));
        }
        // Laboratory saves fill specimen, results and prompts; radiology and ultrasound fill
        // position, findings and opinion; only radiology keeps the advice.
        const bool lab = department == u"检验室"_s;
        const bool imaging = writes && !lab;
        QCOMPARE(row.value(u"检查位置"_s).toString(), imaging ? u"左肺"_s : QString());
        QCOMPARE(row.value(u"影像所示"_s).toString(), imaging ? u"两肺纹理清晰。"_s : QString());
        QCOMPARE(row.value(u"意见"_s).toString(), imaging ? u"未见异常。"_s : QString());
        QCOMPARE(row.value(u"建议"_s).toString(),
                 department == u"放射科"_s ? u"一年后复查"_s : QString());
        QCOMPARE(row.value(u"标本类型"_s).toString(), lab ? u"血清"_s : QString());
        QCOMPARE(row.value(u"结果1"_s).toString(), lab ? u"72.6"_s : QString());
        QCOMPARE(row.value(u"结果3"_s).toString(), lab ? u"阴性"_s : QString());
        // Only three results were given, so slot 15 stays empty.
        QCOMPARE(row.value(u"结果15"_s).toString(), QString());
        // The prompt symbols are kept as the item's ranges give them: within, below, a
        // normal text; an empty row gets none.
        const QStringList prompts{u"N"_s, u"↓"_s, u"正常"_s, QString()};
        // 72.6 lies within 60 to 80, giving N; 45 is below 50, giving ↓; 阴性 gives the item's
        // normal text; the fourth row has no sub-item.
        for (int k = 1; k <= 4; ++k)
            QCOMPARE(row.value(u"提示%1"_s.arg(k)).toString(), lab ? prompts.at(k - 1) : QString());
        QCOMPARE(toYesNo(row.value(u"提示标志"_s)), lab);
        QCOMPARE(row.value(u"保存标记"_s).toString(), lab ? u"已保存"_s : QString());
        // The other request of the visit is untouched.
        QCOMPARE(toYesNo(data.stored(other).value(u"保存标志"_s)), false);

        // A request deleted by another workstation meanwhile is not reported as saved.
        QVERIFY(scratch.db().exec(u"DELETE FROM 病人资料子表 WHERE ID = ?"_s, {other}));
        // Writing departments find no row and fail with an error; the ECG save writes nothing, so
        // it reports success with no error.
        input.requestId = other;
        QCOMPARE(store.save(input), !writes);
        QCOMPARE(store.errorString().isEmpty(), !writes);
    }

    // Position is checked before findings, and only radiology and ultrasound have required fields.
    void requiredFields_data()
    {
        QTest::addColumn<QString>("department");
        QTest::addColumn<QString>("position");
        QTest::addColumn<QString>("findings");
        QTest::addColumn<QString>("message");
        QTest::newRow("radiology position")
            << u"放射科"_s << QString() << u"所见"_s << u"【检查位置】编辑框不能为空！"_s;
        QTest::newRow("radiology both, position first")
            << u"放射科"_s << QString() << QString() << u"【检查位置】编辑框不能为空！"_s;
        QTest::newRow("radiology findings")
            << u"放射科"_s << u"胸部"_s << QString() << u"【影像所示】编辑框不能为空！"_s;
        QTest::newRow("ultrasound position")
            << u"B超室"_s << QString() << u"所见"_s << u"【B超位置】编辑框不能为空！"_s;
        QTest::newRow("ultrasound findings")
            << u"B超室"_s << u"肝"_s << QString() << u"【B超所示】编辑框不能为空！"_s;
        QTest::newRow("radiology complete") << u"放射科"_s << u"胸部"_s << u"所见"_s << QString();
        QTest::newRow("laboratory has none") << u"检验室"_s << QString() << QString() << QString();
    }
    void requiredFields()
    {
        QFETCH(QString, department);
        QFETCH(QString, position);
        QFETCH(QString, findings);
        QFETCH(QString, message);
        ResultSave input;
        input.department = departmentOf(department);
        input.position = position;
        input.findings = findings;
        // missingFieldMessage is static and needs no database; an empty message means the save may
        // go on.
        QCOMPARE(ResultStore::missingFieldMessage(input), message);
    }

    // The rows show the rule: rows 1 to 6 always move to the next row. From row 7 on, Enter moves
    // on only if the next row has a name, else it saves; row 15 always saves.
    void enterChain_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("usedRows");
        QTest::addColumn<int>("next"); // 0: saves
        QTest::newRow("row 1 moves on") << 1 << 4 << 2;
        QTest::newRow("row 6 moves on to an unused row") << 6 << 4 << 7;
        QTest::newRow("row 7 with row 8 unused saves") << 7 << 7 << 0;
        QTest::newRow("row 8 with row 9 in use") << 8 << 9 << 9;
        QTest::newRow("row 8 with row 9 unused saves") << 8 << 8 << 0;
        QTest::newRow("row 14 with row 15 in use") << 14 << 15 << 15;
        QTest::newRow("row 15 always saves") << 15 << 15 << 0;
    }
    void enterChain()
    {
        QFETCH(int, row);
        QFETCH(int, usedRows);
        QFETCH(int, next);
        QStringList names;
        // Rows 1 to usedRows get a name and the rest an empty string, always fifteen entries in
        // all.
        for (int k = 1; k <= 15; ++k)
            names << (k <= usedRows ? u"项%1"_s.arg(k) : QString());
        const EnterStep step = EnterStep::after(row, names);
        const EnterStep expected =
            next ? EnterStep{EnterStep::Kind::Focus, next} : EnterStep{EnterStep::Kind::Save, 0};
        QVERIFY(step == expected);
    }

    // Runs on SQLite only, with no engine rows.
    void labItemAndSymbols()
    {
        test::ScratchDatabase scratch(Engine::Sqlite);
        QVERIFY(scratch.isValid());
        test::ResultData data(scratch.db());
        QVERIFY(data.createTables());
        ResultStore store(scratch.db());
        // No item row and no 提示符 row: everything empty.
        const auto missing = store.labItem(u"肝功能"_s);
        // A missing item is a success with found false, not a failure.
        QVERIFY(missing && !missing->found);
        QCOMPARE(missing->names, QStringList(15, QString()));
        QCOMPARE(store.promptSymbols()->numericHigh, QString());

        QVERIFY(data.item(u"肝功能"_s, {u"总蛋白:60:80:::60-80"_s, u"白蛋白:35:55:::35-55"_s}));
        // A second row under the same item name does not add 第二行 as the third name.
        QVERIFY(data.item(u"肝功能"_s, {u"第二行:1:2:::"_s}));
        QVERIFY(data.symbols());
        const auto item = store.labItem(u"肝功能"_s);
        QVERIFY(item && item->found);
        // The parts of 总蛋白:60:80:::60-80 land as name 总蛋白, lower 60, upper 80 and reference 60-80.
        QCOMPARE(item->names.mid(0, 3), (QStringList{u"总蛋白"_s, u"白蛋白"_s, QString()}));
        QCOMPARE(item->references.at(1), u"35-55"_s);
        QCOMPARE(item->ranges.at(0).lower, u"60"_s);
        QCOMPARE(item->ranges.at(1).upper, u"55"_s);
        QCOMPARE(store.promptSymbols()->numericHigh, u"↑"_s);
    }

    void commonResults_data() { test::addEngineRows(); }
    void commonResults()
    {
        EXAM_SCRATCH(scratch);
        test::ResultData data(scratch.db());
        QVERIFY(data.createTables());
        CommonResultStore store(scratch.db());
        CommonResult first{0, u"正常"_s, u"肝功能"_s, {u"70"_s, u"40"_s}};
        CommonResult second{0, u"正常"_s, u"血常规"_s, {u"5.0"_s}};
        // add returns the new id, and zero is taken here as failure.
        first.id = store.add(first);
        second.id = store.add(second);
        QVERIFY2(first.id && second.id && first.id != second.id, qPrintable(store.errorString()));
        // Adding a set with an empty name and no results must still succeed.
        QVERIFY(store.add({0, QString(), QString(), {}})); // an empty name is a name too

        // The first set of a repeated name; every one of the 15 results comes back.
        const auto chosen = store.byName(u"正常"_s);
        QVERIFY(chosen);
        // Both sets are named 正常, and byName returns the first one added.
        QCOMPARE(chosen->id, first.id);
        QCOMPARE(chosen->results.size(), 15);
        QCOMPARE(chosen->results.mid(0, 3), (QStringList{u"70"_s, u"40"_s, QString()}));
        // Not found gives an empty optional with an empty error string, which tells it apart from
        // a failed query.
        QVERIFY(!store.byName(u"没有"_s) && store.errorString().isEmpty());

        second.name = u"贫血"_s;
        second.results = {u"3.1"_s};
        QVERIFY(store.update(second));
        // Names come back in the order the sets were added, with the renamed second set and the
        // empty name included.
        QCOMPARE(*store.names(), (QStringList{u"正常"_s, u"贫血"_s, QString()}));
        QVERIFY(store.remove(first.id));
        QCOMPARE(store.byName(u"正常"_s), std::nullopt);
        // A set deleted meanwhile is not written again by an update.
        first.name = u"回来"_s;
        // The removed set's id no longer matches a row, so update fails and adds no row: two sets
        // remain.
        QVERIFY(!store.update(first));
        QCOMPARE(store.all()->size(), 2);
    }

    void templateFiles()
    {
        QTemporaryDir site;
        // The default file sits under the site folder in a per-department subfolder; the
        // laboratory has none and gets an empty path.
        const QString radiology =
            FindingsTemplates::defaultFile(site.path(), Department::Radiology);
        QCOMPARE(radiology, site.filePath(u"范本/放射/放射影像所示与意见.txt"_s));
        QCOMPARE(FindingsTemplates::defaultFile(site.path(), Department::Ultrasound),
                 site.filePath(u"范本/B超/B超影像所示与意见.txt"_s));
        QCOMPARE(FindingsTemplates::defaultFile(site.path(), Department::Laboratory), QString());
        // Reading a file that does not exist yet gives an empty text, not an error.
        QCOMPARE(FindingsTemplates::read(radiology), QString()); // missing: empty

        // Written as GBK, whole, into a folder made on the way.
        const QString text = u"两肺纹理清晰。\n心影不大。"_s;
        QString error;
        QVERIFY2(FindingsTemplates::write(radiology, text, &error), qPrintable(error));
        QFile file(radiology);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The bytes on disk must equal the GBK encoding of the text, and reading turns them back
        // into the same text.
        QCOMPARE(file.readAll(), Gbk::encode(text));
        file.close();
        QCOMPARE(FindingsTemplates::read(radiology), text);

        // A character GBK cannot store is refused and the file keeps its text.
        QVERIFY(!FindingsTemplates::write(radiology, u"肺 😀"_s, &error));
        // The error message names the character that could not be encoded.
        QVERIFY2(error.contains(u"😀"_s), qPrintable(error));
        QCOMPARE(FindingsTemplates::read(radiology), text);
    }

    // A new user's demo site has something on every department's worklist.
    void demoFillsEveryWorklist()
    {
        QTemporaryDir site;
        SiteOptions options;
        options.siteDir = site.path();
        options.adminPassword = u"admin"_s;
        Provisioner provisioner;
        // init must run first to create the site and its database before demo adds rows to it.
        QVERIFY2(provisioner.init(options), qPrintable(provisioner.errorString()));
        QVERIFY2(provisioner.demo(site.path()), qPrintable(provisioner.errorString()));
        ExamDatabase db;
        QVERIFY(db.openSqlite(QDir(site.path()).filePath(u"zidozo数据库.mdb"_s)));
        const auto count = [&db](const QString &table) {
            return db.scalar(u"SELECT count(*) FROM "_s + table).toInt();
        };
        const int visitCount = count(u"病人资料主表"_s);
        const int requestCount = count(u"病人资料子表"_s);
        // Lower bounds only, so the demo data may grow without breaking this test.
        QVERIFY(visitCount >= 4 && requestCount >= 8);
        // A second run adds nothing.
        QVERIFY2(provisioner.demo(site.path()), qPrintable(provisioner.errorString()));
        QCOMPARE(count(u"病人资料主表"_s), visitCount);
        QCOMPARE(count(u"病人资料子表"_s), requestCount);

        Worklist worklist(db);
        ResultStore store(db);
        // Each of the four departments must have at least one visit on today's worklist.
        for (const QString &department : {u"放射科"_s, u"B超室"_s, u"心电图室"_s, u"检验室"_s}) {
            const auto visits = worklist.visits(
                WorklistScope::forDepartment(departmentOf(department)), QDate::currentDate());
            QVERIFY2(visits && !visits->isEmpty(), qPrintable(department));
        }
        const auto visits = worklist.visits(WorklistScope::forDepartment(Department::Laboratory),
                                            QDate::currentDate());
        int withLimits = 0;
        for (const WorklistVisit &v : *visits) {
            const auto requests = worklist.requests(
                v.runningNumber, WorklistScope::forDepartment(Department::Laboratory));
            QVERIFY(requests);
            for (const WorklistRequest &r : *requests) {
                const auto item = store.labItem(r.item);
                QVERIFY2(item && item->found, qPrintable(r.item));
                // Counts the requested laboratory items whose first sub-item has a lower limit; at
                // least one must, so prompts can be worked out.
                withLimits += item->ranges.first().lower.isEmpty() ? 0 : 1;
            }
        }
        QVERIFY(withLimits > 0);
        QVERIFY(QFile::exists(FindingsTemplates::defaultFile(site.path(), Department::Radiology)));
        QVERIFY(QFile::exists(FindingsTemplates::defaultFile(site.path(), Department::Ultrasound)));
    }
};

// QTEST_GUILESS_MAIN starts the tests without a GUI application; the moc include is needed because
// the QObject class is declared in this source file.
QTEST_GUILESS_MAIN(TestResultLogic)
#include "tst_resultlogic.moc"
