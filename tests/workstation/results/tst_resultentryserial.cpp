// The analyser input of the result entry window: real serial ports on socat pseudo
// terminals, the window's write buttons, and the journal across a closed window.

#include "common/gbk.h"
#include "resultwindowfixture.h"
#include "serialfixture.h"
#include "support/testsupport.h"
#include "ui/prompter.h"
#include "workstation/instruments/ptypair.h"
#include "workstation/results/resultentrywindow.h"

#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

using namespace Qt::StringLiterals;
using namespace exam;
using test::analyserProfile;
using test::child;
using test::resultBox;
using test::specimenProfile;

namespace {

const QByteArray First = "R010012098052\r";
const QByteArray Second = "R010013011022\r";

struct SerialSite
{
    test::ResultSite site;
    void save(const SerialProfile &port1, const SerialProfile &port2, bool use1, bool use2,
              bool imya = false)
    {
        test::saveSerialConfig(site.path(), port1, port2, use1, use2, imya);
    }
};

QPushButton *writeButton(QWidget &w, int port)
{
    return child<QPushButton>(w, u"按钮写结果%1"_s.arg(port));
}

} // namespace

class TestResultEntrySerial : public QObject
{
    Q_OBJECT
private slots:
    void init() { test::failOnWarnings(); }

    // Two messages make the caption prefix + " 2"; a write fills the fields from the first
    // and leaves " 1"; a write for another item is refused and changes nothing.
    void messagesIntoTheFields()
    {
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        SerialSite s;
        QVERIFY(s.site.prepare(scratch.db()));
        test::PtyPair pty(s.site.path(), u"p1"_s);
        QVERIFY(pty.isValid());
        s.save(analyserProfile(pty.a(), u"血常规"_s), {}, true, false);
        ScriptedPrompter prompter;
        test::logIn(u"刘洋"_s, u"检验室"_s);
        test::ContextFixture context(scratch.db(), s.site.path());
        ResultEntryWindow w(context);

        auto *status = child<QLabel>(w, u"透明标签串口状态1"_s);
        QCOMPARE(status->text(), pty.a() + u"-血常规打开成功！"_s);
        QVERIFY(status->isVisibleTo(&w));
        QVERIFY(!child<QLabel>(w, u"透明标签串口状态2"_s)->isVisibleTo(&w));
        QVERIFY(!child<QPushButton>(w, u"按钮2"_s)->isVisibleTo(&w));
        test::chooseVisit(w, 0);
        QVERIFY(!writeButton(w, 1)->isVisibleTo(&w));

        // What arrives is added to the receive box, never laid out again from the start.
        auto *received = child<QPlainTextEdit>(w, u"编辑框_连续接收"_s);
        QSignalSpy drawn(received->document(), &QTextDocument::contentsChange);
        test::Analyser analyser(pty.b());
        QVERIFY(analyser.isValid());
        QVERIFY(analyser.send(First));
        QTRY_COMPARE(writeButton(w, 1)->text(), u"血常规 1"_s);
        QVERIFY(analyser.send(Second));
        QTRY_COMPARE(writeButton(w, 1)->text(), u"血常规 2"_s);
        QVERIFY(writeButton(w, 1)->isVisibleTo(&w));
        QTRY_COMPARE(received->toPlainText(),
                     QString::fromLatin1(First + Second).replace(u'\r', u'\n'));
        QVERIFY(!drawn.isEmpty());
        for (const QList<QVariant> &change : std::as_const(drawn))
            QCOMPARE(change.at(1).toInt(), 0); // characters removed

        // No request chosen: the message stays for the request it belongs to.
        writeButton(w, 1)->click();
        QCOMPARE(prompter.lastText(), u"请先选择要写入结果的检验申请！"_s);
        QCOMPARE(writeButton(w, 1)->text(), u"血常规 2"_s);

        // A saved request takes nothing until 修改.
        QVERIFY(scratch.db().exec(
            u"UPDATE 病人资料子表 SET 保存标志 = 1 WHERE 病人单号 = ? AND 检查项目 = ?"_s,
            {u"20240620001"_s, u"肝功能"_s}));
        test::chooseRequest(w, 0);
        prompter.clear();
        writeButton(w, 1)->click();
        QCOMPARE(prompter.texts(), QStringList{u"结果已保存，请先点击【修改】！"_s});
        QCOMPARE(writeButton(w, 1)->text(), u"血常规 2"_s);
        QVERIFY(scratch.db().exec(u"UPDATE 病人资料子表 SET 保存标志 = 0"_s));
        test::chooseVisit(w, 1);
        test::chooseVisit(w, 0);

        // Another item's request: refused, nothing changes.
        test::chooseRequest(w, 0); // 肝功能
        resultBox(w, 1)->setEditText(u"typed"_s);
        prompter.clear();
        writeButton(w, 1)->click();
        QCOMPARE(prompter.texts(), QStringList{u"收到的数据不是本检验项目的！"_s});
        QCOMPARE(prompter.shown.first().title, u"提示"_s);
        QCOMPARE(resultBox(w, 1)->currentText(), u"typed"_s);
        QCOMPARE(writeButton(w, 1)->text(), u"血常规 2"_s);

        test::chooseRequest(w, 1); // 血常规
        resultBox(w, 3)->setEditText(u"kept"_s);
        prompter.clear();
        writeButton(w, 1)->click();
        QCOMPARE(prompter.texts(), QStringList());
        QCOMPARE(resultBox(w, 1)->currentText(), u"9.8"_s);
        QCOMPARE(resultBox(w, 2)->currentText(), u".52"_s);
        QCOMPARE(resultBox(w, 3)->currentText(), u"kept"_s); // no comparison key
        const QString today = QDate::currentDate().toString(u"yyyy-MM-dd"_s);
        QVERIFY(child<QLabel>(w, u"标签接收时间1"_s)->isVisibleTo(&w));
        QVERIFY2(child<QLabel>(w, u"标签接收时间1"_s)
                     ->text()
                     .startsWith(u"串口1写入的数据收到于 "_s + today),
                 qPrintable(child<QLabel>(w, u"标签接收时间1"_s)->text()));
        QCOMPARE(writeButton(w, 1)->text(), u"血常规 1"_s);
        QCOMPARE(child<QPlainTextEdit>(w, u"编辑框_连续接收"_s)->toPlainText().trimmed(),
                 QString::fromLatin1(Second).trimmed());
    }

    // With a specimen position in the profile a message goes to the request with its
    // specimen number: chosen among the shown patient's requests, refused with both
    // patients named when it is another patient's, refused with the number when no request
    // has it. A refused message stays.
    void specimenChoosesTheRequest_data()
    {
        QTest::addColumn<QString>("specimen");
        QTest::addColumn<int>("chosen");      // request row chosen before the write; -1 none
        QTest::addColumn<QString>("refusal"); // empty: written
        QTest::addColumn<int>("row");         // request row chosen after the write
        QTest::newRow("this patient's other request") << u"9900000001"_s << 0 << QString() << 1;
        QTest::newRow("this patient's, none chosen") << u"9900000001"_s << -1 << QString() << 1;
        QTest::newRow("another patient's")
            << u"9900000002"_s << 1
            << u"标本编号“9900000002”是病人 李四（病人单号 20240620002）的血常规申请，"
               "不是当前病人 张三（病人单号 20240620001）的，数据未写入！"_s
            << 1;
        QTest::newRow("no request")
            << u"9999999999"_s << 1 << u"标本编号“9999999999”没有对应的检验申请，数据未写入！"_s
            << 1;
    }
    void specimenChoosesTheRequest()
    {
        QFETCH(QString, specimen);
        QFETCH(int, chosen);
        QFETCH(QString, refusal);
        QFETCH(int, row);
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        SerialSite s;
        QVERIFY(s.site.prepare(scratch.db()));
        // 张三's 肝功能 and 血常规, 李四's 血常规.
        const QList<std::pair<int, QString>> numbers{
            {1, u"9900000003"_s}, {2, u"9900000001"_s}, {4, u"9900000002"_s}};
        for (const auto &[id, number] : numbers)
            QVERIFY(scratch.db().exec(u"UPDATE 病人资料子表 SET 标本编号 = ? WHERE ID = ?"_s,
                                      {number, id}));
        test::PtyPair pty(s.site.path(), u"p1"_s);
        QVERIFY(pty.isValid());
        s.save(specimenProfile(pty.a(), u"血常规"_s), {}, true, false);
        ScriptedPrompter prompter;
        test::logIn(u"刘洋"_s, u"检验室"_s);
        test::ContextFixture context(scratch.db(), s.site.path());
        ResultEntryWindow w(context);
        test::chooseVisit(w, 0);
        if (chosen >= 0)
            test::chooseRequest(w, chosen);

        test::Analyser analyser(pty.b());
        QVERIFY(analyser.send("R010012098052" + specimen.toLatin1() + '\r'));
        QTRY_COMPARE(writeButton(w, 1)->text(), u"血常规 1"_s);
        prompter.clear();
        writeButton(w, 1)->click();
        auto *requests = child<QTableView>(w, u"高级表格子表"_s);
        QCOMPARE(requests->currentIndex().row(), row);
        if (refusal.isEmpty()) {
            QCOMPARE(prompter.texts(), QStringList());
            QCOMPARE(resultBox(w, 1)->currentText(), u"9.8"_s);
            QCOMPARE(child<QLineEdit>(w, u"编辑框标本编号"_s)->text(), specimen);
            QVERIFY(child<QLabel>(w, u"标签接收时间1"_s)
                        ->text()
                        .startsWith(u"串口1写入标本 %1 的数据，收到于 "_s.arg(specimen)));
            QCOMPARE(writeButton(w, 1)->text(), u"血常规 0"_s);
        } else {
            QCOMPARE(prompter.texts(), QStringList{refusal});
            QCOMPARE(resultBox(w, 1)->currentText(), QString());
            QCOMPARE(writeButton(w, 1)->text(), u"血常规 1"_s);
            QVERIFY(!child<QLabel>(w, u"标签接收时间1"_s)->isVisibleTo(&w));
        }
    }

    // What arrived and was not written comes back in the next window held apart, never as
    // just received: the window says how many and since when, shows the first, and takes
    // them one at a time into the chosen request or sets them aside.
    void heldAcrossWindows()
    {
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        SerialSite s;
        QVERIFY(s.site.prepare(scratch.db()));
        test::PtyPair pty(s.site.path(), u"p1"_s);
        QVERIFY(pty.isValid());
        s.save(analyserProfile(pty.a(), u"血常规"_s), {}, true, false);
        ScriptedPrompter prompter;
        test::logIn(u"刘洋"_s, u"检验室"_s);
        test::ContextFixture context(scratch.db(), s.site.path());
        {
            ResultEntryWindow w(context);
            test::Analyser analyser(pty.b());
            QVERIFY(analyser.send(First + Second + Second + "R0100"));
            QTRY_COMPARE(writeButton(w, 1)->text(), u"血常规 3"_s);
            test::chooseVisit(w, 0);
            test::chooseRequest(w, 1);
            writeButton(w, 1)->click();
            QCOMPARE(resultBox(w, 1)->currentText(), u"9.8"_s);
        } // closed before the other two were written

        ResultEntryWindow again(context);
        test::chooseVisit(again, 0);
        auto *held = child<QWidget>(again, u"按钮取用之前接收1"_s)->parentWidget();
        QVERIFY(held->isVisibleTo(&again));
        QVERIFY(!writeButton(again, 1)->isVisibleTo(&again));
        const QString today = QDate::currentDate().toString(u"yyyy-MM-dd"_s);
        QVERIFY2(child<QLabel>(again, u"标签之前接收1"_s)
                     ->text()
                     .startsWith(u"串口1之前收到 2 条，第一条收到于 "_s + today),
                 qPrintable(child<QLabel>(again, u"标签之前接收1"_s)->text()));
        QCOMPARE(child<QLineEdit>(again, u"编辑框之前接收1"_s)->text(),
                 QString::fromLatin1(Second).trimmed());
        QCOMPARE(child<QPlainTextEdit>(again, u"编辑框_连续接收"_s)->toPlainText(), QString());

        // Taken only into a chosen request that is open.
        auto *take = child<QPushButton>(again, u"按钮取用之前接收1"_s);
        take->click();
        QCOMPARE(prompter.texts(), QStringList{u"请先选择要写入结果的检验申请！"_s});
        test::chooseRequest(again, 1);
        take->click();
        QCOMPARE(resultBox(again, 1)->currentText(), u"1.1"_s);
        QCOMPARE(resultBox(again, 2)->currentText(), u".22"_s);
        QVERIFY(
            child<QLabel>(again, u"标签之前接收1"_s)->text().startsWith(u"串口1之前收到 1 条"_s));

        // Set aside after a question; Cancel keeps it.
        auto *aside = child<QPushButton>(again, u"按钮搁置之前接收1"_s);
        prompter.clear();
        prompter.answer(Prompter::Answer::Cancel);
        aside->click();
        QCOMPARE(prompter.texts(),
                 QStringList{
                     u"之前收到的 1 条数据将不再写入结果（接收记录中仍保留）。是否全部搁置？"_s});
        QVERIFY(held->isVisibleTo(&again));
        aside->click();
        QVERIFY(!held->isVisibleTo(&again));
        QCOMPARE(resultBox(again, 1)->currentText(), u"1.1"_s);
    }

    // A port that does not open keeps its write button hidden, even when its journal brings
    // back messages that an earlier window did not write.
    void portThatDoesNotOpen()
    {
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        SerialSite s;
        QVERIFY(s.site.prepare(scratch.db()));
        test::PtyPair pty(s.site.path(), u"p1"_s);
        QVERIFY(pty.isValid());
        s.save(analyserProfile(pty.a(), u"血常规"_s), {}, true, false);
        ScriptedPrompter prompter;
        test::logIn(u"刘洋"_s, u"检验室"_s);
        test::ContextFixture context(scratch.db(), s.site.path());
        {
            ResultEntryWindow w(context);
            test::Analyser analyser(pty.b());
            QVERIFY(analyser.send(First + Second));
            QTRY_COMPARE(writeButton(w, 1)->text(), u"血常规 2"_s);
        }

        s.save(analyserProfile(s.site.path() + u"/没有这个串口"_s, u"血常规"_s), {}, true, false);
        ResultEntryWindow again(context);
        QCOMPARE(child<QLabel>(again, u"透明标签串口状态1"_s)->text(), u"串口1打开未成功"_s);
        test::chooseVisit(again, 0);
        test::chooseRequest(again, 1);
        QVERIFY(!writeButton(again, 1)->isVisibleTo(&again));
        QCOMPARE(prompter.texts(), QStringList());
    }

    // With IMYA a transcript file replays through port 2, even with the port itself unused.
    void transcriptIntoPortTwo()
    {
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        SerialSite s;
        QVERIFY(s.site.prepare(scratch.db()));
        s.save({}, analyserProfile(u"/dev/null-port"_s, u"血常规"_s), false, false, true);
        const QString transcript = QDir(s.site.path()).filePath(u"仪器记录.txt"_s);
        QFile file(transcript);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(First);
        file.close();
        ScriptedPrompter prompter;
        test::logIn(u"刘洋"_s, u"检验室"_s);
        test::ContextFixture context(scratch.db(), s.site.path());
        ResultEntryWindow w(context);
        test::chooseVisit(w, 0);
        auto *load = child<QPushButton>(w, u"按钮2"_s);
        QVERIFY(load->isVisibleTo(&w));
        QVERIFY(child<QPlainTextEdit>(w, u"编辑框_连续接收2"_s)->isVisibleTo(&w));

        prompter.answerFile(s.site.path() + u"/没有这个文件.txt"_s);
        load->click();
        QCOMPARE(prompter.lastText(), u"打开文件失败！"_s);
        QCOMPARE(prompter.shown.last().title, u"错误"_s);
        QCOMPARE(prompter.shown.last().icon, Prompter::Icon::Critical);
        QVERIFY(!writeButton(w, 2)->isVisibleTo(&w)); // nothing to write

        prompter.answerFile(transcript);
        load->click();
        QCOMPARE(prompter.shown.last().title, u"请输入欲打开的文本文件名："_s);
        QTRY_COMPARE(child<QPlainTextEdit>(w, u"编辑框_连续接收2"_s)->toPlainText().trimmed(),
                     QString::fromLatin1(First).trimmed());
        QVERIFY(writeButton(w, 2)->isVisibleTo(&w));
        test::chooseRequest(w, 1);
        writeButton(w, 2)->click();
        QCOMPARE(resultBox(w, 1)->currentText(), u"9.8"_s);
        // With IMYA the button stays for the next transcript.
        QVERIFY(writeButton(w, 2)->isVisibleTo(&w));
    }
};

QTEST_MAIN(TestResultEntrySerial)
#include "tst_resultentryserial.moc"
