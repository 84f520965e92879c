#pragma once

#include "common/errorstate.h"
#include "workstation/registration/visitnumbergenerator.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace exam {

class ExamDatabase;

// One row of 病人资料主表.
struct Visit
{
    qint64 id = 0;
    QString runningNumber;   // 流水号
    QString patientNumber;   // 病人单号
    QString category;        // 病人类别
    QString name;            // 姓名
    QString sex;             // 性别
    QString age;             // 年龄
    QString department;      // 送检科室
    QString doctor;          // 送检医生
    QString inpatientNumber; // 住院号
    QString bed;             // 床号
    QString visitKind;       // 初复诊
    QString diagnosis;       // 入院诊断
    QString symptoms;        // 临床症状
    QDateTime registered;    // 登记日期
};

struct RegistrationCounts
{
    qint64 total = 0;
    qint64 today = 0;
    qint64 todayOwn = 0; // registered today naming the operator as 送检医生
};

// What the registration window reads and writes.
class RegistrationStore : public ErrorState
{
public:
    explicit RegistrationStore(ExamDatabase &db);

    // [start of day, start of the next day): the range the date indexes serve.
    static std::pair<QDateTime, QDateTime> dayRange(const QDate &day);
    static QString templateFile();

    // Counts every visit: on a large database this takes a while (RegistrationCounter
    // runs it off the window's thread).
    std::optional<RegistrationCounts> counts(const QString &operatorName, const QDate &day);
    QStringList patientCategories();
    // The sending departments that have operators, each once.
    QStringList requestingDepartments();
    QStringList doctorsOf(const QString &department);

    std::optional<VisitNumberGenerator::Numbers> previewNumbers(const QDate &day);
    // Stores the visit with new numbers and `registered` as 登记日期; fills the numbers in.
    bool registerVisit(Visit &visit, const QDateTime &registered);
    // Deletes the visit and every request of its 病人单号, both or neither.
    bool deleteVisit(const Visit &visit);

    // The diagnoses and symptoms of the last ten days, each on its own line, then the text
    // of the diagnosis and symptom file when it exists.
    QString templateTexts();

private:
    ExamDatabase &m_db;
};

} // namespace exam
