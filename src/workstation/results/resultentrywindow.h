#pragma once

#include "schema/schema.h"
#include "workstation/core/workstationcontext.h"
#include "workstation/results/resultstore.h"
#include "workstation/results/worklist.h"

#include <QList>
#include <QWidget>

#include <array>
#include <memory>

class QAbstractItemView;
class QCloseEvent;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QModelIndex;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QTableWidget;

namespace exam {

class FindingsPanel;
class LaboratoryPanel;
class ReportOutput;
class ResultPanel;
class WorklistModel;

// 检查结果录入与打印: a department works through its requests here. The worklist lists the
// visits of the last seven days with unprinted requests of the department's category;
// choosing a visit shows its requests, choosing a request opens the department's result
// panel (FindingsPanel for 放射科 and B超室, LaboratoryPanel for 检验室 with its analysers,
// an empty panel for 心电图室; the administrator sees every category and no panel). 保存
// stores the results and offers to print, 打印 prints through the report engine, 修改
// unlocks a saved request for an operator with 修改报告.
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

protected:
    // Typed, unsaved results or findings close only after the operator gave them up.
    void closeEvent(QCloseEvent *event) override;

signals:
    // 图片 was pressed for the request's 病人单号 and 检查项目, which are also written to
    // "vozod.ini" (section CXUGWW, keys CXUG and CXUGXM) for other programs of the site.
    void imageCaptureRequested(const QString &patientNumber, const QString &item);

private:
    void buildUi();
    QWidget *buildTopStrip();
    QWidget *buildPatientArea();
    QWidget *buildPanels();
    QWidget *buildGrids();
    QGroupBox *buildTemplatePanel();
    // The panel of the operator's department; none for the administrator and the
    // departments that examine nothing.
    ResultPanel *panelOf(Department department) const;

    void fillWorklist();
    void choosePatient(int row);
    void chooseRequest(int row);
    // Another row of the worklist or the request grid became current while the operator
    // kept unsaved entries: the previous row becomes current again.
    void revertRow(QAbstractItemView *grid, const QModelIndex &previous);
    void showPanel(QGroupBox *panel);
    // The 审核 cell of the request grid's row.
    void showReviewState(int row, const WorklistRequest &request);
    void showTemplatePanel(bool shown);

    // Saved requests are locked: the fields disabled, 打印 and 修改 enabled.
    void applySavedState(bool saved);
    void setLocked(bool locked);

    // What the panel's fields hold now, and whether it differs from what they held when
    // the request was chosen or last saved.
    ResultSave entries() const;
    bool hasUnsavedEntries() const;
    // Asks "结果尚未保存，是否放弃？" when there are unsaved entries; true when there are
    // none or the operator gave them up.
    bool mayDiscardEntries();

    void modify();
    // 保存: stores the entries, then offers to print.
    void save();
    // Stores what the fields hold; false when nothing was stored (the reason was shown).
    bool storeEntries();
    // 打印: prints the request as stored, after saving what the fields hold differently.
    void print();
    void toggleTemplate();
    void requestImageCapture();

    // An analyser message names its specimen number: its request becomes the chosen one
    // when it is the shown patient's; otherwise the message is refused and why is shown.
    bool takeSpecimen(const QString &number);

    void showError(const QString &what, const QString &detail);

    WorkstationContext m_ctx;
    Department m_department; // the operator's
    WorklistScope m_scope;
    Worklist m_worklist;
    ResultStore m_store;

    QList<WorklistRequest> m_requestRows;
    int m_requestRow = -1;       // the request chosen in 高级表格子表
    ResultSave m_shownEntries;   // the chosen request's entries as stored
    QString m_amendmentReason;   // typed at 修改, kept with what the next save replaces
    bool m_revertingRow = false; // a refused change of row is being undone
    bool m_imageCaptureAvailable = false;

    std::unique_ptr<ReportOutput> m_printers;
    ReportOutput *m_output = nullptr;

    // Top strip
    std::array<QLabel *, 2> m_serialStatus{nullptr, nullptr};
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
    QLineEdit *m_requestingDepartment = nullptr; // 送检科室
    QLineEdit *m_doctor = nullptr;
    QLineEdit *m_requestDate = nullptr;
    QLineEdit *m_examDate = nullptr;
    QLineEdit *m_item = nullptr;
    QLabel *m_specimenLabel = nullptr; // shown by the laboratory panel
    QComboBox *m_specimen = nullptr;
    QLabel *m_specimenNumberLabel = nullptr; // laboratory only, like the specimen type
    QLineEdit *m_specimenNumber = nullptr;
    QPushButton *m_imageButton = nullptr;

    // Result panels, at one place: at most one of them shows.
    QGroupBox *m_placeholder = nullptr;
    FindingsPanel *m_radiology = nullptr;
    FindingsPanel *m_ultrasound = nullptr;
    ResultPanel *m_ecg = nullptr;
    LaboratoryPanel *m_laboratory = nullptr;
    QList<QGroupBox *> m_panels;    // the placeholder and the four above
    ResultPanel *m_panel = nullptr; // the operator's department's (see panelOf())

    // Template panel
    QGroupBox *m_templatePanel = nullptr;
    QPlainTextEdit *m_templateText = nullptr;

    // Grids
    WorklistModel *m_worklistModel = nullptr;
    QTableView *m_worklistGrid = nullptr;
    QTableWidget *m_requestGrid = nullptr;
};

} // namespace exam
