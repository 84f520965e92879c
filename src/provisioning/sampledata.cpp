/*
 * Fills the shared database with demo rows a new user can try, and with bulk synthetic visits for
 * load tests. demo() adds a small catalogue, a price list, one operator per department and five
 * visits for today, then writes findings templates into the site folder; each insert is skipped
 * when a row of the same name already exists, so it can run again. scale() plans patient and
 * running numbers after those already used, then streams visit, request and log rows through three
 * BatchInsert buffers. It commits every 10,000 visits and finishes with ANALYZE.
 */
#include "provisioning/provisioning.h"

#include "common/gbk.h"
#include "presence/presence.h"
#include "provisioning/tablerows.h"
#include "schema/schema.h"
#include "workstation/registration/visitnumbergenerator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

using namespace Qt::StringLiterals;

// The demo catalogue, operators and visits of a new site, and synthetic visits in bulk for
// benchmarks.
namespace exam {

using provisioning::insertOperator;
using provisioning::insertRow;
using provisioning::placeholders;

namespace {

// A sub-item of the demo catalogue.
struct SubItem
{
    // low and high are numeric bounds and range is the text shown; normal and abnormal hold
    // comma-separated word results, for sub-items graded in words instead of numbers.
    QString name, unit, low, high, range, normal, abnormal;
};

// One row of the 项目 table: the item with up to one sub-item per entry of
// Schema::chineseNumerals().
struct DemoItem
{
    QString number, category, name, price;
    QList<SubItem> subs;
};

QList<DemoItem> demoItems()
{
    return {
        {u"SH001"_s,
         u"生化"_s,
         u"肝功能"_s,
         u"30"_s,
         {{u"总蛋白"_s, u"g/L"_s, u"60"_s, u"80"_s, u"60-80"_s, {}, {}},
          {u"白蛋白"_s, u"g/L"_s, u"35"_s, u"55"_s, u"35-55"_s, {}, {}},
          {u"球蛋白"_s, u"g/L"_s, u"20"_s, u"30"_s, u"20-30"_s, {}, {}},
          {u"白球比值"_s, {}, {}, {}, u"1.5-2.5/1"_s, {}, {}},
          {u"谷丙转氨酶"_s, u"U/L"_s, u"0"_s, u"40"_s, u"0-40"_s, {}, {}},
          {u"谷草转氨酶"_s, u"U/L"_s, u"0"_s, u"40"_s, u"0-40"_s, {}, {}}}},
        {u"XY001"_s,
         u"血液"_s,
         u"血常规"_s,
         u"15"_s,
         {{u"白细胞计数"_s, u"10^9/L"_s, u"4"_s, u"10"_s, u"4.0-10.0"_s, {}, {}},
          {u"红细胞计数"_s, u"10^12/L"_s, u"3.5"_s, u"5.5"_s, u"3.5-5.5"_s, {}, {}},
          {u"血红蛋白"_s, u"g/L"_s, u"110"_s, u"160"_s, u"110-160"_s, {}, {}},
          {u"血小板计数"_s, u"10^9/L"_s, u"100"_s, u"300"_s, u"100-300"_s, {}, {}},
          {u"红细胞压积"_s, u"%"_s, u"37"_s, u"50"_s, u"37-50"_s, {}, {}}}},
        // 阴道杆菌 and 上皮细胞 are graded with plus signs; the others are words.
        {u"TY001"_s,
         u"体液"_s,
         u"白带常规"_s,
         u"10"_s,
         {{u"清洁度"_s, {}, {}, {}, u"Ⅰ-Ⅱ度"_s, u"Ⅰ度,Ⅱ度"_s, u"Ⅲ度,Ⅳ度"_s},
          {u"阴道杆菌"_s, {}, {}, {}, u"++~++++"_s, {}, {}},
          {u"上皮细胞"_s, {}, {}, {}, u"+~++"_s, {}, {}},
          {u"霉菌"_s, {}, {}, {}, u"阴性"_s, u"阴性"_s, u"阳性"_s},
          {u"滴虫"_s, {}, {}, {}, u"阴性"_s, u"阴性"_s, u"阳性"_s}}},
        {u"WS001"_s,
         u"微生物"_s,
         u"药物敏感试验"_s,
         u"80"_s,
         {{u"青霉素"_s, {}, {}, {}, u"S/I/R"_s, {}, {}},
          {u"头孢曲松"_s, {}, {}, {}, u"S/I/R"_s, {}, {}},
          {u"左氧氟沙星"_s, {}, {}, {}, u"S/I/R"_s, {}, {}},
          {u"阿莫西林"_s, {}, {}, {}, u"S/I/R"_s, {}, {}}}},
        {u"MY001"_s,
         u"免疫"_s,
         u"早早孕检测"_s,
         u"20"_s,
         {{u"人绒毛膜促性腺激素"_s, {}, {}, {}, u"阴性"_s, u"阴性"_s, {}}}},
        {u"MY002"_s,
         u"免疫"_s,
         u"乙肝两对半"_s,
         u"60"_s,
         {{u"乙肝表面抗原"_s, {}, {}, {}, u"阴性"_s, u"阴性"_s, u"阳性"_s},
          {u"乙肝表面抗体"_s, {}, {}, {}, u"阴性或阳性"_s, u"阴性"_s, u"阳性"_s},
          {u"乙肝e抗原"_s, {}, {}, {}, u"阴性"_s, u"阴性"_s, u"阳性"_s},
          {u"乙肝e抗体"_s, {}, {}, {}, u"阴性"_s, u"阴性"_s, u"阳性"_s},
          {u"乙肝核心抗体"_s, {}, {}, {}, u"阴性"_s, u"阴性"_s, u"阳性"_s}}},
        {u"SH002"_s,
         u"生化"_s,
         u"血糖"_s,
         u"8"_s,
         {{u"空腹血糖"_s, u"mmol/L"_s, u"3.9"_s, u"6.1"_s, u"3.9-6.1"_s, {}, {}}}},
    };
}

// One row of the 检查项目 table; demo() sums these prices for imaging requests.
struct PriceItem
{
    QString category, name, price;
};

QList<PriceItem> demoPriceList()
{
    return {
        {u"放射类"_s, u"胸部正位片"_s, u"40"_s},   {u"放射类"_s, u"腰椎正侧位片"_s, u"80"_s},
        {u"放射类"_s, u"头颅CT平扫"_s, u"200"_s},  {u"B超类"_s, u"肝胆脾胰B超"_s, u"60"_s},
        {u"B超类"_s, u"泌尿系B超"_s, u"50"_s},     {u"B超类"_s, u"妇科B超"_s, u"50"_s},
        {u"心电图类"_s, u"常规心电图"_s, u"20"_s}, {u"心电图类"_s, u"动态心电图"_s, u"150"_s},
    };
}

// The permission flags of a demo operator, chosen by departmentOf(). Laboratory gets the seven
// shared examining flags plus four (eleven), radiology and ultrasound nine, ECG eight. Every other
// department falls through the switch to the five flags of a requesting department.
QStringList demoFlags(const QString &department)
{
    const QStringList examining{u"报告打印"_s, u"查询报告"_s, u"常用结果"_s, u"个性设置"_s,
                                u"修改报告"_s, u"重打印"_s,   u"是否审核"_s};
    switch (departmentOf(department)) {
    case Department::Laboratory:
        return examining + QStringList{u"检查标本"_s, u"检查项目"_s, u"结果方式"_s, u"串口设置"_s};
    case Department::Radiology:
    case Department::Ultrasound:
        return examining + QStringList{u"影像项目"_s, u"影像范本"_s};
    case Department::Ecg:
        return examining + QStringList{u"影像范本"_s};
    case Department::General:
    case Department::Gynaecology:
    case Department::Administrator:
    case Department::Other:
        break;
    }
    // The requesting departments register visits and request examinations.
    return {u"病人信息录入"_s, u"检查申请"_s, u"查询报告"_s, u"报告打印"_s, u"删除"_s};
}

// A multi-row INSERT with bound values, prepared once and run for every full batch.
class BatchInsert
{
public:
    // m_full is bound to the connection here but prepared only at the first full flush, and then
    // reused for every later full batch.
    BatchInsert(ExamDatabase &db, const QString &table, const QStringList &columns,
                int rowsPerBatch)
        : m_db(db)
        , m_table(table)
        , m_columns(columns)
        , m_rowsPerBatch(rowsPerBatch)
        , m_full(db.connection())
    {
    }

    bool add(const QVariantList &row)
    {
        m_pending += row;
        ++m_rows;
        // The || short-circuits, so flush() runs only once the batch is full. With rowsPerBatch
        // 50, the 50th add() flushes and its result becomes add()'s result.
        return m_rows < m_rowsPerBatch || flush();
    }

    // A full batch reuses the prepared m_full. A shorter one, usually the tail at the end of a
    // chunk, gets a statement built and prepared just for its row count.
    bool flush()
    {
        if (m_rows == 0)
            return true;
        QSqlQuery partial(m_db.connection());
        QSqlQuery *q = &partial;
        // Example: 14 columns and 50 rows give one statement with 700 positional placeholders,
        // prepared once; a tail of 23 rows prepares a 322-placeholder statement in partial.
        if (m_rows == m_rowsPerBatch) {
            if (!m_prepared) {
                if (!m_full.prepare(statement(m_rows)))
                    return failed(m_full);
                m_prepared = true;
            }
            q = &m_full;
        } else if (!partial.prepare(statement(m_rows))) {
            return failed(partial);
        }
        // m_pending holds the values row after row, so index i matches the i-th placeholder of the
        // statement, which repeats the column group once per row.
        for (int i = 0; i < m_pending.size(); ++i)
            q->bindValue(i, m_db.bindable(m_pending.at(i)));
        if (!q->exec())
            return failed(*q);
        // On failure the pending rows stay, so error() still describes the batch that failed; on
        // success the buffer restarts empty.
        m_pending.clear();
        m_rows = 0;
        return true;
    }

    QString error() const { return m_error; }

private:
    QString statement(int rows) const
    {
        // placeholders() gives one marker per column; the group is repeated once per row. Example:
        // 3 columns and 2 rows give VALUES (?, ?, ?), (?, ?, ?) when placeholders() returns
        // comma-separated question marks.
        const QString row = u'(' + placeholders(int(m_columns.size())) + u')';
        QStringList all;
        for (int i = 0; i < rows; ++i)
            all << row;
        return u"INSERT INTO %1 (%2) VALUES %3"_s.arg(m_table, m_columns.join(u", "_s),
                                                      all.join(u", "_s));
    }
    // Prefixes the table name so that scale() can report which of its three buffers failed.
    bool failed(const QSqlQuery &q)
    {
        m_error = m_table + u": "_s + q.lastError().text();
        return false;
    }

    ExamDatabase &m_db;
    QString m_table;
    QStringList m_columns;
    int m_rowsPerBatch;
    QSqlQuery m_full;
    bool m_prepared = false;
    // Values of rows added since the last flush, flattened, m_columns.size() per row.
    QVariantList m_pending;
    // Rows buffered; never reaches m_rowsPerBatch after add() returns true, because reaching it
    // flushes.
    int m_rows = 0;
    QString m_error;
};

// One day of synthetic visits: its counters run from first to first + count - 1.
struct ScaleDay
{
    // Days are kept oldest first, so the rows are inserted in date order.
    QDate date;
    // Starts one after the highest daily counter already in use on that date.
    int first = 1;
    int count = 0;
};

} // namespace

QString Provisioner::demoPassword()
{
    return u"123456"_s;
}

// Names match the examiners that scale() assigns to its requests, and the departments drive
// demoFlags().
QList<std::pair<QString, QString>> Provisioner::demoOperators()
{
    return {{u"李明"_s, u"放射科"_s}, {u"王芳"_s, u"B超室"_s},  {u"赵强"_s, u"心电图室"_s},
            {u"刘洋"_s, u"检验室"_s}, {u"陈静"_s, u"综合科"_s}, {u"孙丽"_s, u"妇产科"_s}};
}

// Each block checks for its rows by name before inserting, so a repeated run adds only what is
// missing; visits are added at most once per day. The first failing insert returns at once through
// fail(), before the commit.
bool Provisioner::demo(const QString &siteDir)
{
    m_error.clear();
    ExamDatabase db;
    if (!openSite(siteDir, db))
        return false;
    // All database rows of the demo go into this one transaction, committed before the template
    // files are written.
    Transaction transaction(db);
    // True when the count query returns at least one row for value.
    const auto present = [&db](const QString &sql, const QString &value) {
        return db.scalar(sql, {value}).toInt() > 0;
    };

    const QStringList numerals = Schema::chineseNumerals();
    for (const DemoItem &item : demoItems()) {
        if (present(u"SELECT count(*) FROM 项目 WHERE 项目名称 = ?"_s, item.name))
            continue;
        QStringList columns{u"项目编号"_s, u"项目大类"_s, u"项目名称"_s, u"单价"_s};
        QVariantList values{item.number, item.category, item.name, item.price};
        // Sub-items past the numerals list are dropped. Sub-item i fills the seven columns
        // suffixed with numerals[i], so a six-sub-item entry such as 肝功能 adds 42 columns to the
        // four base ones.
        for (int i = 0; i < item.subs.size() && i < numerals.size(); ++i) {
            const SubItem &s = item.subs.at(i);
            const QString n = numerals.at(i);
            columns << u"项目"_s + n << u"单位"_s + n << u"下限"_s + n << u"上限"_s + n
                    << u"参考范围"_s + n << u"正常范围值"_s + n << u"异常范围值"_s + n;
            values << s.name << s.unit << s.low << s.high << s.range << s.normal << s.abnormal;
        }
        const SqlResult r = insertRow(db, u"项目"_s, columns, values);
        if (!r)
            return fail(u"cannot add the item %1: %2"_s.arg(item.name, r.error.message));
    }
    for (const PriceItem &p : demoPriceList()) {
        if (present(u"SELECT count(*) FROM 检查项目 WHERE 项目名称 = ?"_s, p.name))
            continue;
        const SqlResult r = insertRow(db, u"检查项目"_s, {u"项目大类"_s, u"项目名称"_s, u"单价"_s},
                                      {p.category, p.name, p.price});
        if (!r)
            return fail(u"cannot add the price list entry %1: %2"_s.arg(p.name, r.error.message));
    }
    // Operators are matched by name only, so an existing operator of that name keeps its
    // department, password and flags.
    for (const auto &[name, department] : demoOperators()) {
        if (present(u"SELECT count(*) FROM 权限表 WHERE 操作员 = ?"_s, name))
            continue;
        // The false is passed to insertOperator as given for every demo operator.
        const SqlResult r =
            insertOperator(db, name, department, demoPassword(), demoFlags(department), false);
        if (!r)
            return fail(u"cannot add the operator %1: %2"_s.arg(name, r.error.message));
    }

    // Today's visits with requests of every category, so that each department's worklist
    // has work for a new user; added once a day.
    struct DemoVisit
    {
        QString name, sex, age, kind, visitKind, department, doctor, bed, diagnosis, symptoms;
        QStringList laboratory;                         // one request per item
        QList<std::pair<QString, QStringList>> imaging; // one request per category
    };
    const QList<DemoVisit> visits{
        {u"王建国"_s,
         u"男"_s,
         u"56"_s,
         u"门诊"_s,
         u"初诊"_s,
         u"综合科"_s,
         u"陈静"_s,
         {},
         u"肝功能异常待查"_s,
         u"乏力、食欲减退一周"_s,
         {u"肝功能"_s, u"血常规"_s},
         {{u"放射类"_s, {u"胸部正位片"_s}}}},
        {u"李秀英"_s,
         u"女"_s,
         u"34"_s,
         u"门诊"_s,
         u"初诊"_s,
         u"妇产科"_s,
         u"孙丽"_s,
         {},
         u"阴道炎"_s,
         u"白带增多三天"_s,
         {u"白带常规"_s, u"早早孕检测"_s},
         {{u"B超类"_s, {u"妇科B超"_s}}}},
        {u"张伟"_s,
         u"男"_s,
         u"45"_s,
         u"住院"_s,
         u"复诊"_s,
         u"综合科"_s,
         u"陈静"_s,
         u"12"_s,
         u"高血压"_s,
         u"头晕、胸闷"_s,
         {u"血糖"_s, u"乙肝两对半"_s},
         {{u"心电图类"_s, {u"常规心电图"_s}}}},
        {u"刘芳"_s,
         u"女"_s,
         u"28"_s,
         u"体检"_s,
         u"初诊"_s,
         u"综合科"_s,
         u"陈静"_s,
         {},
         u"健康体检"_s,
         {},
         {u"血常规"_s},
         {{u"放射类"_s, {u"胸部正位片"_s}},
          {u"B超类"_s, {u"肝胆脾胰B超"_s}},
          {u"心电图类"_s, {u"常规心电图"_s}}}},
        {u"陈明"_s,
         u"男"_s,
         u"67"_s,
         u"急诊"_s,
         u"初诊"_s,
         u"综合科"_s,
         u"陈静"_s,
         u"3"_s,
         u"尿路感染"_s,
         u"发热、尿频"_s,
         {u"药物敏感试验"_s},
         {{u"放射类"_s, {u"腰椎正侧位片"_s}}, {u"B超类"_s, {u"泌尿系B超"_s}}}},
    };
    const QDate today = QDate::currentDate();
    bool ok = false;
    // Counts rows that carry the first demo patient's name and were registered since midnight. A
    // match means today's demo visits exist and the whole visit block is skipped.
    const int added =
        db.scalar(u"SELECT count(*) FROM 病人资料主表 WHERE 姓名 = ? AND 登记日期 >= ?"_s,
                  {visits.first().name, today.startOfDay()}, &ok)
            .toInt();
    if (!ok)
        return fail(db.lastError().message);
    if (added == 0) {
        VisitNumberGenerator numbers(db);
        // The second counter is read only when the first read succeeded. A failure of either
        // leaves usedSerial empty and reports the generator's error.
        const std::optional<int> usedCounter = numbers.lastDailyCounter(today);
        const std::optional<qint64> usedSerial =
            usedCounter ? numbers.lastRunningCounter() : std::nullopt;
        if (!usedSerial)
            return fail(numbers.errorString());
        int counter = *usedCounter;
        qint64 serial = *usedSerial;
        // Checks room for all five visits before inserting any. Example: a daily counter already
        // at maxDailyCounter - 3 leaves too few numbers and fails.
        if (counter + visits.size() > VisitNumberGenerator::maxDailyCounter ||
            serial + visits.size() > VisitNumberGenerator::maxRunningCounter)
            return fail(u"no free visit numbers left for today's demo visits"_s);
        // Returns the price text of an item, or an empty string when the name is missing from
        // table.
        const auto priceOf = [&db](const QString &table, const QString &item) {
            return db.scalar(u"SELECT 单价 FROM %1 WHERE 项目名称 = ?"_s.arg(table), {item})
                .toString();
        };
        // Registration times run 08:00, 08:15, 08:30, 08:45, 09:00 for the five visits.
        QTime time(8, 0);
        for (const DemoVisit &v : visits) {
            const QString number = *VisitNumberGenerator::patientNumber(today, ++counter);
            const QString running = *VisitNumberGenerator::runningNumber(++serial);
            const QDateTime registered(today, time);
            time = time.addSecs(15 * 60);
            // Only visits with a bed get an inpatient number, derived from the bed: bed 12 gives
            // ZY10012, bed 3 gives ZY10003.
            SqlResult r =
                insertRow(db, u"病人资料主表"_s,
                          {u"病人单号"_s, u"流水号"_s, u"姓名"_s, u"性别"_s, u"年龄"_s,
                           u"送检科室"_s, u"送检医生"_s, u"病人类别"_s, u"住院号"_s, u"床号"_s,
                           u"初复诊"_s, u"入院诊断"_s, u"临床症状"_s, u"登记日期"_s},
                          {number, running, v.name, v.sex, v.age, v.department, v.doctor, v.kind,
                           v.bed.isEmpty() ? QString() : u"ZY%1"_s.arg(v.bed.toInt() + 10000),
                           v.bed, v.visitKind, v.diagnosis, v.symptoms, registered});
            const QStringList requestColumns{u"病人单号"_s, u"流水号"_s, u"检查大项"_s,
                                             u"检查项目"_s, u"单价"_s,   u"送检日期"_s,
                                             u"标本类型"_s};
            // Each laboratory item is its own request priced from 项目. The break stops at the first
            // failed insert so r keeps its error for the check below.
            for (const QString &item : v.laboratory) {
                if (!r)
                    break;
                r = insertRow(db, u"病人资料子表"_s, requestColumns,
                              {number, running, u"检验类"_s, item, priceOf(u"项目"_s, item),
                               registered.addSecs(60), QString()});
            }
            // One request per imaging category: the names are joined with 、 and their 检查项目 prices
            // summed. Example: 放射类 with only 胸部正位片 gives price 40.
            for (const auto &[category, names] : v.imaging) {
                if (!r)
                    break;
                double price = 0;
                for (const QString &n : names)
                    price += priceOf(u"检查项目"_s, n).toDouble();
                r = insertRow(db, u"病人资料子表"_s, requestColumns,
                              {number, running, category, names.join(u"、"_s),
                               QString::number(price), registered.addSecs(60), QString()});
            }
            if (!r)
                return fail(u"cannot add the demo visit %1: %2"_s.arg(v.name, r.error.message));
        }
    }
    // The six values line up with the six 肝功能 sub-items in catalogue order, each inside its
    // reference range: 70 in 60-80, 45 in 35-55 and so on.
    if (!present(u"SELECT count(*) FROM 常见结果 WHERE 结果名称 = ?"_s, u"肝功能正常"_s)) {
        const SqlResult r = insertRow(db, u"常见结果"_s,
                                      {u"结果名称"_s, u"项目名称"_s, u"结果1"_s, u"结果2"_s,
                                       u"结果3"_s, u"结果4"_s, u"结果5"_s, u"结果6"_s},
                                      {u"肝功能正常"_s, u"肝功能"_s, u"70"_s, u"45"_s, u"25"_s,
                                       u"1.8/1"_s, u"20"_s, u"22"_s});
        if (!r)
            return fail(u"cannot add the demo common result: "_s + r.error.message);
    }
    // From here on the database rows are committed, so a template write that fails after this
    // still leaves them in place.
    if (!transaction.commit())
        return fail(u"cannot store the demo data: "_s + transaction.error().message);

    // Findings templates of radiology and B-ultrasound, where the site has none yet.
    const QList<std::pair<QString, QString>> templates{
        {u"范本/放射/放射影像所示与意见.txt"_s,
         u"【胸部正位片】\n影像所示：胸廓对称，气管居中，两肺纹理清晰，未见实质性病变；两肺门不大；"
         "心影大小形态正常；两膈面光整，肋膈角锐利。\n意见：心肺未见明显异常。\n\n"
         "【腰椎正侧位片】\n影像所示：腰椎生理曲度存在，椎体排列整齐，各椎体骨质未见破坏，"
         "椎间隙未见狭窄，附件未见异常。\n意见：腰椎未见明显异常。\n"_s},
        {u"范本/B超/B超影像所示与意见.txt"_s,
         u"【肝胆脾胰】\nB超所示：肝脏大小形态正常，包膜光整，实质回声均匀，肝内管道结构清晰；"
         "胆囊大小正常，壁光滑，腔内未见异常回声；胰腺、脾脏大小形态正常，回声均匀。\n"
         "意见：肝胆脾胰未见明显异常。\n\n【妇科】\nB超所示：子宫前位，大小形态正常，"
         "肌层回声均匀，内膜居中；双侧附件区未见明显异常回声。\n意见：子宫及双附件未见明显异常。\n"_s},
    };
    // Relative template paths resolve against the absolute site folder, whatever the current
    // directory.
    const QDir site(QDir(siteDir).absolutePath());
    for (const auto &[relative, text] : templates) {
        const QString path = site.filePath(relative);
        // An existing template is never overwritten, so edits made by the site survive repeated
        // runs.
        if (QFileInfo::exists(path))
            continue;
        QFile file(path);
        // Creates missing parent folders, then writes the text GBK-encoded. A failed open, write
        // or flush ends the whole demo() with that path in the error.
        if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !file.open(QIODevice::WriteOnly) ||
            file.write(Gbk::encode(text)) < 0 || !file.flush())
            return fail(u"cannot write the template %1"_s.arg(path));
    }
    return true;
}

// Plans every patient and running number before writing anything, then inserts in chunks of 10,000
// visits, one transaction per chunk. The figures in m_figures count rows as they are buffered; on
// failure they can include rows whose chunk was never committed.
bool Provisioner::scale(const QString &siteDir, qint64 visits)
{
    m_error.clear();
    // Reset so that lastScale() never shows a previous run's figures after this one fails.
    m_figures = {};
    if (visits <= 0)
        return fail(u"the number of visits must be positive"_s);
    ExamDatabase db;
    if (!openSite(siteDir, db))
        return false;

    // Running numbers continue after the highest one in the table.
    VisitNumberGenerator numbers(db);
    const std::optional<qint64> highest = numbers.lastRunningCounter();
    if (!highest)
        return fail(numbers.errorString());
    const qint64 lastSerial = *highest;
    // Example: highest serial 100 and 500 visits need serials 101 to 600, which must not pass
    // maxRunningCounter.
    if (lastSerial + visits > VisitNumberGenerator::maxRunningCounter)
        return fail(u"only %1 more running numbers are free"_s.arg(
            VisitNumberGenerator::maxRunningCounter - lastSerial));

    // Patient numbers are the date and a daily counter: spread the visits over the days
    // before today, after the counters already used on each day.
    constexpr int perDay = 300;
    QList<ScaleDay> days;
    qint64 planned = 0;
    QDate date = QDate::currentDate();
    // Walks back one day at a time from today, taking up to 300 free counters a day. guard caps
    // the walk at 100,000 days when earlier days are full.
    for (int guard = 0; planned < visits && guard < 100000; ++guard, date = date.addDays(-1)) {
        const std::optional<int> used = numbers.lastDailyCounter(date);
        if (!used)
            return fail(numbers.errorString());
        const int first = *used + 1;
        // The smallest of three limits. Example: 700 visits with today's counter at 40 take 41-340
        // today, 300 of yesterday, then 100 the day before; a full day yields count 0 and is
        // skipped.
        const int count = int(std::min<qint64>(
            {perDay, VisitNumberGenerator::maxDailyCounter + 1 - first, visits - planned}));
        if (count > 0) {
            // Prepending while walking backwards leaves the oldest day first.
            days.prepend({date, first, count});
            planned += count;
        }
    }
    if (planned < visits)
        return fail(u"no free patient numbers left"_s);

    // Log numbers are unique: the new rows continue after the highest one.
    bool ok = false;
    // The log numbers of this run start after logBase: visit n logs AX-(logBase + n).
    const qint64 logBase = highestLogNumber(db, &ok);
    if (!ok)
        return fail(db.lastError().message);

    static const QStringList families{u"王"_s, u"李"_s, u"张"_s, u"刘"_s, u"陈"_s, u"杨"_s,
                                      u"赵"_s, u"黄"_s, u"周"_s, u"吴"_s, u"徐"_s, u"孙"_s};
    static const QStringList givens{u"伟"_s, u"芳"_s, u"娜"_s, u"敏"_s, u"静"_s, u"强"_s, u"磊"_s,
                                    u"洋"_s, u"艳"_s, u"勇"_s, u"军"_s, u"杰"_s, u"娟"_s, u"涛"_s};
    static const QStringList patientKinds{u"门诊"_s, u"住院"_s, u"体检"_s, u"急诊"_s};
    struct Request
    {
        QString category, item, price, examiner, specimen;
    };
    static const QList<Request> requests{
        {u"检验类"_s, u"血常规"_s, u"15"_s, u"刘洋"_s, u"全血"_s},
        {u"检验类"_s, u"肝功能"_s, u"30"_s, u"刘洋"_s, u"血清"_s},
        {u"检验类"_s, u"白带常规"_s, u"10"_s, u"刘洋"_s, u"分泌物"_s},
        {u"放射类"_s, u"胸部正位片"_s, u"40"_s, u"李明"_s, {}},
        {u"B超类"_s, u"肝胆脾胰B超"_s, u"60"_s, u"王芳"_s, {}},
        {u"心电图类"_s, u"常规心电图"_s, u"20"_s, u"赵强"_s, {}},
    };

    BatchInsert mainRows(db, u"病人资料主表"_s,
                         {u"病人单号"_s, u"流水号"_s, u"姓名"_s, u"性别"_s, u"年龄"_s,
                          u"送检科室"_s, u"送检医生"_s, u"病人类别"_s, u"住院号"_s, u"床号"_s,
                          u"初复诊"_s, u"入院诊断"_s, u"临床症状"_s, u"登记日期"_s},
                         50);
    BatchInsert requestRows(
        db, u"病人资料子表"_s,
        {u"病人单号"_s, u"流水号"_s,   u"检查大项"_s, u"检查项目"_s, u"送检日期"_s, u"检查日期"_s,
         u"检查者"_s,   u"标本类型"_s, u"保存标志"_s, u"打印标志"_s, u"单价"_s,     u"结果1"_s,
         u"结果2"_s,    u"结果3"_s,    u"结果4"_s,    u"影像所示"_s, u"意见"_s,     u"提示1"_s,
         u"提示2"_s,    u"提示3"_s,    u"提示4"_s,    u"提示标志"_s},
        50);
    BatchInsert logRows(db, u"系统日志"_s,
                        {u"自动编号"_s, u"用户名"_s, u"操作方式"_s, u"IP"_s, u"使用日期时间"_s},
                        100);

    // The seed depends on lastSerial, so repeated runs on the same database draw different names
    // and values, while equal starting states draw the same ones.
    QRandomGenerator rng(quint32(20240601 + lastSerial));
    // Uniform pick of one element of any list with size() and at().
    const auto pick = [&rng](const auto &list) {
        return list.at(int(rng.bounded(int(list.size()))));
    };
    constexpr qint64 perTransaction = 10000;
    qint64 done = 0;
    // Held by pointer so that each finished chunk can start a fresh transaction by replacing it.
    std::unique_ptr<Transaction> transaction = std::make_unique<Transaction>(db);
    // Flushes all three buffers before the commit, so every buffered row of the chunk lands inside
    // the transaction being committed; fails with the first error met.
    const auto finishChunk = [&]() {
        if (!mainRows.flush())
            return fail(mainRows.error());
        if (!requestRows.flush())
            return fail(requestRows.error());
        if (!logRows.flush())
            return fail(logRows.error());
        if (!transaction->commit())
            return fail(u"cannot commit: "_s + transaction->error().message);
        return true;
    };

    for (const ScaleDay &day : std::as_const(days)) {
        for (int c = 0; c < day.count; ++c) {
            // n is the 1-based visit index of this run: it gives the running number lastSerial +
            // n, the log number and the inpatient number.
            const qint64 n = done + 1;
            const QString number = *VisitNumberGenerator::patientNumber(day.date, day.first + c);
            const QString serial = *VisitNumberGenerator::runningNumber(lastSerial + n);
            // A random second within ten hours of 08:00, so registrations fall between 08:00:00
            // and 17:59:59.
            const QDateTime registered(day.date, QTime(8, 0).addSecs(int(rng.bounded(36000))));
            const bool female = rng.bounded(2) == 1;
            const QString kind = pick(patientKinds);
            const bool inpatient = kind == u"住院"_s;
            if (!mainRows.add({number, serial, pick(families) + pick(givens) + pick(givens),
                               female ? u"女"_s : u"男"_s, QString::number(1 + rng.bounded(90)),
                               female && rng.bounded(2) ? u"妇产科"_s : u"综合科"_s,
                               female ? u"孙丽"_s : u"陈静"_s, kind,
                               inpatient ? QString::number(100000 + n % 900000) : QString(),
                               inpatient ? QString::number(1 + rng.bounded(60)) : QString(),
                               rng.bounded(3) ? u"初诊"_s : u"复诊"_s, QString(), QString(),
                               registered}))
                return fail(mainRows.error());
            // bounded(3) returns 0, 1 or 2, so each visit gets 2, 3 or 4 requests, drawn with
            // repetition from the six kinds.
            const int requestCount = 2 + int(rng.bounded(3)); // 2 to 4, about three
            for (int r = 0; r < requestCount; ++r) {
                const Request &req = pick(requests);
                const QDateTime requested = registered.addSecs(60 * (r + 1));
                // About 60 % of requests are saved, and 70 % of those printed, about 42 % overall;
                // unsaved ones get no examination time, examiner or results.
                const bool saved = rng.bounded(10) < 6;
                const bool printed = saved && rng.bounded(10) < 7;
                // Laboratory requests get numeric results and flags; the others get text findings.
                const bool lab =
                    req.category == Schema::categoryOfDepartment(Department::Laboratory);
                // These eleven values, then four results, two findings texts, four flags and the
                // overall flag make the 22 columns of requestRows, in their order.
                QVariantList row{number,
                                 serial,
                                 req.category,
                                 req.item,
                                 requested,
                                 saved ? QVariant(requested.addSecs(3600))
                                       : QVariant(QMetaType::fromType<QString>()),
                                 saved ? req.examiner : QString(),
                                 req.specimen,
                                 saved,
                                 printed,
                                 req.price};
                // Results between 3 and 63, flagged as if their range were 10 to 50.
                QStringList symbols;
                // Example: 7.3 is stored as 7.3 and flagged ↓, 55.0 flagged ↑, 30.0 gets an empty
                // flag; non-lab or unsaved requests get empty strings.
                for (int k = 0; k < 4; ++k) {
                    const double value = 3.0 + rng.bounded(60.0);
                    row << ((saved && lab) ? QString::number(value, 'f', 1) : QString());
                    symbols << ((saved && lab) ? (value < 10   ? u"↓"_s
                                                  : value > 50 ? u"↑"_s
                                                               : u""_s)
                                               : QString());
                }
                row << ((saved && !lab) ? u"未见明显异常。"_s : QString())
                    << ((saved && !lab) ? u"正常。"_s : QString());
                for (const QString &symbol : std::as_const(symbols))
                    row << symbol;
                // The last column, 提示标志, is set only on saved laboratory requests, the only ones
                // with result flags.
                row << (saved && lab);
                if (!requestRows.add(row))
                    return fail(requestRows.error());
                ++m_figures.requests;
            }
            if (!logRows.add({u"AX-%1"_s.arg(logBase + n), pick(requests).examiner,
                              n % 2 ? u"登录"_s : u"退出"_s,
                              u"192.168.1.%1"_s.arg(10 + rng.bounded(200)), registered}))
                return fail(logRows.error());
            ++m_figures.logRows;
            ++m_figures.visits;
            done = n;
            // Commits every 10,000 visits but not at the last one, which the finishChunk() after
            // the loop commits. Example: 25,000 visits commit at 10,000, 20,000 and the end.
            if (done % perTransaction == 0 && done < visits) {
                if (!finishChunk())
                    return false;
                transaction = std::make_unique<Transaction>(db);
            }
            // Reports every 1,000 visits; the call after the loop covers a total that is not a
            // multiple of 1,000, so the last report is always (visits, visits).
            if (m_progress && done % 1000 == 0)
                m_progress(done, visits);
        }
    }
    // Commits the last chunk, including any partial batches still buffered.
    if (!finishChunk())
        return false;
    // After a bulk load both engines want their statistics taken again; until then a
    // planner that knows nothing of the new rows picks poor plans.
    if (const SqlResult analyzed = db.exec(u"ANALYZE"_s); !analyzed)
        return fail(analyzed.error.message);
    if (m_progress && done % 1000 != 0)
        m_progress(done, visits);
    return true;
}

} // namespace exam
