/*
 * Drives ReportPrinter end to end over scratch databases. addVisits seeds two visits with requests
 * in three categories, and the printer renders through a PdfTestOutput whose PDFs are read back as
 * text and image sizes. The tests check the outcome, the prompter's messages, the 打印标志 flags, the
 * archive and the temporary table 临时表. Most tests build a PrintSetup, call prepare and unpack its
 * members by structured binding. shownRequest supplies what the entry window would pass. flags
 * lists the current state in ID order, and a test states the one change it expects by editing one
 * entry of unprinted.
 */
#include "common/gbk.h"
#include "reportfixture.h"
#include "support/testsupport.h"
#include "ui/prompter.h"
#include "workstation/core/sessioncontext.h"
#include "workstation/reports/reportprinter.h"
#include "workstation/reports/reportstore.h"
#include "workstation/reports/tempprinttable.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

// The first visit's patient, with four requests. The second visit, 20240305002, has one radiology
// request.
const QString kPatient = u"20240305001"_s;

// One visit with two radiology requests, one ultrasound and one laboratory request (liver
// function, saved), a second visit with a radiology request, and the liver-function item.
bool addVisits(ExamDatabase &db)
{
    // registered is the 登记日期 of both visits and the 送检日期 of every request, and examined is every
    // request's 检查日期. loadRequest later expects them as "2024-03-05" and "2024-03-06 09:15:30".
    const QDateTime registered(QDate(2024, 3, 5), QTime(8, 30));
    const QDateTime examined(QDate(2024, 3, 6), QTime(9, 15, 30));
    bool ok =
        db.exec(
            u"INSERT INTO 病人资料主表 (病人单号, 流水号, 姓名, 性别, 年龄, 送检科室, 送检医生, "
            "初复诊, 床号, 登记日期) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s,
            {kPatient, u"KXRD-000001"_s, u"张三丰"_s, u"男"_s, u"45"_s, u"内科"_s, u"李医生"_s,
             u"初诊"_s, u"12床"_s, registered}) &&
        db.exec(
            u"INSERT INTO 病人资料主表 (病人单号, 流水号, 姓名, 登记日期) VALUES (?, ?, ?, ?)"_s,
            {u"20240305002"_s, u"KXRD-000002"_s, u"李四"_s, registered});
    // Every request gets 流水号 KXRD-000001 (the second patient's included), 保存标志 1, and the same
    // examiner, reviewer, findings, body site and specimen. Requests therefore differ only by
    // patient number, category and item.
    const auto request = [&](const QString &number, const QString &category, const QString &item) {
        return db.exec(
            u"INSERT INTO 病人资料子表 (病人单号, 流水号, 检查大项, 检查项目, 送检日期, 检查日期, "
            "检查者, 审核者, 保存标志, 影像所示, 意见, 建议, 检查位置, 标本类型) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?, ?, ?, ?)"_s,
            {number, u"KXRD-000001"_s, category, item, registered, examined, u"王检查"_s,
             u"赵审核"_s, u"两肺纹理清晰"_s, u"心肺未见异常"_s, u"一年后复查"_s, u"左上肺"_s,
             u"血清"_s});
    };
    ok = ok && request(kPatient, u"放射类"_s, u"胸部正位片"_s) &&
         request(kPatient, u"放射类"_s, u"腰椎正侧位片"_s) &&
         request(kPatient, u"B超类"_s, u"肝胆脾胰B超"_s) &&
         request(kPatient, u"检验类"_s, u"肝功能"_s) &&
         request(u"20240305002"_s, u"放射类"_s, u"胸部正位片"_s);
    // Results go into 结果1, 结果2 and 结果5, and the catalogue row below names items one, two and five.
    // A loaded liver-function report therefore has lines[0] at 72.5 and lines[4] at 88 with unit
    // U/L, while lines[2] stays empty.
    ok = ok &&
         db.exec(u"UPDATE 病人资料子表 SET 结果1 = ?, 结果2 = ?, 结果5 = ? WHERE 检查项目 = ?"_s,
                 {u"72.5"_s, u"31.0"_s, u"88"_s, u"肝功能"_s});
    return ok && db.exec(u"INSERT INTO 项目 (项目名称, 项目一, 单位一, 参考范围一, 项目二, 单位二, "
                         u"参考范围二, "
                         "项目五, 单位五, 参考范围五) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s,
                         {u"肝功能"_s, u"总蛋白"_s, u"g/L"_s, u"60-80"_s, u"白蛋白"_s, u"g/L"_s,
                          u"35-55"_s, u"谷丙转氨酶"_s, u"U/L"_s, u"0-40"_s});
}

// Each patient and item pair is unique in the seeded data. When no row matches, the null scalar
// converts to 0.
qint64 requestId(ExamDatabase &db, const QString &number, const QString &item)
{
    return db
        .scalar(u"SELECT ID FROM 病人资料子表 WHERE 病人单号 = ? AND 检查项目 = ?"_s,
                {number, item})
        .toLongLong();
}

// 打印标志 of every request as "病人单号/检查项目=flag", in table order.
QStringList flags(ExamDatabase &db)
{
    QStringList out;
    // Ordering by ID keeps the insertion order of addVisits, which is the order unprinted spells
    // out, so whole lists can be compared.
    QSqlQuery q = db.query(u"SELECT 病人单号, 检查项目, 打印标志 FROM 病人资料子表 ORDER BY ID"_s);
    while (q.next())
        out << u"%1/%2=%3"_s.arg(q.value(0).toString(), q.value(1).toString())
                   .arg(q.value(2).toInt());
    return out;
}

QStringList unprinted()
{
    // The state right after addVisits, with nothing printed. Index 2 is the ultrasound request and
    // index 3 is the only laboratory request.
    return {u"20240305001/胸部正位片=0"_s, u"20240305001/腰椎正侧位片=0"_s,
            u"20240305001/肝胆脾胰B超=0"_s, u"20240305001/肝功能=0"_s,
            u"20240305002/胸部正位片=0"_s};
}

// What the result entry window hands in: the stored values with the prompt symbols of
// the evaluation.
ReportData shownRequest(ReportStore &store, qint64 id)
{
    ReportData data = store.loadRequest(id).value_or(ReportData());
    data.lines[0].prompt = u"↑"_s;
    data.lines[4].prompt = u"↑"_s;
    return data;
}

// A prepared site with the visits above, a scripted prompter and a printer whose output
// renders PDFs into the site folder.
struct PrintSetup
{
    // Members are built in declaration order, not initializer order. site precedes output, store
    // and printer, so site.dir.path() already exists when they are constructed, and printer
    // receives the finished prompter and output. Moving site below them would pass an unbuilt
    // folder.
    explicit PrintSetup(ExamDatabase &database)
        : db(database)
        , output(site.dir.path())
        , store(database)
        , printer(database, output, prompter, site.dir.path())
    {
    }
    // The site's files and the visits; false when either cannot be written.
    bool prepare() { return site.prepare(db) && addVisits(db); }

    ExamDatabase &db;
    test::ReportSite site;
    ScriptedPrompter prompter;
    test::PdfTestOutput output;
    ReportStore store;
    ReportPrinter printer;
};
} // namespace

class TestReportPrinter : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        test::failOnWarnings();
        SessionContext::instance().operatorName = u"王检查"_s;
    }

    // A laboratory print: the PDF shows the patient, results, prompt symbols, units and the
    // site texts; the patient's laboratory requests are flagged, nothing else; 临时表 holds
    // the report's one row while it prints and none afterwards; the archive keeps it.
    void laboratoryPrint_data() { test::addEngineRows(); }
    void laboratoryPrint()
    {
        EXAM_SCRATCH_TABLES(scratch);
        ExamDatabase &db = scratch.db();
        test::ReportSite site;
        QVERIFY(site.prepare(db));
        QVERIFY(addVisits(db));
        ScriptedPrompter prompter;
        // Unlike PrintSetup, this output writes into the out subfolder, which the next line
        // creates before anything is rendered.
        test::PdfTestOutput output(site.path(u"out"_s));
        QDir().mkpath(site.path(u"out"_s));
        QStringList during;
        // Runs during delivery. It opens the site's 临时数据库.mdb on its own connection and records
        // 临时表's rows at that moment, joined by "|". The columns cover patient, first result and
        // prompt, fifth unit, tester, institution and request date.
        output.whileDelivering = [&] {
            ExamDatabase temp;
            QVERIFY(temp.openSqlite(site.path(u"临时数据库.mdb"_s)));
            QSqlQuery q =
                temp.query(u"SELECT 病人单号, 姓名, 结果一, 提示1, 单位5, 检验者, 单位名称, "
                           "送检日期 FROM 临时表"_s);
            while (q.next()) {
                QStringList row;
                for (int i = 0; i < 8; ++i)
                    row << q.value(i).toString();
                during << row.join(u'|');
            }
        };
        ReportStore store(db);
        ReportPrinter printer(db, output, prompter, site.dir.path());

        const ReportData data = shownRequest(store, requestId(db, kPatient, u"肝功能"_s));
        // An empty prompter afterwards shows that a successful print asks and warns nothing.
        QCOMPARE(printer.printForDepartment(Department::Laboratory, data), PrintOutcome::Printed);

        QCOMPARE(prompter.texts(), QStringList());
        // Exactly one row exists while printing. 检验者 is the operator set in init, and 送检日期 carries
        // milliseconds, the form in which the registered timestamp reaches 临时表.
        QCOMPARE(
            during,
            QStringList{
                u"20240305001|张三丰|72.5|↑|U/L|王检查|示范人民医院|2024-03-05 08:30:00.000"_s});
        // A fresh TempPrintTable on the same folder reads the table afterwards; zero rows means
        // the printer emptied it once delivery finished.
        TempPrintTable temp(site.dir.path());
        QCOMPARE(temp.rowCount(), 0);

        QCOMPARE(output.files.size(), 1);
        const QString text = test::pdfText(output.files.first());
        for (const QString &expected :
             {u"示范人民医院"_s, u"地址：人民路1号"_s, u"如有疑问请于三日内咨询"_s,
              u"20240305001"_s, u"张三丰"_s, u"初诊"_s, u"血清"_s, u"总蛋白"_s, u"72.5"_s, u"↑"_s,
              u"g/L"_s, u"60-80"_s, u"谷丙转氨酶"_s, u"U/L"_s, u"2024-03-06"_s, u"2024-03-05"_s,
              u"赵审核"_s})
            QVERIFY2(text.contains(expected), qPrintable(expected + u"\n"_s + text));
        // No {{ remains in the text, so every placeholder in the template was substituted.
        QVERIFY(!text.contains(u"{{"_s));
        // The logo (32×32) is on the page.
        QVERIFY(test::pdfImageSizes(output.files.first()).contains(u"32x32"_s));

        QStringList expected = unprinted();
        // Only the patient's single laboratory request is flagged; the radiology, ultrasound and
        // other patient's rows stay 0.
        expected[3] = u"20240305001/肝功能=1"_s;
        QCOMPARE(flags(db), expected);

        // One archived PDF is expected. Its file name starts with the patient number and item,
        // lastArchivedReport returns its path, and its text carries the result.
        const QStringList archived = site.archived();
        QCOMPARE(archived.size(), 1);
        QCOMPARE(printer.lastArchivedReport(), archived.first());
        QVERIFY(QFileInfo(archived.first()).fileName().startsWith(u"20240305001_肝功能_"_s));
        QVERIFY(test::pdfText(archived.first()).contains(u"72.5"_s));
    }

    // Printing one radiology request flags both of the patient's radiology requests and
    // leaves the other categories and the other patient alone.
    void radiologyFlagsThePatientsCategory_data() { test::addEngineRows(); }
    void radiologyFlagsThePatientsCategory()
    {
        EXAM_SCRATCH_TABLES(scratch);
        PrintSetup setup(scratch.db());
        QVERIFY(setup.prepare());
        // The binding follows PrintSetup's field order, so adding or reordering fields there
        // silently changes what each name refers to here.
        auto &[db, site, prompter, output, store, printer] = setup;

        ReportData data = shownRequest(store, requestId(db, kPatient, u"胸部正位片"_s));
        // The findings are replaced with two lines, and both must appear in the PDF. The print
        // therefore uses the data handed in, not the stored 影像所示.
        data.findings = u"右下肺见片状阴影\n边缘模糊"_s;
        QCOMPARE(printer.printForDepartment(Department::Radiology, data), PrintOutcome::Printed);

        // Printing 胸部正位片 also flags 腰椎正侧位片, the same patient and category, while the second
        // patient's identical chest film stays 0.
        QCOMPARE(flags(db),
                 (QStringList{u"20240305001/胸部正位片=1"_s, u"20240305001/腰椎正侧位片=1"_s,
                              u"20240305001/肝胆脾胰B超=0"_s, u"20240305001/肝功能=0"_s,
                              u"20240305002/胸部正位片=0"_s}));
        const QString text = test::pdfText(output.files.value(0));
        for (const QString &expected : {u"放射检查报告单"_s, u"右下肺见片状阴影"_s, u"边缘模糊"_s,
                                        u"一年后复查"_s, u"心肺未见异常"_s, u"2024-03-06"_s})
            QVERIFY2(text.contains(expected), qPrintable(expected + u"\n"_s + text));
        QCOMPARE(site.archived().size(), 1);
        QCOMPARE(prompter.texts(), QStringList());
    }

    // A template that does not load: the message, nothing delivered, no flag, no archive,
    // and 临时表 empty after a laboratory run.
    void templateLoadError_data()
    {
        // Four rows per engine, covering the laboratory, ultrasound and radiology keys of section
        // DYWQ. The cases are an empty value, a file that does not exist, and a small binary .grf
        // file.
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("department");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        for (const auto &[row, engine] :
             {std::pair{"sqlite", Engine::Sqlite}, std::pair{"postgresql", Engine::PostgreSql}}) {
            const QString prefix = QString::fromLatin1(row) + u": "_s;
            QTest::newRow(qPrintable(prefix + u"lab, empty key"_s))
                << int(engine) << u"检验室"_s << u"JNGS"_s << QString();
            QTest::newRow(qPrintable(prefix + u"lab, missing file"_s))
                << int(engine) << u"检验室"_s << u"JNGS"_s << u"没有.html"_s;
            QTest::newRow(qPrintable(prefix + u"B-ultrasound, not a template"_s))
                << int(engine) << u"B超室"_s << u"BQGS"_s << u"旧格式.grf"_s;
            QTest::newRow(qPrintable(prefix + u"radiology, empty key"_s))
                << int(engine) << u"放射科"_s << u"WQDZ"_s << QString();
        }
    }
    void templateLoadError()
    {
        QFETCH(QString, department);
        QFETCH(QString, key);
        QFETCH(QString, value);
        EXAM_SCRATCH_TABLES(scratch);
        PrintSetup setup(scratch.db());
        QVERIFY(setup.prepare());
        auto &[db, site, prompter, output, store, printer] = setup;
        QFile grf(site.path(u"打印格式/旧格式.grf"_s));
        QVERIFY(grf.open(QIODevice::WriteOnly));
        // The explicit length of 7 keeps the embedded NUL and the bytes after it; the one-argument
        // constructor would stop at the NUL.
        grf.write(QByteArray("\x01\x02\0\x03grf", 7));
        grf.close();
        QVERIFY(site.ini().write(u"DYWQ"_s, key, value));

        // The request matches the department's category, so the template is the only thing that
        // can fail.
        const QString item = department == u"检验室"_s  ? u"肝功能"_s
                             : department == u"B超室"_s ? u"肝胆脾胰B超"_s
                                                        : u"胸部正位片"_s;
        QCOMPARE(printer.printForDepartment(departmentOf(department),
                                            shownRequest(store, requestId(db, kPatient, item))),
                 PrintOutcome::Failed);

        // A single critical message titled 提示 is expected. Nothing is handed to the output, no
        // flag or archive is written, and 临时表 ends empty even for the laboratory rows.
        QCOMPARE(prompter.texts(), QStringList{u"打印格式载入错误！请检查…！"_s});
        QCOMPARE(prompter.shown.first().title, u"提示"_s);
        QCOMPARE(prompter.shown.first().icon, Prompter::Icon::Critical);
        QVERIFY(output.jobs.isEmpty());
        QCOMPARE(flags(db), unprinted());
        QVERIFY(site.archived().isEmpty());
        TempPrintTable temp(site.dir.path());
        QCOMPARE(temp.rowCount(), 0);
    }

    // 临时表's 审核者: the reviewer of a result a review released, else the printing
    // operator.
    void tempTableReviewer_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("reviewer");
        QTest::addColumn<QString>("expected");
        // Only the state 已审核 lets the stored reviewer through. An empty state with a name, and 待审核
        // with none, both fall back to the operator given to fill.
        QTest::newRow("released by a review") << u"已审核"_s << u"王芳"_s << u"王芳"_s;
        QTest::newRow("no review") << QString() << u"刘洋"_s << u"打印者"_s;
        QTest::newRow("waiting") << u"待审核"_s << QString() << u"打印者"_s;
    }
    void tempTableReviewer()
    {
        QFETCH(QString, state);
        QFETCH(QString, reviewer);
        QFETCH(QString, expected);
        QTemporaryDir site;
        ReportData data;
        data.reviewState = state;
        data.reviewer = reviewer;
        // fill is driven alone, with a bare ReportData, an empty folder and no database or
        // template. The table is then read back from 临时数据库.mdb in that folder.
        TempPrintTable temp(site.path());
        QVERIFY2(temp.fill(data, u"打印者"_s), qPrintable(temp.errorString()));
        ExamDatabase file;
        QVERIFY(file.openSqlite(QDir(site.path()).filePath(u"临时数据库.mdb"_s)));
        QCOMPARE(file.scalar(u"SELECT 审核者 FROM 临时表"_s).toString(), expected);
        // 检验者 is the operator passed to fill in every row.
        QCOMPARE(file.scalar(u"SELECT 检验者 FROM 临时表"_s).toString(), u"打印者"_s);
    }

    // Cancelling the printer dialog prints nothing: the requests stay on the worklist.
    // A preview counts as printed.
    void cancelledOrPreviewed_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("flagged");
        QTest::newRow("sqlite: cancelled")
            << int(Engine::Sqlite) << int(PrintOutcome::Cancelled) << false;
        QTest::newRow("sqlite: previewed")
            << int(Engine::Sqlite) << int(PrintOutcome::Previewed) << true;
        QTest::newRow("postgresql: cancelled")
            << int(Engine::PostgreSql) << int(PrintOutcome::Cancelled) << false;
        QTest::newRow("postgresql: previewed")
            << int(Engine::PostgreSql) << int(PrintOutcome::Previewed) << true;
    }
    void cancelledOrPreviewed()
    {
        QFETCH(int, answer);
        QFETCH(bool, flagged);
        EXAM_SCRATCH_TABLES(scratch);
        PrintSetup setup(scratch.db());
        QVERIFY(setup.prepare());
        auto &[db, site, prompter, output, store, printer] = setup;
        // The output returns this outcome instead of rendering, and printForDepartment passes it
        // on unchanged with no message. Only Previewed flags the request and archives a report.
        output.answer = PrintOutcome(answer);

        QCOMPARE(
            printer.printForDepartment(Department::Laboratory,
                                       shownRequest(store, requestId(db, kPatient, u"肝功能"_s))),
            PrintOutcome(answer));
        QCOMPARE(prompter.texts(), QStringList());
        QStringList expected = unprinted();
        if (flagged)
            expected[3] = u"20240305001/肝功能=1"_s;
        QCOMPARE(flags(db), expected);
        QCOMPARE(site.archived().size(), flagged ? 1 : 0);
        // 临时表 is emptied whether the run was cancelled or previewed.
        QCOMPARE(TempPrintTable(site.dir.path()).rowCount(), 0);
    }

    // A reprint never changes the print flag, printed or not, and is archived like a print.
    void reprintLeavesTheFlag_data() { test::addEngineRows(); }
    void reprintLeavesTheFlag()
    {
        EXAM_SCRATCH_TABLES(scratch);
        PrintSetup setup(scratch.db());
        QVERIFY(setup.prepare());
        auto &[db, site, prompter, output, store, printer] = setup;
        // 腰椎正侧位片 starts flagged, so the loop reprints both a flagged and an unflagged request.
        QVERIFY(db.exec(u"UPDATE 病人资料子表 SET 打印标志 = 1 WHERE 检查项目 = ?"_s,
                        {u"腰椎正侧位片"_s}));
        const QStringList before = flags(db);

        for (const QString &item :
             {u"胸部正位片"_s, u"腰椎正侧位片"_s, u"肝胆脾胰B超"_s, u"肝功能"_s})
            QCOMPARE(printer.reprint(shownRequest(store, requestId(db, kPatient, item))),
                     PrintOutcome::Printed);
        // Four reprints across three categories leave every flag as before, yet each one adds an
        // archived report.
        QCOMPARE(flags(db), before);
        QCOMPARE(site.archived().size(), 4);
        QCOMPARE(prompter.texts(), QStringList());
        // The stored values and the catalogue: the body site saved with the request, units.
        QVERIFY(test::pdfText(output.files.at(2)).contains(u"左上肺"_s));
        QVERIFY(test::pdfText(output.files.at(3)).contains(u"U/L"_s));
    }

    // Departments and categories without a report print nothing and say nothing.
    void nothingToPrint()
    {
        // One SQLite scratch is enough here; the test does not depend on the engine.
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        PrintSetup setup(scratch.db());
        QVERIFY(setup.prepare());
        auto &[db, site, prompter, output, store, printer] = setup;
        ReportData data;
        data.patientNumber = kPatient;
        // No department here has a report to print, and each returns Nothing without a message.
        // Only patientNumber is set on the data.
        for (const QString &department : {u"心电图室"_s, u"系统管理员"_s, u"综合科"_s})
            QCOMPARE(printer.printForDepartment(departmentOf(department), data),
                     PrintOutcome::Nothing);
        data.category = u"心电图类"_s;
        // A reprint decides by category, so 心电图类 also gives Nothing. No job, message or flag
        // follows.
        QCOMPARE(printer.reprint(data), PrintOutcome::Nothing);
        QVERIFY(output.jobs.isEmpty());
        QCOMPARE(prompter.texts(), QStringList());
        QCOMPARE(flags(db), unprinted());
    }

    // The question after a save: 取消 prints nothing, 确定 prints as the 打印 button does.
    void printQuestionAfterSave()
    {
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        PrintSetup setup(scratch.db());
        QVERIFY(setup.prepare());
        auto &[db, site, prompter, output, store, printer] = setup;
        const ReportData data = shownRequest(store, requestId(db, kPatient, u"肝胆脾胰B超"_s));

        // The scripted reply to the question. 取消 returns Nothing after showing the question
        // exactly once, with OK and Cancel buttons.
        prompter.answer(Prompter::Answer::Cancel);
        QCOMPARE(printer.offerPrintAfterSave(Department::Ultrasound, data), PrintOutcome::Nothing);
        QCOMPARE(prompter.shown.size(), 1);
        QCOMPARE(prompter.shown.first().text, u"点击【确定】打印！点击【取消】退出打印！"_s);
        QCOMPARE(prompter.shown.first().title, u"是否打印！"_s);
        QCOMPARE(prompter.shown.first().buttons, Prompter::Buttons::OkCancel);
        QVERIFY(output.jobs.isEmpty());

        prompter.answer(Prompter::Answer::Ok);
        // 确定 prints as the 打印 button does. The question is shown a second time, and the ultrasound
        // request at index 2 is flagged.
        QCOMPARE(printer.offerPrintAfterSave(Department::Ultrasound, data), PrintOutcome::Printed);
        QCOMPARE(prompter.shown.size(), 2);
        QCOMPARE(flags(db)[2], u"20240305001/肝胆脾胰B超=1"_s);
    }

    // Failures are shown and nothing is reported as done: the printer failing, the flag
    // not written. 临时表 not writable is only logged: no template needs it, and the
    // report prints.
    void failuresAreShown()
    {
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        PrintSetup setup(scratch.db());
        QVERIFY(setup.prepare());
        auto &[db, site, prompter, output, store, printer] = setup;
        const ReportData lab = shownRequest(store, requestId(db, kPatient, u"肝功能"_s));
        const ReportData radiology = shownRequest(store, requestId(db, kPatient, u"胸部正位片"_s));

        output.answer = PrintOutcome::Failed;
        QCOMPARE(printer.printForDepartment(Department::Laboratory, lab), PrintOutcome::Failed);
        // The message joins 打印失败！ and the output's error text with a newline. The flags, archive
        // and 临时表 are untouched.
        QCOMPARE(prompter.texts(), QStringList{u"打印失败！\npaper jam"_s});
        QCOMPARE(flags(db), unprinted());
        QVERIFY(site.archived().isEmpty());
        QCOMPARE(TempPrintTable(site.dir.path()).rowCount(), 0);

        // The flag cannot be written: the report went out, the run says so and fails.
        prompter.clear();
        output.answer = PrintOutcome::Printed;
        // The trigger aborts every update of 打印标志 with "flag refused". The report is delivered,
        // but the run returns Failed and shows 打印标志写入失败！ with that text, and neither radiology
        // request is flagged.
        QVERIFY(db.exec(u"CREATE TRIGGER no_flag BEFORE UPDATE OF 打印标志 ON 病人资料子表 "
                        "BEGIN SELECT RAISE(ABORT, 'flag refused'); END"_s));
        QCOMPARE(printer.printForDepartment(Department::Radiology, radiology),
                 PrintOutcome::Failed);
        QCOMPARE(prompter.texts().size(), 1);
        QVERIFY2(prompter.lastText().startsWith(u"打印标志写入失败！\n"_s),
                 qPrintable(prompter.lastText()));
        QVERIFY(prompter.lastText().contains(u"flag refused"_s));
        QCOMPARE(flags(db), unprinted());
        QVERIFY(db.exec(u"DROP TRIGGER no_flag"_s));

        // 临时表 cannot be written: the program's log says so, and the report prints.
        prompter.clear();
        const int delivered = int(output.jobs.size());
        // A directory under the database file's name makes 临时表 unwritable. The next two lines
        // expect the info logs for the failed write and the failed emptying, and no message box
        // appears.
        QFile::remove(site.path(u"临时数据库.mdb"_s));
        QVERIFY(QDir().mkpath(site.path(u"临时数据库.mdb"_s)));
        QTest::ignoreMessage(QtInfoMsg,
                             QRegularExpression(u"^the row of 临时表 could not be written"_s));
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(u"^临时表 could not be emptied"_s));
        QCOMPARE(printer.printForDepartment(Department::Laboratory, lab), PrintOutcome::Printed);
        QCOMPARE(prompter.texts(), QStringList());
        // Exactly one more job is delivered and the laboratory flag is set, so the run counts as
        // printed.
        QCOMPARE(output.jobs.size(), delivered + 1);
        QCOMPARE(flags(db)[3], u"20240305001/肝功能=1"_s);
    }

    // Every run reads the settings afresh: template, margins in millimetres, dialog and
    // preview switches.
    void settingsAreReadEveryRun()
    {
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        PrintSetup setup(scratch.db());
        QVERIFY(setup.prepare());
        auto &[db, site, prompter, output, store, printer] = setup;
        const ReportData data = shownRequest(store, requestId(db, kPatient, u"胸部正位片"_s));

        WorkstationConfig ini = site.ini();
        // Margins are in millimetres. The top value 2.5 reaches the job as 2 and the left as 20.
        QVERIFY(ini.write(u"DYJBZ"_s, u"上"_s, u"2.5"_s) &&
                ini.write(u"DYJBZ"_s, u"左"_s, u"20"_s));
        // DYDHK 假 turns the printer dialog off and DHYN 真 turns preview on. In the second run,
        // DHYN 1 leaves preview off.
        QVERIFY(ini.write(u"DYDHK"_s, u"DYDHK"_s, u"假"_s) &&
                ini.write(u"DYDHK"_s, u"DHYN"_s, u"真"_s));
        QCOMPARE(printer.reprint(data), PrintOutcome::Printed);
        QCOMPARE(output.jobs.last().margins.top, 2);
        QCOMPARE(output.jobs.last().margins.left, 20);
        QVERIFY(!output.options.last().showDialog);
        QVERIFY(output.options.last().preview);

        QFile edited(site.path(u"打印格式/本院放射.html"_s));
        QVERIFY(edited.open(QIODevice::WriteOnly));
        // The template is written GBK-encoded. {{病人姓名}} must become 张三丰, and the image path is
        // relative to the 打印格式 folder.
        edited.write(
            Gbk::encode(u"<h1>本院放射报告 {{病人姓名}}</h1><img src=\"../医院标志/标志.bmp\">"_s));
        edited.close();
        QVERIFY(ini.write(u"DYWQ"_s, u"WQDZ"_s, u"本院放射.html"_s));
        QVERIFY(ini.write(u"DYDHK"_s, u"DYDHK"_s, u"真"_s) &&
                ini.write(u"DYDHK"_s, u"DHYN"_s, u"1"_s));
        // With the top key removed, the top margin is 0.
        QVERIFY(ini.removeKey(u"DYJBZ"_s, u"上"_s));
        QCOMPARE(printer.reprint(data), PrintOutcome::Printed);
        QCOMPARE(output.jobs.last().margins.top, 0);
        QVERIFY(output.options.last().showDialog);
        QVERIFY(!output.options.last().preview);
        QVERIFY(test::pdfText(output.files.last()).contains(u"本院放射报告 张三丰"_s));
        // A picture named relative to the template folder.
        QCOMPARE(test::pdfImageSizes(output.files.last()), QStringList{u"32x32"_s});

        // A logo that is not there leaves a blank, not a broken-picture icon.
        QVERIFY(ini.write(u"DYWQ"_s, u"WQDZ"_s, u"放射.html"_s));
        // 医院标志 in 使用设置 names the logo file, and here it names one that is absent.
        QVERIFY(db.exec(u"UPDATE 使用设置 SET 医院标志 = ?"_s, {u"没有.bmp"_s}));
        QCOMPARE(printer.reprint(data), PrintOutcome::Printed);
        // Every image in that PDF must be 1x1.
        for (const QString &size : test::pdfImageSizes(output.files.last()))
            QCOMPARE(size, u"1x1"_s);
    }

    // The values of a stored request as a reprint starts from them.
    void loadRequest_data() { test::addEngineRows(); }
    void loadRequest()
    {
        EXAM_SCRATCH_TABLES(scratch);
        ExamDatabase &db = scratch.db();
        test::ReportSite site;
        QVERIFY(site.prepare(db));
        QVERIFY(addVisits(db));
        ReportStore store(db);
        // loadRequest returns an optional. An id that matches no row, such as 999999 below, gives
        // an empty one.
        const auto lab = store.loadRequest(requestId(db, kPatient, u"肝功能"_s));
        QVERIFY(lab);
        QCOMPARE(lab->name, u"张三丰"_s);
        QCOMPARE(lab->bed, u"12床"_s);
        // Dates come back as text: the registration date alone and the exam date to the second.
        // requestTime stays a QDateTime.
        QCOMPARE(lab->registrationDate, u"2024-03-05"_s);
        QCOMPARE(lab->examDate, u"2024-03-06 09:15:30"_s);
        QCOMPARE(lab->requestTime, QDateTime(QDate(2024, 3, 5), QTime(8, 30)));
        QCOMPARE(lab->category, u"检验类"_s);
        QCOMPARE(lab->lines[0].name, u"总蛋白"_s);
        QCOMPARE(lab->lines[0].result, u"72.5"_s);
        QCOMPARE(lab->lines[4].unit, u"U/L"_s);
        QCOMPARE(lab->lines[4].reference, u"0-40"_s);
        // lines[2] has no name because the catalogue row sets no third item.
        QCOMPARE(lab->lines[2].name, QString());
        // The institution, logo and hospital text come from the data prepared by ReportSite, not
        // from the request row.
        QCOMPARE(lab->site.institution, u"示范人民医院"_s);
        QCOMPARE(lab->site.logo, u"标志.bmp"_s);
        QCOMPARE(lab->site.hospitalInfo, u"地址：人民路1号"_s);
        QCOMPARE(store.loadRequest(requestId(db, kPatient, u"胸部正位片"_s))->bodySite,
                 u"左上肺"_s);
        QVERIFY(!store.loadRequest(999999));
    }
};

QTEST_MAIN(TestReportPrinter)
#include "tst_reportprinter.moc"
