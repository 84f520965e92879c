#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace exam {

struct Visit;

// Which registrations a visit grid lists: every one, or those registered on `day` that
// name `doctor` as 送检医生.
struct VisitScope
{
    bool all = true;
    QString doctor;
    QDate day;
};

// The rules of registering a visit, apart from any window: what 保存 requires and in
// which order it checks it, who sees which registrations, and who chooses the sending
// department and doctor.
class RegistrationRules
{
public:
    enum class Field { Category, Name, Sex, Age, Department, Doctor, Diagnosis, Symptoms };

    // 病人类别, 姓名, 性别, 年龄, 送检科室, 送检医生, 入院诊断, 临床症状: the order of the check.
    static QList<Field> requiredFields();
    // The first required field that is empty or only blanks; nothing when all are there.
    static std::optional<Field> firstMissing(const Visit &visit);

    // The administrator ("系统管理员", exactly) sees every registration; every other
    // operator those of `today` that name him as 送检医生.
    static VisitScope visibleVisits(const QString &operatorName, const QDate &today);

    // The departments that send patients: "综合科" and "妇产科".
    static QStringList sendingDepartments();
    // An operator of a sending department sends his own patients: the department is his
    // and the doctor is he, and neither can be changed.
    static bool sendsOwnPatients(const QString &department);
    struct Sender
    {
        QString department;
        QString doctor;
    };
    // The fixed sender of the operator's new registrations, or nothing when the operator
    // chooses the department and then one of its doctors.
    static std::optional<Sender> fixedSender(const QString &operatorName,
                                             const QString &department);
};

} // namespace exam
