/*
 * Runs the registration window's queries on a shared ExamDatabase. It gives the status-bar counts
 * and the lists for the department and doctor boxes. It previews and inserts visit numbers through
 * VisitNumberGenerator, deletes a visit with its requests, and supplies the diagnosis and symptom
 * template text. Methods that can fail return false or nothing after passing the reason to fail().
 */
#include "workstation/registration/registrationstore.h"

#include "common/examdatabase.h"
#include "common/gbk.h"
#include "common/site.h"
#include "workstation/registration/registrationrules.h"

#include <QFile>
#include <QSqlRecord>

using namespace Qt::StringLiterals;

namespace exam {

RegistrationStore::RegistrationStore(ExamDatabase &db)
    : m_db(db)
{
}

std::pair<QDateTime, QDateTime> RegistrationStore::dayRange(const QDate &day)
{
    // A half-open range from the start of the day up to, but not including, the next day's start,
    // so a row stamped exactly at midnight counts for one day only.
    return {day.startOfDay(), day.addDays(1).startOfDay()};
}

QString RegistrationStore::templateFile()
{
    return Site::path(u"范本/诊断与症状/诊断与症状.txt"_s);
}

std::optional<RegistrationCounts> RegistrationStore::counts(const QString &operatorName,
                                                            const QDate &day)
{
    const auto [from, to] = dayRange(day);
    bool ok1 = false, ok2 = false, ok3 = false;
    RegistrationCounts c;
    // Three separate statements run; if any fails, the whole result is nothing rather than partial
    // counts.
    c.total = m_db.scalar(u"SELECT count(*) FROM 病人资料主表"_s, {}, &ok1).toLongLong();
    c.today =
        m_db.scalar(u"SELECT count(*) FROM 病人资料主表 WHERE 登记日期 >= ? AND 登记日期 < ?"_s,
                    {from, to}, &ok2)
            .toLongLong();
    c.todayOwn =
        m_db.scalar(
                u"SELECT count(*) FROM 病人资料主表 WHERE 登记日期 >= ? AND 登记日期 < ? AND 送检医生 = ?"_s,
                {from, to, operatorName}, &ok3)
            .toLongLong();
    if (!ok1 || !ok2 || !ok3) {
        fail(m_db.lastError());
        return std::nullopt;
    }
    return c;
}

QStringList RegistrationStore::patientCategories()
{
    // Hidden categories (停用) stay on the visits that hold them but are offered no more.
    return m_db.column(u"SELECT 病人类别 FROM 病人类别 WHERE 停用 = 0 ORDER BY ID"_s);
}

QStringList RegistrationStore::requestingDepartments()
{
    const QStringList sending = RegistrationRules::sendingDepartments();
    // The sending departments come first, and only those that some operator in 权限表 belongs to.
    QStringList list = m_db.column(
        u"SELECT DISTINCT 所属科室 FROM 权限表 WHERE 所属科室 = ? OR 所属科室 = ? ORDER BY 所属科室"_s,
        {sending.value(0), sending.value(1)});
    // Then the departments kept in 科室医生, those not hidden.
    for (const QString &d : m_db.column(u"SELECT 科室 FROM 科室 WHERE 停用 = 0 ORDER BY ID"_s)) {
        // Empty names and names already listed are skipped, so each department appears once.
        if (!d.isEmpty() && !list.contains(d))
            list << d;
    }
    return list;
}

QStringList RegistrationStore::doctorsOf(const QString &department)
{
    // The department's operators come first, and the kept doctors follow without duplicates.
    QStringList list = m_db.column(
        u"SELECT DISTINCT 操作员 FROM 权限表 WHERE 所属科室 = ? ORDER BY 操作员"_s, {department});
    // Then the doctors of the department kept in 科室医生, those not hidden.
    for (const QString &d :
         m_db.column(u"SELECT 送检医生 FROM 送检医生科别 WHERE 科别 = ? AND 停用 = 0 ORDER BY ID"_s,
                     {department})) {
        if (!d.isEmpty() && !list.contains(d))
            list << d;
    }
    return list;
}

std::optional<VisitNumberGenerator::Numbers> RegistrationStore::previewNumbers(const QDate &day)
{
    VisitNumberGenerator generator(m_db);
    // Asks the generator for the day's numbers through peek; nothing is inserted here.
    const auto numbers = generator.peek(day);
    if (!numbers)
        fail(generator.errorString());
    return numbers;
}

bool RegistrationStore::registerVisit(Visit &visit, const QDateTime &registered)
{
    VisitNumberGenerator generator(m_db);
    // The generator calls this with the numbers it assigns; the column list matches the order of
    // the bound values.
    const auto insert = [&](const VisitNumberGenerator::Numbers &n) {
        static const QStringList columns{u"病人单号"_s, u"流水号"_s,   u"姓名"_s,     u"性别"_s,
                                         u"年龄"_s,     u"送检科室"_s, u"送检医生"_s, u"病人类别"_s,
                                         u"住院号"_s,   u"床号"_s,     u"初复诊"_s,   u"入院诊断"_s,
                                         u"临床症状"_s, u"登记日期"_s};
        return m_db.exec(m_db.dialect().insertOrIgnore(u"病人资料主表"_s, columns),
                         {n.patientNumber, n.runningNumber, visit.name, visit.sex, visit.age,
                          visit.department, visit.doctor, visit.category, visit.inpatientNumber,
                          visit.bed, visit.visitKind, visit.diagnosis, visit.symptoms, registered});
    };
    VisitNumberGenerator::Numbers numbers;
    if (!generator.insertVisit(registered.date(), insert, &numbers))
        return fail(generator.errorString());
    // The visit receives its numbers and registration time only after the insert succeeded; on
    // failure it is left as it was.
    visit.runningNumber = numbers.runningNumber;
    visit.patientNumber = numbers.patientNumber;
    visit.registered = registered;
    return true;
}

bool RegistrationStore::deleteVisit(const Visit &visit)
{
    Transaction transaction(m_db);
    if (!transaction.isActive())
        return fail(transaction.error());
    // The request rows, keyed by 病人单号, are deleted before the visit row, inside one transaction so
    // neither deletion stands without the other.
    const SqlResult requests =
        m_db.exec(u"DELETE FROM 病人资料子表 WHERE 病人单号 = ?"_s, {visit.patientNumber});
    if (!requests)
        return fail(requests.error);
    const SqlResult row = m_db.exec(u"DELETE FROM 病人资料主表 WHERE ID = ?"_s, {visit.id});
    if (!row)
        return fail(row.error);
    // No row with that ID means the visit is already gone; returning before commit leaves the
    // request deletions uncommitted.
    if (row.rowsAffected == 0)
        return fail(u"该记录已不存在"_s);
    if (!transaction.commit())
        return fail(transaction.error());
    return true;
}

QString RegistrationStore::templateTexts()
{
    QString text;
    // Uses the server's clock, so every workstation looks back over the same ten days.
    const QDateTime since = m_db.serverNow().addDays(-10);
    const QList<QSqlRecord> rows = m_db.records(
        u"SELECT DISTINCT 入院诊断, 临床症状 FROM 病人资料主表 WHERE 登记日期 > ?"_s, {since});
    for (const QSqlRecord &row : rows)
        text += row.value(0).toString() + u'\n' + row.value(1).toString() + u'\n';
    QFile file(templateFile());
    // A missing or unreadable template file leaves only the recent texts. The file is decoded from
    // GBK and its CRLF line ends become plain newlines to match the lines above.
    if (file.open(QIODevice::ReadOnly))
        text += Gbk::decode(file.readAll()).replace(u"\r\n"_s, u"\n"_s);
    return text;
}

} // namespace exam
