#pragma once

#include "workstation/core/workstationcontext.h"
#include "workstation/reports/reportdata.h"
#include "workstation/results/commonresultstore.h"
#include "workstation/results/resultstore.h"
#include "workstation/results/worklist.h"

#include <QList>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QTableWidget;

namespace exam {

class LiverAutofill;
class ReportOutput;
class SerialReceiver;
class WorklistModel;

// 检查结果录入与打印: a department works through its requests here. The worklist lists the
// visits of the last seven days with unprinted requests of the department's category;
// choosing a visit shows its requests, choosing a request opens the department's result
// panel (findings for 放射科 and B超室, 15 evaluated results for 检验室, nothing for
// 心电图室; the administrator sees every category and no panel). 保存 stores the results
// and offers to print, 打印 prints through the report engine, 修改 unlocks a saved request
// for an operator with 修改报告. A 检验室 operator also receives analyser messages on the
// serial ports of "串口配置.ini" and writes them into the result fields.
class ResultEntryWindow : public QWidget
{
    Q_OBJECT
public:
    explicit ResultEntryWindow(const WorkstationContext &context, QWidget *parent = nullptr);
    ~ResultEntryWindow() override;

    // Reports go to the workstation's printers unless another output is handed in (not
    // owned; it must outlive the window's printing).
    void setReportOutput(ReportOutput *output);

    // 图片 (image capture) is hidden until the capture window exists; with it available the
    // button shows for radiology and B-ultrasound requests and emits imageCaptureRequested.
    void setImageCaptureAvailable(bool available);

    // The liver-function autofill of the whole program: total protein and albumin carry
    // over from one request to the next.
    static LiverAutofill &liverAutofill();

signals:
    // 图片 was pressed; the request's 病人单号 and 检查项目 are in "vozod.ini" (section
    // CXUGWW, keys CXUG and CXUGXM), where the capture window reads them.
    void imageCaptureRequested(const QString &patientNumber, const QString &item);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Panel { None, Placeholder, Radiology, Ultrasound, Ecg, Laboratory };

    void buildUi();
    QWidget *buildTopStrip();
    QWidget *buildPatientArea();
    QWidget *buildPanels();
    QGroupBox *buildRadiologyPanel();
    QGroupBox *buildUltrasoundPanel();
    QGroupBox *buildLaboratoryPanel();
    QWidget *buildGrids();
    QGroupBox *buildTemplatePanel();

    void fillWorklist();
    void fillCommonResults();
    void choosePatient(int row);
    void chooseRequest(int row);
    void showImagingRequest(const WorklistRequest &request);
    void showLaboratoryRequest(const WorklistRequest &request);
    void showPanel(Panel panel);
    void showTemplatePanel(bool shown);

    // Saved requests are locked: findings and results disabled, 打印 and 修改 enabled.
    void applySavedState(bool saved);
    void lockFields();
    // Enables the findings boxes and the result fields, with the result words in each
    // field's list (read afresh when words is empty).
    void unlockFields(QStringList words = {});

    void modify();
    void save();
    void print();
    void toggleTemplate();
    void evaluate();
    void resultEnter(int row);
    void chooseCommonResult(int index);
    void saveCommonResult();
    void requestImageCapture();

    void startSerial();
    void updateSerial(int port);
    void writeSerial(int port);
    void loadSerialText();

    QStringList subItemNames() const;
    QStringList resultTexts() const;
    void setResultText(int row, const QString &text);
    ReportData reportData();
    void showError(const QString &what, const QString &detail);

    WorkstationContext m_ctx;
    WorklistScope m_scope;
    Worklist m_worklist;
    ResultStore m_store;
    CommonResultStore m_commonResults;

    QList<WorklistRequest> m_requestRows;
    std::optional<WorklistVisit> m_visit;
    int m_requestRow = -1; // the request chosen in 高级表格子表
    LabItemRow m_labItem;
    bool m_imageCaptureAvailable = false;

    std::unique_ptr<ReportOutput> m_printers;
    ReportOutput *m_output = nullptr;
    std::array<std::unique_ptr<SerialReceiver>, 2> m_receivers;
    bool m_imya = false;

    // Top strip
    QLabel *m_serialStatus[2] = {};
    QPushButton *m_refreshButton = nullptr;
    QPushButton *m_modifyButton = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_printButton = nullptr;
    QPushButton *m_templateButton = nullptr;

    // Patient area
    QLineEdit *m_patientNumber = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_sex = nullptr;
    QLineEdit *m_age = nullptr;
    QLineEdit *m_patientKind = nullptr;
    QLineEdit *m_visitKind = nullptr;
    QLineEdit *m_diagnosis = nullptr;
    QLineEdit *m_symptoms = nullptr;
    QLineEdit *m_department = nullptr;
    QLineEdit *m_doctor = nullptr;
    QLineEdit *m_requestDate = nullptr;
    QLineEdit *m_examDate = nullptr;
    QLineEdit *m_item = nullptr;
    QLabel *m_specimenLabel = nullptr;
    QComboBox *m_specimen = nullptr;
    QPushButton *m_imageButton = nullptr;

    // Result panels
    QGroupBox *m_placeholder = nullptr;
    QGroupBox *m_radiology = nullptr;
    QGroupBox *m_ultrasound = nullptr;
    QGroupBox *m_ecg = nullptr;
    QGroupBox *m_laboratory = nullptr;
    QLineEdit *m_radPosition = nullptr;
    QPlainTextEdit *m_radFindings = nullptr;
    QPlainTextEdit *m_radOpinion = nullptr;
    QPlainTextEdit *m_radAdvice = nullptr;
    QLineEdit *m_usPosition = nullptr;
    QPlainTextEdit *m_usFindings = nullptr;
    QPlainTextEdit *m_usOpinion = nullptr;
    QList<QLineEdit *> m_subItems;   // 编辑框项目1 … 15
    QList<QComboBox *> m_results;    // 组合框结果1 … 15
    QList<QLineEdit *> m_references; // 编辑框参考值1 … 15
    QList<QLineEdit *> m_prompts;    // 编辑框提示1 … 15
    QComboBox *m_commonList = nullptr;
    QPushButton *m_writeButtons[2] = {};
    QPushButton *m_loadTextButton = nullptr;
    QPlainTextEdit *m_receiveBoxes[2] = {};

    // Template panel
    QGroupBox *m_templatePanel = nullptr;
    QPlainTextEdit *m_templateText = nullptr;

    // Grids
    WorklistModel *m_worklistModel = nullptr;
    QTableView *m_worklistGrid = nullptr;
    QTableWidget *m_requestGrid = nullptr;
};

} // namespace exam
