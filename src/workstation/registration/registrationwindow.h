/*
 * Declares the registration window's widgets and the state that links them: m_currentRow carries
 * the grid's current row to deletion, and m_statusParts holds the labels that the asynchronous
 * counts fill.
 */
#pragma once

#include "workstation/core/workstationcontext.h"

#include "workstation/registration/registrationrules.h"
#include "workstation/registration/registrationstore.h"

#include <QWidget>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;

namespace exam {

class ExamDatabase;
class RegistrationCounter;
class VisitListModel;

// 病人信息录入: registers a patient visit, lists the registrations the operator may see,
// deletes one with its requests and offers the diagnosis and symptom texts to copy from.
class RegistrationWindow : public QWidget
{
    Q_OBJECT
public:
    explicit RegistrationWindow(const WorkstationContext &context, QWidget *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *addEdit(const QString &name);
    QComboBox *addCombo(const QString &name);
    void buildUi();
    void refreshCounters();
    void showCounts(const RegistrationCounts &counts);
    void fillGrid();
    void lockInputs();
    void unlockInputs();
    void unlockDepartment();
    void newRegistration();
    void save();
    void deleteCurrent();
    void departmentChosen();
    void showVisit(int row);
    Visit entered() const;
    QWidget *control(RegistrationRules::Field field) const;
    void toggleTemplates();
    void closeTemplates();
    void openRequests();

    // Held by value; m_db and m_store are both built from the database of the context passed to
    // the constructor.
    WorkstationContext m_ctx;
    ExamDatabase &m_db;
    RegistrationStore m_store;
    // Supplies the visit behind a grid row.
    VisitListModel *m_model = nullptr;
    RegistrationCounter *m_counter = nullptr;
    // Row last made current in the grid, reset to -1 on each refill; deleteCurrent acts on it.
    int m_currentRow = -1;

    QLineEdit *m_runningNumber = nullptr;
    QLineEdit *m_patientNumber = nullptr;
    QComboBox *m_category = nullptr;
    QLineEdit *m_name = nullptr;
    QComboBox *m_sex = nullptr;
    QLineEdit *m_age = nullptr;
    QComboBox *m_department = nullptr;
    QComboBox *m_doctor = nullptr;
    QLineEdit *m_inpatientNumber = nullptr;
    QLineEdit *m_bed = nullptr;
    QComboBox *m_visitKind = nullptr;
    QLineEdit *m_diagnosis = nullptr;
    QPlainTextEdit *m_symptoms = nullptr;
    QPushButton *m_newButton = nullptr;
    QPushButton *m_deleteButton = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_requestButton = nullptr;
    QPushButton *m_templateButton = nullptr;
    QGroupBox *m_templatePanel = nullptr;
    QPlainTextEdit *m_templateText = nullptr;
    QTableView *m_grid = nullptr;
    // Seven status labels. Indices 2, 4 and 6 show the total, today's and today's own counts, in
    // that order.
    QList<QLabel *> m_statusParts;
};

} // namespace exam
