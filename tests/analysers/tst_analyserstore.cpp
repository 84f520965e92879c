/*
 * Tests AnalyserStore on each database engine row: analyser and mapping configuration, held
 * results built from stored messages and how they are offered, taken, assigned and discarded,
 * host-query answers, and unit-factor conversion. Each test builds a Laboratory fixture on a fresh
 * scratch database and fills it before use. The store's effects are checked through its own read
 * calls and, where needed, by querying the scratch database directly.
 */
#include "analysers/analyserstore.h"
#include "support/testsupport.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

// A scratch database with two items, an analyser mapped to them and two visits whose
// laboratory requests carry specimen numbers.
struct Laboratory
{
    // scratch is declared before store, so it is constructed first and store can bind to its
    // database here.
    explicit Laboratory(Engine engine)
        : scratch(engine, test::Tables::Shared)
        , store(scratch.db())
    {
    }

    bool fill()
    {
        ExamDatabase &db = scratch.db();
        // Inserts one catalogue item with up to three sub-item columns, 项目一 to 项目三, one per
        // numeral in the list.
        const auto item = [&db](const QString &name, const QStringList &subs) {
            QStringList columns{u"项目名称"_s};
            QVariantList values{name};
            const QStringList numerals{u"一"_s, u"二"_s, u"三"_s};
            for (int i = 0; i < subs.size(); ++i) {
                columns << u"项目"_s + numerals.at(i);
                values << subs.at(i);
            }
            return bool(db.exec(db.dialect().insert(u"项目"_s, columns), values));
        };
        // 血糖 has one sub-item and 肝功能 three, which is what makes ALT's sub-item 3 below a valid
        // mapping.
        if (!item(u"血糖"_s, {u"空腹血糖"_s}) ||
            !item(u"肝功能"_s, {u"总蛋白"_s, u"白蛋白"_s, u"谷丙转氨酶"_s}))
            return false;
        AnalyserConfig chem;
        chem.name = u"ChemA"_s;
        chem.connection = AnalyserConfig::Connection::TcpListen;
        chem.tcpPort = 5000;
        if (!store.addAnalyser(chem))
            return false;
        // TP carries a factor of 10 and unit g/L, so a TP value of 4.5 is later offered as 45.0
        // g/L. GLU and ALT pass values through unchanged.
        for (const TestMapping &m :
             {TestMapping{u"ChemA"_s, u"GLU"_s, u"血糖"_s, 1, {}, {}},
              TestMapping{u"ChemA"_s, u"ALT"_s, u"肝功能"_s, 3, {}, {}},
              TestMapping{u"ChemA"_s, u"TP"_s, u"肝功能"_s, 1, u"10"_s, u"g/L"_s}}) {
            if (!store.setMapping(m))
                return false;
        }
        // Request IDs are appended in insertion order: the S1 血糖 request, the S1 肝功能 request, then
        // the S2 肝功能 request. The tests index requestIds by that order.
        return visit(u"20240601001"_s, u"男"_s, {{u"血糖"_s, u"S1"_s}, {u"肝功能"_s, u"S1"_s}}) &&
               visit(u"20240601002"_s, u"女"_s, {{u"肝功能"_s, u"S2"_s}});
    }

    bool visit(const QString &number, const QString &sex,
               const QList<std::pair<QString, QString>> &requests)
    {
        ExamDatabase &db = scratch.db();
        // 流水号 is KXRD- followed by the last six characters of the visit number.
        if (!db.exec(
                u"INSERT INTO 病人资料主表 (病人单号, 流水号, 姓名, 性别) VALUES (?, ?, ?, ?)"_s,
                {number, u"KXRD-"_s + number.right(6), u"某某"_s, sex}))
            return false;
        for (const auto &[item, specimen] : requests) {
            bool ok = false;
            // The insert returns the new ID through scalar(). Every request is 检验类, so each one
            // falls within the laboratory category.
            const qint64 id = db.scalar(db.dialect().insert(u"病人资料子表"_s,
                                                            {u"病人单号"_s, u"检查大项"_s,
                                                             u"检查项目"_s, u"标本编号"_s},
                                                            u"ID"_s),
                                        {number, u"检验类"_s, item, specimen}, &ok)
                                  .toLongLong();
            if (!ok)
                return false;
            requestIds << id;
        }
        return true;
    }

    AnalyserMessage message(const QList<std::pair<QString, QString>> &specimenCodes)
    {
        AnalyserMessage m;
        // A fixed raw text, which heldResults later expects to find stored byte for byte.
        m.text = "H|\\^&\rL|1\r";
        // Each specimen and code pair becomes one result with the same value, unit, range and
        // measurement time, so only the specimen and code decide how a result is matched.
        for (const auto &[specimen, code] : specimenCodes)
            m.results << AnalyserResult{
                specimen,    code,       u"4.5"_s,
                u"mmol/L"_s, u"N"_s,     u"3.9 to 6.1"_s,
                u"F"_s,      u"ChemA"_s, QDateTime(QDate(2024, 6, 1), QTime(8, 30)),
                {}};
        return m;
    }

    test::ScratchDatabase scratch;
    AnalyserStore store;
    QList<qint64> requestIds; // S1 血糖, S1 肝功能, S2 肝功能
};

// Formats an offer as "code subItem value unit". The two-argument arg fills %3 and %4 together.
QStringList offered(const QList<OfferedResult> &results)
{
    QStringList out;
    for (const OfferedResult &o : results)
        out << u"%1 %2 %3 %4"_s.arg(o.held.code).arg(o.subItem).arg(o.value, o.unit);
    return out;
}

// An empty specimen leaves a leading space, as in " ALT".
QStringList codes(const QList<HeldResult> &results)
{
    QStringList out;
    for (const HeldResult &r : results)
        out << r.specimen + u' ' + r.code;
    return out;
}

} // namespace

class TestAnalyserStore : public QObject
{
    Q_OBJECT
private slots:
    void init() { test::failOnWarnings(); }

    void analysersAndMappings_data() { test::addEngineRows(); }
    void analysersAndMappings()
    {
        EXAM_FETCH_ENGINE(e);
        Laboratory lab{e};
        QVERIFY2(lab.scratch.isValid(), qPrintable(lab.scratch.error()));
        QVERIFY2(lab.fill(),
                 qPrintable(lab.store.errorString() + lab.scratch.db().lastError().message));
        AnalyserStore &store = lab.store;

        AnalyserConfig serial;
        serial.name = u"血球仪-1"_s;
        serial.protocol = LinkSettings::Protocol::Hl7;
        serial.port = u"/dev/ttyUSB0"_s;
        serial.baudRate = 115200;
        serial.parity = u"偶"_s;
        serial.stopBits = u"2"_s;
        // Adding the same name twice is refused, and the error names the reason.
        QVERIFY2(store.addAnalyser(serial), qPrintable(store.errorString()));
        QVERIFY(!store.addAnalyser(serial));
        QVERIFY(store.errorString().contains(u"exists already"_s));
        AnalyserConfig bad = serial;
        // A name containing a path component is refused, and so is an unknown charset, even with
        // an otherwise valid name.
        bad.name = u"../x"_s;
        QVERIFY(!store.addAnalyser(bad));
        bad.name = u"x"_s;
        bad.charset = u"NOSUCH"_s;
        QVERIFY(!store.addAnalyser(bad));

        QList<AnalyserConfig> all;
        QVERIFY(store.analysers(&all));
        // ChemA, added by fill(), comes first and the serial analyser second. The address texts
        // show connection details derived from the fields: here the parity 偶 appears as E and the
        // stop bits as the final 2.
        QCOMPARE(all.size(), 2);
        QCOMPARE(all.at(1), serial);
        QCOMPARE(all.at(1).address(), u"serial:/dev/ttyUSB0 115200 8E2"_s);
        QCOMPARE(all.at(0).address(), u"listen:0.0.0.0:5000"_s);

        // Mappings: checked against the analysers and the catalogue; changed in place.
        QVERIFY(!store.setMapping({u"NoSuch"_s, u"GLU"_s, u"血糖"_s, 1, {}, {}}));
        QVERIFY(!store.setMapping({u"ChemA"_s, u"GLU"_s, u"血糖"_s, 2, {}, {}})); // not in use
        QVERIFY(!store.setMapping({u"ChemA"_s, u"GLU"_s, u"尿常规"_s, 1, {}, {}}));
        // Sub-item 16 is past the 15 result columns.
        QVERIFY(!store.setMapping({u"ChemA"_s, u"GLU"_s, u"血糖"_s, 16, {}, {}}));
        // A non-numeric factor is refused.
        QVERIFY(!store.setMapping({u"ChemA"_s, u"GLU"_s, u"血糖"_s, 1, u"x"_s, {}}));
        // Same analyser, code and item as an existing mapping, so it replaces that mapping in
        // place. The count stays three and GLU keeps position 1 with the new factor.
        QVERIFY(store.setMapping({u"ChemA"_s, u"GLU"_s, u"血糖"_s, 1, u"18"_s, u"mg/dL"_s}));
        QList<TestMapping> mappings;
        QVERIFY(store.mappings(u"ChemA"_s, &mappings));
        QCOMPARE(mappings.size(), 3);
        QCOMPARE(mappings.at(1).code, u"GLU"_s);
        QCOMPARE(mappings.at(1).factor, u"18"_s);
        QVERIFY(store.removeMapping(u"ChemA"_s, u"GLU"_s, u"血糖"_s));
        // The second removal fails because nothing is left to remove.
        QVERIFY(!store.removeMapping(u"ChemA"_s, u"GLU"_s, u"血糖"_s));

        // Removing the analyser also removes its mappings. Listing mappings for the now-unknown
        // name still succeeds, with an empty list.
        QVERIFY(store.removeAnalyser(u"ChemA"_s));
        QVERIFY(!store.removeAnalyser(u"ChemA"_s));
        QVERIFY(store.mappings(u"ChemA"_s, &mappings));
        QVERIFY(mappings.isEmpty());
    }

    // Stored messages make held results; a request is offered those of its specimen whose
    // code maps to its item (the factor applied); the rest are unmatched until assigned.
    void heldResults_data() { test::addEngineRows(); }
    void heldResults()
    {
        EXAM_FETCH_ENGINE(e);
        Laboratory lab{e};
        QVERIFY(lab.scratch.isValid());
        QVERIFY(lab.fill());
        AnalyserStore &store = lab.store;
        QString position;
        // Before any message is stored, the committed position is empty.
        QVERIFY(store.committedPosition(u"ChemA"_s, &position));
        QVERIFY(position.isEmpty());
        // Five results cover each case: S1 GLU matches the glucose request, S1 TP matches the
        // liver request, S1 K has no mapping, S9 has no request, and ALT has no specimen.
        const AnalyserMessage received = lab.message({{u"S1"_s, u"GLU"_s},
                                                      {u"S1"_s, u"TP"_s},
                                                      {u"S1"_s, u"K"_s},
                                                      {u"S9"_s, u"GLU"_s},
                                                      {QString(), u"ALT"_s}});
        // A message with only a host query and no results still advances the committed position.
        AnalyserMessage query;
        query.queries << HostQuery{u"S1"_s, {}, false};
        QVERIFY2(store.storeMessages({{u"ChemA"_s, received, u"20240601 120"_s},
                                      {u"ChemA"_s, query, u"20240601 180"_s}}),
                 qPrintable(store.errorString()));
        QVERIFY(store.committedPosition(u"ChemA"_s, &position));
        // The committed position is that of the last message in the batch.
        QCOMPARE(position, u"20240601 180"_s);
        QCOMPARE(lab.scratch.db()
                     .scalar(u"SELECT 原文 FROM 仪器消息 WHERE 日志位置 = ?"_s, {u"20240601 120"_s})
                     .toByteArray(),
                 QByteArray("H|\\^&\rL|1\r"));
        QCOMPARE(lab.scratch.db()
                     .scalar(u"SELECT 类型 FROM 仪器消息 WHERE 日志位置 = ?"_s, {u"20240601 180"_s})
                     .toString(),
                 u"查询"_s);

        const qint64 glucose = lab.requestIds.at(0);
        const qint64 liver = lab.requestIds.at(1);
        QList<OfferedResult> offers;
        QVERIFY(store.heldFor(glucose, &offers));
        // GLU goes to sub-item 1 unchanged. The trailing space in the format is where the unit
        // starts.
        QCOMPARE(offered(offers), QStringList{u"GLU 1 4.5 "_s + u"mmol/L"_s});
        QVERIFY(store.heldFor(liver, &offers));
        // TP becomes 4.5 × 10 = 45.0, with the value's one decimal kept. No ALT is offered here,
        // because the ALT result carried no specimen.
        QCOMPARE(offered(offers), QStringList{u"TP 1 45.0 g/L"_s});
        QCOMPARE(offers.at(0).held.measured, QDateTime(QDate(2024, 6, 1), QTime(8, 30)));
        QList<HeldResult> unmatched;
        QVERIFY(store.unmatched(&unmatched));
        // Unmatched results are listed in the order they arrived.
        QCOMPARE(codes(unmatched), (QStringList{u"S1 K"_s, u"S9 GLU"_s, u" ALT"_s}));

        // Taken once: never offered again, never taken twice; all or none.
        QVERIFY(store.take({offers.at(0).held.id}, liver, u"刘洋"_s));
        QVERIFY(store.heldFor(liver, &offers));
        QVERIFY(offers.isEmpty());
        QVERIFY(store.heldFor(glucose, &offers));
        const qint64 glu = offers.at(0).held.id;
        // The batch pairs GLU with an ID that is not a held result, so the whole take is refused
        // and the GLU offer is still there afterwards.
        QVERIFY(!store.take({glu, unmatched.at(0).id - 100}, glucose, u"刘洋"_s));
        QVERIFY(store.heldFor(glucose, &offers));
        QCOMPARE(offers.size(), 1);
        QList<HeldResult> taken;
        // A taken result records who took it and the request it went to.
        QVERIFY(store.results(AnalyserStore::taken(), &taken));
        QCOMPARE(taken.size(), 1);
        QCOMPARE(taken.at(0).handledBy, u"刘洋"_s);
        QCOMPARE(taken.at(0).requestId, liver);

        // An unmatched result assigned to a request is offered there; discarding needs a reason.
        const HeldResult alt = unmatched.at(2);
        const qint64 other = lab.requestIds.at(2);
        // Assigning to a request ID that does not exist is refused.
        QVERIFY(!store.assign(alt.id, 999999, u"刘洋"_s));
        // Assigned to the S2 肝功能 request, ALT is offered at sub-item 3. ALT has no factor, so the
        // value and unit stay 4.5 mmol/L.
        QVERIFY(store.assign(alt.id, other, u"刘洋"_s));
        QVERIFY(store.heldFor(other, &offers));
        QCOMPARE(offered(offers), QStringList{u"ALT 3 4.5 mmol/L"_s});
        // A reason made only of spaces counts as no reason.
        QVERIFY(!store.discard({unmatched.at(0).id}, u"  "_s, u"刘洋"_s));
        QVERIFY(store.discard({unmatched.at(0).id}, u"复查"_s, u"刘洋"_s));
        // A discarded result cannot be taken afterwards.
        QVERIFY(!store.take({unmatched.at(0).id}, glucose, u"刘洋"_s));
        QVERIFY(store.unmatched(&unmatched));
        QCOMPARE(codes(unmatched), QStringList{u"S9 GLU"_s});
    }

    // Host queries: the unsaved requests of the specimen, in the analyser's codes.
    void hostQueries_data() { test::addEngineRows(); }
    void hostQueries()
    {
        EXAM_FETCH_ENGINE(e);
        Laboratory lab{e};
        QVERIFY(lab.scratch.isValid());
        QVERIFY(lab.fill());
        QList<Astm::QueryAnswer> found;
        // Four queries go in but only two answers come back. The S9 query has no requests, and the
        // last query, with its flag set, produces no answer.
        QVERIFY(lab.store.answerQueries(u"ChemA"_s,
                                        {{u"S1"_s, {}, false},
                                         {u"S2"_s, {u"ALT"_s}, false},
                                         {u"S9"_s, {}, false},
                                         {u"S1"_s, {}, true}},
                                        &found));
        QCOMPARE(found.size(), 2);
        QCOMPARE(found.at(0).patient, u"20240601001"_s);
        QCOMPARE(found.at(0).sex, u"M"_s);
        // S1's answer lists GLU for 血糖, then TP and ALT for 肝功能. Sex 男 is sent as M.
        QCOMPARE(found.at(0).codes, (QStringList{u"GLU"_s, u"TP"_s, u"ALT"_s}));
        QCOMPARE(found.at(1).sex, u"F"_s);
        QCOMPARE(found.at(1).codes, QStringList{u"ALT"_s});
        // A saved request is not asked for again.
        QVERIFY(lab.scratch.db().exec(u"UPDATE 病人资料子表 SET 保存标志 = ? WHERE ID = ?"_s,
                                      {true, lab.requestIds.at(0)}));
        QVERIFY(lab.store.answerQueries(u"ChemA"_s, {{u"S1"_s, {}, false}}, &found));
        QCOMPARE(found.at(0).codes, (QStringList{u"TP"_s, u"ALT"_s}));
    }

    void factors_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("factor");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << u"5.4"_s << QString() << u"5.4"_s;
        // 5.4 × 18.016 = 97.2864, which is rounded to the value's one decimal: 97.3. 72 × 0.5
        // gives 36 with no decimals, because 72 has none. Text values and values prefixed with <
        // are returned unchanged.
        QTest::newRow("decimals kept") << u"5.4"_s << u"18.016"_s << u"97.3"_s;
        QTest::newRow("whole") << u"72"_s << u"0.5"_s << u"36"_s;
        QTest::newRow("text") << u"阳性"_s << u"2"_s << u"阳性"_s;
        QTest::newRow("below range") << u"<0.1"_s << u"2"_s << u"<0.1"_s;
    }
    void factors()
    {
        QFETCH(QString, value);
        QFETCH(QString, factor);
        QFETCH(QString, expected);
        QCOMPARE(AnalyserStore::applyFactor(value, factor), expected);
    }
};

QTEST_GUILESS_MAIN(TestAnalyserStore)
#include "tst_analyserstore.moc"
