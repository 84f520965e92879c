/*
 * Tests the result evaluation and the liver-panel autofill. Table-driven rows give evaluateResult
 * a result text, a SubItemRange, sub-item and item names, and the seven fixed prompt symbols, then
 * check which symbol comes back; a null symbol means the box is left alone. The two request tests
 * run evaluateRequest over a whole request of LabSubItemCount rows, using the previous box
 * contents as the fallback. The liver tests drive one LiverAutofill through successive
 * enterPressed calls, so the totals it remembers between calls make the order of calls matter.
 */
#include "workstation/reports/resultevaluation.h"
#include "workstation/results/liverautofill.h"

#include "common/gbk.h"
#include "support/testsupport.h"

#include <QTest>

using namespace Qt::StringLiterals;
using exam::LiverAutofill;
using exam::PromptSymbols;
using exam::SubItemRange;

// Registering SubItemRange as a metatype lets QTest::addColumn and QFETCH carry ranges in the data
// rows.
Q_DECLARE_METATYPE(exam::SubItemRange)

namespace {

const QString Low = u"低"_s;
const QString High = u"高"_s;
const QString InRange = u"常"_s;
const QString TextNormal = u"文正"_s;
const QString TextAbnormal = u"文异"_s;
const QString Grade1 = u"一级"_s;
const QString Grade2 = u"二级"_s;
// A default QString is null, unlike u""_s, so expecting Unchanged asserts that no symbol was
// chosen at all, not that an empty one was.
const QString Unchanged; // null: no rule decides

PromptSymbols symbols()
{
    // The seven symbols are all distinct, so each expected value shows which rule decided the row.
    return {Low, High, InRange, TextNormal, TextAbnormal, Grade1, Grade2};
}

// In this order the names fill rows 1 to 4 of the panel, and the row passed to enterPressed counts
// from 1.
const QStringList LiverNames{u"总蛋白"_s, u"白蛋白"_s, u"球蛋白"_s, u"白球比值"_s};

} // namespace

class TestResultEvaluation : public QObject
{
    Q_OBJECT
private slots:
    // init runs before every test function, so the warning check applies to each one afresh.
    void init() { exam::test::failOnWarnings(); }

    void evaluateResult_data()
    {
        QTest::addColumn<QString>("result");
        QTest::addColumn<SubItemRange>("range");
        QTest::addColumn<QString>("subItem");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("expected");

        // Lower 3.5 and upper 5.5; the last two fields hold the normal and abnormal texts that the
        // text rows fill in.
        const SubItemRange limits{u"3.5"_s, u"5.5"_s, {}, {}};
        const SubItemRange upperOnly{{}, u"40"_s, {}, {}};
        const SubItemRange none;
        const auto row = [](const char *name, const QString &result, const SubItemRange &range,
                            const QString &subItem, const QString &item, const QString &expected) {
            QTest::newRow(name) << result << range << subItem << item << expected;
        };
        const QString sub = u"葡萄糖"_s;
        const QString item = u"血生化"_s;
        const QString sensitivity = u"药物敏感试验"_s;
        const QString leucorrhoea = u"白带常规"_s;

        // Numbers against the limits, with a band of 1e-7 counted as within them.
        row("at the lower limit", u"3.5"_s, limits, sub, item, InRange);
        // 3.4999 is 1e-4 below the limit, well outside the band, so it is Low.
        row("below the lower limit", u"3.4999"_s, limits, sub, item, Low);
        // 3.49999995 is 5e-8 below 3.5, inside the 1e-7 band, so it still counts as within range.
        row("within the band below the lower limit", u"3.49999995"_s, limits, sub, item, InRange);
        row("within the band above the upper limit", u"5.50000001"_s, limits, sub, item, InRange);
        // 5.5000002 is 2e-7 over 5.5, past the band, so it is High.
        row("just past the band", u"5.5000002"_s, limits, sub, item, High);
        row("above the upper limit", u"5.6"_s, limits, sub, item, High);
        // Only the leading 6.1 is read, and it is above 5.5.
        row("text after the number is ignored", u"6.1mmol/L"_s, limits, sub, item, High);
        row("only an upper limit, zero", u"0"_s, upperOnly, sub, item, InRange);
        row("only an upper limit, above", u"41"_s, upperOnly, sub, item, High);
        row("no limits (or no item row)", u"100000"_s, none, sub, item, InRange);
        // Together with the next row, this pins down that an upper limit without a number flags a
        // positive result but not zero.
        row("upper limit without a number flags", u"0.5"_s, SubItemRange{{}, u"见备注"_s, {}, {}},
            sub, item, High);
        row("upper limit without a number, zero", u"0"_s, SubItemRange{{}, u"见备注"_s, {}, {}},
            sub, item, InRange);
        row("lower limit without a number never flags", u"0"_s, SubItemRange{u"无"_s, {}, {}, {}},
            sub, item, InRange);
        // The result equals the abnormal text, yet a number is judged only by the limits, and with
        // none it stays in range.
        row("a number never takes the text rules", u"1"_s, SubItemRange{{}, {}, u"阴性"_s, u"1"_s},
            sub, item, InRange);

        // What is not a number.
        row("empty result", QString(), limits, sub, item, Unchanged);
        row("leading point is text", u".5"_s, limits, sub, item, Unchanged);
        row("comparison is text", u"<0.1"_s, limits, sub, item, Unchanged);
        row("full-width digit is text", u"５.6"_s, limits, sub, item, Unchanged);
        // The result is not read as a number; it gets the same Grade1 as a bare "-" on an ordinary
        // sub-item.
        row("negative number takes the minus rule", u"-2.5"_s, limits, sub, item, Grade1);
        row("text no rule decides", u"见附页"_s, limits, sub, item, Unchanged);

        // Range values match in both directions, normal first.
        row("normal value", u"阴性"_s, SubItemRange{{}, {}, u"阴性"_s, u"阳性"_s}, sub, item,
            TextNormal);
        // The abnormal text 阳性 is contained in the result 弱阳性.
        row("short abnormal value in a longer result", u"弱阳性"_s,
            SubItemRange{{}, {}, u"阴性"_s, u"阳性"_s}, sub, item, TextAbnormal);
        // The result "-" is contained in the normal text 阴性(-).
        row("short result in a longer normal value", u"-"_s, SubItemRange{{}, {}, u"阴性(-)"_s, {}},
            sub, item, TextNormal);
        // Both texts match 阴性; the normal text is checked first, so it wins.
        row("normal before abnormal", u"阴性"_s, SubItemRange{{}, {}, u"阴"_s, u"阴性"_s}, sub,
            item, TextNormal);
        // 未见 holds the GBK bytes of 醇 across its two characters; characters do not match.
        row("whole characters only", u"未见"_s, SubItemRange{{}, {}, u"醇"_s, {}}, sub, item,
            Unchanged);

        // Positive special cases.
        row("positive anti-HBs before abnormal", u"阳性"_s, SubItemRange{{}, {}, {}, u"阳性"_s},
            u"乙肝表面抗体"_s, u"乙肝两对半"_s, TextNormal);
        // The expected symbol here is a fixed word, not one of symbols().
        row("positive chorionic gonadotropin", u"阳性"_s, SubItemRange{{}, {}, {}, u"阳性"_s},
            u"人绒毛膜促性腺激素"_s, u"早孕试验"_s, u"怀孕"_s);

        // Sensitivity words.
        row("sensitive", u"S"_s, none, u"青霉素"_s, sensitivity, u"敏感"_s);
        row("resistant", u"R"_s, none, u"青霉素"_s, sensitivity, u"耐药"_s);
        row("intermediate", u"I"_s, none, u"青霉素"_s, sensitivity, u"中敏"_s);
        // "IS" also holds an I, but S is found anywhere in the result and takes precedence over
        // the II grade rule.
        row("S on any item, before the grades", u"IS"_s, none, sub, item, u"敏感"_s);
        // The letters match only in upper case.
        row("lower-case s", u"s"_s, none, u"青霉素"_s, sensitivity, Unchanged);
        row("lower-case r", u"r"_s, none, u"青霉素"_s, sensitivity, Unchanged);

        // Grades.
        row("III", u"III"_s, none, sub, item, Grade2);
        row("IV", u"IV"_s, none, sub, item, Grade2);
        row("II", u"II"_s, none, sub, item, Grade1);
        row("++ on another sub-item", u"++"_s, none, sub, item, Grade2);
        row("minus on another sub-item", u"-"_s, none, sub, item, Grade1);
        row("plus-minus", u"+-"_s, none, sub, item, Grade1);

        // Vaginal flora and epithelium.
        row("阴道杆菌 ++", u"++"_s, none, u"阴道杆菌"_s, leucorrhoea, Grade1);
        row("阴道杆菌 -", u"-"_s, none, u"阴道杆菌"_s, leucorrhoea, Grade2);
        row("阴道杆菌 - on another item", u"-"_s, none, u"阴道杆菌"_s, item, Grade1);
        row("卵磷小 ++++", u"++++"_s, none, u"卵磷小"_s, item, Grade1);
        // The sub-item name must match whole, so 阴道杆菌数 falls back to the ordinary +++ grade.
        row("longer name is not part of the flora text", u"+++"_s, none, u"阴道杆菌数"_s, item,
            Grade2);
        // An empty name does not count as contained in the flora text.
        row("empty sub-item name", u"+++"_s, none, QString(), item, Grade2);
        row("上皮细胞 +++", u"+++"_s, none, u"上皮细胞"_s, leucorrhoea, Grade1);
        row("上皮细胞 +", u"+"_s, none, u"上皮细胞"_s, leucorrhoea, Grade2);
        row("上皮细胞 ++++ on another item", u"++++"_s, none, u"上皮细胞"_s, u"尿常规"_s, Grade2);
    }
    void evaluateResult()
    {
        QFETCH(QString, result);
        QFETCH(SubItemRange, range);
        QFETCH(QString, subItem);
        QFETCH(QString, item);
        QFETCH(QString, expected);

        // Only for this row, the test confirms the GBK bytes of the normal text do occur inside
        // the encoded result, so the Unchanged expectation proves that matching works on
        // characters.
        if (QByteArray(QTest::currentDataTag()) == "whole characters only")
            QVERIFY(exam::Gbk::encode(result).contains(exam::Gbk::encode(range.normal)));

        const QString symbol = exam::evaluateResult(result, range, subItem, item, symbols());
        // QCOMPARE treats null and empty QStrings as equal, so the null state is compared
        // separately first.
        QCOMPARE(symbol.isNull(), expected.isNull());
        QCOMPARE(symbol, expected);
    }

    void requestRowsUseTheirOwnRange()
    {
        // Row k holds k + 0.5 between the limits k and k + 1: any row read against another
        // row's limits leaves them.
        exam::LabRequestValues request;
        request.itemName = u"血生化"_s;
        QStringList before;
        for (int k = 1; k <= exam::LabSubItemCount; ++k) {
            request.subItemNames.append(u"项%1"_s.arg(k));
            request.results.append(u"%1.5"_s.arg(k));
            request.ranges.append({QString::number(k), QString::number(k + 1), {}, {}});
            before.append(u"旧%1"_s.arg(k));
        }
        // Row 3 is emptied and row 5 made text; both should keep their previous box, 旧3 and 旧5.
        request.results[2].clear();
        request.results[4] = u"<0.1"_s;
        // Row 15 has limits 15 and 16, so 99 is High. This needs LabSubItemCount of at least 15.
        request.results[14] = u"99"_s;

        QStringList expected(exam::LabSubItemCount, InRange);
        expected[2] = u"旧3"_s;
        expected[4] = u"旧5"_s;
        expected[14] = High;
        QCOMPARE(exam::evaluateRequest(request, symbols(), before), expected);
    }

    void requestWithoutItemRowOrSymbols()
    {
        // No row in 项目 and no row in 提示符: numbers are written with the empty symbol, a text
        // no rule decides keeps its box, and short lists count as empty rows.
        exam::LabRequestValues request;
        request.itemName = u"尿常规"_s;
        request.subItemNames = {u"比重"_s, u"蛋白"_s, u"颜色"_s};
        request.results = {u"1.020"_s, u"阴性"_s, QString()};
        const QStringList before{u"旧1"_s, u"旧2"_s, u"旧3"_s, u"旧4"_s};

        // With an empty PromptSymbols, the number 1.020 is in range but its symbol is empty, while
        // 阴性 with no range and the empty third result keep 旧2 and 旧3.
        const QStringList after = exam::evaluateRequest(request, PromptSymbols(), before);
        QCOMPARE(after.size(), exam::LabSubItemCount);
        QVERIFY(!after.at(0).isNull());
        QCOMPARE(after.at(0), QString(u""_s));
        QCOMPARE(after.mid(1, 3), before.mid(1, 3));
        // The fourth row has no name or result and keeps 旧4; rows past the four-entry before list
        // come back null.
        QCOMPARE(after.mid(4), QStringList(exam::LabSubItemCount - 4, QString()));
    }

    void liverPanel_data()
    {
        QTest::addColumn<QString>("totalProtein");
        QTest::addColumn<QString>("albumin");
        QTest::addColumn<QString>("globulin");
        QTest::addColumn<QString>("ratio");

        // The globulin is 27, and the ratio 1.6 is cut from a value of about 1.67 to 1.70 rather
        // than rounded up to 1.7.
        QTest::newRow("cut, not rounded") << u"72.6"_s << u"45.8"_s << u"27"_s << u"1.6/1"_s;
        QTest::newRow("whole ratio") << u"60"_s << u"40"_s << u"20"_s << u"2/1"_s;
        // 17 / 20 = 0.85 is cut to 0.8.
        QTest::newRow("ratio below 1") << u"37"_s << u"17"_s << u"20"_s << u"0.8/1"_s;
        // 21 / 2 = 10.5 is written as "10./1".
        QTest::newRow("ratio of 10 or more") << u"23"_s << u"21"_s << u"2"_s << u"10./1"_s;
        // A zero globulin gives an empty, non-null ratio, since no division is possible.
        QTest::newRow("no globulin") << u"50"_s << u"50"_s << u"0"_s << QString(u""_s);
    }
    void liverPanel()
    {
        QFETCH(QString, totalProtein);
        QFETCH(QString, albumin);
        QFETCH(QString, globulin);
        QFETCH(QString, ratio);

        LiverAutofill autofill;
        QStringList results(exam::LabSubItemCount, QString());
        results[0] = totalProtein;
        // Enter on row 1 only stores the total protein. Enter on row 2 returns the globulin for
        // row 3, Enter on row 3 returns the ratio for row 4, and Enter on row 4 returns nothing.
        QCOMPARE(autofill.enterPressed(u"肝功能"_s, LiverNames, results, 1), std::nullopt);
        results[1] = albumin;
        QCOMPARE(autofill.enterPressed(u"肝功能"_s, LiverNames, results, 2), globulin);
        results[2] = globulin;
        const std::optional<QString> written =
            autofill.enterPressed(u"肝功能"_s, LiverNames, results, 3);
        QVERIFY(written);
        QVERIFY(!written->isNull());
        QCOMPARE(*written, ratio);
        QCOMPARE(autofill.enterPressed(u"肝功能"_s, LiverNames, results, 4), std::nullopt);
    }

    void liverAlbuminFirstUsesThePreviousTotalProtein()
    {
        const QStringList albuminFirst{u"白蛋白"_s, u"球蛋白"_s, u"总蛋白"_s};
        LiverAutofill autofill;
        // With no total protein entered yet, the remembered total is 0, so albumin 40 gives 0 - 40
        // = -40.
        QCOMPARE(autofill.enterPressed(u"肝功能"_s, albuminFirst, {u"40"_s}, 1), u"-40"_s);

        autofill.enterPressed(u"肝功能"_s, LiverNames, {u"70.9"_s}, 1);
        // 70.9 is kept as the whole number 70, which the next call uses with albumin 30 to give
        // 40.
        QCOMPARE(autofill.totalProtein(), 70);
        QCOMPARE(autofill.enterPressed(u"肝功能"_s, albuminFirst, {u"30"_s}, 1), u"40"_s);
    }

    void liverActsOnlyInRowsOneToSixOfTheLiverPanel()
    {
        LiverAutofill autofill;
        autofill.enterPressed(u"肝功能"_s, LiverNames, {u"70"_s}, 1);

        // Under another item name nothing is written, and the stored total and albumin stay as
        // they were.
        QCOMPARE(autofill.enterPressed(u"肾功能"_s, LiverNames, {u"60"_s, u"40"_s}, 2),
                 std::nullopt);
        QCOMPARE(autofill.totalProtein(), 70);
        QCOMPARE(autofill.albumin(), 0);

        QStringList names(exam::LabSubItemCount, QString());
        names[5] = u"白蛋白"_s;
        names[6] = u"球蛋白"_s;
        names[7] = u"白球比值"_s;
        QStringList results(exam::LabSubItemCount, QString());
        results[5] = u"50"_s;
        // Albumin in row 6 still acts: 70 - 50 = 20 goes to the globulin box.
        QCOMPARE(autofill.enterPressed(u"肝功能"_s, names, results, 6), u"20"_s);
        results[6] = u"20"_s;
        // Enter on row 7 returns no ratio, although the ratio name sits in row 8.
        QCOMPARE(autofill.enterPressed(u"肝功能"_s, names, results, 7), std::nullopt);

        // A total protein no whole number holds leaves everything as it was.
        const QString huge = u"1"_s + QString(30, u'0');
        QCOMPARE(autofill.enterPressed(u"肝功能"_s, LiverNames, {huge}, 1), std::nullopt);
        // The call is refused whether or not a 白蛋白 name follows, and the stored total stays 70.
        QCOMPARE(autofill.enterPressed(u"肝功能"_s, {u"总蛋白"_s, u"球蛋白"_s}, {huge}, 1),
                 std::nullopt);
        QCOMPARE(autofill.totalProtein(), 70);
    }
};

// The GUI-less main runs the tests with only a core application, since no widgets are built.
QTEST_GUILESS_MAIN(TestResultEvaluation)
#include "tst_resultevaluation.moc"
