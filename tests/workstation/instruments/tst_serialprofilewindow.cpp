/*
 * Drives SerialProfileWindow through its named child controls as an operator would, against a
 * scratch database holding two catalogue items and a temporary site folder. A Fixture owns the
 * database, the site folder and the WorkstationContext the window is built from; each test then
 * reads results back from the ini file, 串口对比表, the scripted prompter's recorded messages and the
 * controls themselves. Controls are looked up by object name, and a missing one stops the whole
 * run, so renaming a control breaks these tests at once. Port tests open the a() end of a PtyPair
 * in the window and feed bytes from its b() end through test::Analyser.
 */
#include "common/examdatabase.h"
#include "common/gbk.h"
#include "common/inifile.h"
#include "ptypair.h"
#include "schema/schema.h"
#include "support/testsupport.h"
#include "support/workstationcontextfixture.h"
#include "ui/prompter.h"
#include "workstation/core/windowregistry.h"
#include "workstation/instruments/instrumentwindows.h"
#include "workstation/instruments/serialbytelog.h"
#include "workstation/instruments/serialprofile.h"
#include "workstation/instruments/serialprofilewindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

// Stops the whole run with qFatal when no child has that name, so a misspelt name fails at once
// instead of dereferencing null.
template<typename T> T *child(QWidget &w, const QString &name)
{
    T *c = w.findChild<T *>(name);
    if (!c)
        qFatal("no control %s", qPrintable(name));
    return c;
}

QLineEdit *edit(QWidget &w, const QString &name)
{
    return child<QLineEdit>(w, name);
}

QComboBox *combo(QWidget &w, const QString &name)
{
    return child<QComboBox>(w, name);
}

// Looks the control up as QAbstractButton so push buttons, radio buttons and check boxes are all
// clicked the same way.
void click(QWidget &w, const QString &name)
{
    child<QAbstractButton>(w, name)->click();
}

// Chooses an entry of the list as the operator does, with the arrow key.
void choose(QComboBox *box, const QString &text)
{
    // The index is set one above the target and Down is pressed, so the change arrives as a key
    // event; the final check confirms the arrow landed on the wanted text.
    const int index = box->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    box->setCurrentIndex(index - 1);
    QTest::keyClick(box, Qt::Key_Down);
    QCOMPARE(box->currentText(), text);
}

// A site folder and a database with the catalogue's two items.
class Fixture
{
public:
    // Any failure (invalid database, schema creation or an insert) returns early with m_valid
    // false and m_context null, so tests must check isValid before window() or context(); a given
    // siteDir replaces the temporary folder for the context only, while ini() still points into
    // the temporary folder.
    explicit Fixture(Engine engine, const QString &siteDir = {})
        : m_db(engine)
    {
        if (!m_db.isValid() || !Schema::create(m_db.db(), Schema::sharedTables()))
            return;
        // Each row is an item name with its 项目一 and 项目二; the window's sub-item labels show these
        // names.
        const QList<QStringList> items{{u"血常规分析"_s, u"WBC"_s, u"RBC"_s},
                                       {u"肝功能"_s, u"ALT"_s, u"AST"_s}};
        for (const QStringList &item : items) {
            if (!m_db.db().exec(u"INSERT INTO 项目 (项目名称, 项目一, 项目二) VALUES (?, ?, ?)"_s,
                                {item[0], item[1], item[2]}))
                return;
        }
        m_context = std::make_unique<test::ContextFixture>(
            m_db.db(), siteDir.isEmpty() ? m_site.path() : siteDir);
        m_valid = true;
    }

    bool isValid() const { return m_valid; }
    ExamDatabase &db() { return m_db.db(); }
    QString site() const { return m_site.path(); }
    QString ini() const { return m_site.filePath(SerialConfig::fileName()); }
    // The window is shown so that visibility and enabled-state checks behave as on screen; the
    // caller owns it.
    std::unique_ptr<SerialProfileWindow> window()
    {
        auto w = std::make_unique<SerialProfileWindow>(*m_context);
        w->show();
        return w;
    }
    const WorkstationContext &context() const { return *m_context; }
    int rows() { return m_db.db().scalar(u"SELECT COUNT(*) FROM 串口对比表"_s).toInt(); }

    // Tests read the messages the window showed, with titles and icons, and queue answers for file
    // dialogs here.
    ScriptedPrompter prompter;

private:
    // m_site is declared first and so destroyed last, after the context and the database that may
    // use the folder.
    QTemporaryDir m_site;
    test::ScratchDatabase m_db;
    std::unique_ptr<test::ContextFixture> m_context;
    bool m_valid = false;
};

// Fills one port's line settings; port 1's combos carry no suffix and port 2's carry "1", so
// 组合框端口号1 belongs to port 2.
void setLine(QWidget &w, int port, const QString &device)
{
    const QString s = port == 1 ? QString() : u"1"_s;
    combo(w, u"组合框端口号"_s + s)->setEditText(device);
    combo(w, u"组合框波特率"_s + s)->setEditText(u"9600"_s);
    combo(w, u"组合框数据位数"_s + s)->setEditText(u"8"_s);
    combo(w, u"组合框停止位数"_s + s)->setEditText(u"1"_s);
    combo(w, u"组合框奇偶校验方案"_s + s)->setEditText(u"无"_s);
}

} // namespace

class TestSerialProfileWindow : public QObject
{
    Q_OBJECT
private slots:
    // Any warning fails, except the offscreen platform's note on a shown window's size hints.
    void init() { test::failOnWarnings(u"^(?!This plugin does not support propagateSizeHints)"_s); }

    // The registry maps MenuKey::SerialSettings to a factory that builds the window from a context
    // with no parent.
    void registeredUnderItsEntry()
    {
        Fixture f(Engine::Sqlite);
        QVERIFY(f.isValid());
        WindowRegistry registry;
        registerInstrumentWindows(registry);
        QVERIFY(registry.contains(MenuKey::SerialSettings));
        std::unique_ptr<QWidget> w(registry.factory(MenuKey::SerialSettings)(f.context(), nullptr));
        QVERIFY(qobject_cast<SerialProfileWindow *>(w.get()));
    }

    // 保存配置 writes the controls into "串口配置.ini" and the window shows them again:
    // "分项起始" as DYQC1 = 2, the end character # as its code 35, the item with its
    // sub-item names; IMYA and a start mode that no button shows stay as they were.
    void savedAndShownAgain()
    {
        Fixture f(Engine::Sqlite);
        QVERIFY(f.isValid());
        IniFile ini(f.ini());
        QVERIFY(ini.write(u"SFQY"_s, u"IMYA"_s, u"1"_s));
        QVERIFY(ini.write(u"qktx1"_s, u"DYQC2"_s, u"3"_s));

        auto w = f.window();
        // DYQC2 is seeded with "3", which no radio button shows, so port 2 starts with neither
        // start mode checked.
        QVERIFY(!child<QRadioButton>(*w, u"单选框统一起始1"_s)->isChecked());
        QVERIFY(!child<QRadioButton>(*w, u"单选框分项起始1"_s)->isChecked());
        // Choosing an item fills the port's labels from the item's columns: WBC and RBC, and 标签12
        // empty because 项目三 is empty.
        choose(combo(*w, u"组合框检查项目"_s), u"血常规分析"_s);
        QCOMPARE(child<QLabel>(*w, u"标签10"_s)->text(), u"WBC"_s);
        QCOMPARE(child<QLabel>(*w, u"标签11"_s)->text(), u"RBC"_s);
        QCOMPARE(child<QLabel>(*w, u"标签12"_s)->text(), QString());
        choose(combo(*w, u"组合框检查项目1"_s), u"肝功能"_s);
        QCOMPARE(child<QLabel>(*w, u"标签41"_s)->text(), u"ALT"_s);
        QCOMPARE(child<QLabel>(*w, u"标签40"_s)->text(), u"AST"_s);

        setLine(*w, 1, u"COM3"_s);
        edit(*w, u"编辑框1"_s)->setText(u"WBC"_s);
        edit(*w, u"编辑框33"_s)->setText(u"8"_s);
        edit(*w, u"编辑框48"_s)->setText(u"1"_s);
        edit(*w, u"编辑框结束符"_s)->setText(u"#"_s);
        click(*w, u"单选框分项起始"_s);
        // The per-item start disables the shared offset combo and enables the per-sub-item start
        // edits such as 编辑框33.
        QVERIFY(!combo(*w, u"组合框起始位加位"_s)->isEnabled());
        QVERIFY(edit(*w, u"编辑框33"_s)->isEnabled());
        // Checking 选择框1 turns port 1 on, which save writes as QY1 = "1".
        click(*w, u"选择框1"_s);

        click(*w, u"按钮保存"_s);
        QCOMPARE(f.prompter.texts(), QStringList{u"保存成功！"_s});
        QCOMPARE(f.prompter.shown.last().title, u"提示："_s);
        // Only a successful save hides the window.
        QVERIFY(!w->isVisible());

        QCOMPARE(ini.read(u"qktx1"_s, u"DYQC1"_s), u"2"_s);
        QCOMPARE(ini.read(u"qktx1"_s, u"AJQF"_s), u"35"_s);
        QCOMPARE(ini.read(u"qktx1"_s, u"XMMQ1"_s), u"血常规分析"_s);
        QCOMPARE(ini.read(u"qktx1"_s, u"DK1"_s), u"COM3"_s);
        QCOMPARE(ini.read(u"qktx1"_s, u"AQS1"_s), u"8"_s);
        QCOMPARE(ini.read(u"qktx1"_s, u"DYQC2"_s), u"3"_s);
        QCOMPARE(ini.read(u"SFQY"_s, u"QY1"_s), u"1"_s);
        QCOMPARE(ini.read(u"SFQY"_s, u"QY2"_s), u"0"_s);
        QCOMPARE(ini.read(u"SFQY"_s, u"IMYA"_s), u"1"_s);

        // A fresh window reads everything back from the ini file, including port 2's chosen item
        // and labels.
        auto again = f.window();
        QVERIFY(child<QRadioButton>(*again, u"单选框分项起始"_s)->isChecked());
        QVERIFY(!child<QRadioButton>(*again, u"单选框统一起始"_s)->isChecked());
        QCOMPARE(edit(*again, u"编辑框结束符"_s)->text(), u"#"_s);
        QCOMPARE(edit(*again, u"编辑框1"_s)->text(), u"WBC"_s);
        QCOMPARE(combo(*again, u"组合框端口号"_s)->currentText(), u"COM3"_s);
        QCOMPARE(combo(*again, u"组合框检查项目1"_s)->currentText(), u"肝功能"_s);
        QCOMPARE(child<QLabel>(*again, u"标签10"_s)->text(), u"WBC"_s);
        QCOMPARE(child<QLabel>(*again, u"标签41"_s)->text(), u"ALT"_s);
        QVERIFY(child<QCheckBox>(*again, u"选择框1"_s)->isChecked());
        QVERIFY(!child<QCheckBox>(*again, u"选择框2"_s)->isChecked());
    }

    // 写入数据库 stores port 1's profile under its title; choosing the title on port 2
    // takes its locations and comes back in per-item mode (统一分期 is never written), the
    // item, offset and length stay; writing the same title again changes nothing.
    void tableProfiles_data() { test::addEngineRows(); }
    void tableProfiles()
    {
        EXAM_FETCH_ENGINE(engineKind);
        Fixture f(engineKind);
        QVERIFY(f.isValid());
        auto w = f.window();
        combo(*w, u"组合框标题1"_s)->setEditText(u"五分类"_s);
        combo(*w, u"组合框起始位加位"_s)->setEditText(u"4"_s);
        edit(*w, u"编辑框取值位数"_s)->setText(u"3"_s);
        edit(*w, u"编辑框1"_s)->setText(u"WBC"_s);
        edit(*w, u"编辑框33"_s)->setText(u"8"_s);
        edit(*w, u"编辑框48"_s)->setText(u"1"_s);
        edit(*w, u"编辑框96"_s)->setText(u"2"_s);
        edit(*w, u"编辑框结束符"_s)->setText(u"#"_s);
        click(*w, u"单选框统一起始"_s);
        click(*w, u"按钮写入数据库1"_s);
        QCOMPARE(f.prompter.texts(), QStringList{u"写入成功！"_s});
        // After a successful write the port's write button is disabled.
        QVERIFY(!child<QPushButton>(*w, u"按钮写入数据库1"_s)->isEnabled());
        QCOMPARE(f.rows(), 1);
        QCOMPARE(f.db().scalar(u"SELECT 结束符 FROM 串口对比表"_s).toString(), u"#"_s);

        combo(*w, u"组合框检查项目1"_s)->setEditText(u"肝功能"_s);
        combo(*w, u"组合框起始位加位1"_s)->setEditText(u"9"_s);
        edit(*w, u"编辑框取值位数1"_s)->setText(u"5"_s);
        click(*w, u"单选框统一起始1"_s);
        // Choosing the title on port 2 fills port 2's edits 16, 63, 80 and 78 with what port 1
        // wrote from edits 1, 33, 48 and 96.
        choose(combo(*w, u"组合框标题2"_s), u"五分类"_s);
        QCOMPARE(edit(*w, u"编辑框16"_s)->text(), u"WBC"_s);
        QCOMPARE(edit(*w, u"编辑框63"_s)->text(), u"8"_s);
        QCOMPARE(edit(*w, u"编辑框80"_s)->text(), u"1"_s);
        QCOMPARE(edit(*w, u"编辑框78"_s)->text(), u"2"_s);
        QCOMPARE(edit(*w, u"编辑框结束符1"_s)->text(), u"#"_s);
        QVERIFY(child<QRadioButton>(*w, u"单选框分项起始1"_s)->isChecked());
        QVERIFY(!combo(*w, u"组合框起始位加位1"_s)->isEnabled());
        QVERIFY(edit(*w, u"编辑框63"_s)->isEnabled());
        QCOMPARE(combo(*w, u"组合框检查项目1"_s)->currentText(), u"肝功能"_s);
        QCOMPARE(combo(*w, u"组合框起始位加位1"_s)->currentText(), u"9"_s);
        QCOMPARE(edit(*w, u"编辑框取值位数1"_s)->text(), u"5"_s);

        f.prompter.clear();
        edit(*w, u"编辑框16"_s)->setText(u"变了"_s);
        click(*w, u"按钮写入数据库2"_s);
        // A duplicate title shows 已有记录了, leaves the row as it was and keeps the button enabled.
        QCOMPARE(f.prompter.texts(), QStringList{u"已有记录了"_s});
        QCOMPARE(f.prompter.shown.last().title, u"提示："_s);
        QCOMPARE(f.rows(), 1);
        QCOMPARE(f.db().scalar(u"SELECT 对比1 FROM 串口对比表"_s).toString(), u"WBC"_s);
        // Port 1's item was never chosen, so 项目名称 was stored empty.
        QCOMPARE(f.db().scalar(u"SELECT 项目名称 FROM 串口对比表"_s).toString(), QString());
        QVERIFY(child<QPushButton>(*w, u"按钮写入数据库2"_s)->isEnabled());
    }

    // A write that fails says why and never "保存成功！" / "写入成功！"; the window stays.
    void failedWritesShowTheirError()
    {
        QTemporaryDir parent;
        // The context's site folder does not exist, so saving the ini file cannot succeed.
        Fixture f(Engine::Sqlite, parent.filePath(u"missing"_s));
        QVERIFY(f.isValid());
        auto w = f.window();
        click(*w, u"按钮保存"_s);
        QCOMPARE(f.prompter.texts().size(), 1);
        QVERIFY2(f.prompter.lastText().startsWith(u"保存配置失败！"_s),
                 qPrintable(f.prompter.lastText()));
        QVERIFY(w->isVisible());

        f.prompter.clear();
        // Port 2's end character is outside GBK, so the message must name 结束符 and no success is
        // shown.
        edit(*w, u"编辑框结束符1"_s)->setText(u"😀"_s);
        click(*w, u"按钮保存"_s);
        QVERIFY(f.prompter.lastText().contains(u"结束符"_s));
        QVERIFY(!f.prompter.texts().contains(u"保存成功！"_s));

        f.prompter.clear();
        combo(*w, u"组合框标题1"_s)->setEditText(u"五分类"_s);
        // Dropping the table makes the write fail; the message is a fixed heading, a newline and a
        // non-empty detail.
        QVERIFY(f.db().exec(u"DROP TABLE 串口对比表"_s));
        click(*w, u"按钮写入数据库1"_s);
        QCOMPARE(f.prompter.texts().size(), 1);
        QVERIFY2(f.prompter.lastText().startsWith(u"写入数据库失败！\n"_s),
                 qPrintable(f.prompter.lastText()));
        QVERIFY(f.prompter.lastText().size() > u"写入数据库失败！\n"_s.size());
        QVERIFY(child<QPushButton>(*w, u"按钮写入数据库1"_s)->isEnabled());
    }

    // 测试端口 on two real ports: the status texts, and every byte of both ports in the
    // one "RX" log with one counter; the received text keeps its line ends for the trial.
    void testPortsShareOneByteCounter()
    {
        Fixture f(Engine::Sqlite);
        QVERIFY(f.isValid());
        test::PtyPair one(f.site(), u"p1"_s);
        test::PtyPair two(f.site(), u"p2"_s);
        QVERIFY(one.isValid() && two.isValid());
        auto w = f.window();
        setLine(*w, 1, one.a());
        setLine(*w, 2, two.a());

        QLabel *status1 = child<QLabel>(*w, u"标签状态1"_s);
        auto *testReceive1 = child<QPushButton>(*w, u"按钮测试接收数据1"_s);
        // Test receiving stays disabled until the port has been started.
        QVERIFY(!testReceive1->isEnabled());
        click(*w, u"按钮1"_s);
        click(*w, u"按钮2"_s);
        QVERIFY(f.prompter.texts().isEmpty());
        QCOMPARE(status1->text(), u"启动成功！"_s);
        // A started port's status shows in red; a stopped one goes back to black.
        QCOMPARE(status1->palette().color(QPalette::WindowText), QColor(Qt::red));
        QCOMPARE(child<QLabel>(*w, u"标签状态2"_s)->text(), u"启动成功！"_s);
        QVERIFY(testReceive1->isEnabled());
        QVERIFY(!child<QPushButton>(*w, u"按钮1"_s)->isEnabled());

        // The test panel stands over the other port's group box.
        auto *panel = child<QGroupBox>(*w, u"分组框_测试"_s);
        testReceive1->click();
        QVERIFY(panel->isVisible());
        // The panel is placed over the other port's group box: port 1's test over 分组框3, port 2's
        // over 分组框1, always 450 high.
        QCOMPARE(panel->pos(), child<QGroupBox>(*w, u"分组框3"_s)->pos());
        QCOMPARE(panel->height(), 450);
        click(*w, u"按钮5"_s);
        QVERIFY(!panel->isVisible());
        click(*w, u"按钮测试接收数据2"_s);
        QCOMPARE(panel->pos(), child<QGroupBox>(*w, u"分组框1"_s)->pos());

        test::Analyser analyser1(one.b());
        test::Analyser analyser2(two.b());
        QVERIFY(analyser1.isValid() && analyser2.isValid());
        auto *received = child<QPlainTextEdit>(*w, u"编辑框_测试接收数据"_s);
        auto *log = child<QPlainTextEdit>(*w, u"编辑框32"_s);
        // The byte counter is shared by both ports and not reset per test, so expected numbers are
        // taken relative to n.
        const qint64 n = SerialByteLog::count();
        QVERIFY(analyser1.send("A1"));
        QTRY_COMPARE(received->toPlainText(), u"A1"_s);
        QVERIFY(analyser2.send(Gbk::encode(u"中\r"_s)));
        // 中 arrives as two GBK bytes decoded into one character, and the carriage return shows as
        // a line break.
        QTRY_COMPARE(received->toPlainText(), u"A1中\n"_s);
        QVERIFY(analyser1.send("Z"));
        QTRY_COMPARE(received->toPlainText(), u"A1中\nZ"_s);
        QStringList lines;
        // Each byte gets one line "RX<number>："; printable bytes appear as themselves and others
        // as two hex digits in angle brackets.
        const QStringList bytes{u"A"_s, u"1"_s, u"<D6>"_s, u"<D0>"_s, u"<0D>"_s, u"Z"_s};
        for (int i = 0; i < bytes.size(); ++i)
            lines << u"RX%1："_s.arg(n + 1 + i) + bytes[i];
        QCOMPARE(log->toPlainText(), lines.join(u'\n') + u'\n');
        QCOMPARE(SerialByteLog::count(), n + 6);

        // More bytes at once than the log keeps: the last lines, numbered on.
        QByteArray burst;
        // ByteLogLines/4 blocks of 10 bytes make 2.5 times as many bytes as the log keeps lines.
        for (int i = 0; i < SerialProfileWindow::ByteLogLines / 4; ++i)
            burst += "0123456789";
        QVERIFY(analyser2.send(burst));
        QTRY_VERIFY(received->toPlainText().endsWith(QString::fromLatin1(burst)));
        const QStringList kept = log->toPlainText().split(u'\n', Qt::SkipEmptyParts);
        QVERIFY(kept.size() <= SerialProfileWindow::ByteLogLines);
        // The log may keep one line fewer than ByteLogLines.
        QVERIFY(kept.size() >= SerialProfileWindow::ByteLogLines - 1);
        const qint64 last = n + 6 + burst.size();
        // The burst cycles 0 to 9 from its first byte, so with 1000 bytes and 400 kept lines the
        // first kept byte is at burst index 600, digit 0.
        QCOMPARE(kept.last(), u"RX%1：9"_s.arg(last));
        QCOMPARE(kept.first(),
                 u"RX%1：%2"_s.arg(last - kept.size() + 1).arg((burst.size() - kept.size()) % 10));

        // The carriage return still counts for the trial: Z is the sixth byte.
        edit(*w, u"编辑框测试对比值"_s)->setText(u"z"_s);
        edit(*w, u"编辑框测试位数"_s)->setText(u"1"_s);
        // Lowercase z finds Z, and the position counts raw bytes: A, 1, two bytes of 中, the
        // carriage return, then Z at 6.
        click(*w, u"按钮测试计算"_s);
        QVERIFY(child<QPlainTextEdit>(*w, u"编辑框31"_s)
                    ->toPlainText()
                    .startsWith(u"查找到的文本位置：6\n从文本位置处取到原始数据：Z\n"_s));

        // 按钮3 stops port 1, which also disables its test-receive button again.
        click(*w, u"按钮3"_s);
        QCOMPARE(status1->text(), u"启动失败"_s);
        QCOMPARE(status1->palette().color(QPalette::WindowText), QColor(Qt::black));
        QVERIFY(!testReceive1->isEnabled());
        QVERIFY(child<QPushButton>(*w, u"按钮1"_s)->isEnabled());

        // A port that does not exist.
        combo(*w, u"组合框端口号"_s)->setEditText(QDir(f.site()).filePath(u"none"_s));
        // A device that does not exist gives a message without an icon, and the port stays
        // stopped.
        click(*w, u"按钮1"_s);
        QCOMPARE(f.prompter.texts(), QStringList{u"端口启动失败,请查看本电脑是否有此端口!"_s});
        QCOMPARE(f.prompter.shown.last().icon, Prompter::Icon::None);
        QCOMPARE(status1->text(), u"启动失败"_s);
        QVERIFY(!testReceive1->isEnabled());
    }

    // 读入文本, 测试 and 保存文本: the text comes back byte for byte, GBK and line ends.
    void textFilesAndTrial()
    {
        Fixture f(Engine::Sqlite);
        QVERIFY(f.isValid());
        const QByteArray text = Gbk::encode(u"R01 血常规\r\nR01 WBC  065 RBC 4.52\r\n"_s);
        const QString in = QDir(f.site()).filePath(u"接收.txt"_s);
        QFile file(in);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();

        auto w = f.window();
        f.prompter.answerFile(in);
        // The file dialog's title is checked through the prompter.
        click(*w, u"按钮读入文本"_s);
        QCOMPARE(f.prompter.shown.last().title, u"请输入欲打开的文本文件名："_s);
        QCOMPARE(child<QPlainTextEdit>(*w, u"编辑框_测试接收数据"_s)->toPlainText(),
                 u"R01 血常规\nR01 WBC  065 RBC 4.52\n"_s);

        // Key WBC after "R01 血常规\r\n" (12 bytes) and "R01 ": byte 17.
        combo(*w, u"组合框起始位加位1"_s)->setEditText(u"5"_s);
        edit(*w, u"编辑框取值位数1"_s)->setText(u"3"_s);
        edit(*w, u"编辑框测试对比值"_s)->setText(u"wbc"_s);
        edit(*w, u"编辑框测试位数"_s)->setText(u"4"_s);
        // Pressing Return in the start edit runs the calculation.
        QTest::keyClick(edit(*w, u"编辑框测试起始"_s), Qt::Key_Return);
        QCOMPARE(edit(*w, u"编辑框测试结果2"_s)->text(), u"065"_s);
        QCOMPARE(
            child<QPlainTextEdit>(*w, u"编辑框31"_s)->toPlainText(),
            u"查找到的文本位置：17\n从文本位置处取到原始数据：WBC \n把取到的数据删除前后空：WBC\n"
            "再次取结果所需原始数据：065\n再次把取到的数据删除前后空：065\n"_s);

        const QString out = QDir(f.site()).filePath(u"保存.txt"_s);
        f.prompter.answerFile(out);
        click(*w, u"按钮保存文本"_s);
        QFile saved(out);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // The saved file must equal the original GBK bytes, CRLF included.
        QCOMPARE(saved.readAll(), text);

        f.prompter.clear();
        f.prompter.answerFile(QDir(f.site()).filePath(u"没有.txt"_s));
        click(*w, u"按钮读入文本"_s);
        f.prompter.answerFile(QDir(f.site()).filePath(u"没有/保存.txt"_s));
        click(*w, u"按钮保存文本"_s);
        // Both failures show as critical error boxes titled 错误.
        QCOMPARE(f.prompter.texts(), (QStringList{u"打开文件失败！"_s, u"保存文件失败！"_s}));
        QCOMPARE(f.prompter.shown.last().title, u"错误"_s);
        QCOMPARE(f.prompter.shown.last().icon, Prompter::Icon::Critical);
    }
};

// Needs a full GUI application because the windows are created and shown.
QTEST_MAIN(TestSerialProfileWindow)
#include "tst_serialprofilewindow.moc"
