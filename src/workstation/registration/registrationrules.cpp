/*
 * Keeps the registration rules as static functions over plain values, with no database or window.
 * They give the required-field order, the visits an operator sees, and whether an operator's
 * department fixes the sender. firstMissing walks requiredFields, so that list alone sets the
 * order of the check.
 */
#include "workstation/registration/registrationrules.h"

#include "schema/schema.h"
#include "workstation/core/permissionset.h"
#include "workstation/registration/registrationstore.h"

using namespace Qt::StringLiterals;

namespace exam {

QList<RegistrationRules::Field> RegistrationRules::requiredFields()
{
    return {Field::Category,   Field::Name,   Field::Sex,       Field::Age,
            Field::Department, Field::Doctor, Field::Diagnosis, Field::Symptoms};
}

std::optional<RegistrationRules::Field> RegistrationRules::firstMissing(const Visit &visit)
{
    // Maps each field to the visit's text by reference; the switch covers every Field, so control
    // never leaves it.
    const auto text = [&visit](Field field) -> const QString & {
        switch (field) {
        case Field::Category:
            return visit.category;
        case Field::Name:
            return visit.name;
        case Field::Sex:
            return visit.sex;
        case Field::Age:
            return visit.age;
        case Field::Department:
            return visit.department;
        case Field::Doctor:
            return visit.doctor;
        case Field::Diagnosis:
            return visit.diagnosis;
        case Field::Symptoms:
            return visit.symptoms;
        }
        Q_UNREACHABLE();
    };
    for (const Field field : requiredFields()) {
        // Text made only of blanks counts as empty, so a name of spaces is reported missing.
        if (text(field).trimmed().isEmpty())
            return field;
    }
    return std::nullopt;
}

VisitScope RegistrationRules::visibleVisits(const QString &operatorName, const QDate &today)
{
    if (PermissionSet::isAdministrator(operatorName))
        return {};
    return {false, operatorName, today};
}

QStringList RegistrationRules::sendingDepartments()
{
    return {departmentName(Department::General), departmentName(Department::Gynaecology)};
}

bool RegistrationRules::sendsOwnPatients(const QString &department)
{
    // Only General and Gynaecology return true; any value outside the listed cases also gets false
    // below.
    switch (departmentOf(department)) {
    case Department::General:
    case Department::Gynaecology:
        return true;
    case Department::Radiology:
    case Department::Ultrasound:
    case Department::Ecg:
    case Department::Laboratory:
    case Department::Administrator:
    case Department::Other:
        return false;
    }
    return false;
}

std::optional<RegistrationRules::Sender> RegistrationRules::fixedSender(const QString &operatorName,
                                                                        const QString &department)
{
    if (!sendsOwnPatients(department))
        return std::nullopt;
    // The department passed in becomes the sender's department, and the operator becomes its
    // doctor.
    return Sender{department, operatorName};
}

} // namespace exam
