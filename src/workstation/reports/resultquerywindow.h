#pragma once

#include "workstation/core/workstationcontext.h"
#include "workstation/images/imagesettings.h"
#include "workstation/reports/reportdata.h"
#include "workstation/reports/reportoutput.h"
#include "workstation/reports/resultquerystore.h"

#include <QDate>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStandardItemModel;
class QTableView;

namespace exam {

class QueryVisitModel;
class VisitFilter;

// 病人结果查询与打印: finds past visits, shows the stored results of any of their requests
// read-only (a laboratory request with its prompt symbols computed afresh), reprints a
// saved request without touching its print flag, and opens the request's archived
// reports. Moving through the patient grid, by mouse or keyboard, shows each visit.
class ResultQueryWindow : public QWidget
{
    Q_OBJECT
public:
    explicit ResultQueryWindow(const WorkstationContext &context, QWidget *parent = nullptr);
    ~ResultQueryWindow() override;

    // Opens the image capture window for a request. The image module installs it; without
    // one 查看图片 stays hidden.
    using PictureWindowOpener = std::function<void(const WorkstationContext &context,
                                                   const ImageRequest &request, QWidget *parent)>;
    static void setPictureWindowOpener(PictureWindowOpener opener);

    // Where reprints go; the printers when not set (tests hand in a PDF writer).
    void setReportOutput(ReportOutput *output) { m_output = output; }
    // Opens an archived report; the desktop's PDF viewer when not set.
    void setFileOpener(std::function<bool(const QString &path)> opener)
    {
        m_openFile = std::move(opener);
    }

private:
    void buildUi();
    QWidget *buildPatientBoxes();
    QWidget *buildPanels();
    void list(const VisitFilter &filter);
    void search();
    void showVisit(int row);
    void showRequest(int row);
    void clearRequest();
    void showPanel(QGroupBox *panel);
    void reprint();
    void fillArchiveMenu();
    void openArchived(const QString &path);
    void viewPictures();
    // 修改记录: what saves over earlier saves of the shown request replaced.
    void showHistory();
    void showError(const QString &text);

    WorkstationContext m_ctx;
    ResultQueryStore m_store;
    QDate m_today;
    QueryVisitModel *m_visits = nullptr;
    QStandardItemModel *m_requestModel = nullptr;
    QList<QueryRequest> m_requests;
    std::optional<ReportData> m_shown; // the request on screen
    PrinterOutput m_printers;
    ReportOutput *m_output = nullptr;
    std::function<bool(const QString &)> m_openFile;

    QTableView *m_visitGrid = nullptr;
    QTableView *m_requestGrid = nullptr;
    QLineEdit *m_nameSearch = nullptr;
    QLineEdit *m_numberSearch = nullptr;
    QPushButton *m_printButton = nullptr;
    QPushButton *m_pictureButton = nullptr;
    QPushButton *m_archiveButton = nullptr;
    QPushButton *m_historyButton = nullptr;

    QLineEdit *m_patientNumber = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_sex = nullptr;
    QLineEdit *m_age = nullptr;
    QLineEdit *m_patientKind = nullptr;
    QLineEdit *m_visitKind = nullptr;
    QLineEdit *m_department = nullptr;
    QLineEdit *m_doctor = nullptr;
    QLineEdit *m_requestDate = nullptr;
    QLineEdit *m_item = nullptr;
    QLineEdit *m_specimen = nullptr;

    QGroupBox *m_placeholder = nullptr;
    QGroupBox *m_radiologyPanel = nullptr;
    QGroupBox *m_ultrasoundPanel = nullptr;
    QGroupBox *m_ecgPanel = nullptr;
    QGroupBox *m_labPanel = nullptr;
    QLineEdit *m_radiologySite = nullptr;
    QPlainTextEdit *m_radiologyFindings = nullptr;
    QPlainTextEdit *m_radiologyOpinion = nullptr;
    QPlainTextEdit *m_radiologyAdvice = nullptr;
    QLineEdit *m_ultrasoundSite = nullptr;
    QPlainTextEdit *m_ultrasoundFindings = nullptr;
    QPlainTextEdit *m_ultrasoundOpinion = nullptr;
    std::array<QLineEdit *, ReportData::lineCount> m_subItems{};
    std::array<QComboBox *, ReportData::lineCount> m_results{};
    std::array<QLineEdit *, ReportData::lineCount> m_references{};
    std::array<QLineEdit *, ReportData::lineCount> m_prompts{};
};

} // namespace exam
