// One laboratory result from the request to the reviewed report, through the main window
// of each operator's login and the windows its menu opens: the administrator turns
// "报告需审核" on and adds a reviewer, the doctor requests and prints the specimen labels,
// the analyser's message finds its request by the specimen number, and the report prints
// only after a second operator of the laboratory has reviewed it.

#include "resultwindowfixture.h"
#include "serialfixture.h"
#include "support/testsupport.h"
#include "support/widgets.h"
#include "ui/prompter.h"
#include "workstation/core/corefixture.h"
#include "workstation/core/loginwindow.h"
#include "workstation/core/mainwindow.h"
#include "workstation/core/operatorpermissionswindow.h"
#include "workstation/core/windowregistry.h"
#include "workstation/dictionaries/dictionarywindows.h"
#include "workstation/dictionaries/hospitalinfowindow.h"
#include "workstation/instruments/ptypair.h"
#include "workstation/registration/registrationwindows.h"
#include "workstation/registration/requestwindow.h"
#include "workstation/results/resultentrywindow.h"
#include "workstation/results/resultwindows.h"
#include "workstation/results/reviewwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace exam;
using test::child;
using test::resultBox;

namespace {

// One operator's login through the login window: the main window it opens, and the window
// its last menu or toolbar entry opened.
class Login
{
public:
    Login(const WindowRegistry &registry, const QString &name, const QString &password)
    {
        LoginWindow login(registry, test::installedPrompter());
        if (login.start() != LoginWindow::StartResult::Ready)
            return;
        child<QComboBox>(login, u"组合框1"_s)->setCurrentText(name);
        test::typeInto(login, u"编辑框密码"_s, password);
        test::click(login, u"登录按钮"_s);
        m_main = login.mainWindow();
        if (m_main)
            QObject::connect(m_main, &MainWindow::windowOpened, m_main,
                             [this](MenuKey, QWidget *w) { m_opened = w; });
    }
    ~Login() { delete m_main; }
    Login(const Login &) = delete;
    Login &operator=(const Login &) = delete;

    bool isOpen() const { return m_main; }

    // The window the entry opens; null when it opened none of the kind.
    template<typename T> T *open(const QString &entry)
    {
        m_opened = nullptr;
        test::trigger(*m_main, entry);
        return qobject_cast<T *>(m_opened.data());
    }

private:
    QPointer<MainWindow> m_main;
    QPointer<QWidget> m_opened;
};

// The row of a grid showing `text` in any column; -1 when none does.
int rowWith(const QAbstractItemView *grid, const QString &text)
{
    const QAbstractItemModel *m = grid->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        for (int c = 0; c < m->columnCount(); ++c) {
            if (m->index(r, c).data().toString() == text)
                return r;
        }
    }
    return -1;
}

void chooseRow(QAbstractItemView *grid, const QString &text)
{
    const int row = rowWith(grid, text);
    QVERIFY2(row >= 0, qPrintable(grid->objectName() + u": "_s + text));
    test::selectRow(grid, row);
}

// Chooses the patient in the worklist, then the request.
void chooseRequest(QWidget &entry, const QString &name, const QString &item)
{
    chooseRow(child<QTableView>(entry, u"高级表格结果编辑表"_s), name);
    chooseRow(child<QTableView>(entry, u"高级表格子表"_s), item);
}

QString currentItem(QWidget &w)
{
    auto *grid = child<QTableWidget>(w, u"高级表格子表"_s);
    return grid->currentRow() < 0 ? QString() : grid->item(grid->currentRow(), 0)->text();
}

QString reviewState(QWidget &w)
{
    auto *grid = child<QTableWidget>(w, u"高级表格子表"_s);
    return grid->currentRow() < 0 ? QString() : grid->item(grid->currentRow(), 3)->text();
}

// Items, prompt symbols, the operators 刘洋 of the laboratory, the doctor 陈静 and the
// administrator, and two patients registered today by 陈静, without requests yet.
bool prepare(ExamDatabase &db, test::ReportSite &reports)
{
    test::ResultData data(db);
    const QDateTime now = QDateTime::currentDateTime();
    test::addOperator(db, u"系统管理员"_s, u"pw0"_s, u"系统管理员"_s, Schema::permissionFlags());
    test::addOperator(db, u"陈静"_s, u"pw1"_s, u"综合科"_s, {u"检查申请"_s});
    test::addOperator(db, u"刘洋"_s, u"pw2"_s, u"检验室"_s, {u"报告打印"_s, u"修改报告"_s});
    return reports.prepare(db) &&
           data.item(u"肝功能"_s, {u"总蛋白:60:80:::60-80"_s, u"白蛋白:35:55:::35-55"_s}) &&
           data.item(u"血常规"_s,
                     {u"白细胞计数:4:10:::4.0-10.0"_s, u"红细胞计数:3.5:5.5:::3.5-5.5"_s}) &&
           db.exec(u"UPDATE 项目 SET 单价 = ?"_s, {u"20"_s}) && data.symbols() &&
           data.words(u"标本类型"_s, u"标本类型"_s, {u"血清"_s, u"全血"_s}) &&
           data.visit(u"20241214001"_s, u"KXRD-000001"_s, now.addSecs(-600), u"王建国"_s) &&
           data.visit(u"20241214002"_s, u"KXRD-000002"_s, now.addSecs(-300), u"李四"_s);
}

QString specimenOf(ExamDatabase &db, const QString &patientNumber, const QString &item)
{
    return db
        .scalar(u"SELECT 标本编号 FROM 病人资料子表 WHERE 病人单号 = ? AND 检查项目 = ?"_s,
                {patientNumber, item})
        .toString();
}

} // namespace

class TestResultFlow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        registerRegistrationWindows(m_registry);
        registerResultWindows(m_registry);
        registerDictionaryWindows(m_registry);
    }
    void init() { test::failOnWarnings(u"^(?!This plugin does not support propagateSizeHints)"_s); }

    void requestToReviewedReport_data() { test::addEngineRows(); }
    void requestToReviewedReport()
    {
        EXAM_SCRATCH_TABLES(scratch);
        ExamDatabase &db = scratch.db();
        test::ReportSite site;
        const QString siteDir = site.dir.path();
        const test::ScopedSiteDir siteFolder(siteDir);
        test::prepareSite(siteDir, db, scratch.settings());
        QVERIFY(prepare(db, site));
        ScriptedPrompter prompter;
        test::PdfTestOutput printers(siteDir);
        test::PtyPair pty(siteDir, u"analyser"_s);
        QVERIFY(pty.isValid());
        test::saveSerialConfig(siteDir, test::specimenProfile(pty.a(), u"血常规"_s), {}, true,
                               false);

        // The administrator: reviews on, and 赵六 of the laboratory who may review.
        {
            Login admin(m_registry, u"系统管理员"_s, u"pw0"_s);
            QVERIFY(admin.isOpen());
            auto *info = admin.open<HospitalInfoWindow>(u"医院信息"_s);
            QVERIFY(info);
            child<QCheckBox>(*info, u"复选框报告需审核"_s)->setChecked(true);
            test::click(*info, u"按钮医院信息保存"_s);
            auto *accounts = admin.open<OperatorPermissionsWindow>(u"用户权限设置"_s);
            QVERIFY(accounts);
            test::click(*accounts, u"按钮权限新增"_s);
            test::typeInto(*accounts, u"编辑框权限姓名"_s, u"赵六"_s);
            test::typeInto(*accounts, u"编辑框权限密码"_s, u"pw3"_s);
            test::typeInto(*accounts, u"组合框1"_s, u"检验室"_s);
            for (const QString &flag : {u"报告打印"_s, u"是否审核"_s})
                child<QCheckBox>(*accounts, flag)->setChecked(true);
            test::click(*accounts, u"按钮权限保存"_s);
        }
        QCOMPARE(prompter.texts(), (QStringList{u"保存成功！"_s, u"保存成功！"_s}));
        prompter.clear();

        // The doctor requests 肝功能 and 血常规 for 王建国 and 血常规 for 李四; each
        // laboratory request gets its specimen number, and 王建国's labels carry his.
        {
            Login doctor(m_registry, u"陈静"_s, u"pw1"_s);
            QVERIFY(doctor.isOpen());
            auto *requests = doctor.open<RequestWindow>(u"申请检查项目"_s);
            QVERIFY(requests);
            requests->setReportOutput(&printers);
            auto *patients = child<QTableView>(*requests, u"高级表格申请检查1"_s);
            auto *laboratory = child<QListWidget>(*requests, u"选择列表框检验类"_s);
            chooseRow(patients, u"李四"_s);
            test::tick(laboratory, {u"血常规"_s});
            test::click(*requests, u"按钮生成检查项目"_s);
            chooseRow(patients, u"王建国"_s);
            test::tick(laboratory, {u"肝功能"_s, u"血常规"_s});
            test::click(*requests, u"按钮生成检查项目"_s);
            test::click(*requests, u"按钮打印标签"_s);
        }
        QCOMPARE(prompter.texts(), QStringList());
        const QString ours = specimenOf(db, u"20241214001"_s, u"血常规"_s);
        const QString theirs = specimenOf(db, u"20241214002"_s, u"血常规"_s);
        QVERIFY2(!ours.isEmpty() && !theirs.isEmpty() && ours != theirs,
                 qPrintable(ours + u' ' + theirs));
        QCOMPARE(printers.files.size(), 1);
        QCOMPARE(test::pdfBarcodes(printers.files.first()),
                 (QStringList{specimenOf(db, u"20241214001"_s, u"肝功能"_s), ours}));

        // 刘洋 has 王建国's 肝功能 open when the analyser sends 血常规 with his specimen
        // number: it goes to his 血常规. A message with 李四's number is refused.
        test::Analyser analyser(pty.b());
        QVERIFY(analyser.isValid());
        {
            Login examiner(m_registry, u"刘洋"_s, u"pw2"_s);
            QVERIFY(examiner.isOpen());
            auto *entry = examiner.open<ResultEntryWindow>(u"检查结果录入与打印"_s);
            QVERIFY(entry);
            entry->setReportOutput(&printers);
            auto *write = child<QPushButton>(*entry, u"按钮写结果1"_s);
            chooseRequest(*entry, u"王建国"_s, u"肝功能"_s);
            QVERIFY(analyser.send("R010012098052" + ours.toLatin1() + '\r'));
            QTRY_COMPARE(write->text(), u"血常规 1"_s);
            write->click();
            QCOMPARE(prompter.texts(), QStringList());
            QCOMPARE(currentItem(*entry), u"血常规"_s);
            QCOMPARE(resultBox(*entry, 1)->currentText(), u"9.8"_s);
            QCOMPARE(test::textOf(*entry, u"编辑框标本编号"_s), ours);

            QVERIFY(analyser.send("R010013011022" + theirs.toLatin1() + '\r'));
            QTRY_COMPARE(write->text(), u"血常规 1"_s);
            write->click();
            QCOMPARE(
                prompter.texts(),
                QStringList{
                    u"标本编号“%1”是病人 李四（病人单号 20241214002）的血常规申请，"
                    "不是当前病人 王建国（病人单号 20241214001）的，数据未写入！"_s.arg(theirs)});
            QCOMPARE(currentItem(*entry), u"血常规"_s);
            QCOMPARE(resultBox(*entry, 1)->currentText(), u"9.8"_s);
            QCOMPARE(write->text(), u"血常规 1"_s);

            // Saved, it waits for review: 打印 says why and who may review, and prints
            // nothing; 刘洋 may not review.
            prompter.clear();
            test::click(*entry, u"按钮结果编辑保存"_s);
            QCOMPARE(prompter.texts(), QStringList{u"保存成功！"_s});
            QCOMPARE(reviewState(*entry), u"待审核"_s);
            test::click(*entry, u"按钮结果编辑打印"_s);
            QCOMPARE(prompter.texts().size(), 2);
            QVERIFY2(prompter.lastText().contains(u"尚未审核"_s) &&
                         prompter.lastText().contains(u"赵六"_s),
                     qPrintable(prompter.lastText()));
            QCOMPARE(printers.files.size(), 1);
            QVERIFY(!examiner.open<ReviewWindow>(u"结果审核"_s));
            QCOMPARE(prompter.lastText(), u"对不起！你无权操作！请联系管理员！"_s);
        }

        // 赵六 reviews it in 结果审核.
        prompter.clear();
        {
            Login reviewer(m_registry, u"赵六"_s, u"pw3"_s);
            QVERIFY(reviewer.isOpen());
            auto *review = reviewer.open<ReviewWindow>(u"工具条1按钮审核"_s);
            QVERIFY(review);
            auto *pending = child<QTableWidget>(*review, u"高级表格待审核"_s);
            QCOMPARE(pending->rowCount(), 1);
            QCOMPARE(pending->item(0, 1)->text(), u"王建国"_s);
            QCOMPARE(pending->item(0, 4)->text(), u"血常规"_s);
            QCOMPARE(pending->item(0, 5)->text(), u"刘洋"_s);
            pending->setCurrentCell(0, 0);
            auto *lines = child<QTableWidget>(*review, u"高级表格审核结果"_s);
            QCOMPARE(lines->item(0, 0)->text(), u"白细胞计数"_s);
            QCOMPARE(lines->item(0, 1)->text(), u"9.8"_s);
            test::click(*review, u"按钮审核"_s);
            QCOMPARE(pending->rowCount(), 0);
        }
        QCOMPARE(prompter.texts(), QStringList());

        // 刘洋 again: released, the report names the reviewer. The refused message was
        // kept apart, and taken with 李四 shown it goes to his 血常规.
        {
            Login examiner(m_registry, u"刘洋"_s, u"pw2"_s);
            QVERIFY(examiner.isOpen());
            auto *entry = examiner.open<ResultEntryWindow>(u"检查结果录入与打印"_s);
            QVERIFY(entry);
            entry->setReportOutput(&printers);
            chooseRequest(*entry, u"王建国"_s, u"血常规"_s);
            QCOMPARE(reviewState(*entry), u"已审核"_s);
            test::click(*entry, u"按钮结果编辑打印"_s);
            QCOMPARE(prompter.texts(), QStringList());
            QCOMPARE(printers.files.size(), 2);
            const QString report = test::pdfText(printers.files.last());
            const QString today = QDate::currentDate().toString(u"yyyy-MM-dd"_s);
            for (const QString &shown : {u"王建国"_s, u"白细胞计数"_s, u"9.8"_s, u"审核者：赵六"_s,
                                         u"审核时间："_s + today})
                QVERIFY2(report.contains(shown), qPrintable(shown + u'\n' + report));

            QVERIFY(child<QLabel>(*entry, u"标签之前接收1"_s)
                        ->text()
                        .startsWith(u"串口1之前收到 1 条"_s));
            chooseRequest(*entry, u"李四"_s, u"血常规"_s);
            test::click(*entry, u"按钮取用之前接收1"_s);
            QCOMPARE(prompter.texts(), QStringList());
            QCOMPARE(resultBox(*entry, 1)->currentText(), u"1.1"_s);
            QCOMPARE(test::textOf(*entry, u"编辑框标本编号"_s), theirs);
        }
        const QSqlRecord stored = test::ResultData(db).stored(
            db.scalar(u"SELECT ID FROM 病人资料子表 WHERE 标本编号 = ?"_s, {ours}).toLongLong());
        QCOMPARE(stored.value(u"审核者"_s).toString(), u"赵六"_s);
        QCOMPARE(stored.value(u"审核方式"_s).toString(), u"人工"_s);
        QCOMPARE(stored.value(u"打印标志"_s).toInt(), 1);
    }

private:
    WindowRegistry m_registry;
};

QTEST_MAIN(TestResultFlow)
#include "tst_resultflow.moc"
