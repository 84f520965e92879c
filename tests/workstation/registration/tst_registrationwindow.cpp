/*
 * Drives RegistrationWindow through its named child widgets on a scratch database that
 * prepareRegistrationDatabase seeds with the operators in kOperators, while a ScriptedPrompter
 * records each message the window shows. Each test logs an operator in and builds the window over
 * a ContextFixture. It then presses 按钮申请新增, fills the form with fillIn and saves, checking the
 * prompts, the rows of 病人资料主表 and 病人资料子表, the grid and the status-bar counters. Each test prepares
 * the database and logs in before it builds the window, and the grid reflects both as soon as the
 * window exists. One test checks RegistrationCounter on its own against PostgreSQL.
 */
#include "common/gbk.h"
#include "registrationfixture.h"
#include "support/testsupport.h"
#include "support/widgets.h"
#include "support/workstationcontextfixture.h"
#include "ui/prompter.h"
#include "workstation/registration/registrationcounter.h"
#include "workstation/registration/registrationwindow.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

using test::child;
using test::choose;
using test::click;

// Fills every required box of a new registration.
void fillIn(RegistrationWindow &w, const QString &name)
{
    choose(w, u"组合框申请病人类别"_s, u"门诊"_s);
    test::typeInto(w, u"编辑框申请病人姓名"_s, name);
    choose(w, u"组合框申请性别"_s, u"女"_s);
    test::typeInto(w, u"编辑框申请年龄"_s, u"30岁"_s);
    // The department and doctor are chosen only when the department box is enabled. For an
    // operator of a requesting department both boxes are already preset and disabled, so they are
    // left as they are.
    if (child<QComboBox>(w, u"组合框申请送检科室"_s)->isEnabled()) {
        choose(w, u"组合框申请送检科室"_s, u"综合科"_s);
        // 李医生 is one of the two doctors that 综合科 has in kOperators. The doctor box is filled from
        // the chosen department, so the department has to be chosen first.
        choose(w, u"组合框申请送检医生"_s, u"李医生"_s);
    }
    choose(w, u"组合框申请初复诊"_s, u"初诊"_s);
    test::typeInto(w, u"编辑框申请诊断"_s, u"发热"_s);
    test::typeInto(w, u"编辑框申请临床症状"_s, u"咳嗽三天"_s);
}

// Finds the grid of registrations by its object name; the tests read its row count and select its
// rows.
QTableView *grid(RegistrationWindow &w)
{
    return child<QTableView>(w, u"高级表格申请病人主表"_s);
}

// Operators given as name:department pairs for prepareRegistrationDatabase. The tests treat 综合科
// and 妇产科 as the requesting departments, whose operators get a fixed department and doctor. 前台 of
// 挂号室 has to choose both, and 系统管理员 sees every visit.
const QStringList kOperators{u"系统管理员:系统管理员"_s, u"李医生:综合科"_s, u"王医生:综合科"_s,
                             u"赵医生:妇产科"_s, u"前台:挂号室"_s};

} // namespace

class TestRegistrationWindow : public QObject
{
    Q_OBJECT
private slots:
    void init() { test::failOnWarnings(); }

    // One row per required control, in the order the form is filled. Each row names the control
    // that gets emptied after an otherwise complete form.
    void requiredFieldsInOrder_data()
    {
        QTest::addColumn<QString>("emptied");
        for (const QString &name :
             {u"组合框申请病人类别"_s, u"编辑框申请病人姓名"_s, u"组合框申请性别"_s,
              u"编辑框申请年龄"_s, u"组合框申请送检科室"_s, u"组合框申请送检医生"_s,
              u"编辑框申请诊断"_s, u"编辑框申请临床症状"_s})
            QTest::newRow(qPrintable(name)) << name;
    }
    void requiredFieldsInOrder()
    {
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        QVERIFY(test::prepareRegistrationDatabase(scratch.db(), kOperators));
        // The 挂号室 operator chooses the department and doctor, so those two boxes are enabled and
        // can be emptied like the rest.
        test::logIn(u"前台"_s, u"挂号室"_s);
        QFETCH(QString, emptied);
        ScriptedPrompter prompter;
        test::ContextFixture context(scratch.db());
        RegistrationWindow w(context);
        click(w, u"按钮申请新增"_s);
        fillIn(w, u"张三"_s);
        QWidget *control = child<QWidget>(w, emptied);
        // Each kind of control is emptied in its own way. A combo loses its choice, and a line
        // edit gets only spaces, so text that is blank once trimmed must count as missing. The
        // symptoms box, a plain text edit, is cleared.
        if (auto *combo = qobject_cast<QComboBox *>(control))
            combo->setCurrentIndex(-1);
        else if (auto *edit = qobject_cast<QLineEdit *>(control))
            edit->setText(u"  "_s);
        else
            qobject_cast<QPlainTextEdit *>(control)->clear();
        click(w, u"按钮申请保存"_s);
        // There must be exactly one message, with that title and no icon, and focus goes to the
        // control that was emptied, so the check stops at the first blank field. Nothing reaches
        // 病人资料主表.
        QCOMPARE(prompter.texts(), QStringList{u"当前编辑框不能为空！"_s});
        QCOMPARE(prompter.shown.first().title, u"提示："_s);
        QCOMPARE(prompter.shown.first().icon, Prompter::Icon::None);
        QCOMPARE(w.focusWidget(), control);
        QCOMPARE(scratch.db().scalar(u"SELECT count(*) FROM 病人资料主表"_s).toInt(), 0);
    }

    // Saving stores the visit with the numbers of the day and goes back to viewing.
    void saveRegisters_data() { test::addEngineRows(); }
    void saveRegisters()
    {
        EXAM_SCRATCH_TABLES(scratch);
        QVERIFY(test::prepareRegistrationDatabase(scratch.db(), kOperators));
        test::logIn(u"李医生"_s, u"综合科"_s);
        ScriptedPrompter prompter;
        test::ContextFixture context(scratch.db());
        RegistrationWindow w(context);
        // Checks the grid's model for consistent indexes and signals while rows are added during
        // the test, and reports any breach as a test failure.
        QAbstractItemModelTester tester(grid(w)->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(test::rowCount(grid(w)), 0);
        click(w, u"按钮申请新增"_s);
        // Both numbers come from the day's counts. The running number starts at KXRD-000001, and
        // the patient number is today as yyyyMMdd followed by a three-digit counter, so the first
        // visit of the day ends in 001.
        const QString today = QDate::currentDate().toString(u"yyyyMMdd"_s);
        QCOMPARE(child<QLineEdit>(w, u"编辑框申请流水号"_s)->text(), u"KXRD-000001"_s);
        QCOMPARE(child<QLineEdit>(w, u"编辑框申请病人单号"_s)->text(), today + u"001"_s);
        // 新增 stays disabled while a registration is being entered.
        QVERIFY(!child<QPushButton>(w, u"按钮申请新增"_s)->isEnabled());
        fillIn(w, u"张三"_s);
        // Enter in the symptoms box saves.
        QTest::keyClick(child<QPlainTextEdit>(w, u"编辑框申请临床症状"_s), Qt::Key_Return);
        QCOMPARE(prompter.texts(), QStringList{u"保存成功！"_s});

        // Reads the stored row back. ok stays false if the query fails, and q.next() fails if
        // nothing was written.
        ExamDatabase &db = scratch.db();
        bool ok = false;
        QSqlQuery q =
            db.query(u"SELECT 流水号, 病人单号, 姓名, 送检科室, 送检医生, 临床症状, 登记日期 "
                     "FROM 病人资料主表"_s,
                     {}, &ok);
        QVERIFY(ok && q.next());
        QCOMPARE(q.value(0).toString(), u"KXRD-000001"_s);
        QCOMPARE(q.value(1).toString(), today + u"001"_s);
        QCOMPARE(q.value(2).toString(), u"张三"_s);
        QCOMPARE(q.value(3).toString(), u"综合科"_s);
        QCOMPARE(q.value(4).toString(), u"李医生"_s);
        QCOMPARE(q.value(5).toString(), u"咳嗽三天"_s);
        // 登记日期 is compared by date only, since the stored time is the moment of saving.
        QCOMPARE(toDateTime(q.value(6)).date(), QDate::currentDate());

        QCOMPARE(test::rowCount(grid(w)), 1);
        // The counters follow the grid, counted off the window's thread.
        QTRY_COMPARE(test::textOf(w, u"状态条1_2"_s), u"1"_s);
        // With a single visit of today that names the logged-in doctor, all three counters read 1;
        // visibleRegistrations is the test that tells them apart.
        QCOMPARE(test::textOf(w, u"状态条1_4"_s), u"1"_s);
        QCOMPARE(test::textOf(w, u"状态条1_6"_s), u"1"_s);
        // After saving, the window is back to viewing: saving is disabled, the form is read-only,
        // and 选择检查项目 is available for the saved visit.
        QVERIFY(!child<QPushButton>(w, u"按钮申请保存"_s)->isEnabled());
        QVERIFY(child<QPushButton>(w, u"按钮选择检查项目"_s)->isEnabled());
        QVERIFY(!child<QLineEdit>(w, u"编辑框申请病人姓名"_s)->isEnabled());

        // A second 新增 takes the next number of both counters, 000002 and 002.
        click(w, u"按钮申请新增"_s);
        QCOMPARE(child<QLineEdit>(w, u"编辑框申请流水号"_s)->text(), u"KXRD-000002"_s);
        QCOMPARE(child<QLineEdit>(w, u"编辑框申请病人单号"_s)->text(), today + u"002"_s);
    }

    // The counters count on one connection of their own, kept from one count to the next.
    void countersKeepTheirConnection()
    {
        if (!test::postgresConfigured())
            QSKIP("no PostgreSQL server configured");
        // pg_stat_activity lists the server's sessions, so each connection the counter opens shows
        // up as one more row for this database.
        test::ScratchDatabase scratch(Engine::PostgreSql, test::Tables::Shared);
        QVERIFY2(scratch.isValid(), qPrintable(scratch.error()));
        ExamDatabase &db = scratch.db();
        const auto sessions = [&db] {
            return db
                .scalar(
                    u"SELECT count(*) FROM pg_stat_activity WHERE datname = current_database()"_s)
                .toInt();
        };
        // before already includes the scratch database's own session.
        const int before = sessions();
        {
            RegistrationCounter counter(scratch.settings());
            QSignalSpy counted(&counter, &RegistrationCounter::counted);
            for (int i = 1; i <= 3; ++i) {
                // Three counts in a row must reuse one session. The number stays at before + 1
                // after each count instead of growing by one per count.
                counter.count(u"李医生"_s, QDate::currentDate());
                // count returns before the counting is done, so the counted signal is awaited
                // before the sessions are read.
                QTRY_COMPARE(counted.size(), i);
                QCOMPARE(sessions(), before + 1);
            }
        }
        // Destroying the counter at the end of the block must close its session. The check polls
        // until the server no longer lists it.
        QTRY_COMPARE(sessions(), before);
    }

    // A registration that the database refuses is reported as a failure; the entries stay
    // open for another try, the department as far as the operator may choose it.
    void failedSaveIsReported_data()
    {
        // chooses says whether the department and doctor boxes stay enabled for that operator.
        // They are fixed for 李医生 of 综合科 and open for 前台 of 挂号室.
        QTest::addColumn<QString>("operatorName");
        QTest::addColumn<QString>("department");
        QTest::addColumn<bool>("chooses");
        QTest::newRow("综合科") << u"李医生"_s << u"综合科"_s << false;
        QTest::newRow("挂号室") << u"前台"_s << u"挂号室"_s << true;
    }
    void failedSaveIsReported()
    {
        QFETCH(QString, operatorName);
        QFETCH(QString, department);
        QFETCH(bool, chooses);
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        QVERIFY(test::prepareRegistrationDatabase(scratch.db(), kOperators));
        test::logIn(operatorName, department);
        ScriptedPrompter prompter;
        test::ContextFixture context(scratch.db());
        RegistrationWindow w(context);
        click(w, u"按钮申请新增"_s);
        fillIn(w, u"张三"_s);
        // Dropping the table after the form is filled makes the insert fail at the moment of
        // saving.
        QVERIFY(scratch.db().exec(u"DROP TABLE 病人资料主表"_s));
        click(w, u"按钮申请保存"_s);
        // There is a single message that starts with 保存失败！ and may carry more text after it. Save
        // stays enabled and the form stays editable for another try.
        QCOMPARE(prompter.shown.size(), 1);
        QVERIFY(prompter.lastText().startsWith(u"保存失败！"_s));
        QVERIFY(child<QPushButton>(w, u"按钮申请保存"_s)->isEnabled());
        QVERIFY(child<QLineEdit>(w, u"编辑框申请病人姓名"_s)->isEnabled());
        QCOMPARE(child<QComboBox>(w, u"组合框申请送检科室"_s)->isEnabled(), chooses);
        QCOMPARE(child<QComboBox>(w, u"组合框申请送检医生"_s)->isEnabled(), chooses);
    }

    // Choosing from a list or pressing Enter moves on to the next field.
    void focusMovesOn_data()
    {
        // Each row names the field that is given focus and the one expected to get it next.
        QTest::addColumn<QString>("department");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        const QString other = u"挂号室"_s;
        QTest::newRow("病人类别") << other << u"组合框申请病人类别"_s << u"编辑框申请病人姓名"_s;
        QTest::newRow("姓名") << other << u"编辑框申请病人姓名"_s << u"组合框申请性别"_s;
        QTest::newRow("性别") << other << u"组合框申请性别"_s << u"编辑框申请年龄"_s;
        QTest::newRow("年龄") << other << u"编辑框申请年龄"_s << u"组合框申请送检科室"_s;
        // For an operator of his own department, 年龄 goes straight to 住院号, because the fixed
        // department and doctor boxes are passed over.
        QTest::newRow("年龄, own department")
            << u"综合科"_s << u"编辑框申请年龄"_s << u"编辑框申请住院号"_s;
        QTest::newRow("送检科室") << other << u"组合框申请送检科室"_s << u"组合框申请送检医生"_s;
        QTest::newRow("送检医生") << other << u"组合框申请送检医生"_s << u"编辑框申请住院号"_s;
        QTest::newRow("住院号") << other << u"编辑框申请住院号"_s << u"编辑框申请床号"_s;
        QTest::newRow("床号") << other << u"编辑框申请床号"_s << u"组合框申请初复诊"_s;
        QTest::newRow("初复诊") << other << u"组合框申请初复诊"_s << u"编辑框申请诊断"_s;
        QTest::newRow("诊断") << other << u"编辑框申请诊断"_s << u"编辑框申请临床症状"_s;
    }
    void focusMovesOn()
    {
        QFETCH(QString, department);
        QFETCH(QString, from);
        QFETCH(QString, to);
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        QVERIFY(test::prepareRegistrationDatabase(scratch.db(), kOperators));
        // Only the 综合科 row logs in a doctor of a requesting department; the other rows log in 前台,
        // who chooses the department.
        test::logIn(department == u"综合科"_s ? u"李医生"_s : u"前台"_s, department);
        ScriptedPrompter prompter;
        test::ContextFixture context(scratch.db());
        RegistrationWindow w(context);
        click(w, u"按钮申请新增"_s);
        QWidget *control = child<QWidget>(w, from);
        control->setFocus();
        // Combo boxes move on when an item is chosen, and the other fields move on when Enter is
        // pressed.
        if (auto *combo = qobject_cast<QComboBox *>(control)) {
            // The doctor box has items only once a department is chosen, so 综合科 is chosen first to
            // fill it.
            if (from == u"组合框申请送检医生"_s)
                choose(child<QComboBox>(w, u"组合框申请送检科室"_s), u"综合科"_s);
            choose(combo, combo->itemText(0));
        } else {
            QTest::keyClick(control, Qt::Key_Return);
        }
        QCOMPARE(w.focusWidget(), child<QWidget>(w, to));
        // Moving on must not raise any message, even though most of the form is still empty.
        QVERIFY(prompter.shown.isEmpty());
    }

    // Operators of the requesting departments send their own patients.
    void requestingDepartmentIsFixed_data()
    {
        QTest::addColumn<QString>("operatorName");
        QTest::addColumn<QString>("department");
        QTest::newRow("综合科") << u"李医生"_s << u"综合科"_s;
        QTest::newRow("妇产科") << u"赵医生"_s << u"妇产科"_s;
    }
    void requestingDepartmentIsFixed()
    {
        QFETCH(QString, operatorName);
        QFETCH(QString, department);
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        QVERIFY(test::prepareRegistrationDatabase(scratch.db(), kOperators));
        test::logIn(operatorName, department);
        ScriptedPrompter prompter;
        test::ContextFixture context(scratch.db());
        RegistrationWindow w(context);
        click(w, u"按钮申请新增"_s);
        QComboBox *dept = child<QComboBox>(w, u"组合框申请送检科室"_s);
        QComboBox *doctor = child<QComboBox>(w, u"组合框申请送检医生"_s);
        // After 新增 both boxes already hold the login's department and operator name, and both are
        // disabled.
        QCOMPARE(dept->currentText(), department);
        QCOMPARE(doctor->currentText(), operatorName);
        QVERIFY(!dept->isEnabled());
        QVERIFY(!doctor->isEnabled());
    }

    // Other operators choose among the requesting departments, each listed once however
    // often 新增 is pressed, and then among that department's doctors.
    void otherOperatorChoosesDepartment()
    {
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        QVERIFY(test::prepareRegistrationDatabase(scratch.db(), kOperators));
        test::logIn(u"前台"_s, u"挂号室"_s);
        ScriptedPrompter prompter;
        test::ContextFixture context(scratch.db());
        RegistrationWindow w(context);
        QComboBox *dept = child<QComboBox>(w, u"组合框申请送检科室"_s);
        QComboBox *doctor = child<QComboBox>(w, u"组合框申请送检医生"_s);
        // Pressing 新增 twice checks that refilling the department list adds no duplicates. The
        // items are sorted before comparing because their order is not checked.
        for (int i = 0; i < 2; ++i) {
            click(w, u"按钮申请新增"_s);
            fillIn(w, u"张三"_s);
            QStringList items;
            for (int j = 0; j < dept->count(); ++j)
                items << dept->itemText(j);
            items.sort();
            QCOMPARE(items, (QStringList{u"妇产科"_s, u"综合科"_s}));
            QVERIFY(dept->isEnabled());
            // With 综合科 chosen by fillIn, the doctor list holds only that department's two doctors.
            QCOMPARE(doctor->count(), 2); // 李医生 and 王医生
            click(w, u"按钮申请保存"_s);
        }
        QCOMPARE(prompter.texts(), (QStringList{u"保存成功！"_s, u"保存成功！"_s}));
    }

    // The administrator sees every visit; others only today's naming them as doctor.
    void visibleRegistrations_data()
    {
        // Four visits are inserted: 李医生 today, 王医生 today, 李医生 yesterday and 李医生 tomorrow. The
        // administrator sees all four and is named in none of them, 李医生 sees only his one visit of
        // today, and 前台 is named in none and sees nothing.
        QTest::addColumn<QString>("operatorName");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("own"); // today's naming the operator
        QTest::newRow("administrator") << u"系统管理员"_s << 4 << u"0"_s;
        QTest::newRow("doctor") << u"李医生"_s << 1 << u"1"_s;
        QTest::newRow("nobody's") << u"前台"_s << 0 << u"0"_s;
    }
    void visibleRegistrations()
    {
        QFETCH(QString, operatorName);
        QFETCH(int, rows);
        QFETCH(QString, own);
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        ExamDatabase &db = scratch.db();
        QVERIFY(test::prepareRegistrationDatabase(db, kOperators));
        const QDateTime now = QDateTime::currentDateTime();
        const QList<std::pair<QString, QDateTime>> visits{{u"李医生"_s, now},
                                                          {u"王医生"_s, now},
                                                          {u"李医生"_s, now.addDays(-1)},
                                                          {u"李医生"_s, now.addDays(1)}};
        int i = 0;
        for (const auto &[doctor, when] : visits) {
            ++i;
            // %1 runs from 1 to 4, giving KXRD-000001 to KXRD-000004 and 20080101001 to
            // 20080101004.
            QVERIFY(db.exec(
                u"INSERT INTO 病人资料主表 (流水号, 病人单号, 送检医生, 登记日期) VALUES (?, ?, ?, ?)"_s,
                {u"KXRD-00000%1"_s.arg(i), u"2008010100%1"_s.arg(i), doctor, when}));
        }
        // Every operator logs in under 综合科 here, so only the operator's name decides what is
        // visible.
        test::logIn(operatorName, u"综合科"_s);
        test::ContextFixture context_w(db);
        RegistrationWindow w(context_w);
        QCOMPARE(test::rowCount(grid(w)), rows);
        // The first two counters are the same for every operator. 状态条1_2 counts all four visits,
        // 状态条1_4 counts the two of today, and 状态条1_6 counts today's visits that name the operator.
        QTRY_COMPARE(test::textOf(w, u"状态条1_2"_s), u"4"_s);
        QCOMPARE(test::textOf(w, u"状态条1_4"_s), u"2"_s);
        QCOMPARE(test::textOf(w, u"状态条1_6"_s), own);
    }

    // A registration shows its stored values; a value that a list lacks (a category since
    // removed, a sex written by another program) is shown without joining the list, so
    // that the next registration cannot choose it.
    void showingKeepsTheLists()
    {
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        ExamDatabase &db = scratch.db();
        QVERIFY(test::prepareRegistrationDatabase(db, kOperators));
        // Visit 1 holds 急诊, 未知 and 再诊, none of which the lists offer; visit 2 holds only listed
        // values.
        const QString insert = u"INSERT INTO 病人资料主表 (流水号, 病人单号, 病人类别, 性别, "
                               u"初复诊, 送检科室, 送检医生, 登记日期) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"_s;
        QVERIFY(
            db.exec(insert, {u"KXRD-000001"_s, u"20080101001"_s, u"急诊"_s, u"未知"_s, u"再诊"_s,
                             u"综合科"_s, u"李医生"_s, QDateTime::currentDateTime()}));
        QVERIFY(db.exec(insert, {u"KXRD-000002"_s, u"20080101002"_s, u"门诊"_s, u"男"_s, u"初诊"_s,
                                 u"妇产科"_s, u"赵医生"_s, QDateTime::currentDateTime()}));
        test::logIn(u"系统管理员"_s, u"系统管理员"_s);
        ScriptedPrompter prompter;
        test::ContextFixture context(db);
        RegistrationWindow w(context);
        const QList<std::pair<QString, QStringList>> lists{
            {u"组合框申请病人类别"_s, {u"门诊"_s, u"住院"_s}},
            {u"组合框申请性别"_s, {u"男"_s, u"女"_s}},
            {u"组合框申请初复诊"_s, {u"初诊"_s, u"复诊"_s}}};
        // Collects a combo box's items in order, so the test can check that showing a visit leaves
        // them unchanged.
        const auto entries = [&w](const QString &name) {
            QComboBox *combo = child<QComboBox>(w, name);
            QStringList out;
            for (int i = 0; i < combo->count(); ++i)
                out << combo->itemText(i);
            return out;
        };

        // Grid row 0 is the first visit inserted, the one with the unlisted values.
        test::selectRow(grid(w), 0, true);
        QComboBox *category = child<QComboBox>(w, u"组合框申请病人类别"_s);
        // A value missing from the list leaves the box with no current item and shows the stored
        // text as placeholder instead. The doctor box does the same for 李医生.
        QCOMPARE(category->currentIndex(), -1);
        QCOMPARE(category->placeholderText(), u"急诊"_s);
        QCOMPARE(child<QComboBox>(w, u"组合框申请性别"_s)->placeholderText(), u"未知"_s);
        QCOMPARE(child<QComboBox>(w, u"组合框申请送检医生"_s)->placeholderText(), u"李医生"_s);
        for (const auto &[name, items] : lists)
            QCOMPARE(entries(name), items);

        // A value the list has is chosen from it.
        test::selectRow(grid(w), 1, true);
        QCOMPARE(category->currentText(), u"门诊"_s);
        // Choosing a listed value also clears the placeholder left by the previous visit.
        QVERIFY(category->placeholderText().isEmpty());
        QCOMPARE(child<QComboBox>(w, u"组合框申请送检科室"_s)->placeholderText(), u"妇产科"_s);

        // A new registration starts from the lists as their sources hold them.
        test::selectRow(grid(w), 0, true);
        // A new registration started right after a visit with unlisted values must leave every box
        // empty and without placeholder. The department list must hold just the two requesting
        // departments.
        click(w, u"按钮申请新增"_s);
        for (const auto &[name, items] : lists) {
            QCOMPARE(entries(name), items);
            QCOMPARE(child<QComboBox>(w, name)->currentIndex(), -1);
            QVERIFY(child<QComboBox>(w, name)->placeholderText().isEmpty());
        }
        QCOMPARE(entries(u"组合框申请送检科室"_s), (QStringList{u"妇产科"_s, u"综合科"_s}));
        QVERIFY(child<QComboBox>(w, u"组合框申请送检医生"_s)->placeholderText().isEmpty());
        QVERIFY(prompter.shown.isEmpty());
    }

    // 删除 removes the visit with its requests, after the right and the confirmation.
    void deleteVisit_data()
    {
        // Deletion is expected on both engines. Of the other two rows, one stops at the right
        // check without asking anything, and the other stops at the question when it is answered
        // no.
        QTest::addColumn<int>("engine");
        QTest::addColumn<bool>("right");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QStringList>("messages");
        for (const Engine e : {Engine::Sqlite, Engine::PostgreSql}) {
            const QByteArray n = test::engineName(e).toUtf8();
            QTest::newRow(n + " deleted")
                << int(e) << true << true
                << QStringList{u"点击【是】删除！点击【否】不删除！"_s, u"删除成功！"_s};
        }
        QTest::newRow("no right") << int(Engine::Sqlite) << false << true
                                  << QStringList{u"对不起！你无权操作！请联系管理员！"_s};
        QTest::newRow("answered no") << int(Engine::Sqlite) << true << false
                                     << QStringList{u"点击【是】删除！点击【否】不删除！"_s};
    }
    void deleteVisit()
    {
        QFETCH(bool, right);
        QFETCH(bool, confirm);
        QFETCH(QStringList, messages);
        EXAM_SCRATCH_TABLES(scratch);
        ExamDatabase &db = scratch.db();
        // right is passed on to prepareRegistrationDatabase and decides whether the logged-in
        // operator may delete.
        QVERIFY(test::prepareRegistrationDatabase(db, kOperators, right));
        for (const QString &number : {u"20080101001"_s, u"20080101002"_s}) {
            QVERIFY(
                db.exec(u"INSERT INTO 病人资料主表 (流水号, 病人单号, 登记日期) VALUES (?, ?, ?)"_s,
                        {u"KXRD-"_s + number.right(6), number, QDateTime::currentDateTime()}));
            for (int i = 0; i < 2; ++i)
                QVERIFY(db.exec(u"INSERT INTO 病人资料子表 (病人单号, 检查项目) VALUES (?, ?)"_s,
                                {number, u"血常规"_s}));
        }
        test::logIn(u"系统管理员"_s, u"系统管理员"_s);
        ScriptedPrompter prompter;
        // The prompter's answer stands for the reply to the confirmation question.
        prompter.answer(confirm ? Prompter::Answer::Yes : Prompter::Answer::No);
        test::ContextFixture context_w(db);
        RegistrationWindow w(context_w);
        // 删除 is disabled until a visit is selected in the grid.
        QVERIFY(!child<QPushButton>(w, u"按钮申请删除"_s)->isEnabled());
        // Row 0 is visit 20080101001: after a deletion, only its requests are gone.
        test::selectRow(grid(w), 0, true);
        click(w, u"按钮申请删除"_s);
        QCOMPARE(prompter.texts(), messages);
        const bool deleted = right && confirm;
        QCOMPARE(db.scalar(u"SELECT count(*) FROM 病人资料主表"_s).toInt(), deleted ? 1 : 2);
        QCOMPARE(
            db.scalar(u"SELECT count(*) FROM 病人资料子表 WHERE 病人单号 = ?"_s, {u"20080101001"_s})
                .toInt(),
            deleted ? 0 : 2);
        // The other visit's requests are never touched.
        QCOMPARE(
            db.scalar(u"SELECT count(*) FROM 病人资料子表 WHERE 病人单号 = ?"_s, {u"20080101002"_s})
                .toInt(),
            2);
        QCOMPARE(test::rowCount(grid(w)), deleted ? 1 : 2);
    }

    // The panel holds the recent texts and the file's text once, also after saving.
    void templatePanel()
    {
        QTemporaryDir site;
        const test::ScopedSiteDir siteDir(site.path());
        QVERIFY(QDir(site.path()).mkpath(u"范本/诊断与症状"_s));
        // The template file is written in GBK with a CRLF line end, and the panel is expected to
        // show it decoded, with a plain newline.
        QFile file(site.filePath(u"范本/诊断与症状/诊断与症状.txt"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(Gbk::encode(u"上呼吸道感染\r\n"_s));
        file.close();

        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        QVERIFY(test::prepareRegistrationDatabase(scratch.db(), kOperators));
        test::logIn(u"李医生"_s, u"综合科"_s);
        ScriptedPrompter prompter;
        test::ContextFixture context(scratch.db());
        RegistrationWindow w(context);
        QPushButton *button = child<QPushButton>(w, u"按钮打开范本"_s);
        QGroupBox *panel = child<QGroupBox>(w, u"分组框1"_s);
        QPlainTextEdit *text = child<QPlainTextEdit>(w, u"编辑框范本"_s);
        // Opening the panel turns the button into 关闭范本 and loads the file's text.
        button->click();
        QCOMPARE(button->text(), u"关闭范本"_s);
        QVERIFY(!panel->isHidden());
        QCOMPARE(text->toPlainText(), u"上呼吸道感染\n"_s);

        click(w, u"按钮申请新增"_s);
        fillIn(w, u"张三"_s);
        // Saving closes the panel and gives the button back its 打开范本 label.
        click(w, u"按钮申请保存"_s);
        QVERIFY(panel->isHidden());
        QCOMPARE(button->text(), u"打开范本"_s);
        button->click();
        // On reopening, the saved diagnosis and symptoms come first and the file's text follows,
        // each on its own line, with 上呼吸道感染 appearing once.
        QCOMPARE(text->toPlainText(), u"发热\n咳嗽三天\n上呼吸道感染\n"_s);
        // Closing empties the text as well as hiding the panel.
        button->click();
        QVERIFY(panel->isHidden());
        QVERIFY(text->toPlainText().isEmpty());
    }
};

// QTEST_MAIN creates the application object that the widgets need and runs each private slot as a
// test.
QTEST_MAIN(TestRegistrationWindow)
#include "tst_registrationwindow.moc"
