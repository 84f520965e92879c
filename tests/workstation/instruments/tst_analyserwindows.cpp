/*
 * Drives the analyser settings window and the unmatched results window through their named child
 * widgets against a scratch database, once per engine where a test adds engine rows, and checks
 * what an AnalyserStore over that database holds afterwards. A Fixture seeds one laboratory item
 * with three sub-items, builds a context over the database and a temporary site directory, and
 * opens the window on demand. Its ScriptedPrompter is given an answer or file before the click
 * that asks, and its shown list is read after the click to see which prompt appeared.
 */
#include "analysers/analyserstore.h"
#include "schema/schema.h"
#include "support/testsupport.h"
#include "support/widgets.h"
#include "support/workstationcontextfixture.h"
#include "ui/prompter.h"
#include "workstation/core/sessioncontext.h"
#include "workstation/core/windowregistry.h"
#include "workstation/dictionaries/spreadsheetexchange.h"
#include "workstation/instruments/analysersettingswindow.h"
#include "workstation/instruments/instrumentwindows.h"
#include "workstation/instruments/unmatchedresultswindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace exam;
using test::child;

namespace {

// A database with a laboratory item of three sub-items, and a window over it.
template<typename Window> class Fixture
{
public:
    // Leaves m_context null, and so isValid() false, when the scratch database is not usable or
    // the item row fails to insert; open() dereferences m_context, so tests check isValid() first.
    explicit Fixture(Engine engine)
        : m_db(engine, test::Tables::Shared)
    {
        // The three sub-item columns are what the mapping tests pick as "1 总蛋白" and "3 谷丙转氨酶",
        // stored as sub-item numbers 1 and 3; a fourth does not exist.
        if (!m_db.isValid() ||
            !m_db.db().exec(
                u"INSERT INTO 项目 (项目名称, 项目一, 项目二, 项目三) VALUES (?, ?, ?, ?)"_s,
                {u"肝功能"_s, u"总蛋白"_s, u"白蛋白"_s, u"谷丙转氨酶"_s}))
            return;
        // The context is built only once the database is ready, with the temporary directory as
        // its site path.
        m_context = std::make_unique<test::ContextFixture>(m_db.db(), m_site.path());
    }

    bool isValid() const { return m_context != nullptr; }
    // Replaces any earlier window; the Fixture owns it, so the returned reference stays valid
    // until open() is called again or the Fixture goes.
    Window &open()
    {
        window = std::make_unique<Window>(*m_context);
        window->show();
        return *window;
    }
    ExamDatabase &db() { return m_db.db(); }
    QString path(const QString &name) const { return m_site.filePath(name); }
    // Each call reads through a new AnalyserStore, so the checks see the database rather than what
    // the window shows; the store's return value is ignored, so a failed read looks like an empty
    // list.
    QList<AnalyserConfig> analysers()
    {
        QList<AnalyserConfig> out;
        AnalyserStore(db()).analysers(&out);
        return out;
    }
    // Same as analysers(), for the mappings of one analyser named by the argument.
    QList<TestMapping> mappings(const QString &analyser)
    {
        QList<TestMapping> out;
        AnalyserStore(db()).mappings(analyser, &out);
        return out;
    }

    ScriptedPrompter prompter;
    std::unique_ptr<Window> window;

private:
    // Holds the site directory for the context and the workbooks the exchange writes; it is
    // removed with the Fixture.
    QTemporaryDir m_site;
    test::ScratchDatabase m_db;
    std::unique_ptr<test::ContextFixture> m_context;
};

// The mapping grid, which is disabled until an analyser has been saved.
QTableWidget *grid(QWidget &w)
{
    return child<QTableWidget>(w, u"表格项目对照"_s);
}

// Always maps to the item 肝功能 with unit g/L; an empty factor is typed as an empty field, and the
// save button decides whether the mapping is stored or refused.
void enterMapping(QWidget &w, const QString &code, const QString &subItem, const QString &factor)
{
    test::typeInto(w, u"编辑框仪器代码"_s, code);
    test::choose(w, u"组合框项目名称"_s, u"肝功能"_s);
    test::choose(w, u"组合框子项"_s, subItem);
    test::typeInto(w, u"编辑框系数"_s, factor);
    test::typeInto(w, u"编辑框单位"_s, u"g/L"_s);
    test::click(w, u"按钮保存对照"_s);
}

// Runs an exchange of the mappings with a workbook through the button.
bool exchange(QWidget &w, ScriptedPrompter &prompter, const QString &buttonName,
              const QString &file)
{
    // The exchange object is looked up before the click so the spy is attached before it can
    // finish, and the file answer is queued before the click because the click asks for the file.
    auto *running = child<SpreadsheetExchange>(w, u"电子表格交换"_s);
    QSignalSpy finished(running, &SpreadsheetExchange::finished);
    prompter.answerFile(file);
    test::click(w, buttonName);
    // True only when finished fires within 20 seconds and its first argument is true; on timeout
    // the short-circuit avoids reading an empty spy.
    return finished.wait(20000) && finished.first().first().toBool();
}

} // namespace

class TestAnalyserWindows : public QObject
{
    Q_OBJECT
private slots:
    // Any warning fails the test except those beginning with the propagateSizeHints message, which
    // the pattern's negative lookahead lets through.
    void init() { test::failOnWarnings(u"^(?!This plugin does not support propagateSizeHints)"_s); }

    // registerInstrumentWindows must add both menu keys; the captions and the settings entry's
    // flag are read from the main menu table.
    void registeredUnderTheirEntries()
    {
        WindowRegistry registry;
        registerInstrumentWindows(registry);
        QVERIFY(registry.contains(MenuKey::AnalyserSettings));
        QCOMPARE(MainMenu::entry(MenuKey::AnalyserSettings).caption, u"仪器设置"_s);
        QCOMPARE(MainMenu::entry(MenuKey::AnalyserSettings).flag, u"串口设置"_s);
        QVERIFY(registry.contains(MenuKey::UnmatchedResults));
        QCOMPARE(MainMenu::entry(MenuKey::UnmatchedResults).caption, u"未匹配结果"_s);
    }

    // An analyser set up, changed and removed; settings the link could not use are refused
    // with the reason, and nothing is stored.
    void analysers_data() { test::addEngineRows(); }
    void analysers()
    {
        QFETCH(int, engine);
        Fixture<AnalyserSettingsWindow> f{Engine(engine)};
        QVERIFY(f.isValid());
        QWidget &w = f.open();
        // The mapping grid stays disabled while no analyser is selected or saved.
        QVERIFY(!grid(w)->isEnabled());

        test::typeInto(w, u"编辑框仪器名称"_s, u"生化仪"_s);
        test::choose(w, u"组合框连接方式"_s, u"TCP监听"_s);
        // A TCP listening link has no baud rate, so that combo is disabled.
        QVERIFY(!child<QComboBox>(w, u"组合框波特率"_s)->isEnabled());
        test::click(w, u"按钮保存"_s);
        // Saving with no TCP port set shows a warning, and the empty store confirms nothing was
        // written.
        QCOMPARE(f.prompter.shown.last().icon, Prompter::Icon::Warning); // no TCP port
        QVERIFY(f.analysers().isEmpty());

        // With port 5000 the same save succeeds: one row in the store and the list, and the
        // mapping grid becomes usable.
        child<QSpinBox>(w, u"数值框网络端口"_s)->setValue(5000);
        test::click(w, u"按钮保存"_s);
        QCOMPARE(f.prompter.shown.last().icon, Prompter::Icon::Information);
        QCOMPARE(f.analysers().size(), 1);
        QCOMPARE(f.analysers().first().connection, AnalyserConfig::Connection::TcpListen);
        QCOMPARE(f.analysers().first().tcpPort, 5000);
        QCOMPARE(child<QListWidget>(w, u"列表仪器"_s)->count(), 1);
        QVERIFY(grid(w)->isEnabled());

        // Changed: the same name is the same analyser.
        test::choose(w, u"组合框协议"_s, u"HL7"_s);
        // A disabled analyser is listed with the suffix （停用） after its name.
        child<QCheckBox>(w, u"复选框启用"_s)->setChecked(false);
        test::click(w, u"按钮保存"_s);
        QCOMPARE(f.analysers().size(), 1);
        QCOMPARE(f.analysers().first().protocol, LinkSettings::Protocol::Hl7);
        QVERIFY(!f.analysers().first().enabled);
        QCOMPARE(child<QListWidget>(w, u"列表仪器"_s)->item(0)->text(), u"生化仪（停用）"_s);

        // "New" clears the fields so the next save adds a second analyser instead of changing 生化仪.
        test::click(w, u"按钮新增"_s);
        QCOMPARE(test::textOf(w, u"编辑框仪器名称"_s), QString());
        test::typeInto(w, u"编辑框仪器名称"_s, u"血球仪"_s);
        test::choose(w, u"组合框连接方式"_s, u"串口"_s);
        // The port is typed into an editable combo; only the parity is changed, so the address
        // shows 9600 8E1 with 偶 giving the E.
        test::typeInto(w, u"组合框串口"_s, u"/dev/ttyUSB0"_s);
        test::choose(w, u"组合框校验"_s, u"偶"_s);
        test::click(w, u"按钮保存"_s);
        QCOMPARE(f.analysers().size(), 2);
        QCOMPARE(f.analysers().last().address(), u"serial:/dev/ttyUSB0 9600 8E1"_s);

        // Answering No keeps both analysers; the Yes answer then removes the one last saved, 血球仪,
        // leaving 生化仪.
        f.prompter.answer(Prompter::Answer::No);
        test::click(w, u"按钮删除"_s);
        QCOMPARE(f.analysers().size(), 2);
        f.prompter.answer(Prompter::Answer::Yes);
        test::click(w, u"按钮删除"_s);
        QCOMPARE(f.analysers().size(), 1);
        QCOMPARE(f.analysers().first().name, u"生化仪"_s);
    }

    // Test codes mapped to sub-items, changed through the grid, removed, and carried out
    // to a workbook and back.
    void mappings()
    {
        // Run on SQLite only, as the workbook exchange does not depend on the engine.
        Fixture<AnalyserSettingsWindow> f{Engine::Sqlite};
        QVERIFY(f.isValid());
        QWidget &w = f.open();
        test::typeInto(w, u"编辑框仪器名称"_s, u"生化仪"_s);
        test::choose(w, u"组合框连接方式"_s, u"TCP监听"_s);
        child<QSpinBox>(w, u"数值框网络端口"_s)->setValue(5000);
        test::click(w, u"按钮保存"_s);

        // TP goes to sub-item 1 with factor 10; ALT goes to sub-item 3 with no factor.
        enterMapping(w, u"TP"_s, u"1 总蛋白"_s, u"10"_s);
        enterMapping(w, u"ALT"_s, u"3 谷丙转氨酶"_s, QString());
        // Sub-item "4 " is not one of the item's three, so the save is refused with a warning and
        // the grid keeps two rows.
        enterMapping(w, u"X"_s, u"4 "_s, QString()); // no such sub-item
        QCOMPARE(f.prompter.shown.last().icon, Prompter::Icon::Warning);
        QCOMPARE(test::rowCount(grid(w)), 2);
        // The store lists ALT before TP although TP was entered first; the checks at index 1 rely
        // on that order.
        QList<TestMapping> stored = f.mappings(u"生化仪"_s);
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored.at(1).code, u"TP"_s);
        QCOMPARE(stored.at(1).subItem, 1);
        QCOMPARE(stored.at(1).factor, u"10"_s);

        // A row chosen shows in the fields; saved again it changes, not adds.
        test::selectRow(grid(w), 1);
        // Choosing a grid row loads its code and sub-item back into the fields.
        QCOMPARE(test::textOf(w, u"编辑框仪器代码"_s), u"TP"_s);
        QCOMPARE(test::textOf(w, u"组合框子项"_s), u"1 总蛋白"_s);
        test::typeInto(w, u"编辑框系数"_s, u"0.1"_s);
        test::click(w, u"按钮保存对照"_s);
        // Saving the same code again changes its factor to 0.1 and keeps two mappings.
        QCOMPARE(f.mappings(u"生化仪"_s).size(), 2);
        QCOMPARE(f.mappings(u"生化仪"_s).at(1).factor, u"0.1"_s);

        const QString workbook = f.path(u"对照.xlsx"_s);
        // Exports both mappings, deletes row 0 (ALT), then imports; ALT comes back with sub-item 3
        // and TP is not duplicated, so there are two again.
        QVERIFY(exchange(w, f.prompter, u"按钮导出"_s, workbook));
        test::selectRow(grid(w), 0);
        test::click(w, u"按钮删除对照"_s);
        QCOMPARE(f.mappings(u"生化仪"_s).size(), 1);
        QVERIFY(exchange(w, f.prompter, u"按钮导入"_s, workbook));
        QCOMPARE(test::rowCount(grid(w)), 2);
        stored = f.mappings(u"生化仪"_s);
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored.at(0).code, u"ALT"_s);
        QCOMPARE(stored.at(0).subItem, 3);
    }

    // A result no request would be offered is assigned to an unsaved request of a visit
    // whose item its code maps to, and is then offered with that request; a result without
    // such a request is discarded, with a reason.
    void unmatchedResults_data() { test::addEngineRows(); }
    void unmatchedResults()
    {
        QFETCH(int, engine);
        Fixture<UnmatchedResultsWindow> f{Engine(engine)};
        QVERIFY(f.isValid());
        ExamDatabase &db = f.db();
        // This store shares the fixture's database, so rows it writes are what the window reads.
        AnalyserStore store(db);
        AnalyserConfig chem;
        chem.name = u"ChemA"_s;
        chem.connection = AnalyserConfig::Connection::TcpListen;
        chem.tcpPort = 5000;
        QVERIFY(store.addAnalyser(chem));
        // Only TP is mapped, to sub-item 1 of 肝功能; the XX result below has no mapping.
        QVERIFY(store.setMapping({u"ChemA"_s, u"TP"_s, u"肝功能"_s, 1, {}, {}}));
        // Inserts a request row for the visit and returns its new ID, which the dialect's insert
        // yields through the ID column.
        const auto request = [&db](const QString &visit, const QString &item, bool saved) {
            return db
                .scalar(db.dialect().insert(
                            u"病人资料子表"_s,
                            {u"病人单号"_s, u"检查大项"_s, u"检查项目"_s, u"保存标志"_s}, u"ID"_s),
                        {visit, u"检验类"_s, item, saved})
                .toLongLong();
        };
        // Visit V1 gets three requests: another item, a saved 肝功能 and an unsaved 肝功能; only the
        // last is a request the TP result can be assigned to.
        request(u"V1"_s, u"血常规"_s, false);
        request(u"V1"_s, u"肝功能"_s, true);
        const qint64 liver = request(u"V1"_s, u"肝功能"_s, false);
        // Two held results from ChemA: S7 with the mapped code TP and S8 with the unmapped code
        // XX, both with value 70.
        for (const auto &[specimen, code] : {std::pair{u"S7"_s, u"TP"_s}, {u"S8"_s, u"XX"_s}})
            QVERIFY(
                db.exec(db.dialect().insert(u"仪器结果"_s, {u"仪器名称"_s, u"标本编号"_s,
                                                            u"仪器代码"_s, u"结果"_s, u"状态"_s}),
                        {u"ChemA"_s, specimen, code, u"70"_s, AnalyserStore::held()}));

        // The operator name set here is what the assignment records as handledBy.
        SessionContext::instance().operatorName = u"刘洋"_s;
        QWidget &w = f.open();
        auto *results = child<QTableWidget>(w, u"表格未匹配结果"_s);
        auto *requests = child<QTableWidget>(w, u"表格检查申请"_s);
        QCOMPARE(test::rowCount(results), 2);
        // Assigning is disabled until a search has found a request.
        QVERIFY(!child<QPushButton>(w, u"按钮分配"_s)->isEnabled());
        test::typeInto(w, u"编辑框病人单号"_s, u"V1"_s);
        test::click(w, u"按钮查找"_s);
        QCOMPARE(test::rowCount(requests), 1); // the unsaved 肝功能, not the saved one
        QCOMPARE(requests->item(0, 0)->text(), u"肝功能"_s);
        // Assigning removes the result from the grid and makes it one of the results held for the
        // liver request.
        test::click(w, u"按钮分配"_s);
        QCOMPARE(test::rowCount(results), 1);
        QList<OfferedResult> offered;
        QVERIFY(store.heldFor(liver, &offered));
        QCOMPARE(offered.size(), 1);
        QCOMPARE(offered.first().held.specimen, u"S7"_s);
        QCOMPARE(offered.first().held.handledBy, u"刘洋"_s);

        // The other code maps to nothing the visit has.
        test::click(w, u"按钮查找"_s);
        // The remaining result's code maps to nothing V1 has, so no request is listed, assigning
        // stays off and a prompt titled 未匹配结果 is shown.
        QCOMPARE(test::rowCount(requests), 0);
        QVERIFY(!child<QPushButton>(w, u"按钮分配"_s)->isEnabled());
        QCOMPARE(f.prompter.shown.last().title, u"未匹配结果"_s);

        // A cancelled reason discards nothing, a blank reason is refused with a warning, and only
        // a real reason discards the result.
        f.prompter.answerInput(std::nullopt);
        test::click(w, u"按钮丢弃"_s);
        QCOMPARE(test::rowCount(results), 1);
        f.prompter.answerInput(u" "_s);
        test::click(w, u"按钮丢弃"_s);
        QCOMPARE(f.prompter.shown.last().icon, Prompter::Icon::Warning);
        f.prompter.answerInput(u"仪器故障"_s);
        test::click(w, u"按钮丢弃"_s);
        QCOMPARE(test::rowCount(results), 0);
        QList<HeldResult> discarded;
        // The discarded result is stored with the state discarded() and keeps the reason given.
        QVERIFY(store.results(AnalyserStore::discarded(), &discarded));
        QCOMPARE(discarded.size(), 1);
        QCOMPARE(discarded.first().reason, u"仪器故障"_s);
    }
};

// QTEST_MAIN builds a full application, which the windows need.
QTEST_MAIN(TestAnalyserWindows)
#include "tst_analyserwindows.moc"
