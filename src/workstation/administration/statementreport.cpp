/*
 * Produces the printable HTML for the two statements. build checks the day, loads the template
 * text, builds the rows and a totals line for the chosen kind, fills the template's placeholders,
 * and puts the rows at the marker or else just before </body>. Daily rows come from one query over
 * 病人资料子表 joined to 病人资料主表 for that day. Monthly rows run Statistics twice, by item and by
 * examiner, over the calendar month that contains the day. Each step reports failure through fail
 * and an empty string, which build turns into false; only a complete build clears the error.
 */
#include "workstation/administration/statementreport.h"

#include "common/examdatabase.h"
#include "workstation/administration/statistics.h"
#include "workstation/reports/printsettings.h"
#include "workstation/reports/reporttemplate.h"

#include <QDir>
#include <QFile>
#include <QSqlRecord>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

// Escapes the text for HTML. right is used for numbers such as the serial number, the price and
// the counts.
QString cell(const QString &text, bool right = false)
{
    return (right ? u"<td align=\"right\">"_s : u"<td>"_s) + text.toHtmlEscaped() + u"</td>"_s;
}

// Opens a full-width bordered table and writes its header row. The caller appends the rows and the
// closing </table>.
QString head(const QStringList &titles)
{
    QString html = u"<table width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"3\" "
                   "style=\"border-collapse: collapse;\"><tr>"_s;
    for (const QString &t : titles)
        html += u"<th>"_s + t.toHtmlEscaped() + u"</th>"_s;
    return html + u"</tr>"_s;
}

} // namespace

StatementReport::StatementReport(ExamDatabase &db, QString siteDir)
    : m_db(db)
    , m_siteDir(std::move(siteDir))
{
}

QString StatementReport::caption(Kind kind)
{
    switch (kind) {
    case Kind::DailyRegister:
        return u"检查登记日报表"_s;
    case Kind::MonthlyWorkload:
        return u"月工作量及收入报表"_s;
    }
    return {};
}

QString StatementReport::templateName(Kind kind)
{
    switch (kind) {
    case Kind::DailyRegister:
        return u"日登记表.html"_s;
    case Kind::MonthlyWorkload:
        return u"月工作量.html"_s;
    }
    return {};
}

QStringList StatementReport::departments()
{
    return {u"检验类"_s, u"放射类"_s, u"B超类"_s, u"心电图类"_s};
}

// Uses the site's edited template when the file exists. Otherwise the built-in resource is copied
// into the folder and its text is returned; if that copy cannot be written, the statement is still
// built from the built-in text.
QString StatementReport::templateText(Kind kind)
{
    const QString folder = PrintSettings::templateFolder(m_siteDir);
    const QString path = QDir(folder).filePath(templateName(kind));
    if (!QFileInfo::exists(path)) {
        // The built-in statement, written where the site can edit it.
        QFile builtIn(kind == Kind::DailyRegister ? u":/statements/daily-register.html"_s
                                                  : u":/statements/monthly-workload.html"_s);
        if (!builtIn.open(QIODevice::ReadOnly)) {
            fail(u"缺少内置的报表格式"_s);
            return {};
        }
        const QByteArray bytes = builtIn.readAll();
        QDir().mkpath(folder);
        QFile out(path);
        if (out.open(QIODevice::WriteOnly))
            out.write("\xEF\xBB\xBF" + bytes); // UTF-8, marked as such for the editor
        return QString::fromUtf8(bytes);
    }
    ReportTemplate t;
    if (!t.load(path)) {
        fail(u"报表格式 %1 载入错误：%2"_s.arg(templateName(kind), t.errorString()));
        return {};
    }
    return t.text();
}

QString StatementReport::dailyRows(const Request &request, QString *total)
{
    QString sql = u"SELECT r.检查大项, r.病人单号, v.姓名, v.性别, v.年龄, v.送检科室, v.送检医生, "
                  "r.检查项目, r.检查者, r.单价, r.保存标志, r.打印标志 FROM 病人资料子表 r "
                  "LEFT JOIN 病人资料主表 v ON v.病人单号 = r.病人单号 "
                  "WHERE r.送检日期 >= ? AND r.送检日期 < ?"_s;
    // Half-open range from the day's midnight to the next day's midnight, so a request at 23:59 is
    // counted and one at 00:00 of the next day is not.
    QVariantList values{m_db.bindable(QDateTime(request.day, QTime(0, 0))),
                        m_db.bindable(QDateTime(request.day.addDays(1), QTime(0, 0)))};
    if (!request.department.isEmpty()) {
        sql += u" AND r.检查大项 = ?"_s;
        values << request.department;
    }
    sql += u" ORDER BY r.检查大项, r.送检日期, r.ID"_s;
    bool ok = false;
    const QList<QSqlRecord> rows = m_db.records(sql, values, &ok);
    if (!ok) {
        fail(m_db.lastError());
        return {};
    }
    QString html =
        head({u"序号"_s, u"科室"_s, u"病人单号"_s, u"姓名"_s, u"性别"_s, u"年龄"_s, u"送检科室"_s,
              u"送检医生"_s, u"检查项目"_s, u"检查者"_s, u"单价"_s, u"状态"_s});
    double sum = 0;
    int n = 0;
    for (const QSqlRecord &r : rows) {
        // Printed outranks saved: a row with 打印标志 set reads 已打印 whatever 保存标志 holds.
        const QString state = toYesNo(r.value(11))   ? u"已打印"_s
                              : toYesNo(r.value(10)) ? u"已保存"_s
                                                     : u"未检查"_s;
        // The price is read as text and converted; text that is not a number adds 0 to the sum.
        sum += r.value(9).toString().toDouble();
        html += u"<tr>"_s + cell(QString::number(++n), true);
        // Columns 0 to 8 follow the SELECT order, from 检查大项 to 检查者. Column 9 is the price, and
        // columns 10 and 11 are the flags used for the state.
        for (int c = 0; c <= 8; ++c)
            html += cell(r.value(c).toString());
        html += cell(r.value(9).toString(), true) + cell(state) + u"</tr>"_s;
    }
    *total = u"%1 个检查，金额 %2"_s.arg(n).arg(Statistics::amountText(sum));
    return html + u"</table>"_s;
}

QString StatementReport::monthlyRows(const Request &request, QString *total)
{
    // from is the 1st of the day's month and to is its last day: for any day of a 30-day month,
    // the 1st to the 30th. Statistics treats to as included.
    const QDate from(request.day.year(), request.day.month(), 1);
    const QDate to = from.addMonths(1).addDays(-1);
    Statistics statistics(m_db);
    QString html;
    Statistics::Result items;
    // Both groupings count the same requests, so the totals line is taken from the item result
    // alone.
    for (const Statistics::Grouping g :
         {Statistics::Grouping::Item, Statistics::Grouping::Examiner}) {
        const Statistics::Result result = statistics.compute({from, to, g, request.department});
        if (!result.ok) {
            fail(result.error);
            return {};
        }
        if (g == Statistics::Grouping::Item)
            items = result;
        html += u"<p><b>按%1</b></p>"_s.arg(Statistics::caption(g).toHtmlEscaped()) +
                head(Statistics::titles(g));
        // The group name is left-aligned; the counts and the amount are right-aligned.
        for (const QStringList &row : Statistics::table(result)) {
            html += u"<tr>"_s + cell(row.first());
            for (int c = 1; c < row.size(); ++c)
                html += cell(row.at(c), true);
            html += u"</tr>"_s;
        }
        html += u"</table>"_s;
    }
    *total = u"%1 个检查，已打印 %2 个，金额 %3"_s.arg(items.total.requests)
                 .arg(items.total.printed)
                 .arg(Statistics::amountText(items.total.revenue));
    return html;
}

bool StatementReport::build(const Request &request, ReportJob *job)
{
    // The day is checked before anything else, so an invalid date never reaches the template or
    // the database.
    if (!request.day.isValid())
        return fail(u"请选择日期"_s);
    const QString text = templateText(request.kind);
    if (text.isEmpty())
        return false;
    QString total;
    const QString rows = request.kind == Kind::DailyRegister ? dailyRows(request, &total)
                                                             : monthlyRows(request, &total);
    // A successful row build always contains at least the table markup, so an empty string means
    // the error has already been recorded.
    if (rows.isEmpty())
        return false;
    bool ok = false;
    // The institution name comes from the first 使用设置 row by 编号. A failed read gives an empty name,
    // not an error.
    const QString institution =
        m_db.scalar(u"SELECT 单位名称 FROM 使用设置 ORDER BY 编号"_s, {}, &ok).toString();
    const ReportParameters parameters = {
        {u"单位名称"_s, institution},
        {u"标题"_s, caption(request.kind)},
        {u"日期"_s, request.day.toString(u"yyyy-MM-dd"_s)},
        {u"月份"_s, request.day.toString(u"yyyy-MM"_s)},
        {u"科室"_s, request.department.isEmpty() ? u"全部"_s : request.department},
        {u"打印时间"_s, QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm"_s)},
        {u"合计"_s, total},
    };
    QString html = ReportTemplate::fill(text, parameters);
    // Rows go at the marker when the template has one; otherwise they go just before </body>.
    if (html.contains(rowsMarker()))
        html.replace(rowsMarker(), rows);
    else
        html.replace(u"</body>"_s, rows + u"</body>"_s);
    job->html = html;
    // The base URL makes relative images or stylesheets in the template resolve from the template
    // folder. The trailing slash makes the folder itself the base, not its parent.
    job->baseUrl = QUrl::fromLocalFile(PrintSettings::templateFolder(m_siteDir) + u'/');
    job->margins = {15, 15};
    job->title = caption(request.kind);
    // Clears any error left by an earlier build on this object.
    clearError();
    return true;
}

} // namespace exam
