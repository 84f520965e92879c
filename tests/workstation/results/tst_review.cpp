/*
 * Tests the review of saved results and the delta check against earlier results. Each test fills
 * the permission table through operators() and sets the review switch through ReviewStore. It then
 * saves with ResultStore and checks the request row, the pending list, release and give-back,
 * amendment history and print refusals. Release and give-back take the stamp read with the pending
 * list, so a change to the row in between makes them fail. The delta tests first check limit
 * parsing and patient matching alone, then the previous-result lookup of DeltaCheck on a built
 * history.
 */
#include "resultfixture.h"
#include "support/testsupport.h"
#include "workstation/reports/amendmentstore.h"
#include "workstation/reports/reportstore.h"
#include "workstation/reports/reviewstore.h"
#include "workstation/results/deltacheck.h"
#include "workstation/results/resultstore.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

// The category given to every laboratory request and passed to pending() to list only those.
const QString kLab = u"检验类"_s;

// The laboratory of the tests: 刘洋 examines, 王芳 reviews, 赵敏 examines and releases her
// own results, 李强 of radiology reviews too.
bool operators(ExamDatabase &db)
{
    // Covers an examiner without the review right, a reviewer, a reviewer who also auto-reviews,
    // and a reviewer of another department. The first failed insert stops the loop and returns
    // false.
    const struct
    {
        QString name;
        QString department;
        bool reviews;
        bool autoReviews;
    } rows[] = {{u"刘洋"_s, u"检验室"_s, false, false},
                {u"王芳"_s, u"检验室"_s, true, false},
                {u"赵敏"_s, u"检验室"_s, true, true},
                {u"李强"_s, u"放射科"_s, true, false}};
    for (const auto &r : rows) {
        if (!db.exec(
                u"INSERT INTO 权限表 (操作员, 所属科室, 是否审核, 是否自动审核) VALUES (?, ?, ?, ?)"_s,
                {r.name, r.department, r.reviews, r.autoReviews}))
            return false;
    }
    return true;
}

// Builds a laboratory save with the given results; the reason defaults to empty because a first
// save replaces nothing and needs none.
ResultSave labSave(qint64 id, const QString &examiner, const QStringList &results,
                   const QString &reason = {})
{
    ResultSave s;
    s.requestId = id;
    s.department = Department::Laboratory;
    s.operatorName = examiner;
    s.specimen = u"血清"_s;
    s.results = results;
    s.reason = reason;
    return s;
}

} // namespace

class TestReview : public QObject
{
    Q_OBJECT
private slots:
    // Called by QTest before every test function.
    void init() { test::failOnWarnings(); }

    // Who releases a saved result: nobody asks without the switch; with it the examiner's
    // own right releases at once, else it waits for a reviewer.
    void saveSetsTheReviewState_data()
    {
        // Each row gives the switch, who saves, and the expected review state, reviewer, review
        // kind and whether printing is allowed.
        QTest::addColumn<int>("engine");
        QTest::addColumn<bool>("required");
        QTest::addColumn<QString>("examiner");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("reviewer");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("printable");
        // Three rows per engine: switch off, switch on with a plain examiner, switch on with an
        // examiner who has the auto-review right.
        for (const Engine engine : {Engine::Sqlite, Engine::PostgreSql}) {
            const QByteArray e = test::engineName(engine).toUtf8();
            QTest::newRow(e + ", no review")
                << int(engine) << false << u"刘洋"_s << QString() << u"刘洋"_s << QString() << true;
            QTest::newRow(e + ", pending") << int(engine) << true << u"刘洋"_s << u"待审核"_s
                                           << QString() << QString() << false;
            QTest::newRow(e + ", own right") << int(engine) << true << u"赵敏"_s << u"已审核"_s
                                             << u"赵敏"_s << u"自动"_s << true;
        }
    }
    void saveSetsTheReviewState()
    {
        EXAM_SCRATCH_TABLES(scratch);
        QFETCH(bool, required);
        QFETCH(QString, examiner);
        QFETCH(QString, state);
        QFETCH(QString, reviewer);
        QFETCH(QString, kind);
        QFETCH(bool, printable);
        test::ResultData data(scratch.db());
        QVERIFY(operators(scratch.db()));
        ReviewStore review(scratch.db());
        // The switch is stored and read back as an optional, so a failed read can be told apart
        // from false.
        QVERIFY(review.setReviewRequired(required));
        QCOMPARE(review.reviewRequired(), std::optional<bool>(required));
        const qint64 id = data.request(u"20240620001"_s, u"KXRD-000001"_s, kLab, u"肝功能"_s);

        ResultStore store(scratch.db());
        QVERIFY2(store.save(labSave(id, examiner, {u"85"_s})), qPrintable(store.errorString()));
        const QSqlRecord row = data.stored(id);
        QCOMPARE(row.value(u"审核状态"_s).toString(), state);
        QCOMPARE(row.value(u"审核者"_s).toString(), reviewer);
        QCOMPARE(row.value(u"审核方式"_s).toString(), kind);
        // A review time is stamped only for an automatic release; with the switch off no kind and
        // no time are written.
        QCOMPARE(toDateTime(row.value(u"审核时间"_s)).isValid(), kind == u"自动"_s);
        // An empty refusal text means printing is allowed; an empty optional would mean the lookup
        // failed.
        const auto refusal = review.printRefusal(id);
        QVERIFY(refusal);
        QCOMPARE(refusal->isEmpty(), printable);
        if (!printable) {
            // Says who may review: the department's reviewers, not the examiner.
            QVERIFY(refusal->contains(u"王芳"_s));
            QVERIFY(refusal->contains(u"赵敏"_s));
            QVERIFY(!refusal->contains(u"李强"_s));
            QVERIFY(refusal->contains(u"尚未审核"_s));
        }
    }

    // 审核 and 退回: the reviewer is never the examiner; what was shown must still be there.
    void reviewDecisions_data() { test::addEngineRows(); }
    void reviewDecisions()
    {
        EXAM_SCRATCH_TABLES(scratch);
        test::ResultData data(scratch.db());
        QVERIFY(operators(scratch.db()));
        ReviewStore review(scratch.db());
        QVERIFY(review.setReviewRequired(true));
        ResultStore store(scratch.db());
        const qint64 first = data.request(u"20240620001"_s, u"KXRD-000001"_s, kLab, u"肝功能"_s);
        const qint64 second = data.request(u"20240620001"_s, u"KXRD-000001"_s, kLab, u"血常规"_s);
        // Saved in the order of the requests; 血常规 is dated back below.
        const qint64 xray =
            data.request(u"20240620001"_s, u"KXRD-000001"_s, u"放射类"_s, u"胸片"_s);
        QVERIFY(store.save(labSave(first, u"刘洋"_s, {u"85"_s})));
        QVERIFY(store.save(labSave(second, u"刘洋"_s, {u"4.5"_s})));
        ResultSave film;
        film.requestId = xray;
        film.department = Department::Radiology;
        film.operatorName = u"李强"_s;
        film.position = u"胸部"_s;
        film.findings = u"两肺清晰"_s;
        QVERIFY(store.save(film));
        // 血常规 was saved an hour before 肝功能 (the saves above share their second).
        QVERIFY(scratch.db().exec(u"UPDATE 病人资料子表 SET 检查日期 = ? WHERE ID = ?"_s,
                                  {QDateTime::currentDateTime().addSecs(-3600), second}));

        // The category's pending requests, the oldest save first.
        auto pending = review.pending(kLab);
        QVERIFY(pending);
        QCOMPARE(pending->size(), 2);
        QCOMPARE(pending->at(0).item, u"血常规"_s);
        QCOMPARE(pending->at(0).examiner, u"刘洋"_s);
        QCOMPARE(pending->at(0).name, QString()); // no visit row: still listed
        QCOMPARE(pending->at(1).results.value(0), u"85"_s);
        // An empty category lists every pending request: the two laboratory ones and the film.
        QCOMPARE(review.pending(QString())->size(), 3);

        // Index 1 is 肝功能, since 血常规 now sorts first as the older save.
        const PendingReview shown = pending->at(1);
        // The examiner of a result may not release it, even with a valid stamp.
        QVERIFY(!review.release(shown.id, shown.stamp, u"刘洋"_s));
        QCOMPARE(review.errorString(), ReviewStore::ownResultText());
        QVERIFY2(review.release(shown.id, shown.stamp, u"王芳"_s),
                 qPrintable(review.errorString()));
        QSqlRecord row = data.stored(first);
        QCOMPARE(row.value(u"审核状态"_s).toString(), u"已审核"_s);
        QCOMPARE(row.value(u"审核者"_s).toString(), u"王芳"_s);
        QCOMPARE(row.value(u"审核方式"_s).toString(), u"人工"_s);
        QVERIFY(toDateTime(row.value(u"审核时间"_s)).isValid());
        QCOMPARE(review.printRefusal(first), std::optional<QString>(QString()));
        // A second reviewer who saw the same list is refused.
        QVERIFY(!review.release(shown.id, shown.stamp, u"赵敏"_s));
        QCOMPARE(review.errorString(), ReviewStore::changedMeanwhileText());

        // 退回 needs a reason, and keeps it for the examiner.
        const PendingReview other = pending->at(0);
        // A reason of only spaces counts as no reason.
        QVERIFY(!review.giveBack(other.id, other.stamp, u"王芳"_s, u"  "_s));
        QVERIFY(review.giveBack(other.id, other.stamp, u"王芳"_s, u"标本溶血"_s));
        row = data.stored(second);
        QCOMPARE(row.value(u"审核状态"_s).toString(), u"已退回"_s);
        QCOMPARE(row.value(u"退回原因"_s).toString(), u"标本溶血"_s);
        // Giving back clears the reviewer, and the reason is kept for the print refusal.
        QCOMPARE(row.value(u"审核者"_s).toString(), QString());
        QVERIFY(review.printRefusal(second)->contains(u"标本溶血"_s));
        // Both laboratory requests have left the pending list: one released, one given back.
        QCOMPARE(review.pending(kLab)->size(), 0);

        // Printing the patient's laboratory report marks only what was released.
        ReportStore reports(scratch.db());
        // Marks by patient number and category, and only the released request gets the printed
        // flag.
        QVERIFY(reports.setPrinted(u"20240620001"_s, kLab, true));
        QCOMPARE(toYesNo(data.stored(first).value(u"打印标志"_s)), true);
        QCOMPARE(toYesNo(data.stored(second).value(u"打印标志"_s)), false);
    }

    // An examiner's save between showing and reviewing wins: the review is refused.
    void saveMeanwhileRefusesTheReview_data() { test::addEngineRows(); }
    void saveMeanwhileRefusesTheReview()
    {
        EXAM_SCRATCH_TABLES(scratch);
        test::ResultData data(scratch.db());
        QVERIFY(operators(scratch.db()));
        ReviewStore review(scratch.db());
        QVERIFY(review.setReviewRequired(true));
        ResultStore store(scratch.db());
        const qint64 id = data.request(u"20240620001"_s, u"KXRD-000001"_s, kLab, u"肝功能"_s);
        QVERIFY(store.save(labSave(id, u"刘洋"_s, {u"85"_s})));
        const PendingReview shown = review.pending(kLab)->value(0);
        // A save between showing and reviewing changes the stamp and keeps the row waiting for
        // review.
        QVERIFY(store.save(labSave(id, u"刘洋"_s, {u"86"_s}, u"复查"_s)));
        QVERIFY(!review.release(shown.id, shown.stamp, u"王芳"_s));
        QCOMPARE(review.errorString(), ReviewStore::changedMeanwhileText());
        QCOMPARE(data.stored(id).value(u"审核状态"_s).toString(), u"待审核"_s);
        // A fresh pending list carries the new result and a current stamp, and with them the
        // release succeeds.
        const PendingReview again = review.pending(kLab)->value(0);
        QCOMPARE(again.results.value(0), u"86"_s);
        QVERIFY(review.release(again.id, again.stamp, u"王芳"_s));
    }

    // Every save over a save keeps what it replaced; 修改次数 counts the changes of a
    // released result, and a changed released result waits for review again.
    void amendmentsAreKept_data() { test::addEngineRows(); }
    void amendmentsAreKept()
    {
        EXAM_SCRATCH_TABLES(scratch);
        test::ResultData data(scratch.db());
        QVERIFY(operators(scratch.db()));
        ReviewStore review(scratch.db());
        QVERIFY(review.setReviewRequired(true));
        ResultStore store(scratch.db());
        AmendmentStore history(scratch.db());
        const qint64 id = data.request(u"20240620001"_s, u"KXRD-000001"_s, kLab, u"肝功能"_s);
        const qint64 untouched = data.request(u"20240620001"_s, u"KXRD-000001"_s, kLab, u"血脂"_s);

        QVERIFY(store.save(labSave(id, u"刘洋"_s, {u"85"_s, u"45"_s})));
        // The first save leaves the history empty.
        QCOMPARE(history.history(id)->size(), 0); // a first save replaces nothing
        // Saved again before review: kept, not counted.
        QVERIFY(store.save(labSave(id, u"刘洋"_s, {u"86"_s, u"45"_s}, u"输入错误"_s)));
        // A change before any release is kept in history but leaves the amendment count empty.
        QCOMPARE(data.stored(id).value(u"修改次数"_s).toString(), QString());
        const PendingReview shown = review.pending(kLab)->value(0);
        QVERIFY(review.release(shown.id, shown.stamp, u"王芳"_s));
        // A released result changed: counted, pending again, the release kept in history.
        QVERIFY(store.save(labSave(id, u"刘洋"_s, {u"90"_s, u"45"_s}, u"复查结果"_s)));
        const QSqlRecord row = data.stored(id);
        QCOMPARE(row.value(u"修改次数"_s).toString(), u"1"_s);
        QCOMPARE(row.value(u"审核状态"_s).toString(), u"待审核"_s);
        QCOMPARE(row.value(u"审核者"_s).toString(), QString());
        QVERIFY(!review.printRefusal(id)->isEmpty());

        // History is oldest first. Each entry holds the values a save replaced, together with that
        // save's reason. Entry 0 is the first save with reason 输入错误; entry 1 is the released state
        // with reason 复查结果 and its manual review.
        const auto kept = history.history(id);
        QVERIFY(kept);
        QCOMPARE(kept->size(), 2);
        QCOMPARE(kept->at(0).results.mid(0, 2), (QStringList{u"85"_s, u"45"_s}));
        QCOMPARE(kept->at(0).reason, u"输入错误"_s);
        QCOMPARE(kept->at(0).operatorName, u"刘洋"_s);
        QCOMPARE(kept->at(0).reviewState, u"待审核"_s);
        QVERIFY(kept->at(0).when.isValid());
        QCOMPARE(kept->at(1).results.value(0), u"86"_s);
        QCOMPARE(kept->at(1).reason, u"复查结果"_s);
        QCOMPARE(kept->at(1).reviewer, u"王芳"_s);
        QCOMPARE(kept->at(1).reviewKind, u"人工"_s);
        QCOMPARE(kept->at(1).examiner, u"刘洋"_s);
        QVERIFY(kept->at(1).examined.isValid());
        QCOMPARE(kept->at(1).specimen, u"血清"_s);
        // A request never saved over has no history.
        QCOMPARE(history.history(untouched)->size(), 0);

        // Reprints are counted one by one.
        QVERIFY(review.countReprint(id));
        QVERIFY(review.countReprint(id));
        QCOMPARE(data.stored(id).value(u"重打印次数"_s).toString(), u"2"_s);
    }

    // Without reviews every saved result is released: a change of one is counted too.
    void amendedWithoutReview_data() { test::addEngineRows(); }
    void amendedWithoutReview()
    {
        EXAM_SCRATCH_TABLES(scratch);
        test::ResultData data(scratch.db());
        ResultStore store(scratch.db());
        // No switch is set and no operators are inserted, so every saved result counts as
        // released.
        const qint64 id = data.request(u"20240620001"_s, u"KXRD-000001"_s, u"放射类"_s, u"胸片"_s);
        ResultSave film;
        film.requestId = id;
        film.department = Department::Radiology;
        film.operatorName = u"李强"_s;
        film.position = u"胸部"_s;
        film.findings = u"两肺清晰"_s;
        film.opinion = u"未见异常"_s;
        QVERIFY(store.save(film));
        film.findings = u"右下肺小片影"_s;
        film.reason = u"补充所见"_s;
        QVERIFY(store.save(film));
        // The first change already counts, because the first save was released at once with the
        // examiner as reviewer.
        QCOMPARE(data.stored(id).value(u"修改次数"_s).toString(), u"1"_s);
        QCOMPARE(data.stored(id).value(u"审核者"_s).toString(), u"李强"_s);
        // The kept entry holds the imaging fields that the second save replaced.
        const auto kept = AmendmentStore(scratch.db()).history(id);
        QCOMPARE(kept->size(), 1);
        QCOMPARE(kept->at(0).findings, u"两肺清晰"_s);
        QCOMPARE(kept->at(0).opinion, u"未见异常"_s);
        QCOMPARE(kept->at(0).position, u"胸部"_s);
        QCOMPARE(ReviewStore(scratch.db()).printRefusal(id), std::optional<QString>(QString()));
    }

    // The limits: a number is an absolute change, a number with % a relative one; a change
    // equal to the limit is within it; texts and an unreadable limit never flag.
    void deltaLimits_data()
    {
        QTest::addColumn<QString>("limit");
        QTest::addColumn<QString>("previous");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("flagged");
        QTest::newRow("absolute within") << u"10"_s << u"80"_s << u"90"_s << false;
        QTest::newRow("absolute beyond") << u"10"_s << u"80"_s << u"90.5"_s << true;
        QTest::newRow("absolute down") << u"10"_s << u"80"_s << u"69"_s << true;
        QTest::newRow("percent within") << u"20%"_s << u"50"_s << u"60"_s << false;
        QTest::newRow("percent beyond") << u"20%"_s << u"50"_s << u"39"_s << true;
        QTest::newRow("percent from zero") << u"20%"_s << u"0"_s << u"0.1"_s << true;
        QTest::newRow("no limit") << QString() << u"1"_s << u"1000"_s << false;
        QTest::newRow("unreadable limit") << u"多"_s << u"1"_s << u"1000"_s << false;
        QTest::newRow("text result") << u"1"_s << u"阴性"_s << u"阳性"_s << false;
    }
    void deltaLimits()
    {
        QFETCH(QString, limit);
        QFETCH(QString, previous);
        QFETCH(QString, current);
        QFETCH(bool, flagged);
        // parse reads the limit text once; exceeded then compares the two result texts.
        QCOMPARE(DeltaLimit::parse(limit).exceeded(previous, current), flagged);
    }

    // Who counts as the same patient: the in-patient number when both visits have one,
    // otherwise name, sex and a year of birth (from the age) at most one apart.
    void deltaPatients_data()
    {
        // Each list holds the in-patient number, name, sex, age and registration year, in that
        // order.
        QTest::addColumn<QStringList>("first"); // 住院号, 姓名, 性别, 年龄, registration year
        QTest::addColumn<QStringList>("second");
        QTest::addColumn<bool>("same");
        const auto v = [](const char *number, const char *name, const char *sex, const char *age,
                          const char *year) {
            return QStringList{QString::fromUtf8(number), QString::fromUtf8(name),
                               QString::fromUtf8(sex), QString::fromUtf8(age),
                               QString::fromUtf8(year)};
        };
        // Both visits carry the same in-patient number, so a different name and age do not matter.
        QTest::newRow("same number, other name") << v("Z100", "王建国", "男", "60", "2024")
                                                 << v("Z100", "王建同", "男", "61", "2025") << true;
        QTest::newRow("other numbers, same name")
            << v("Z100", "王建国", "男", "60", "2024") << v("Z200", "王建国", "男", "60", "2024")
            << false;
        // Ages 60 in 2024 and 60 in 2025 give birth years 1964 and 1965, one apart, so they match;
        // the 岁 suffix is accepted.
        QTest::newRow("one number missing, a year later")
            << v("Z100", "王建国", "男", "60岁", "2024") << v("", "王建国", "男", "60", "2025")
            << true;
        // 60 and 58 in the same year give birth years two apart, beyond the allowed one.
        QTest::newRow("two years apart")
            << v("", "王建国", "男", "60", "2024") << v("", "王建国", "男", "58", "2024") << false;
        QTest::newRow("other sex")
            << v("", "王建国", "男", "60", "2024") << v("", "王建国", "女", "60", "2024") << false;
        // Ages in months and days both give a birth year within one of each other.
        QTest::newRow("infants") << v("", "李宝", "女", "3月", "2024")
                                 << v("", "李宝", "女", "10天", "2024") << true;
        // With no readable age there is no birth year, so identical names and sex still do not
        // match.
        QTest::newRow("unreadable age")
            << v("", "王建国", "男", "", "2024") << v("", "王建国", "男", "", "2024") << false;
    }
    void deltaPatients()
    {
        QFETCH(QStringList, first);
        QFETCH(QStringList, second);
        QFETCH(bool, same);
        const auto patient = [](const QStringList &f) {
            // Ages are taken as of June 1 of the registration year.
            return DeltaPatient{f.at(0), f.at(1), f.at(2),
                                DeltaPatient::birthYearOf(f.at(3), QDate(f.at(4).toInt(), 6, 1))};
        };
        // Checked both ways, so the match does not depend on which visit comes first.
        QCOMPARE(patient(first).samePatient(patient(second)), same);
        QCOMPARE(patient(second).samePatient(patient(first)), same);
    }

    // The previous result of each sub-item comes from the patient's latest earlier saved
    // request of the item, sub-item by sub-item; other patients, unsaved and later
    // requests do not count.
    void deltaCheck_data() { test::addEngineRows(); }
    void deltaCheck()
    {
        EXAM_SCRATCH_TABLES(scratch);
        ExamDatabase &db = scratch.db();
        test::ResultData data(db);
        // 总蛋白 gets an absolute limit of 10, 白蛋白 20%, and 球蛋白 no limit.
        QVERIFY(db.exec(u"INSERT INTO 项目 (项目名称, 项目一, 项目二, 项目三, 差值限一, 差值限二) "
                        "VALUES ('肝功能', '总蛋白', '白蛋白', '球蛋白', '10', '20%')"_s));
        QVERIFY(db.exec(u"INSERT INTO 提示符 (差值提示符) VALUES ('Δ')"_s));
        const QDateTime now = QDateTime::currentDateTime();
        // Every visit is male, with running number LS- plus its number, registered daysAgo days
        // before now.
        const auto visit = [&](const QString &number, const QString &name, const QString &age,
                               const QString &hospital, int daysAgo) {
            return db
                .exec(u"INSERT INTO 病人资料主表 (病人单号, 流水号, 姓名, 性别, 年龄, 住院号, "
                      "登记日期) VALUES (?, ?, ?, '男', ?, ?, ?)"_s,
                      {number, u"LS-"_s + number, name, age, hospital, now.addDays(-daysAgo)})
                .ok;
        };
        // Adds a 肝功能 request for the visit, then sets its save flag, examination date and the
        // given results in one UPDATE. It returns the request id, or 0 if the update fails.
        const auto saved = [&](const QString &number, const QStringList &results, int daysAgo,
                               bool isSaved = true) {
            const qint64 id = data.request(number, u"LS-"_s + number, kLab, u"肝功能"_s);
            QStringList sets{u"保存标志 = ?"_s, u"检查日期 = ?"_s};
            QVariantList values{isSaved, now.addDays(-daysAgo)};
            for (int k = 0; k < results.size(); ++k) {
                sets << u"结果%1 = ?"_s.arg(k + 1);
                values << results.at(k);
            }
            values << id;
            return db.exec(u"UPDATE 病人资料子表 SET "_s + sets.join(u", "_s) + u" WHERE ID = ?"_s,
                           values)
                       ? id
                       : 0;
        };
        // A1 has no in-patient number but matches A5 by name, sex and a birth year within one. A2
        // and A4 match by Z1, and A3's age of 30 makes it another patient.
        QVERIFY(visit(u"A1"_s, u"王建国"_s, u"60"_s, QString(), 40));
        QVERIFY(visit(u"A2"_s, u"王建国"_s, u"60"_s, u"Z1"_s, 20));
        QVERIFY(visit(u"A3"_s, u"王建国"_s, u"30"_s, QString(), 10)); // another 王建国
        QVERIFY(visit(u"A4"_s, u"王建国"_s, u"60"_s, u"Z1"_s, 5));
        QVERIFY(visit(u"A5"_s, u"王建国"_s, u"60"_s, u"Z1"_s, 0));
        QVERIFY(saved(u"A1"_s, {u"70"_s, u"40"_s, u"30"_s}, 40));
        QVERIFY(saved(u"A2"_s, {u"75"_s, u"40"_s}, 20));
        QVERIFY(saved(u"A3"_s, {u"10"_s, u"10"_s, u"10"_s}, 10));
        QVERIFY(saved(u"A4"_s, {u"1"_s, u"1"_s, u"1"_s}, 5, false)); // not saved
        const qint64 current = saved(u"A5"_s, {u"86"_s, u"47"_s, u"阳性"_s}, 0);
        QVERIFY(current);
        // Examined tomorrow, later than the current request, so it must not be taken as previous;
        // its id is not needed.
        saved(u"A5"_s, {u"99"_s}, -1); // later: not previous

        DeltaCheck check(db);
        const auto lines = check.compare(current, {u"86"_s, u"47"_s, u"阳性"_s, u"5"_s});
        QVERIFY2(lines, qPrintable(check.errorString()));
        // A2, saved 20 days ago, is the latest earlier save of the same patient: 86 minus 75 gives
        // +11, beyond the limit of 10.
        QCOMPARE(lines->at(0).previous, u"75"_s);
        QCOMPARE(lines->at(0).when.date(), now.addDays(-20).date());
        QCOMPARE(lines->at(0).change, u"+11"_s);
        QVERIFY(lines->at(0).flagged); // beyond 10
        // 47 minus 40 is 7, which is 17.5% of 40, within 20%.
        QCOMPARE(lines->at(1).change, u"+7"_s);
        QVERIFY(!lines->at(1).flagged);           // 17.5 % of 40
        QCOMPARE(lines->at(2).previous, u"30"_s); // from the visit before, A2 left it empty
        QCOMPARE(lines->at(2).change, QString()); // a text now
        QVERIFY(!lines->at(2).flagged);
        // The fourth result has no earlier value and no sub-item, so nothing is found.
        QVERIFY(!lines->at(3).found());
        // The symbol comes from the 差值提示符 column of the 提示符 row inserted above.
        QCOMPARE(check.symbol(), std::optional<QString>(u"Δ"_s));
    }
};

// Same GUI-less test main as the other file; the moc include is needed for the QObject declared
// here.
QTEST_GUILESS_MAIN(TestReview)
#include "tst_review.moc"
