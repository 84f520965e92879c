/*
 * Checks RegistrationRules without a database. It covers which required field of a visit is
 * reported missing first, the fixed order of the required fields, which visits an operator may
 * see, and which departments send their own patients. Tests start from a fully filled visit, empty
 * chosen fields through a reference accessor, and compare the first missing field as an int, with
 * -1 when none is missing.
 */
#include "support/testsupport.h"
#include "workstation/registration/registrationrules.h"
#include "workstation/registration/registrationstore.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace exam;

using Field = RegistrationRules::Field;

namespace {

// Expected value when firstMissing returns no field, since the data rows hold plain ints.
constexpr int kNone = -1;

int missingIn(const Visit &v)
{
    const auto field = RegistrationRules::firstMissing(v);
    return field ? int(*field) : kNone;
}

// A registration with every field filled in.
Visit complete()
{
    Visit v;
    v.category = u"门诊"_s;
    v.name = u"张三"_s;
    v.sex = u"女"_s;
    v.age = u"30岁"_s;
    v.department = u"综合科"_s;
    v.doctor = u"李医生"_s;
    v.diagnosis = u"发热"_s;
    v.symptoms = u"咳嗽三天"_s;
    return v;
}

// Returns a writable reference so a data row can empty any required field by its enum value; each
// required field has a case, so control never reaches the end.
QString &text(Visit &v, Field field)
{
    switch (field) {
    case Field::Category:
        return v.category;
    case Field::Name:
        return v.name;
    case Field::Sex:
        return v.sex;
    case Field::Age:
        return v.age;
    case Field::Department:
        return v.department;
    case Field::Doctor:
        return v.doctor;
    case Field::Diagnosis:
        return v.diagnosis;
    case Field::Symptoms:
        return v.symptoms;
    }
    Q_UNREACHABLE();
}

} // namespace

class TestRegistrationRules : public QObject
{
    Q_OBJECT
private slots:
    void init() { test::failOnWarnings(); }

    // 保存 names the first empty field of 病人类别, 姓名, 性别, 年龄, 送检科室, 送检医生,
    // 诊断, 临床症状; blanks count as empty, the optional fields are never asked for.
    void firstMissing_data()
    {
        QTest::addColumn<QList<int>>("emptied");
        QTest::addColumn<QString>("blank");
        QTest::addColumn<int>("missing");
        for (const Field f : RegistrationRules::requiredFields())
            QTest::addRow("only %d", int(f)) << QList<int>{int(f)} << QString() << int(f);
        QTest::newRow("blanks") << QList<int>{int(Field::Age)} << u" \t "_s << int(Field::Age);
        // Name is reported among Symptoms, Doctor and Name whatever order the row lists them in.
        QTest::newRow("earliest of several")
            << QList<int>{int(Field::Symptoms), int(Field::Doctor), int(Field::Name)} << QString()
            << int(Field::Name);
        QTest::newRow("department before doctor")
            << QList<int>{int(Field::Doctor), int(Field::Department)} << QString()
            << int(Field::Department);
        QTest::newRow("all there") << QList<int>{} << QString() << kNone;
    }
    void firstMissing()
    {
        QFETCH(QList<int>, emptied);
        QFETCH(QString, blank);
        QFETCH(int, missing);
        Visit v = complete();
        for (const int f : emptied)
            text(v, Field(f)) = blank;
        // Optional fields left empty change nothing.
        v.inpatientNumber.clear();
        v.bed.clear();
        v.visitKind.clear();
        QCOMPARE(missingIn(v), missing);
    }

    void requiredOrder()
    {
        QList<int> order;
        for (const Field f : RegistrationRules::requiredFields())
            order << int(f);
        QCOMPARE(order, (QList<int>{int(Field::Category), int(Field::Name), int(Field::Sex),
                                    int(Field::Age), int(Field::Department), int(Field::Doctor),
                                    int(Field::Diagnosis), int(Field::Symptoms)}));
    }

    // Only the operator named exactly "系统管理员" sees every registration; the others see
    // today's naming them.
    void visibleVisits_data()
    {
        QTest::addColumn<QString>("operatorName");
        QTest::addColumn<bool>("all");
        QTest::newRow("administrator") << u"系统管理员"_s << true;
        QTest::newRow("doctor") << u"李医生"_s << false;
        // A trailing blank is not trimmed, because the name must match exactly.
        QTest::newRow("administrator with a blank") << u"系统管理员 "_s << false;
        QTest::newRow("nobody") << QString() << false;
    }
    void visibleVisits()
    {
        QFETCH(QString, operatorName);
        QFETCH(bool, all);
        const QDate today(2008, 10, 10);
        const VisitScope scope = RegistrationRules::visibleVisits(operatorName, today);
        QCOMPARE(scope.all, all);
        // Everyone else is limited to the given day and to visits whose doctor equals their own
        // name, even an empty one.
        if (!all) {
            QCOMPARE(scope.doctor, operatorName);
            QCOMPARE(scope.day, today);
        }
    }

    // "综合科" and "妇产科" send their own patients; every other department chooses.
    void sender_data()
    {
        QTest::addColumn<QString>("department");
        QTest::addColumn<bool>("fixed");
        QTest::newRow("综合科") << u"综合科"_s << true;
        QTest::newRow("妇产科") << u"妇产科"_s << true;
        QTest::newRow("挂号室") << u"挂号室"_s << false;
        QTest::newRow("系统管理员") << u"系统管理员"_s << false;
        QTest::newRow("综合科 with a blank") << u"综合科 "_s << false;
    }
    void sender()
    {
        QFETCH(QString, department);
        QFETCH(bool, fixed);
        // fixedSender pairs the operator, as doctor, with the department itself, and
        // sendsOwnPatients must agree with it in every row.
        const auto sender = RegistrationRules::fixedSender(u"李医生"_s, department);
        QCOMPARE(sender.has_value(), fixed);
        QCOMPARE(RegistrationRules::sendsOwnPatients(department), fixed);
        if (fixed) {
            QCOMPARE(sender->department, department);
            QCOMPARE(sender->doctor, u"李医生"_s);
        }
        // The list of sending departments, in this order, is checked in every row.
        QCOMPARE(RegistrationRules::sendingDepartments(), (QStringList{u"综合科"_s, u"妇产科"_s}));
    }
};

QTEST_MAIN(TestRegistrationRules)
#include "tst_registrationrules.moc"
