/*
 * Reads the texts a report needs from the shared database and writes the print flag. loadRequest()
 * builds a full ReportData from a stored request, its visit, the catalogue (laboratory only) and
 * the site texts. It uses siteTexts() and catalogueLines() for the last two, and returns nothing
 * as soon as any statement fails. Failures are recorded through the ErrorState base; setPrinted()
 * reports through its returned SqlResult instead.
 */
#include "workstation/reports/reportstore.h"

#include "workstation/reports/reviewstore.h"

#include "schema/schema.h"

#include <QSqlQuery>
#include <QSqlRecord>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

QString text(const QSqlQuery &q, const QString &field)
{
    // A NULL or missing field gives an empty text.
    return q.value(field).toString();
}

} // namespace

ReportStore::ReportStore(ExamDatabase &db)
    : m_db(db)
{
}

std::optional<SiteTexts> ReportStore::siteTexts()
{
    SiteTexts texts;
    bool ok = false;
    QSqlQuery settings =
        m_db.query(u"SELECT 单位名称, 医院标志 FROM 使用设置 ORDER BY 编号"_s, {}, &ok);
    if (!ok) {
        fail(m_db.lastError());
        return std::nullopt;
    }
    // Only the first row by 编号 is read; an empty table leaves both texts empty.
    if (settings.next()) {
        texts.institution = text(settings, u"单位名称"_s);
        texts.logo = text(settings, u"医院标志"_s);
    }
    QSqlQuery info =
        m_db.query(u"SELECT 咨询信息, 医院信息 FROM 咨询信息 ORDER BY 记录顺序"_s, {}, &ok);
    if (!ok) {
        fail(m_db.lastError());
        return std::nullopt;
    }
    if (info.next()) {
        texts.consultation = text(info, u"咨询信息"_s);
        texts.hospitalInfo = text(info, u"医院信息"_s);
    }
    return texts;
}

std::optional<ReportStore::CatalogueLines> ReportStore::catalogueLines(const QString &item)
{
    CatalogueLines lines;
    bool ok = false;
    // The item name must match exactly. SELECT * is used because the numbered columns are named
    // one by one below.
    QSqlQuery q = m_db.query(u"SELECT * FROM 项目 WHERE 项目名称 = ?"_s, {item}, &ok);
    if (!ok) {
        fail(m_db.lastError());
        return std::nullopt;
    }
    if (q.next()) {
        // Catalogue columns carry Chinese numerals, 项目 + numeral; the list must hold at least
        // lineCount entries.
        const QStringList numerals = Schema::chineseNumerals();
        for (int k = 0; k < ReportData::lineCount; ++k) {
            lines.names[k] = text(q, u"项目"_s + numerals.at(k));
            lines.references[k] = text(q, u"参考范围"_s + numerals.at(k));
            lines.units[k] = text(q, u"单位"_s + numerals.at(k));
        }
    }
    return lines;
}

std::optional<PromptSymbols> ReportStore::promptSymbols()
{
    clearError();
    bool ok = false;
    const QList<QSqlRecord> rows = m_db.records(
        m_db.dialect().limit(
            u"SELECT 数字类提示符1, 数字类提示符2, 数字类提示符3, 文字类提示符1, "
            "文字类提示符2, 符号类提示符1, 符号类提示符2 FROM 提示符 ORDER BY 记录顺序"_s,
            1),
        {}, &ok);
    if (!ok) {
        fail(m_db.lastError());
        return std::nullopt;
    }
    PromptSymbols s;
    // An empty table is not a failure: it gives empty symbols.
    if (rows.isEmpty())
        return s;
    const QSqlRecord &r = rows.first();
    s.numericLow = r.value(0).toString();
    s.numericHigh = r.value(1).toString();
    s.numericNormal = r.value(2).toString();
    s.textNormal = r.value(3).toString();
    s.textAbnormal = r.value(4).toString();
    s.grade1 = r.value(5).toString();
    s.grade2 = r.value(6).toString();
    return s;
}

std::optional<ReportData> ReportStore::loadRequest(qint64 requestId)
{
    clearError();
    bool ok = false;
    QSqlQuery request = m_db.query(u"SELECT * FROM 病人资料子表 WHERE ID = ?"_s, {requestId}, &ok);
    if (!ok) {
        fail(m_db.lastError());
        return std::nullopt;
    }
    // A missing request returns nothing with no error set; clearError() above lets callers tell
    // this apart from a failed query.
    if (!request.next())
        return std::nullopt;

    ReportData d;
    d.requestId = requestId;
    d.patientNumber = text(request, u"病人单号"_s);
    d.category = text(request, u"检查大项"_s);
    d.item = text(request, u"检查项目"_s);
    const QString storedSite = text(request, u"检查位置"_s);
    // For example, a request with no 检查位置 and the item 腹部 gets 腹部 as its body site.
    d.bodySite = storedSite.isEmpty() ? d.item : storedSite;
    d.findings = text(request, u"影像所示"_s);
    d.opinion = text(request, u"意见"_s);
    d.advice = text(request, u"建议"_s);
    d.specimen = text(request, u"标本类型"_s);
    // Stored values go through toDateTime and back to "yyyy-MM-dd HH:mm:ss" text, whatever the
    // database returned.
    d.examDate = dateTimeText(toDateTime(request.value(u"检查日期"_s)));
    d.examiner = text(request, u"检查者"_s);
    d.reviewer = text(request, u"审核者"_s);
    d.reviewTime = dateTimeText(toDateTime(request.value(u"审核时间"_s)));
    d.reviewState = text(request, u"审核状态"_s);
    // A non-numeric or empty count reads as 0.
    d.amendments = text(request, u"修改次数"_s).toInt();
    d.requestTime = toDateTime(request.value(u"送检日期"_s));
    d.labTime = toDateTime(request.value(u"检验日期"_s));
    for (int k = 0; k < ReportData::lineCount; ++k)
        d.lines[k].result = text(request, u"结果"_s + QString::number(k + 1));

    QSqlQuery visit =
        m_db.query(u"SELECT * FROM 病人资料主表 WHERE 病人单号 = ?"_s, {d.patientNumber}, &ok);
    if (!ok) {
        fail(m_db.lastError());
        return std::nullopt;
    }
    // A request without its visit row still loads, with empty patient fields.
    if (visit.next()) {
        d.name = text(visit, u"姓名"_s);
        d.sex = text(visit, u"性别"_s);
        d.age = text(visit, u"年龄"_s);
        d.visitKind = text(visit, u"初复诊"_s);
        d.department = text(visit, u"送检科室"_s);
        d.doctor = text(visit, u"送检医生"_s);
        d.bed = text(visit, u"床号"_s);
        // Keeping the first 10 characters leaves the "yyyy-MM-dd" date part.
        d.registrationDate = dateTimeText(toDateTime(visit.value(u"登记日期"_s))).left(10);
    }

    if (d.category == ReportFamilies::category(ReportFamily::Laboratory)) {
        const auto catalogue = catalogueLines(d.item);
        // The error recorded by catalogueLines() stays in errorString().
        if (!catalogue)
            return std::nullopt;
        for (int k = 0; k < ReportData::lineCount; ++k) {
            d.lines[k].name = catalogue->names[k];
            d.lines[k].reference = catalogue->references[k];
            d.lines[k].unit = catalogue->units[k];
        }
    }

    const auto site = siteTexts();
    if (!site)
        return std::nullopt;
    d.site = *site;
    return d;
}

SqlResult ReportStore::setPrinted(const QString &patientNumber, const QString &category,
                                  bool skipUnreleased)
{
    // Every request of the patient in the category is flagged, not only the one printed.
    QString sql = u"UPDATE 病人资料子表 SET 打印标志 = ? WHERE 病人单号 = ? AND 检查大项 = ?"_s;
    QVariantList values{1, patientNumber, category};
    if (skipUnreleased) {
        sql += u" AND 审核状态 NOT IN (?, ?)"_s;
        values << ReviewStates::pending() << ReviewStates::returned();
    }
    // The outcome goes back in the SqlResult; the store's own error state is not touched.
    return m_db.exec(sql, values);
}

} // namespace exam
