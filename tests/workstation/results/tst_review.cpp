#include "resultfixture.h"
#include "support/testsupport.h"
#include "workstation/reports/amendmentstore.h"
#include "workstation/reports/reportstore.h"
#include "workstation/reports/reviewstore.h"
#include "workstation/results/resultstore.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

const QString kLab = u"检验类"_s;

// The laboratory of the tests: 刘洋 examines, 王芳 reviews, 赵敏 examines and releases her
// own results, 李强 of radiology reviews too.
bool operators(ExamDatabase &db)
{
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
    void init() { test::failOnWarnings(); }

    // Who releases a saved result: nobody asks without the switch; with it the examiner's
    // own right releases at once, else it waits for a reviewer.
    void saveSetsTheReviewState_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<bool>("required");
        QTest::addColumn<QString>("examiner");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("reviewer");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("printable");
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
        QVERIFY(review.setReviewRequired(required));
        QCOMPARE(review.reviewRequired(), std::optional<bool>(required));
        const qint64 id = data.request(u"20240620001"_s, u"KXRD-000001"_s, kLab, u"肝功能"_s);

        ResultStore store(scratch.db());
        QVERIFY2(store.save(labSave(id, examiner, {u"85"_s})), qPrintable(store.errorString()));
        const QSqlRecord row = data.stored(id);
        QCOMPARE(row.value(u"审核状态"_s).toString(), state);
        QCOMPARE(row.value(u"审核者"_s).toString(), reviewer);
        QCOMPARE(row.value(u"审核方式"_s).toString(), kind);
        QCOMPARE(toDateTime(row.value(u"审核时间"_s)).isValid(), kind == u"自动"_s);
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
        QCOMPARE(review.pending(QString())->size(), 3);

        const PendingReview shown = pending->at(1);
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
        QVERIFY(!review.giveBack(other.id, other.stamp, u"王芳"_s, u"  "_s));
        QVERIFY(review.giveBack(other.id, other.stamp, u"王芳"_s, u"标本溶血"_s));
        row = data.stored(second);
        QCOMPARE(row.value(u"审核状态"_s).toString(), u"已退回"_s);
        QCOMPARE(row.value(u"退回原因"_s).toString(), u"标本溶血"_s);
        QCOMPARE(row.value(u"审核者"_s).toString(), QString());
        QVERIFY(review.printRefusal(second)->contains(u"标本溶血"_s));
        QCOMPARE(review.pending(kLab)->size(), 0);

        // Printing the patient's laboratory report marks only what was released.
        ReportStore reports(scratch.db());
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
        QVERIFY(store.save(labSave(id, u"刘洋"_s, {u"86"_s}, u"复查"_s)));
        QVERIFY(!review.release(shown.id, shown.stamp, u"王芳"_s));
        QCOMPARE(review.errorString(), ReviewStore::changedMeanwhileText());
        QCOMPARE(data.stored(id).value(u"审核状态"_s).toString(), u"待审核"_s);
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
        QCOMPARE(history.history(id)->size(), 0); // a first save replaces nothing
        // Saved again before review: kept, not counted.
        QVERIFY(store.save(labSave(id, u"刘洋"_s, {u"86"_s, u"45"_s}, u"输入错误"_s)));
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
        QCOMPARE(data.stored(id).value(u"修改次数"_s).toString(), u"1"_s);
        QCOMPARE(data.stored(id).value(u"审核者"_s).toString(), u"李强"_s);
        const auto kept = AmendmentStore(scratch.db()).history(id);
        QCOMPARE(kept->size(), 1);
        QCOMPARE(kept->at(0).findings, u"两肺清晰"_s);
        QCOMPARE(kept->at(0).opinion, u"未见异常"_s);
        QCOMPARE(kept->at(0).position, u"胸部"_s);
        QCOMPARE(ReviewStore(scratch.db()).printRefusal(id), std::optional<QString>(QString()));
    }
};

QTEST_GUILESS_MAIN(TestReview)
#include "tst_review.moc"
