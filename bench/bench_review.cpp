// Times 结果审核 on PostgreSQL: opening the window with 1 000 results waiting for review
// among many saved ones, choosing one (its prompt symbols and delta check), and the delta
// lookup alone beside choosing a result-entry request without it. Needs EXAM_TEST_PG_PORT
// (and EXAM_TEST_PG_HOST, EXAM_TEST_PG_USER, EXAM_TEST_PG_PASSWORD as needed).
// Usage: bench_review [visits]   (default 200000; each visit has one laboratory request,
// and every fifth visit's patient comes back, so that the delta check finds earlier results)

#include "benchsupport.h"
#include "support/workstationcontextfixture.h"
#include "ui/prompter.h"
#include "workstation/core/sessioncontext.h"
#include "workstation/reports/reviewstore.h"
#include "workstation/results/deltacheck.h"
#include "workstation/results/reviewwindow.h"
#include "workstation/results/worklist.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTableWidget>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace exam;
using exam::bench::print;

namespace {

template<typename Step> QList<double> timeRuns(int runs, Step step)
{
    QList<double> out;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        step(i);
        out << timer.nsecsElapsed() / 1e6;
    }
    return out;
}

void report(const QString &label, QList<double> ms)
{
    const double first = ms.first();
    std::sort(ms.begin(), ms.end());
    print(u"%1: first %2 ms, median %3 ms, max %4 ms (%5 runs)"_s.arg(label)
              .arg(first, 0, 'f', 2)
              .arg(ms.at(ms.size() / 2), 0, 'f', 2)
              .arg(ms.last(), 0, 'f', 2)
              .arg(ms.size()));
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int visits = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 200000;
    constexpr int pending = 1000;
    if (!test::postgresConfigured()) {
        print(u"bench_review: EXAM_TEST_PG_PORT is not set"_s);
        return 1;
    }
    test::ScratchDatabase scratch(Engine::PostgreSql, test::Tables::Shared);
    if (!scratch.isValid()) {
        print(u"bench_review: "_s + scratch.error());
        return 1;
    }
    ExamDatabase &db = scratch.db();

    QElapsedTimer fill;
    fill.start();
    // Visit i belongs to patient i % (visits / 5): five visits a patient, two days apart,
    // half of them with an in-patient number. The newest `pending` requests wait for review.
    const int patients = std::max(1, visits / 5);
    const bool filled =
        db.exec(u"INSERT INTO 病人资料主表 (病人单号, 流水号, 姓名, 性别, 年龄, 住院号, 登记日期) "
                "SELECT 'P' || i, 'S' || i, '病人' || (i % ?), '男', '50', "
                "CASE WHEN (i % ?) % 2 = 0 THEN 'Z' || (i % ?) ELSE '' END, "
                "now() - make_interval(days => (? - i) / ? * 2) "
                "FROM generate_series(1, ?) AS i"_s,
                {patients, patients, patients, visits, patients, visits}) &&
        db.exec(u"INSERT INTO 病人资料子表 (病人单号, 流水号, 检查大项, 检查项目, 保存标志, "
                "检查日期, 检查者, 结果1, 结果2, 审核状态, 保存序号) "
                "SELECT 病人单号, 流水号, '检验类', '肝功能', 1, 登记日期, '刘洋', "
                "(60 + ID % 20)::text, (35 + ID % 10)::text, "
                "CASE WHEN ID > ? THEN '待审核' ELSE '已审核' END, 1 FROM 病人资料主表"_s,
                {visits - pending}) &&
        db.exec(u"INSERT INTO 项目 (项目名称, 项目一, 项目二, 下限一, 上限一, 差值限一) "
                "VALUES ('肝功能', '总蛋白', '白蛋白', '60', '80', '10%')"_s) &&
        db.exec(u"INSERT INTO 提示符 (数字类提示符1, 数字类提示符2, 数字类提示符3) "
                "VALUES ('↓', '↑', '')"_s) &&
        db.exec(u"ANALYZE"_s);
    if (!filled) {
        print(u"bench_review: filling failed: "_s + db.lastError().message);
        return 1;
    }
    print(u"bench_review: %1 visits, %2 waiting for review, filled in %3 s"_s.arg(visits)
              .arg(pending)
              .arg(fill.elapsed() / 1000.0, 0, 'f', 1));

    SessionContext::instance().operatorName = u"王芳"_s;
    SessionContext::instance().department = u"检验室"_s;
    ScriptedPrompter prompter;
    test::ContextFixture context(db);
    ReviewStore store(db);
    report(u"the waiting results' statement alone (ReviewStore::pending)"_s,
           timeRuns(7, [&](int) { store.pending(u"检验类"_s); }));
    int listed = 0;
    report(u"open 结果审核 (list of waiting results)"_s, timeRuns(7, [&](int) {
               ReviewWindow w(context);
               listed = w.findChild<QTableWidget *>(u"高级表格待审核"_s)->rowCount();
           }));
    print(u"  listed: %1"_s.arg(listed));
    ReviewWindow w(context);
    auto *list = w.findChild<QTableWidget *>(u"高级表格待审核"_s);
    report(u"choose a waiting result (symbols and delta check)"_s,
           timeRuns(20, [&](int i) { list->setCurrentCell(i % list->rowCount(), 0); }));

    // The request chosen in result entry, with and without the delta lookup.
    const QList<qint64> ids = [&] {
        QList<qint64> out;
        for (const QString &id :
             db.column(u"SELECT ID FROM 病人资料子表 ORDER BY ID DESC LIMIT 20"_s))
            out << id.toLongLong();
        return out;
    }();
    Worklist worklist(db);
    report(u"choose a request: read it (without delta check)"_s,
           timeRuns(20, [&](int i) { worklist.request(ids.at(i % ids.size())); }));
    DeltaCheck delta(db);
    int found = 0;
    report(u"delta check lookup alone"_s, timeRuns(20, [&](int i) {
               const auto request = worklist.request(ids.at(i % ids.size()));
               const auto lines = delta.compare(ids.at(i % ids.size()), request->results);
               found += lines && lines->first().found();
           }));
    print(u"  with a previous result: %1 of 20"_s.arg(found));
    return 0;
}
