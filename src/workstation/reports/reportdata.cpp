/*
 * Maps departments and report categories to the three report families, and turns a ReportData into
 * the named parameters a report template is filled with. reportParameters starts every family with
 * the site and patient fields. It then adds either the laboratory fields with their result lines
 * or the imaging fields, and ends with the review. reportParameterNames lists the same names by
 * running reportParameters on an empty ReportData.
 */
#include "workstation/reports/reportdata.h"

using namespace Qt::StringLiterals;

namespace exam {

namespace ReportFamilies {

std::optional<ReportFamily> forDepartment(Department department)
{
    switch (department) {
    case Department::Radiology:
        return ReportFamily::Radiology;
    case Department::Ultrasound:
        return ReportFamily::Ultrasound;
    case Department::Laboratory:
        return ReportFamily::Laboratory;
    case Department::Ecg:
    case Department::Administrator:
    case Department::General:
    case Department::Gynaecology:
    case Department::Other:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<ReportFamily> forCategory(const QString &category)
{
    for (ReportFamily family :
         {ReportFamily::Radiology, ReportFamily::Ultrasound, ReportFamily::Laboratory}) {
        // The comparison is exact, so a category text with other spacing or letter case matches no
        // family.
        if (category == ReportFamilies::category(family))
            return family;
    }
    return std::nullopt;
}

QString category(ReportFamily family)
{
    switch (family) {
    case ReportFamily::Radiology:
        return Schema::categoryOfDepartment(Department::Radiology);
    case ReportFamily::Ultrasound:
        return Schema::categoryOfDepartment(Department::Ultrasound);
    case ReportFamily::Laboratory:
        return Schema::categoryOfDepartment(Department::Laboratory);
    }
    return {};
}

QString templateKey(ReportFamily family)
{
    switch (family) {
    case ReportFamily::Radiology:
        return u"WQDZ"_s;
    case ReportFamily::Ultrasound:
        return u"BQGS"_s;
    case ReportFamily::Laboratory:
        return u"JNGS"_s;
    }
    return {};
}

} // namespace ReportFamilies

namespace {

// The review at the end of every family: when, and whether the report was changed after
// its release.
void appendReview(ReportParameters &p, const ReportData &d)
{
    // The review time is cut to its first 16 characters, which keeps a text of the form yyyy-MM-dd
    // HH:mm:ss up to the minutes. Any amendment count above zero marks the report as changed.
    p << ReportParameter{u"审核时间"_s, d.reviewTime.left(16)}
      << ReportParameter{u"修改标记"_s, d.amendments > 0 ? u"修改报告"_s : QString()};
}

} // namespace

ReportParameters reportParameters(ReportFamily family, const ReportData &d)
{
    ReportParameters p{
        {u"单位名称"_s, d.site.institution},
        {u"咨询信息"_s, d.site.consultation},
        {u"医院信息"_s, d.site.hospitalInfo},
        {u"医院标志"_s, d.site.logo},
        {u"病人单号"_s, d.patientNumber},
        {u"病人姓名"_s, d.name},
        {u"性别"_s, d.sex},
    };
    if (family == ReportFamily::Laboratory) {
        p << ReportParameter{u"年龄"_s, d.age} << ReportParameter{u"送检科室"_s, d.department}
          << ReportParameter{u"送检医生"_s, d.doctor} << ReportParameter{u"初复诊"_s, d.visitKind}
          << ReportParameter{u"标本类型"_s, d.specimen}
          << ReportParameter{u"送检日期"_s, d.registrationDate}
          << ReportParameter{u"项目名称"_s, d.item};
        const struct
        {
            QString stem;
            QString LabLine::*field;
        } columns[] = {{u"项目"_s, &LabLine::name},
                       {u"结果"_s, &LabLine::result},
                       {u"提示"_s, &LabLine::prompt},
                       {u"参考值"_s, &LabLine::reference},
                       {u"单位"_s, &LabLine::unit}};
        // Each name is a stem followed by the line number from 1, and all lines of one column come
        // before the next column: 项目1 to 项目N, then 结果1 and so on, where N is
        // ReportData::lineCount.
        for (const auto &column : columns) {
            for (int k = 0; k < ReportData::lineCount; ++k)
                p << ReportParameter{column.stem + QString::number(k + 1),
                                     d.lines[k].*column.field};
        }
        // Only the first 10 characters of the exam date are kept, which is the date part of a text
        // that starts yyyy-MM-dd.
        p << ReportParameter{u"检验日期"_s, d.examDate.left(10)}
          << ReportParameter{u"检验者"_s, d.examiner} << ReportParameter{u"审核者"_s, d.reviewer};
        appendReview(p, d);
        return p;
    }
    const bool radiology = family == ReportFamily::Radiology;
    // Radiology shows the requested item as 检查部位 while ultrasound shows the body site; only
    // radiology adds 建议.
    p << ReportParameter{u"申请科室"_s, d.department} << ReportParameter{u"申请医生"_s, d.doctor}
      << ReportParameter{u"申请日期"_s, d.registrationDate}
      << ReportParameter{u"检查部位"_s, radiology ? d.item : d.bodySite}
      << ReportParameter{u"影像所示"_s, d.findings} << ReportParameter{u"影像意见"_s, d.opinion};
    if (radiology)
        p << ReportParameter{u"建议"_s, d.advice};
    p << ReportParameter{u"检查日期"_s, d.examDate.left(10)}
      << ReportParameter{u"检查者"_s, d.examiner} << ReportParameter{u"审核者"_s, d.reviewer};
    appendReview(p, d);
    return p;
}

QStringList reportParameterNames(ReportFamily family)
{
    QStringList names;
    // An empty ReportData yields the same names in the same order as real data, since no name
    // depends on the data's values.
    for (const ReportParameter &p : reportParameters(family, ReportData()))
        names << p.name;
    return names;
}

QString dateTimeText(const QDateTime &value)
{
    // An invalid time gives an empty text, so a missing 登记日期 shows as a blank cell.
    return value.isValid() ? value.toString(u"yyyy-MM-dd HH:mm:ss"_s) : QString();
}

} // namespace exam
