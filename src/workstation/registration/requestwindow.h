#pragma once

#include "workstation/core/workstationcontext.h"

#include "workstation/registration/requeststore.h"

#include <QHash>
#include <QWidget>

#include <memory>

class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTableView;
class QTableWidget;

namespace exam {

class ExamDatabase;
class ReportOutput;
class VisitListModel;

// 申请检查项目: turns the items ticked for a registered patient into requests and lists
// the patient's requests with their total and the laboratory requests' specimen numbers.
// 打印标签 prints a tube label for each laboratory request of the patient.
class RequestWindow : public QWidget
{
    Q_OBJECT
public:
    explicit RequestWindow(const WorkstationContext &context, QWidget *parent = nullptr);
    ~RequestWindow() override;

    // Labels go to the workstation's printers unless another output is handed in (not
    // owned; it must outlive the window's printing).
    void setReportOutput(ReportOutput *output);

private:
    void buildUi();
    void fillLists();
    void choosePatient(int row);
    void generate();
    void deleteRequest();
    void printLabels();
    void showLines(const QList<RequestLine> &lines, int at);
    void renumber();

    WorkstationContext m_ctx;
    ExamDatabase &m_db;
    RequestStore m_store;
    VisitListModel *m_patients = nullptr;
    Visit m_visit;
    bool m_hasVisit = false;

    QTableView *m_patientGrid = nullptr;
    QLineEdit *m_runningNumber = nullptr;
    QLineEdit *m_patientNumber = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_age = nullptr;
    QLineEdit *m_sex = nullptr;
    QTabWidget *m_tabs = nullptr;
    QHash<QString, QListWidget *> m_lists; // category → its check list
    QHash<QString, QLineEdit *> m_joined;  // imaging category → its joined-names box
    QTableWidget *m_requested = nullptr;
    QLineEdit *m_total = nullptr;
    QPushButton *m_generateButton = nullptr;
    QPushButton *m_deleteButton = nullptr;
    QPushButton *m_labelButton = nullptr;
    std::unique_ptr<ReportOutput> m_printers;
    ReportOutput *m_output = nullptr;
};

} // namespace exam
