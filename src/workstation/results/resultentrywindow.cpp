/*
 * Runs the result entry and printing window for the session's department. The worklist grid lists
 * visits: choosing one fills the patient fields and the request grid, and choosing a request fills
 * the department's panel, the only one of the stacked group boxes shown, locking it when already
 * saved. 修改 checks the stored permission and asks for a reason before unlocking, 保存 stores through
 * ResultStore and locks again, and 打印 saves first when needed, then prints what the database
 * holds. m_shownEntries, a snapshot taken when a request is shown or saved, is compared with the
 * panel's entries to ask before a refresh, another row or closing would drop typing.
 */
#include "workstation/results/resultentrywindow.h"

#include "workstation/images/imagesettings.h"

#include "common/siteconfig.h"
#include "ui/prompter.h"
#include "ui/windowparts.h"
#include "workstation/core/permissionset.h"
#include "workstation/core/pricetext.h"
#include "workstation/core/sessioncontext.h"
#include "workstation/reports/reportoutput.h"
#include "workstation/reports/reportprinter.h"
#include "workstation/reports/resultquerystore.h"
#include "workstation/reports/reviewstore.h"
#include "workstation/results/analyserstrip.h"
#include "workstation/results/findingstemplates.h"
#include "workstation/results/laboratorypanel.h"
#include "workstation/results/resultentryparts.h"
#include "workstation/results/specimenmatch.h"
#include "workstation/results/worklistmodel.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

using namespace ResultEntryParts;

// The template button's caption doubles as its state: toggleTemplate compares it with
// kCloseTemplate to tell an open panel from a closed one.
const QString kOpenTemplate = u"打开范本"_s;
const QString kCloseTemplate = u"关闭范本"_s;

// The caption strip 图片框1: the site's picture stretched over the window's width, or a
// plain band where the site has none.
class CaptionStrip : public QWidget
{
public:
    CaptionStrip(QPixmap picture, QWidget *parent)
        : QWidget(parent)
        , m_picture(std::move(picture))
    {
        setAutoFillBackground(false);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // A loaded picture is stretched over the whole strip, whatever its own proportions.
        if (!m_picture.isNull()) {
            painter.drawPixmap(rect(), m_picture);
            return;
        }
        QLinearGradient band(0, 0, 0, height());
        band.setColorAt(0, QColor(0x3a, 0x6e, 0xa5));
        band.setColorAt(1, QColor(0x1f, 0x45, 0x72));
        painter.fillRect(rect(), band);
    }

private:
    QPixmap m_picture;
};

} // namespace

ResultEntryWindow::ResultEntryWindow(const WorkstationContext &context, QWidget *parent)
    : QWidget(parent)
    , m_ctx(context)
    , m_department(departmentOf(context.session().department))
    , m_scope(WorklistScope::forDepartment(m_department))
    , m_worklist(context.db())
    , m_store(context.db())
    , m_printers(std::make_unique<PrinterOutput>())
    , m_output(m_printers.get())
{
    // Qt::Window makes the widget a top-level window even when it has a parent.
    setWindowFlag(Qt::Window);
    setObjectName(u"检查结果录入与打印"_s);
    setWindowTitle(m_ctx.session().fullCaption());
    buildUi();
    // panelOf can only run after buildUi has created the panels; m_panel stays null for
    // departments without a panel, and each later use either checks it or runs only for a
    // department that has one.
    m_panel = panelOf(m_department);
    fillWorklist();
    // Only the laboratory window starts the analysers.
    if (m_department == Department::Laboratory)
        m_laboratory->analysers()->start();
}

ResultEntryWindow::~ResultEntryWindow() = default;

void ResultEntryWindow::setReportOutput(ReportOutput *output)
{
    // A null output returns to the window's own printers, so m_output is never null.
    m_output = output ? output : m_printers.get();
}

void ResultEntryWindow::setImageCaptureAvailable(bool available)
{
    // The flag is read again in chooseRequest, which shows the 图片 button for radiology and
    // ultrasound requests only when capture is available.
    m_imageCaptureAvailable = available;
    if (!available)
        m_imageButton->hide();
}

ResultPanel *ResultEntryWindow::panelOf(Department department) const
{
    switch (department) {
    case Department::Radiology:
        return m_radiology;
    case Department::Ultrasound:
        return m_ultrasound;
    case Department::Ecg:
        return m_ecg;
    case Department::Laboratory:
        return m_laboratory;
    case Department::Administrator:
    case Department::General:
    case Department::Gynaecology:
    case Department::Other:
        return nullptr;
    }
    // Reached only for a value outside the listed departments.
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Building

void ResultEntryWindow::buildUi()
{
    const QPixmap background(m_ctx.sitePath(u"图片/背景3.JPG"_s));
    // The background is applied only when the site picture loads; otherwise the default palette
    // stays.
    if (!background.isNull()) {
        QPalette p = palette();
        p.setBrush(QPalette::Window, background);
        setPalette(p);
        setAutoFillBackground(true);
    }

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(6, 6, 6, 6);
    root->setSpacing(6);
    // Order matters: buildTopStrip creates the serial status labels and buildPatientArea the
    // specimen controls, and buildPanels hands both to the laboratory panel.
    root->addWidget(buildTopStrip());

    auto *body = new QHBoxLayout;
    body->setSpacing(8);
    body->addWidget(buildPatientArea());
    body->addWidget(buildPanels(), 1);
    body->addWidget(buildTemplatePanel());
    root->addLayout(body, 1);
    root->addWidget(buildGrids());

    // Before a patient is chosen only the placeholder shows and nothing can be edited.
    showPanel(m_placeholder);
    showTemplatePanel(false);
    m_specimenLabel->hide();
    m_specimen->hide();
    m_specimenNumberLabel->hide();
    m_specimenNumber->hide();
    m_examDate->hide();
    m_imageButton->hide();
    for (QPushButton *b : {m_modifyButton, m_saveButton, m_printButton, m_templateButton})
        b->setEnabled(false);

    resize(1080, 760);
}

QWidget *ResultEntryWindow::buildTopStrip()
{
    auto *strip = new CaptionStrip(QPixmap(m_ctx.sitePath(u"图片/横_典雅1.bmp"_s)), this);
    strip->setObjectName(u"图片框1"_s);
    strip->setFixedHeight(52);
    auto *layout = new QHBoxLayout(strip);
    layout->setContentsMargins(14, 4, 12, 4);

    auto *title = new QLabel(u"结果编辑与打印"_s, strip);
    title->setObjectName(u"标签标题"_s);
    QFont font = title->font();
    font.setPointSize(font.pointSize() + 7);
    font.setBold(true);
    title->setFont(font);
    title->setStyleSheet(u"color: white;"_s);
    layout->addWidget(title);
    layout->addSpacing(24);

    // The analysers' status, written by the laboratory panel.
    auto *status = new QVBoxLayout;
    status->setSpacing(0);
    for (int p = 0; p < 2; ++p) {
        m_serialStatus[p] = new QLabel(strip);
        m_serialStatus[p]->setObjectName(u"透明标签串口状态%1"_s.arg(p + 1));
        m_serialStatus[p]->hide();
        status->addWidget(m_serialStatus[p]);
    }
    layout->addLayout(status);
    layout->addStretch();

    m_refreshButton = button(strip, u"按钮刷新"_s, u"刷新"_s);
    m_modifyButton = button(strip, u"按钮结果编辑修改"_s, u"修改"_s);
    m_saveButton = button(strip, u"按钮结果编辑保存"_s, u"保存"_s);
    m_printButton = button(strip, u"按钮结果编辑打印"_s, u"打印"_s);
    m_templateButton = button(strip, u"按钮打开范本"_s, kOpenTemplate);
    for (QPushButton *b :
         {m_refreshButton, m_modifyButton, m_saveButton, m_printButton, m_templateButton}) {
        b->setMinimumWidth(80);
        layout->addWidget(b);
    }

    connect(m_refreshButton, &QPushButton::clicked, this, [this] {
        // Refresh asks first when typed results would be lost, and a refusal keeps the list and
        // the fields.
        if (mayDiscardEntries())
            fillWorklist();
    });
    connect(m_modifyButton, &QPushButton::clicked, this, &ResultEntryWindow::modify);
    connect(m_saveButton, &QPushButton::clicked, this, &ResultEntryWindow::save);
    connect(m_printButton, &QPushButton::clicked, this, &ResultEntryWindow::print);
    connect(m_templateButton, &QPushButton::clicked, this, &ResultEntryWindow::toggleTemplate);
    return strip;
}

QWidget *ResultEntryWindow::buildPatientArea()
{
    auto *area = new QGroupBox(u"病人信息"_s, this);
    area->setObjectName(u"分组框病人"_s);
    area->setFixedWidth(250);
    auto *form = new QGridLayout(area);
    form->setVerticalSpacing(5);

    m_patientNumber = lineEdit(area, u"编辑框结果编辑病人单号"_s, true);
    m_name = lineEdit(area, u"编辑框结果编辑姓名"_s, true);
    m_sex = lineEdit(area, u"编辑框结果编辑性别"_s, true);
    m_age = lineEdit(area, u"编辑框结果编辑年龄"_s, true);
    m_patientKind = lineEdit(area, u"编辑框结果编辑病人类别"_s, true);
    m_visitKind = lineEdit(area, u"编辑框结果编辑初复诊"_s, true);
    m_diagnosis = lineEdit(area, u"编辑框结果编辑诊断"_s, true);
    m_symptoms = lineEdit(area, u"编辑框结果编辑症状"_s, true);
    m_requestingDepartment = lineEdit(area, u"编辑框送检科室"_s, true);
    m_doctor = lineEdit(area, u"编辑框送检医生"_s, true);
    m_requestDate = lineEdit(area, u"编辑框送检日期"_s, true);
    m_examDate = lineEdit(area, u"编辑框检查日期"_s, true);
    m_item = lineEdit(area, u"编辑框结果编辑检查项目"_s, true);

    const QList<std::pair<QString, QLineEdit *>> rows{
        {u"病人单号："_s, m_patientNumber},
        {u"姓    名："_s, m_name},
        {u"性    别："_s, m_sex},
        {u"年龄："_s, m_age},
        {u"病人类别："_s, m_patientKind},
        {u"初 复 诊："_s, m_visitKind},
        {u"诊    断："_s, m_diagnosis},
        {u"临床症状："_s, m_symptoms},
        {u"送检科室："_s, m_requestingDepartment},
        {u"送检医生："_s, m_doctor},
        {u"送检日期："_s, m_requestDate},
        {u"检查项目："_s, m_item},
    };
    int row = 0;
    for (const auto &[label, box] : rows) {
        form->addWidget(new QLabel(label, area), row, 0);
        form->addWidget(box, row++, 1);
    }
    // The specimen label and box are built here but stay hidden until LaboratoryPanel::fill shows
    // them.
    m_specimenLabel = new QLabel(u"标本类型："_s, area);
    m_specimen = new QComboBox(area);
    m_specimen->setObjectName(u"组合框标本类型"_s);
    m_specimen->setEditable(true);
    m_specimen->setInsertPolicy(QComboBox::NoInsert);
    form->addWidget(m_specimenLabel, row, 0);
    form->addWidget(m_specimen, row++, 1);
    m_specimenNumber = lineEdit(area, u"编辑框标本编号"_s, true);
    m_specimenNumber->setAccessibleName(u"标本编号"_s);
    m_specimenNumberLabel = new QLabel(u"标本编号："_s, area);
    m_specimenNumberLabel->setBuddy(m_specimenNumber);
    form->addWidget(m_specimenNumberLabel, row, 0);
    form->addWidget(m_specimenNumber, row++, 1);
    // The exam date takes a row of its own with no label.
    form->addWidget(m_examDate, row++, 1);
    m_imageButton = button(area, u"按钮图片"_s, u"图片"_s);
    form->addWidget(m_imageButton, row++, 1);
    // The stretch row after the last control keeps the fields packed at the top.
    form->setRowStretch(row, 1);

    connect(m_imageButton, &QPushButton::clicked, this, &ResultEntryWindow::requestImageCapture);
    return area;
}

QWidget *ResultEntryWindow::buildPanels()
{
    auto *panels = new QWidget(this);
    auto *stack = new QGridLayout(panels);
    stack->setContentsMargins(0, 0, 0, 0);

    m_placeholder = groupBox(panels, u"分组框1"_s, QString());
    auto *hint = new QLabel(u"请选择病人！"_s, m_placeholder);
    QFont font = hint->font();
    font.setPointSize(font.pointSize() + 10);
    font.setBold(true);
    hint->setFont(font);
    hint->setAlignment(Qt::AlignCenter);
    (new QVBoxLayout(m_placeholder))->addWidget(hint);

    m_radiology = FindingsPanel::radiology(panels);
    m_ultrasound = FindingsPanel::ultrasound(panels);
    m_ecg = new ResultPanel(u"分组框心电图室"_s, Department::Ecg, panels);
    m_laboratory = new LaboratoryPanel(m_ctx.db(), m_ctx.prompter(), m_ctx.siteDir(),
                                       {m_specimenLabel, m_specimen, m_serialStatus}, panels);
    connect(m_laboratory, &LaboratoryPanel::saveRequested, this, &ResultEntryWindow::save);
    // The strip calls takeSpecimen with a specimen number to learn whether the request it belongs
    // to is the chosen one.
    m_laboratory->analysers()->setSpecimenCheck(
        [this](const QString &number) { return takeSpecimen(number); });
    m_panels = {m_placeholder, m_radiology, m_ultrasound, m_ecg, m_laboratory};
    // All panels share grid cell (0, 0), so showPanel's visibility decides which one is seen.
    for (QGroupBox *panel : std::as_const(m_panels))
        stack->addWidget(panel, 0, 0);
    return panels;
}

QGroupBox *ResultEntryWindow::buildTemplatePanel()
{
    m_templatePanel = groupBox(this, u"分组框5"_s, u"范本"_s);
    m_templatePanel->setFixedWidth(300);
    auto *layout = new QVBoxLayout(m_templatePanel);
    m_templateText = textBox(m_templatePanel, u"编辑框结果范本"_s, 10);
    m_templateText->setReadOnly(true);
    layout->addWidget(m_templateText);
    return m_templatePanel;
}

QWidget *ResultEntryWindow::buildGrids()
{
    auto *grids = new QWidget(this);
    auto *layout = new QHBoxLayout(grids);
    layout->setContentsMargins(0, 0, 0, 0);

    m_worklistModel = new WorklistModel(this);
    m_worklistGrid = new QTableView(grids);
    m_worklistGrid->setObjectName(u"高级表格结果编辑表"_s);
    m_worklistGrid->setModel(m_worklistModel);
    setUpChoiceGrid(m_worklistGrid);
    const QList<int> widths = WorklistModel::widths();
    for (int c = 0; c < widths.size(); ++c)
        m_worklistGrid->setColumnWidth(c, widths.at(c) * 5 / 4);
    // 入院诊断 takes what the window's width leaves, so 登记日期 stays in view.
    m_worklistGrid->horizontalHeader()->setSectionResizeMode(7, QHeaderView::Stretch);
    m_worklistGrid->setColumnWidth(8, 140);
    // Rows are the font height plus 6 pixels; the request grid uses the same height.
    const int rowHeight = m_worklistGrid->fontMetrics().height() + 6;
    m_worklistGrid->verticalHeader()->setDefaultSectionSize(rowHeight);

    // 审核: where a saved result stands in its review (待审核, 已审核, 已退回).
    m_requestGrid = new QTableWidget(0, 4, grids);
    m_requestGrid->setObjectName(u"高级表格子表"_s);
    m_requestGrid->setHorizontalHeaderLabels({u"检查项目"_s, u"单价"_s, u"标志"_s, u"审核"_s});
    setUpChoiceGrid(m_requestGrid);
    m_requestGrid->setColumnWidth(0, 150);
    m_requestGrid->setColumnWidth(1, 50);
    m_requestGrid->setColumnWidth(2, 40);
    m_requestGrid->setColumnWidth(3, 60);
    m_requestGrid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_requestGrid->verticalHeader()->setDefaultSectionSize(rowHeight);
    m_requestGrid->setFixedWidth(350);

    for (QTableView *grid :
         {static_cast<QTableView *>(m_worklistGrid), static_cast<QTableView *>(m_requestGrid)})
        grid->setFixedHeight(190);
    layout->addWidget(m_worklistGrid, 1);
    layout->addWidget(m_requestGrid);

    connect(m_worklistGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current, const QModelIndex &previous) {
                // A refilled worklist has no current row until the operator picks one.
                if (m_revertingRow || !current.isValid())
                    return;
                // A refused discard puts the old row back through revertRow, whose flag makes this
                // handler ignore the change that the revert triggers.
                if (!mayDiscardEntries())
                    revertRow(m_worklistGrid, previous);
                else
                    choosePatient(current.row());
            });
    connect(m_requestGrid, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int previousRow, int previousColumn) {
                // Another cell of the same request (a click on 单价, Left, Right) keeps
                // what the fields hold.
                if (m_revertingRow || row == previousRow)
                    return;
                // previousRow is −1 for the first pick after a patient is chosen; with no request
                // chosen, mayDiscardEntries then lets it through without asking.
                if (!mayDiscardEntries())
                    revertRow(m_requestGrid,
                              m_requestGrid->model()->index(previousRow, previousColumn));
                else
                    chooseRequest(row);
            });
    return grids;
}

void ResultEntryWindow::revertRow(QAbstractItemView *grid, const QModelIndex &previous)
{
    // The rollback restores m_revertingRow when the function returns, and setCurrentIndex emits
    // its change signal before that, while the handlers still see true.
    const QScopedValueRollback reverting(m_revertingRow, true);
    grid->setCurrentIndex(previous);
}

// ---------------------------------------------------------------------------------------
// Worklist, patients and requests

void ResultEntryWindow::fillWorklist()
{
    const auto visits = m_worklist.visits(m_scope, QDate::currentDate());
    m_worklistModel->setVisits(visits.value_or(QList<WorklistVisit>()));
    {
        // Signals are blocked so emptying the grid does not reach chooseRequest.
        const QSignalBlocker blocker(m_requestGrid);
        m_requestGrid->setRowCount(0);
    }
    m_requestRows.clear();
    // m_requestRow −1 means no request is chosen, which hasUnsavedEntries, storeEntries and print
    // rely on.
    m_requestRow = -1;
    // The request grid is empty again: nothing is chosen to save, print or unlock.
    for (QPushButton *b : {m_modifyButton, m_saveButton, m_printButton})
        b->setEnabled(false);
    if (m_panel)
        m_panel->clearEntries();
    setLocked(true);
    // A failed read leaves an empty worklist and is reported after the window is cleared.
    if (!visits)
        showError(u"病人列表读取失败！"_s, m_worklist.errorString());
}

void ResultEntryWindow::choosePatient(int row)
{
    const WorklistVisit *visit = m_worklistModel->visit(row);
    if (!visit)
        return;
    m_patientNumber->setText(visit->patientNumber);
    m_name->setText(visit->name);
    m_sex->setText(visit->sex);
    m_age->setText(visit->age);
    m_patientKind->setText(visit->patientKind);
    m_visitKind->setText(visit->visitKind);
    m_diagnosis->setText(visit->diagnosis);
    m_symptoms->setText(visit->symptoms);
    m_requestingDepartment->setText(visit->department);
    m_doctor->setText(visit->doctor);
    // Only the first ten characters of the registration text are shown.
    m_requestDate->setText(visit->registeredText().left(10));
    m_specimenNumber->clear();

    // The administrator's window keeps the panels as they are.
    if (m_panel)
        showPanel(m_panel);
    switch (m_department) {
    case Department::Radiology:
    case Department::Ultrasound:
    case Department::Ecg:
        m_templateButton->show();
        break;
    case Department::Laboratory:
        m_templateButton->hide();
        break;
    case Department::Administrator:
    case Department::General:
    case Department::Gynaecology:
    case Department::Other:
        break;
    }

    // No request is chosen until the operator picks one: nothing can be saved or printed
    // for the request of another patient.
    m_requestRow = -1;
    m_requestRows.clear();
    for (QPushButton *b : {m_modifyButton, m_saveButton, m_printButton})
        b->setEnabled(false);
    setLocked(true);

    // Requests are read by the visit's running number within the department's scope; a failed read
    // leaves the grid empty.
    const auto requests = m_worklist.requests(visit->runningNumber, m_scope);
    if (!requests)
        showError(u"检查申请读取失败！"_s, m_worklist.errorString());
    m_requestRows = requests.value_or(QList<WorklistRequest>());
    {
        const QSignalBlocker blocker(m_requestGrid);
        m_requestGrid->setRowCount(0);
        m_requestGrid->setRowCount(int(m_requestRows.size()));
        for (int i = 0; i < m_requestRows.size(); ++i) {
            const WorklistRequest &r = m_requestRows.at(i);
            m_requestGrid->setItem(i, 0, new QTableWidgetItem(r.item));
            m_requestGrid->setItem(
                i, 1, new QTableWidgetItem(QString::number(PriceText::whole(r.price))));
            auto *flag = new QTableWidgetItem;
            // The flag cell is enabled and selectable but not user-checkable; it only shows
            // whether the request is saved.
            flag->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            flag->setCheckState(r.saved ? Qt::Checked : Qt::Unchecked);
            m_requestGrid->setItem(i, 2, flag);
            showReviewState(i, r);
        }
        // Inside the blocker, clearing the current cell chooses no request, so the operator's
        // first pick reports previousRow −1.
        m_requestGrid->setCurrentCell(-1, -1);
    }
    // Clearing the panel last leaves it locked and empty until a request is picked.
    if (m_panel)
        m_panel->clearEntries();
}

void ResultEntryWindow::chooseRequest(int row)
{
    // Rows outside m_requestRows are ignored, such as the −1 of a cleared cell.
    if (row < 0 || row >= m_requestRows.size())
        return;
    // The request as it is stored now: another workstation may have saved it meanwhile.
    if (const auto fresh = m_worklist.request(m_requestRows.at(row).id))
        m_requestRows[row] = *fresh;
    // A failed reread keeps the row as it was read with the patient.
    m_requestRow = row;
    const WorklistRequest &request = m_requestRows.at(row);

    switch (m_department) {
    case Department::Radiology:
    case Department::Ultrasound:
        // The findings beside the department's template, and the request's pictures.
        m_item->setText(request.item);
        // m_panel is not null here: both departments have a findings panel.
        m_panel->fill(request);
        m_templateButton->setEnabled(true);
        m_examDate->setText(request.examinedText().left(10));
        // The department's default template is loaded and shown with each request.
        m_templateText->setPlainText(
            FindingsTemplates::read(FindingsTemplates::defaultFile(m_ctx.siteDir(), m_department)));
        showTemplatePanel(true);
        m_imageButton->setVisible(m_imageCaptureAvailable);
        break;
    case Department::Laboratory:
        // fill also shows the specimen box; the item text and specimen number follow.
        m_panel->fill(request);
        showTemplatePanel(false);
        m_item->setText(request.item);
        m_specimenNumber->setText(request.specimenNumber);
        m_specimenNumberLabel->show();
        m_specimenNumber->show();
        break;
    case Department::Ecg:
    case Department::Administrator:
    case Department::General:
    case Department::Gynaecology:
    case Department::Other:
        break; // nothing to show: only the buttons follow the request
    }
    // applySavedState comes after fill, so the panel's setLocked acts on the new request.
    applySavedState(request.saved);
    // The snapshot is taken after fill and the lock, so hasUnsavedEntries stays false until the
    // operator changes something.
    m_shownEntries = entries();
    // A reason given by 修改 for an earlier request is dropped.
    m_amendmentReason.clear();
    {
        const QSignalBlocker blocker(m_requestGrid);
        showReviewState(row, request);
    }
    // A returned result says why, once, when it is chosen.
    if (request.saved && request.reviewState == ReviewStates::returned())
        m_ctx.prompter().message(
            this, u"该结果已被审核者退回，请修改后重新保存。\n退回原因："_s + request.returnReason,
            messageTitle(), Prompter::Icon::Information);
}

void ResultEntryWindow::showReviewState(int row, const WorklistRequest &request)
{
    // The review column stays empty for an unsaved request; a returned one carries the reason as
    // its tooltip.
    auto *state = new QTableWidgetItem(request.saved ? request.reviewState : QString());
    if (request.reviewState == ReviewStates::returned())
        state->setToolTip(u"退回原因："_s + request.returnReason);
    m_requestGrid->setItem(row, 3, state);
}

void ResultEntryWindow::showPanel(QGroupBox *panel)
{
    for (QGroupBox *p : std::as_const(m_panels))
        p->setVisible(p == panel);
}

void ResultEntryWindow::showTemplatePanel(bool shown)
{
    m_templatePanel->setVisible(shown);
    // The panel widens the window where it would not fit; the laboratory panel does not
    // need it and leaves the window as wide as the operator made it.
    if (shown && isVisible() && !isMaximized() && !isFullScreen()) {
        const int needed = sizeHint().width();
        if (width() < needed)
            resize(needed, height());
    }
}

// ---------------------------------------------------------------------------------------
// Saved state, 修改, 保存, 打印

void ResultEntryWindow::applySavedState(bool saved)
{
    // A saved request is locked with 打印 and 修改 open and 保存 closed; an unsaved one gets the
    // reverse.
    setLocked(saved);
    m_printButton->setEnabled(saved);
    m_modifyButton->setEnabled(saved);
    m_saveButton->setEnabled(!saved);
}

void ResultEntryWindow::setLocked(bool locked)
{
    if (m_panel)
        m_panel->setLocked(locked);
}

ResultSave ResultEntryWindow::entries() const
{
    ResultSave shown;
    if (m_panel)
        m_panel->collect(shown);
    return shown;
}

bool ResultEntryWindow::hasUnsavedEntries() const
{
    // With no request chosen nothing counts as unsaved; otherwise the panel's entries are compared
    // with the snapshot through sameEntries.
    return m_requestRow >= 0 && !entries().sameEntries(m_shownEntries);
}

bool ResultEntryWindow::mayDiscardEntries()
{
    // The question is asked only when entries differ, and OK discards them.
    return !hasUnsavedEntries() ||
           m_ctx.prompter().message(this, u"结果尚未保存，是否放弃？"_s, messageTitle(),
                                    Prompter::Icon::Question,
                                    Prompter::Buttons::OkCancel) == Prompter::Answer::Ok;
}

void ResultEntryWindow::closeEvent(QCloseEvent *event)
{
    if (!mayDiscardEntries()) {
        // Ignoring the event keeps the window open with its entries.
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void ResultEntryWindow::modify()
{
    // The right as 权限表 holds it now: the administrator may have taken it since login.
    PermissionSet current;
    // A failed load with no error text is not reported and goes on to the permission check.
    if (!current.load(m_ctx.db(), m_ctx.session().operatorName) &&
        !current.errorString().isEmpty()) {
        showError(u"权限读取失败！"_s, current.errorString());
        return;
    }
    if (!current.allows(u"修改报告"_s)) {
        m_ctx.prompter().message(this, PermissionSet::refusalText(), u"警告："_s);
        return;
    }
    // The permission is checked before a request is required, so a refusal shows even with none
    // chosen.
    if (m_requestRow < 0)
        return;
    // The reason goes into the history with what the next save replaces.
    const std::optional<QString> reason =
        m_ctx.prompter().input(this, u"修改原因"_s, u"请输入修改原因："_s);
    if (!reason)
        return;
    // The reason is kept trimmed until a save or the next chosen request clears it.
    m_amendmentReason = reason->trimmed();
    setLocked(false);
    // An unlocked request can be saved again with 保存 as well as with Enter.
    m_saveButton->setEnabled(true);
}

void ResultEntryWindow::save()
{
    // storeEntries has checked m_requestRow, so the lookup below is in range.
    if (!storeEntries())
        return;
    // A result waiting for review is not offered for printing.
    if (m_requestRows.at(m_requestRow).reviewState == ReviewStates::pending())
        return;
    if (ReportPrinter::askToPrintAfterSave(m_ctx.prompter(), this))
        print();
}

bool ResultEntryWindow::storeEntries()
{
    if (m_requestRow < 0 || m_requestRow >= m_requestRows.size())
        return false;
    // The panel's fields supply the entries; the request, department, operator and any amendment
    // reason are added here.
    ResultSave input = entries();
    input.requestId = m_requestRows.at(m_requestRow).id;
    input.department = m_department;
    input.operatorName = m_ctx.session().operatorName;
    input.reason = m_amendmentReason;

    const QString missing = ResultStore::missingFieldMessage(input);
    // A non-empty message names what is missing, and nothing is saved.
    if (!missing.isEmpty()) {
        m_ctx.prompter().message(this, missing, messageTitle());
        return false;
    }
    if (!m_store.save(input)) {
        // Nothing was stored: the fields stay as typed, to be saved again.
        m_ctx.prompter().message(this, u"保存失败！\n"_s + m_store.errorString(), messageTitle(),
                                 Prompter::Icon::Warning);
        return false;
    }
    // Only where ResultStore::writesFields holds for the department is the request reread, marked
    // saved, given its review state and reported as saved; every department then takes the common
    // steps below.
    if (ResultStore::writesFields(m_department)) {
        if (const auto fresh = m_worklist.request(input.requestId))
            m_requestRows[m_requestRow] = *fresh;
        // saved is set even when the reread fails, so the row matches what was just stored.
        m_requestRows[m_requestRow].saved = true;
        showReviewState(m_requestRow, m_requestRows.at(m_requestRow));
        m_ctx.prompter().message(this, u"保存成功！"_s, messageTitle());
    }
    m_amendmentReason.clear();
    // The stored input becomes the snapshot, so the just-saved fields no longer count as unsaved.
    m_shownEntries = input;
    if (m_panel)
        m_panel->saved();
    // Saving locks again; further changes need 修改.
    setLocked(true);
    if (QTableWidgetItem *flag = m_requestGrid->item(m_requestRow, 2))
        flag->setCheckState(Qt::Checked);
    m_printButton->setEnabled(true);
    m_modifyButton->setEnabled(true);
    m_saveButton->setEnabled(false);
    return true;
}

void ResultEntryWindow::print()
{
    if (m_requestRow < 0 || m_requestRow >= m_requestRows.size())
        return;
    // The paper shows what is stored: what the fields hold differently is saved first.
    if (hasUnsavedEntries()) {
        // Cancelling, or a save that fails, prints nothing.
        if (m_ctx.prompter().message(this, u"结果尚未保存，是否保存后打印？"_s, messageTitle(),
                                     Prompter::Icon::Question,
                                     Prompter::Buttons::OkCancel) != Prompter::Answer::Ok ||
            !storeEntries())
            return;
    }
    ResultQueryStore stored(m_ctx.db());
    // The report is built from the stored result, read again by request id.
    const auto data = stored.request(m_requestRows.at(m_requestRow).id);
    if (!data) {
        showError(u"检查结果读取失败！"_s, stored.errorString());
        return;
    }
    // Printing goes through m_output, the window's own printers unless setReportOutput replaced
    // them.
    ReportPrinter printer(m_ctx.db(), *m_output, m_ctx.prompter(), m_ctx.siteDir());
    printer.printForDepartment(m_department, *data, this);
}

// ---------------------------------------------------------------------------------------
// Templates and pictures

void ResultEntryWindow::toggleTemplate()
{
    if (m_templateButton->text() == kCloseTemplate) {
        showTemplatePanel(false);
        m_templateText->clear();
        m_templateButton->setText(kOpenTemplate);
        return;
    }
    showTemplatePanel(true);
    switch (m_department) {
    case Department::Radiology:
    case Department::Ultrasound: {
        const QString path = m_ctx.prompter().openFile(
            this, u"请选择文件："_s, FindingsTemplates::folder(m_ctx.siteDir(), m_department),
            FindingsTemplates::fileFilter());
        // A cancelled choice returns before the caption changes, so the panel shows while the
        // button still reads 打开范本.
        if (path.isEmpty())
            return;
        m_templateText->setPlainText(FindingsTemplates::read(path));
        break;
    }
    case Department::Ecg:
    case Department::Laboratory:
    case Department::Administrator:
    case Department::General:
    case Department::Gynaecology:
    case Department::Other:
        break; // no templates of their own to choose from
    }
    m_templateButton->setText(kCloseTemplate);
}

void ResultEntryWindow::requestImageCapture()
{
    const ImageRequest request{m_patientNumber->text(), m_item->text()};
    // The request is written under the site folder; on failure the message names the workstation
    // config path.
    if (!request.write(m_ctx.siteDir())) {
        showError(u"图片参数写入失败！"_s, WorkstationConfig(m_ctx.siteDir()).path());
        return;
    }
    emit imageCaptureRequested(request.patientNumber, request.item);
}

bool ResultEntryWindow::takeSpecimen(const QString &number)
{
    // The patient is the worklist's current row; with none chosen the specimen is refused.
    const WorklistVisit *visit = m_worklistModel->visit(m_worklistGrid->currentIndex().row());
    if (!visit) {
        m_ctx.prompter().message(this, u"请先选择病人！"_s, u"提示"_s);
        return false;
    }
    SpecimenMatcher matcher(m_ctx.db());
    const std::optional<SpecimenOwner> owner = matcher.owner(number);
    // The query error is checked before the owner, so a failed lookup is not reported as an
    // unknown number.
    if (!matcher.errorString().isEmpty()) {
        showError(u"标本编号查询失败！"_s, matcher.errorString());
        return false;
    }
    if (!owner) {
        m_ctx.prompter().message(this, SpecimenMatcher::unknownText(number), u"提示"_s);
        return false;
    }
    // A specimen of another patient is refused with a warning naming both patients.
    if (owner->patientNumber != visit->patientNumber) {
        m_ctx.prompter().message(
            this,
            SpecimenMatcher::otherPatientText(number, *owner, visit->name, visit->patientNumber),
            u"提示"_s, Prompter::Icon::Warning);
        return false;
    }
    int row = -1;
    // The owning request must be among the chosen visit's requests; otherwise it is not open here.
    for (int i = 0; i < m_requestRows.size(); ++i) {
        if (m_requestRows.at(i).id == owner->requestId)
            row = i;
    }
    if (row < 0) {
        m_ctx.prompter().message(this, SpecimenMatcher::notOpenText(number, *owner), u"提示"_s);
        return false;
    }
    // Choosing the request asks first when typed results would be given up; kept, the
    // message waits.
    if (row != m_requestRow)
        m_requestGrid->setCurrentCell(row, 0);
    // True only when the owning request is the chosen one now, whether already or after the switch
    // that setCurrentCell set off through the cell-change handler.
    return m_requestRow == row;
}

void ResultEntryWindow::showError(const QString &what, const QString &detail)
{
    ResultEntryParts::showError(m_ctx.prompter(), this, what, detail);
}

} // namespace exam
