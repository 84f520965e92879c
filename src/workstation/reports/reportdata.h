#pragma once

#include "schema/schema.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace exam {

// The three kinds of report: one per department that prints.
enum class ReportFamily { Radiology, Ultrasound, Laboratory };

namespace ReportFamilies {

// 放射科 / B超室 / 检验室; nothing for a department without a report.
std::optional<ReportFamily> forDepartment(Department department);
// 放射类 / B超类 / 检验类; nothing for any other category.
std::optional<ReportFamily> forCategory(const QString &category);
// The category word whose print flags a print of the family sets.
QString category(ReportFamily family);
// The key of section DYWQ in "vozod.ini" that names the family's template.
QString templateKey(ReportFamily family);

} // namespace ReportFamilies

// One of the 15 laboratory rows.
struct LabLine
{
    QString name;      // 项目k: the sub-item name
    QString result;    // 结果k
    QString prompt;    // 提示k: the prompt symbol of the evaluation
    QString reference; // 参考值k: the reference range as printed
    QString unit;      // 单位k: from the item catalogue
};

// The first rows of 使用设置 and 咨询信息.
struct SiteTexts
{
    QString institution;  // 使用设置.单位名称
    QString logo;         // 使用设置.医院标志: a picture file name (or a path)
    QString consultation; // 咨询信息.咨询信息
    QString hospitalInfo; // 咨询信息.医院信息
};

// Everything one report shows, as plain texts: what the result entry or query window has
// on screen, or what loadRequest() read from the stored rows.
struct ReportData
{
    static constexpr int lineCount = 15;

    // The visit (病人资料主表).
    QString patientNumber;    // 病人单号
    QString name;             // 姓名
    QString sex;              // 性别
    QString age;              // 年龄
    QString visitKind;        // 初复诊
    QString department;       // 送检科室
    QString doctor;           // 送检医生
    QString bed;              // 床号
    QString registrationDate; // the window's 送检日期 box: the date part of 登记日期

    // The request (病人资料子表).
    qint64 requestId = 0;
    QString category;      // 检查大项
    QString item;          // 检查项目
    QString bodySite;      // B超部位 (radiology prints the item name as its body site)
    QString findings;      // 影像所示
    QString opinion;       // 意见
    QString advice;        // 建议 (radiology only)
    QString specimen;      // 标本类型
    QString examDate;      // 检查日期 as the database's date-time text
    QString examiner;      // 检查者
    QString reviewer;      // 审核者
    QString reviewTime;    // 审核时间 as the database's date-time text
    QString reviewState;   // 审核状态
    int amendments = 0;    // 修改次数: a report changed after its release says so
    QDateTime requestTime; // 送检日期 of the request row
    QDateTime labTime;     // 检验日期 of the request row
    std::array<LabLine, lineCount> lines;

    SiteTexts site;
};

// One named value of a report template.
struct ReportParameter
{
    QString name;
    QString value;
};
using ReportParameters = QList<ReportParameter>;

// The report's named parameters, in the order the report fill sets them: the common head
// (单位名称, 咨询信息, 医院信息, 医院标志), then the family's own. Dates are cut to their
// first 10 characters as text, not reformatted.
ReportParameters reportParameters(ReportFamily family, const ReportData &data);
// The names alone, in the same order.
QStringList reportParameterNames(ReportFamily family);

// The text form of a stored date-time ("yyyy-MM-dd HH:mm:ss"); empty for no value.
QString dateTimeText(const QDateTime &value);

} // namespace exam
