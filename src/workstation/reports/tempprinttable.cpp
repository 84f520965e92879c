/*
 * Keeps the one row of 临时表 in the site's temporary SQLite file that a laboratory print run hands
 * over, and empties or counts it. Each public method calls open() first. open() opens the file on
 * the first call, creates it when missing, and creates the table from the schema when absent. The
 * same connection in m_db then serves every later call. fill() builds a column list and a value
 * list side by side and replaces the table's content in one transaction. Failures are recorded
 * through ErrorState's fail().
 */
#include "workstation/reports/tempprinttable.h"

#include "workstation/reports/reviewstore.h"

#include "common/site.h"
#include "schema/schema.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace exam {

TempPrintTable::TempPrintTable(QString siteDir)
    : m_siteDir(std::move(siteDir))
{
}

QString TempPrintTable::path() const
{
    return QDir(m_siteDir).filePath(Site::tempDatabaseName());
}

bool TempPrintTable::open()
{
    // Once open, the connection is reused, so fill, clear and rowCount can run in any order and
    // any number of times.
    if (m_db.isOpen())
        return true;
    // The temporary database is the workstation's scratch file: made again when missing.
    if (!m_db.openSqlite(path(), true))
        return fail(m_db.lastError());
    const Table &table = Schema::tempTable();
    QString error;
    // The table is only created when missing. An existing table is used as it stands. When
    // creation fails, the connection is closed so the next open() starts again from the beginning
    // rather than finding it open.
    if (!m_db.tableExists(table.name) && !Schema::create(m_db, {table}, &error)) {
        m_db.close();
        return fail(error);
    }
    return true;
}

bool TempPrintTable::fill(const ReportData &d, const QString &operatorName)
{
    if (!open())
        return false;
    // Columns and values must stay in step: each column is appended together with its value,
    // because the insert binds the values by position.
    QStringList columns{u"病人单号"_s, u"姓名"_s,     u"性别"_s,   u"年龄"_s,
                        u"科别"_s,     u"送检医生"_s, u"床号"_s,   u"送检日期"_s,
                        u"检验日期"_s, u"检验者"_s,   u"审核者"_s, u"项目名称"_s};
    // A result released by a review names its reviewer; otherwise the printing operator
    // stands as 审核者, as before reviews were kept.
    const QString reviewer = d.reviewState == ReviewStates::released() && !d.reviewer.isEmpty()
                                 ? d.reviewer
                                 : operatorName;
    QVariantList values{d.patientNumber, d.name,       d.sex,    d.age,
                        d.department,    d.doctor,     d.bed,    d.requestTime,
                        d.labTime,       operatorName, reviewer, d.item};
    const QStringList numerals = Schema::chineseNumerals();
    // Result columns take the k-th entry of Schema::chineseNumerals(), while the other per-line
    // columns below use digits from 1. The list must hold at least lineCount entries for at() to
    // stay in range.
    for (int k = 0; k < ReportData::lineCount; ++k) {
        columns << u"结果"_s + numerals.at(k);
        values << d.lines[k].result;
    }
    // Each stem gives lineCount columns filled from one LabLine field through a pointer to member.
    // For example, 参考值3 takes d.lines[2].reference. All 项目 columns come first, then all 参考值, 提示
    // and 单位.
    const struct
    {
        QString stem;
        QString LabLine::*field;
    } numbered[] = {{u"项目"_s, &LabLine::name},
                    {u"参考值"_s, &LabLine::reference},
                    {u"提示"_s, &LabLine::prompt},
                    {u"单位"_s, &LabLine::unit}};
    for (const auto &column : numbered) {
        for (int k = 0; k < ReportData::lineCount; ++k) {
            columns << column.stem + QString::number(k + 1);
            values << d.lines[k].*column.field;
        }
    }
    columns << u"单位名称"_s << u"医院标志"_s << u"咨询信息"_s << u"医院信息"_s;
    values << d.site.institution << d.site.logo << d.site.consultation << d.site.hospitalInfo;

    Transaction transaction(m_db);
    if (!transaction.isActive())
        return fail(transaction.error());
    // A row left behind by a run that never finished goes first: the table holds one row.
    SqlResult r = m_db.exec(u"DELETE FROM 临时表"_s);
    // The insert runs only after the delete succeeded. The delete and the insert are committed
    // together, or the commit is not reached.
    if (r)
        r = m_db.exec(m_db.dialect().insert(u"临时表"_s, columns), values);
    if (!r)
        return fail(r.error);
    if (!transaction.commit())
        return fail(transaction.error());
    return true;
}

bool TempPrintTable::clear()
{
    if (!open())
        return false;
    const SqlResult r = m_db.exec(u"DELETE FROM 临时表"_s);
    // The error is recorded, and the result's own truth value is what the caller gets.
    if (!r)
        fail(r.error);
    return bool(r);
}

int TempPrintTable::rowCount()
{
    if (!open())
        return -1;
    bool ok = false;
    const QVariant count = m_db.scalar(u"SELECT count(*) FROM 临时表"_s, {}, &ok);
    // -1 both when the file cannot be opened and when the count query fails. After a successful
    // fill() the count is 1.
    return ok ? count.toInt() : -1;
}

} // namespace exam
