// manualimages: takes the screenshots of the operators' manual (docs/manual/images) on a
// demo site of its own. Run by scripts/manual-images.sh under a real X server:
//   manualimages OUTPUT_FOLDER
// Each window is made as the main window would make it, for the operator who uses it,
// filled through its controls and grabbed without its frame.

#include "analysers/analyserstore.h"
#include "common/cipherkeys.h"
#include "common/examdatabase.h"
#include "common/site.h"
#include "common/translations.h"
#include "presence/presence.h"
#include "provisioning/provisioning.h"
#include "ui/prompter.h"
#include "workstation/core/loginwindow.h"
#include "workstation/core/mainwindow.h"
#include "workstation/core/permissionset.h"
#include "workstation/core/sessioncontext.h"
#include "workstation/core/windowregistry.h"
#include "workstation/core/workstationcontext.h"
#include "workstation/instruments/analysersettingswindow.h"
#include "workstation/instruments/unmatchedresultswindow.h"
#include "workstation/registration/registrationwindow.h"
#include "workstation/registration/requestwindow.h"
#include "workstation/results/resultentrywindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

QString g_output;
// The manual's page in the help window is about 650 px wide, less in a list item.
constexpr int kMaxWidth = 560;

[[noreturn]] void die(const QString &why)
{
    std::fprintf(stderr, "manualimages: %s\n", qPrintable(why));
    std::exit(1);
}

void settle(int ms = 400)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

template<typename T> T *child(QWidget *w, const QString &name)
{
    T *c = w->findChild<T *>(name);
    if (!c)
        die(u"no control %1 in %2"_s.arg(name, w->objectName()));
    return c;
}

// The row of the view whose cells hold the text.
int rowOf(QAbstractItemView *view, const QString &text)
{
    const QAbstractItemModel *m = view->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        for (int c = 0; c < m->columnCount(); ++c) {
            if (m->index(r, c).data().toString() == text)
                return r;
        }
    }
    die(u"no row %1 in %2"_s.arg(text, view->objectName()));
}

void chooseRow(QWidget *w, const QString &grid, const QString &text, int column = 0)
{
    auto *view = child<QAbstractItemView>(w, grid);
    view->setCurrentIndex(view->model()->index(rowOf(view, text), column));
    settle(100);
}

void type(QWidget *w, const QString &name, const QString &text)
{
    if (auto *edit = w->findChild<QLineEdit *>(name)) {
        edit->setText(text);
        return;
    }
    child<QPlainTextEdit>(w, name)->setPlainText(text);
}

void choose(QWidget *w, const QString &name, const QString &text)
{
    auto *combo = child<QComboBox>(w, name);
    const int i = combo->findText(text);
    if (i < 0)
        die(u"no entry %1 in %2"_s.arg(text, name));
    combo->setCurrentIndex(i);
    emit combo->activated(i);
}

void tick(QWidget *w, const QString &list, const QString &item)
{
    auto *l = child<QListWidget>(w, list);
    const auto found = l->findItems(item, Qt::MatchExactly);
    if (found.isEmpty())
        die(u"no item %1 in %2"_s.arg(item, list));
    found.first()->setCheckState(Qt::Checked);
}

void click(QWidget *w, const QString &name)
{
    auto *b = child<QPushButton>(w, name);
    if (!b->isEnabled())
        die(u"%1 is not enabled"_s.arg(name));
    b->click();
    settle(100);
}

// Shows the window at its size, lets it settle and saves what it shows, scaled down to
// the manual's width where wider.
void shoot(QWidget *w, const QString &file, QSize size = {})
{
    if (size.isValid())
        w->resize(size);
    w->show();
    w->raise();
    w->activateWindow();
    settle(800);
    QImage image = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (image.width() > kMaxWidth)
        image = image.scaledToWidth(kMaxWidth, Qt::SmoothTransformation);
    const QString path = QDir(g_output).filePath(file);
    // Quality 0: the strongest compression.
    if (!image.save(path, "PNG", 0))
        die(u"cannot write "_s + path);
    std::printf("%s %dx%d\n", qPrintable(path), image.width(), image.height());
}

// The operators' prompts are answered from the queue; every one is printed.
class Answers : public ScriptedPrompter
{
public:
    Answer message(QWidget *parent, const QString &text, const QString &title, Icon icon,
                   Buttons buttons) override
    {
        std::printf("  message: %s | %s\n", qPrintable(title), qPrintable(text));
        return ScriptedPrompter::message(parent, text, title, icon, buttons);
    }
};

// A window's context, as the main window hands it over after the operator's login.
class Session
{
public:
    Session(ExamDatabase &db, Prompter &prompter, const QString &operatorName,
            const QString &department)
    {
        SessionContext &s = SessionContext::instance();
        s.operatorName = operatorName;
        s.department = department;
        s.productTitle = u"医技科室检查管理系统"_s;
        s.productVersion = u"V1.0"_s;
        s.localAddresses = {u"192.168.1.21"_s};
        if (!m_permissions.load(db, operatorName))
            die(u"no permissions of "_s + operatorName);
        m_context =
            std::make_unique<WorkstationContext>(db, s, m_permissions, prompter, Site::dir());
    }
    const WorkstationContext &context() const { return *m_context; }

private:
    PermissionSet m_permissions;
    std::unique_ptr<WorkstationContext> m_context;
};

// 登录窗口, with the operator chosen and the password typed.
void loginWindow(Answers &prompter)
{
    WindowRegistry registry;
    LoginWindow login(registry, prompter);
    if (login.start() != LoginWindow::StartResult::Ready)
        die(u"the login window did not start"_s);
    choose(&login, u"组合框1"_s, u"刘洋"_s);
    type(&login, u"编辑框密码"_s, u"123456"_s);
    shoot(&login, u"login.png"_s);
}

// 病人信息录入: a new visit typed, before 保存; then saved for the next windows.
void registrationWindow(ExamDatabase &db, Answers &prompter)
{
    Session session(db, prompter, u"陈静"_s, u"综合科"_s);
    RegistrationWindow w(session.context());
    w.resize(900, 620);
    w.show();
    settle();
    click(&w, u"按钮申请新增"_s);
    choose(&w, u"组合框申请病人类别"_s, u"门诊"_s);
    type(&w, u"编辑框申请病人姓名"_s, u"赵雪梅"_s);
    choose(&w, u"组合框申请性别"_s, u"女"_s);
    type(&w, u"编辑框申请年龄"_s, u"42"_s);
    choose(&w, u"组合框申请初复诊"_s, u"初诊"_s);
    type(&w, u"编辑框申请诊断"_s, u"胆囊炎？"_s);
    type(&w, u"编辑框申请临床症状"_s, u"右上腹隐痛两周"_s);
    child<QLineEdit>(&w, u"编辑框申请诊断"_s)->setFocus();
    shoot(&w, u"registration.png"_s);
    prompter.answer(Prompter::Answer::Ok); // 保存成功！
    click(&w, u"按钮申请保存"_s);
    settle();
}

// 申请检查项目: two laboratory requests and an ultrasound of the new visit, generated.
void requestWindow(ExamDatabase &db, Answers &prompter)
{
    Session session(db, prompter, u"陈静"_s, u"综合科"_s);
    RequestWindow w(session.context());
    w.resize(900, 620);
    w.show();
    settle();
    chooseRow(&w, u"高级表格申请检查1"_s, u"赵雪梅"_s, 1);
    tick(&w, u"选择列表框检验类"_s, u"肝功能"_s);
    tick(&w, u"选择列表框检验类"_s, u"血常规"_s);
    tick(&w, u"选择列表框B超类"_s, u"肝胆脾胰B超"_s);
    click(&w, u"按钮生成检查项目"_s);
    // The item column narrowed to its names, as the operator would drag it, so that the
    // specimen numbers show.
    child<QTableView>(&w, u"高级表格已申请项目"_s)->resizeColumnToContents(1);
    shoot(&w, u"requests.png"_s);
}

// 检查结果录入与打印 in the laboratory: 赵雪梅's 肝功能 from the chemistry analyser (仪器结果),
// 球蛋白 and 白球比值 worked out by Enter, the prompts shown, not yet saved.
void laboratoryResults(ExamDatabase &db, Answers &prompter)
{
    Session session(db, prompter, u"刘洋"_s, u"检验室"_s);
    ResultEntryWindow w(session.context());
    w.resize(940, 660);
    w.show();
    settle();
    chooseRow(&w, u"高级表格结果编辑表"_s, u"赵雪梅"_s, 1);
    chooseRow(&w, u"高级表格子表"_s, u"肝功能"_s);
    choose(&w, u"组合框标本类型"_s, u"血清"_s);
    click(&w, u"按钮仪器结果"_s);
    for (int k = 1; k <= 3; ++k)
        QTest::keyClick(child<QComboBox>(&w, u"组合框结果%1"_s.arg(k)), Qt::Key_Return);
    // The prompts of every row again, as the analyser's results were taken.
    click(&w, u"按钮仪器结果"_s);
    child<QComboBox>(&w, u"组合框结果6"_s)->setFocus();
    shoot(&w, u"results-laboratory.png"_s);
}

// 检查结果录入与打印 in radiology: 王建国's 胸部正位片 with the findings from the template.
void imagingResults(ExamDatabase &db, Answers &prompter)
{
    Session session(db, prompter, u"李明"_s, u"放射科"_s);
    ResultEntryWindow w(session.context());
    w.setImageCaptureAvailable(true);
    w.resize(940, 660);
    w.show();
    settle();
    chooseRow(&w, u"高级表格结果编辑表"_s, u"王建国"_s, 1);
    chooseRow(&w, u"高级表格子表"_s, u"胸部正位片"_s);
    type(&w, u"编辑框放射影像所示"_s,
         u"胸廓对称，气管居中，两肺纹理清晰，未见实质性病变；两肺门不大；心影大小形态正常；"
         "两膈面光整，肋膈角锐利。"_s);
    type(&w, u"编辑框放射意见"_s, u"心肺未见明显异常。"_s);
    shoot(&w, u"results-imaging.png"_s);
}

// Two analysers with their mappings, and results that match no request.
void prepareAnalysers(ExamDatabase &db)
{
    AnalyserStore store(db);
    AnalyserConfig chemistry;
    chemistry.name = u"生化仪"_s;
    chemistry.connection = AnalyserConfig::Connection::Serial;
    chemistry.port = u"COM3"_s;
    chemistry.baudRate = 9600;
    AnalyserConfig haematology;
    haematology.name = u"血球仪"_s;
    haematology.protocol = LinkSettings::Protocol::Hl7;
    haematology.connection = AnalyserConfig::Connection::TcpConnect;
    haematology.host = u"192.168.1.51"_s;
    haematology.tcpPort = 5100;
    haematology.framed = false;
    for (const AnalyserConfig &a : {chemistry, haematology}) {
        if (!store.addAnalyser(a))
            die(store.errorString());
    }
    const QList<TestMapping> mappings{
        {u"生化仪"_s, u"TP"_s, u"肝功能"_s, 1, {}, {}},
        {u"生化仪"_s, u"ALB"_s, u"肝功能"_s, 2, {}, {}},
        {u"生化仪"_s, u"ALT"_s, u"肝功能"_s, 5, {}, {}},
        {u"生化仪"_s, u"AST"_s, u"肝功能"_s, 6, {}, {}},
        {u"生化仪"_s, u"GLU"_s, u"血糖"_s, 1, {}, u"mmol/L"_s},
        {u"血球仪"_s, u"WBC"_s, u"血常规"_s, 1, {}, {}},
        {u"血球仪"_s, u"RBC"_s, u"血常规"_s, 2, {}, {}},
        {u"血球仪"_s, u"HGB"_s, u"血常规"_s, 3, {}, {}},
        {u"血球仪"_s, u"PLT"_s, u"血常规"_s, 4, {}, {}},
        {u"血球仪"_s, u"HCT"_s, u"血常规"_s, 5, u"100"_s, u"%"_s},
    };
    for (const TestMapping &m : mappings) {
        if (!store.setMapping(m))
            die(store.errorString());
    }
    // 赵雪梅's tubes: the liver panel from the chemistry analyser, and from the blood
    // counter a test the laboratory has not mapped; and a tube whose label was misread.
    const auto specimen = [&db](const QString &item) {
        const QString number =
            db.scalar(u"SELECT s.标本编号 FROM 病人资料子表 s JOIN 病人资料主表 m "
                      "ON m.病人单号 = s.病人单号 WHERE m.姓名 = ? AND s.检查项目 = ?"_s,
                      {u"赵雪梅"_s, item})
                .toString();
        if (number.isEmpty())
            die(u"no specimen number of "_s + item);
        return number;
    };
    const QString liver = specimen(u"肝功能"_s);
    const QString blood = specimen(u"血常规"_s);
    const QString misread = QDate::currentDate().toString(u"yyMMdd"_s) + u"0021"_s;
    struct Held
    {
        QString analyser, specimen, code, value, flag, unit;
        int minutes;
    };
    const QList<Held> held{
        {u"生化仪"_s, liver, u"TP"_s, u"68.5"_s, u"N"_s, u"g/L"_s, 25},
        {u"生化仪"_s, liver, u"ALB"_s, u"39.2"_s, u"N"_s, u"g/L"_s, 25},
        {u"生化仪"_s, liver, u"ALT"_s, u"126"_s, u"H"_s, u"U/L"_s, 24},
        {u"生化仪"_s, liver, u"AST"_s, u"88"_s, u"H"_s, u"U/L"_s, 24},
        {u"生化仪"_s, misread, u"TP"_s, u"71.3"_s, u"N"_s, u"g/L"_s, 42},
        {u"生化仪"_s, misread, u"ALB"_s, u"44.0"_s, u"N"_s, u"g/L"_s, 42},
        {u"生化仪"_s, misread, u"ALT"_s, u"23"_s, u"N"_s, u"U/L"_s, 41},
        {u"生化仪"_s, misread, u"AST"_s, u"19"_s, u"N"_s, u"U/L"_s, 41},
        {u"血球仪"_s, blood, u"MCV"_s, u"88.6"_s, u"N"_s, u"fL"_s, 30},
        {u"血球仪"_s, blood, u"MCH"_s, u"29.4"_s, u"N"_s, u"pg"_s, 30},
    };
    const QDateTime now = QDateTime::currentDateTime();
    for (const Held &h : held) {
        const QDateTime measured = now.addSecs(-60 * h.minutes);
        const SqlResult r =
            db.exec(db.dialect().insert(u"仪器结果"_s, {u"仪器名称"_s, u"标本编号"_s, u"仪器代码"_s,
                                                        u"结果"_s, u"标志"_s, u"单位"_s,
                                                        u"测定时间"_s, u"接收时间"_s, u"状态"_s}),
                    {h.analyser, h.specimen, h.code, h.value, h.flag, h.unit, measured,
                     measured.addSecs(20), AnalyserStore::held()});
        if (!r.ok)
            die(r.error.message);
    }
}

// 仪器设置 with the blood counter chosen: a network analyser, a mapping with a factor.
void analyserSettings(ExamDatabase &db, Answers &prompter)
{
    Session session(db, prompter, u"刘洋"_s, u"检验室"_s);
    AnalyserSettingsWindow w(session.context());
    w.show();
    settle();
    auto *list = child<QListWidget>(&w, u"列表仪器"_s);
    const auto found = list->findItems(u"血球仪"_s, Qt::MatchContains);
    if (found.isEmpty())
        die(u"no analyser 血球仪"_s);
    list->setCurrentItem(found.first());
    settle(100);
    // The mapping with a factor, in the fields below the grid.
    auto *mappings = child<QTableView>(&w, u"表格项目对照"_s);
    mappings->setCurrentIndex(mappings->model()->index(rowOf(mappings, u"HCT"_s), 0));
    shoot(&w, u"analyser-settings.png"_s, {860, 620});
}

// 未匹配结果: the misread tube's protein, and the new visit's requests it may go to.
void unmatchedResults(ExamDatabase &db, Answers &prompter)
{
    Session session(db, prompter, u"刘洋"_s, u"检验室"_s);
    UnmatchedResultsWindow w(session.context());
    w.show();
    settle();
    const QString visit =
        db.scalar(u"SELECT 病人单号 FROM 病人资料主表 WHERE 姓名 = ?"_s, {u"赵雪梅"_s}).toString();
    type(&w, u"编辑框病人单号"_s, visit);
    click(&w, u"按钮查找"_s);
    // The times' columns widened to their texts, as the operator would drag them.
    child<QTableView>(&w, u"表格未匹配结果"_s)->resizeColumnsToContents();
    shoot(&w, u"unmatched-results.png"_s, {820, 520});
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"examstation"_s);
    installChineseTranslations();
    if (argc != 2)
        die(u"usage: manualimages OUTPUT_FOLDER"_s);
    g_output = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(g_output))
        die(u"cannot make "_s + g_output);

    QTemporaryDir dir;
    if (!dir.isValid())
        die(u"no temporary folder"_s);
    const QString site = dir.filePath(u"site"_s);
    Provisioner provisioner;
    SiteOptions options;
    options.siteDir = site;
    options.adminPassword = u"manual-images"_s;
    if (!provisioner.init(options) || !provisioner.demo(site))
        die(provisioner.errorString());
    Site::setDir(site);
    ExamDatabase db;
    if (!provisioner.openDatabase(site, db))
        die(provisioner.errorString());
    // The server's heartbeat, which the login window looks for.
    HeartbeatWriter heartbeat(db, CipherKeys::forSite());
    if (!heartbeat.start() || !heartbeat.tick())
        die(heartbeat.errorString());

    Answers prompter;
    loginWindow(prompter);
    registrationWindow(db, prompter);
    requestWindow(db, prompter);
    prepareAnalysers(db);
    laboratoryResults(db, prompter);
    imagingResults(db, prompter);
    analyserSettings(db, prompter);
    unmatchedResults(db, prompter);
    return 0;
}
