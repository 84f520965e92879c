#include "workstation/results/resultentrywindow.h"

#include "workstation/images/imagesettings.h"

#include "common/inifile.h"
#include "common/siteconfig.h"
#include "ui/prompter.h"
#include "ui/windowparts.h"
#include "workstation/core/permissionset.h"
#include "workstation/core/pricetext.h"
#include "workstation/core/sessioncontext.h"
#include "workstation/instruments/serialprofile.h"
#include "workstation/instruments/serialreceiver.h"
#include "workstation/reports/reportoutput.h"
#include "workstation/reports/reportprinter.h"
#include "workstation/reports/reportstore.h"
#include "workstation/results/enterchain.h"
#include "workstation/results/findingstemplates.h"
#include "workstation/results/liverautofill.h"
#include "workstation/results/worklistmodel.h"

#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

const QString kDepartmentRadiology = u"放射科"_s;
const QString kDepartmentUltrasound = u"B超室"_s;
const QString kDepartmentEcg = u"心电图室"_s;
const QString kDepartmentLaboratory = u"检验室"_s;
const QString kOpenTemplate = u"打开范本"_s;
const QString kCloseTemplate = u"关闭范本"_s;
const QString kSavedTitle = u"提示："_s;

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

QLineEdit *lineEdit(QWidget *parent, const QString &name, bool readOnly = false)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setReadOnly(readOnly);
    return edit;
}

QPlainTextEdit *textBox(QWidget *parent, const QString &name, int lines)
{
    auto *edit = new QPlainTextEdit(parent);
    edit->setObjectName(name);
    edit->setTabChangesFocus(true);
    const int line = edit->fontMetrics().lineSpacing();
    edit->setMinimumHeight(line * lines + 10);
    return edit;
}

QPushButton *button(QWidget *parent, const QString &name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

QGroupBox *groupBox(QWidget *parent, const QString &name, const QString &title)
{
    auto *box = new QGroupBox(title, parent);
    box->setObjectName(name);
    return box;
}

// Replaces a combo box's list and keeps the text it shows.
void setList(QComboBox *combo, const QStringList &items)
{
    const QString text = combo->currentText();
    const QSignalBlocker blocker(combo);
    combo->clear();
    combo->addItems(items);
    combo->setCurrentIndex(-1);
    combo->setEditText(text);
}

} // namespace

ResultEntryWindow::ResultEntryWindow(const WorkstationContext &context, QWidget *parent)
    : QWidget(parent)
    , m_ctx(context)
    , m_scope(WorklistScope::forDepartment(context.session().department))
    , m_worklist(context.db())
    , m_store(context.db())
    , m_commonResults(context.db())
    , m_printers(std::make_unique<PrinterOutput>())
    , m_output(m_printers.get())
{
    setWindowFlag(Qt::Window);
    setObjectName(u"检查结果录入与打印"_s);
    setWindowTitle(m_ctx.session().fullCaption());
    buildUi();
    fillWorklist();
    if (m_ctx.session().department == kDepartmentLaboratory)
        startSerial();
    fillCommonResults();
}

ResultEntryWindow::~ResultEntryWindow() = default;

LiverAutofill &ResultEntryWindow::liverAutofill()
{
    static LiverAutofill autofill;
    return autofill;
}

void ResultEntryWindow::setReportOutput(ReportOutput *output)
{
    m_output = output ? output : m_printers.get();
}

void ResultEntryWindow::setImageCaptureAvailable(bool available)
{
    m_imageCaptureAvailable = available;
    if (!available)
        m_imageButton->hide();
}

// ---------------------------------------------------------------------------------------
// Building

void ResultEntryWindow::buildUi()
{
    const QPixmap background(m_ctx.sitePath(u"图片/背景3.JPG"_s));
    if (!background.isNull()) {
        QPalette p = palette();
        p.setBrush(QPalette::Window, background);
        setPalette(p);
        setAutoFillBackground(true);
    }

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(6, 6, 6, 6);
    root->setSpacing(6);
    root->addWidget(buildTopStrip());

    auto *body = new QHBoxLayout;
    body->setSpacing(8);
    body->addWidget(buildPatientArea());
    body->addWidget(buildPanels(), 1);
    body->addWidget(buildTemplatePanel());
    root->addLayout(body, 1);
    root->addWidget(buildGrids());

    // Before a patient is chosen only the placeholder shows and nothing can be edited.
    showPanel(Panel::Placeholder);
    showTemplatePanel(false);
    m_specimenLabel->hide();
    m_specimen->hide();
    m_examDate->hide();
    m_imageButton->hide();
    for (QPushButton *b : {m_modifyButton, m_saveButton, m_printButton, m_templateButton})
        b->setEnabled(false);
    lockFields();
    for (QPushButton *b : m_writeButtons)
        b->hide();
    m_loadTextButton->hide();
    for (QPlainTextEdit *box : m_receiveBoxes)
        box->hide();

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
    for (QPushButton *b : {m_refreshButton, m_modifyButton, m_saveButton, m_printButton, m_templateButton}) {
        b->setMinimumWidth(80);
        layout->addWidget(b);
    }

    connect(m_refreshButton, &QPushButton::clicked, this, &ResultEntryWindow::fillWorklist);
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
    m_department = lineEdit(area, u"编辑框送检科室"_s, true);
    m_doctor = lineEdit(area, u"编辑框送检医生"_s, true);
    m_requestDate = lineEdit(area, u"编辑框送检日期"_s, true);
    m_examDate = lineEdit(area, u"编辑框检查日期"_s, true);
    m_item = lineEdit(area, u"编辑框结果编辑检查项目"_s, true);

    const QList<std::pair<QString, QLineEdit *>> rows{
        {u"病人单号："_s, m_patientNumber}, {u"姓    名："_s, m_name},
        {u"性    别："_s, m_sex},           {u"年龄："_s, m_age},
        {u"病人类别："_s, m_patientKind},   {u"初 复 诊："_s, m_visitKind},
        {u"诊    断："_s, m_diagnosis},     {u"临床症状："_s, m_symptoms},
        {u"送检科室："_s, m_department},    {u"送检医生："_s, m_doctor},
        {u"送检日期："_s, m_requestDate},   {u"检查项目："_s, m_item},
    };
    int row = 0;
    for (const auto &[label, box] : rows) {
        form->addWidget(new QLabel(label, area), row, 0);
        form->addWidget(box, row++, 1);
    }
    m_specimenLabel = new QLabel(u"标本类型："_s, area);
    m_specimen = new QComboBox(area);
    m_specimen->setObjectName(u"组合框标本类型"_s);
    m_specimen->setEditable(true);
    m_specimen->setInsertPolicy(QComboBox::NoInsert);
    form->addWidget(m_specimenLabel, row, 0);
    form->addWidget(m_specimen, row++, 1);
    form->addWidget(m_examDate, row++, 1);
    m_imageButton = button(area, u"按钮图片"_s, u"图片"_s);
    form->addWidget(m_imageButton, row++, 1);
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

    m_radiology = buildRadiologyPanel();
    m_ultrasound = buildUltrasoundPanel();
    m_ecg = groupBox(panels, u"分组框心电图室"_s, u"心电图室"_s);
    m_laboratory = buildLaboratoryPanel();
    // The panels share one place; at most one of them shows.
    for (QGroupBox *panel : {m_placeholder, m_radiology, m_ultrasound, m_ecg, m_laboratory}) {
        panel->setParent(panels);
        stack->addWidget(panel, 0, 0);
    }
    return panels;
}

QGroupBox *ResultEntryWindow::buildRadiologyPanel()
{
    QGroupBox *panel = groupBox(this, u"分组框放射科"_s, u"放射科"_s);
    auto *form = new QGridLayout(panel);
    m_radPosition = lineEdit(panel, u"编辑框放射检查位置"_s);
    m_radFindings = textBox(panel, u"编辑框放射影像所示"_s, 8);
    m_radOpinion = textBox(panel, u"编辑框放射意见"_s, 4);
    m_radAdvice = textBox(panel, u"编辑框放射建议1"_s, 2);
    form->addWidget(new QLabel(u"检查位置"_s, panel), 0, 0);
    form->addWidget(m_radPosition, 0, 1);
    form->addWidget(new QLabel(u"影像所示："_s, panel), 1, 0, Qt::AlignTop);
    form->addWidget(m_radFindings, 1, 1);
    form->addWidget(new QLabel(u"意    见："_s, panel), 2, 0, Qt::AlignTop);
    form->addWidget(m_radOpinion, 2, 1);
    form->addWidget(new QLabel(u"建    议："_s, panel), 3, 0, Qt::AlignTop);
    form->addWidget(m_radAdvice, 3, 1);
    form->setRowStretch(1, 3);
    form->setRowStretch(2, 2);
    form->setRowStretch(3, 1);
    return panel;
}

QGroupBox *ResultEntryWindow::buildUltrasoundPanel()
{
    QGroupBox *panel = groupBox(this, u"分组框B超室"_s, u"B超室"_s);
    auto *form = new QGridLayout(panel);
    m_usPosition = lineEdit(panel, u"编辑框B超部位"_s);
    m_usFindings = textBox(panel, u"编辑框B超所示"_s, 10);
    m_usOpinion = textBox(panel, u"编辑框B超意见"_s, 5);
    form->addWidget(new QLabel(u"检查部位："_s, panel), 0, 0);
    form->addWidget(m_usPosition, 0, 1);
    form->addWidget(new QLabel(u"B超所示："_s, panel), 1, 0, Qt::AlignTop);
    form->addWidget(m_usFindings, 1, 1);
    form->addWidget(new QLabel(u"意    见："_s, panel), 2, 0, Qt::AlignTop);
    form->addWidget(m_usOpinion, 2, 1);
    form->setRowStretch(1, 2);
    form->setRowStretch(2, 1);
    return panel;
}

QGroupBox *ResultEntryWindow::buildLaboratoryPanel()
{
    QGroupBox *panel = groupBox(this, u"分组框检验科"_s, u"检验室"_s);
    auto *layout = new QVBoxLayout(panel);
    layout->setSpacing(4);
    auto *rows = new QGridLayout;
    rows->setVerticalSpacing(2);
    rows->setHorizontalSpacing(4);
    const QStringList headers{u"检查项目"_s, u"检查结果"_s, u"参考值"_s, u"提示"_s};
    for (int c = 0; c < headers.size(); ++c)
        rows->addWidget(new QLabel(headers.at(c), panel), 0, c, Qt::AlignCenter);
    for (int k = 1; k <= LabSubItemCount; ++k) {
        QLineEdit *name = lineEdit(panel, u"编辑框项目%1"_s.arg(k), true);
        auto *result = new QComboBox(panel);
        result->setObjectName(u"组合框结果%1"_s.arg(k));
        result->setEditable(true);
        result->setInsertPolicy(QComboBox::NoInsert);
        result->installEventFilter(this);
        result->lineEdit()->installEventFilter(this);
        QLineEdit *reference = lineEdit(panel, u"编辑框参考值%1"_s.arg(k), true);
        QLineEdit *prompt = lineEdit(panel, u"编辑框提示%1"_s.arg(k), true);
        prompt->setFixedWidth(44);
        prompt->setAlignment(Qt::AlignCenter);
        name->setMaximumWidth(220);
        result->setMaximumWidth(260);
        reference->setMaximumWidth(240);
        rows->addWidget(name, k, 0);
        rows->addWidget(result, k, 1);
        rows->addWidget(reference, k, 2);
        rows->addWidget(prompt, k, 3);
        m_subItems << name;
        m_results << result;
        m_references << reference;
        m_prompts << prompt;
    }
    rows->setColumnStretch(0, 3);
    rows->setColumnStretch(1, 4);
    rows->setColumnStretch(2, 3);
    // Beyond the widest the rows need, a wide window leaves the room on the right.
    rows->setColumnStretch(4, 1);
    layout->addLayout(rows);

    auto *tools = new QHBoxLayout;
    tools->addWidget(new QLabel(u"常用结果："_s, panel));
    m_commonList = new QComboBox(panel);
    m_commonList->setObjectName(u"组合框常用结果"_s);
    m_commonList->setMinimumWidth(160);
    m_commonList->setToolTip(u"右键按下将进行常用结果保存！"_s);
    m_commonList->installEventFilter(this);
    tools->addWidget(m_commonList);
    tools->addStretch();
    for (int p = 0; p < 2; ++p) {
        m_writeButtons[p] = button(panel, u"按钮写结果%1"_s.arg(p + 1), u"写结果%1"_s.arg(p + 1));
        tools->addWidget(m_writeButtons[p]);
        connect(m_writeButtons[p], &QPushButton::clicked, this, [this, p] { writeSerial(p + 1); });
    }
    m_loadTextButton = button(panel, u"按钮2"_s, u"…"_s);
    m_loadTextButton->setToolTip(u"从文本文件读入仪器数据"_s);
    m_loadTextButton->setFixedWidth(28);
    tools->addWidget(m_loadTextButton);
    layout->addLayout(tools);
    for (int p = 0; p < 2; ++p) {
        m_receiveBoxes[p] = textBox(panel, p == 0 ? u"编辑框_连续接收"_s : u"编辑框_连续接收2"_s, 2);
        m_receiveBoxes[p]->setReadOnly(true);
        m_receiveBoxes[p]->setMaximumHeight(m_receiveBoxes[p]->minimumHeight());
        layout->addWidget(m_receiveBoxes[p]);
    }
    layout->addStretch();

    connect(m_commonList, &QComboBox::activated, this, &ResultEntryWindow::chooseCommonResult);
    connect(m_loadTextButton, &QPushButton::clicked, this, &ResultEntryWindow::loadSerialText);
    return panel;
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
    const int rowHeight = m_worklistGrid->fontMetrics().height() + 6;
    m_worklistGrid->verticalHeader()->setDefaultSectionSize(rowHeight);

    m_requestGrid = new QTableWidget(0, 3, grids);
    m_requestGrid->setObjectName(u"高级表格子表"_s);
    m_requestGrid->setHorizontalHeaderLabels({u"检查项目"_s, u"单价"_s, u"标志"_s});
    setUpChoiceGrid(m_requestGrid);
    m_requestGrid->setColumnWidth(0, 170);
    m_requestGrid->setColumnWidth(1, 50);
    m_requestGrid->setColumnWidth(2, 40);
    m_requestGrid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_requestGrid->verticalHeader()->setDefaultSectionSize(rowHeight);
    m_requestGrid->setFixedWidth(290);

    for (QTableView *grid : {static_cast<QTableView *>(m_worklistGrid), static_cast<QTableView *>(m_requestGrid)})
        grid->setFixedHeight(190);
    layout->addWidget(m_worklistGrid, 1);
    layout->addWidget(m_requestGrid);

    connect(m_worklistGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { choosePatient(current.row()); });
    connect(m_requestGrid, &QTableWidget::currentCellChanged, this,
            [this](int row) { chooseRequest(row); });
    return grids;
}

// ---------------------------------------------------------------------------------------
// Worklist, patients and requests

void ResultEntryWindow::fillWorklist()
{
    const auto visits = m_worklist.visits(m_scope, QDate::currentDate());
    m_worklistModel->setVisits(visits.value_or(QList<WorklistVisit>()));
    {
        const QSignalBlocker blocker(m_requestGrid);
        m_requestGrid->setRowCount(0);
    }
    m_requestRows.clear();
    m_requestRow = -1;
    // The request grid is empty again: nothing is chosen to save, print or unlock.
    for (QPushButton *b : {m_modifyButton, m_saveButton, m_printButton})
        b->setEnabled(false);
    lockFields();
    if (!visits)
        showError(u"病人列表读取失败！"_s, m_worklist.errorString());
}

void ResultEntryWindow::fillCommonResults()
{
    const auto names = m_commonResults.names();
    m_commonList->clear();
    if (names)
        m_commonList->addItems(*names);
    m_commonList->setCurrentIndex(-1);
}

void ResultEntryWindow::choosePatient(int row)
{
    const WorklistVisit *visit = m_worklistModel->visit(row);
    if (!visit)
        return;
    m_visit = *visit;
    m_patientNumber->setText(visit->patientNumber);
    m_name->setText(visit->name);
    m_sex->setText(visit->sex);
    m_age->setText(visit->age);
    m_patientKind->setText(visit->patientKind);
    m_visitKind->setText(visit->visitKind);
    m_diagnosis->setText(visit->diagnosis);
    m_symptoms->setText(visit->symptoms);
    m_department->setText(visit->department);
    m_doctor->setText(visit->doctor);
    m_requestDate->setText(visit->registeredText().left(10));

    const QString department = m_ctx.session().department;
    if (department == kDepartmentRadiology)
        showPanel(Panel::Radiology);
    else if (department == kDepartmentUltrasound)
        showPanel(Panel::Ultrasound);
    else if (department == kDepartmentEcg)
        showPanel(Panel::Ecg);
    else if (department == kDepartmentLaboratory)
        showPanel(Panel::Laboratory);
    if (m_scope.kind == WorklistScope::Kind::Category)
        m_templateButton->setVisible(department != kDepartmentLaboratory);

    // No request is chosen until the operator picks one: nothing can be saved or printed
    // for the request of another patient.
    m_requestRow = -1;
    m_requestRows.clear();
    for (QPushButton *b : {m_modifyButton, m_saveButton, m_printButton})
        b->setEnabled(false);
    lockFields();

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
            m_requestGrid->setItem(i, 1, new QTableWidgetItem(QString::number(PriceText::whole(r.price))));
            auto *flag = new QTableWidgetItem;
            flag->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            flag->setCheckState(r.saved ? Qt::Checked : Qt::Unchecked);
            m_requestGrid->setItem(i, 2, flag);
        }
        m_requestGrid->setCurrentCell(-1, -1);
    }

    for (QLineEdit *box : {m_radPosition, m_usPosition})
        box->clear();
    for (QPlainTextEdit *box : {m_radFindings, m_radOpinion, m_radAdvice, m_usFindings, m_usOpinion})
        box->clear();
    for (int k = 1; k <= LabSubItemCount; ++k)
        setResultText(k, QString());
}

void ResultEntryWindow::chooseRequest(int row)
{
    if (row < 0 || row >= m_requestRows.size())
        return;
    // The request as it is stored now: another workstation may have saved it meanwhile.
    if (const auto fresh = m_worklist.request(m_requestRows.at(row).id))
        m_requestRows[row] = *fresh;
    m_requestRow = row;
    const WorklistRequest &request = m_requestRows.at(row);

    const QString department = m_ctx.session().department;
    if (department == kDepartmentRadiology || department == kDepartmentUltrasound)
        showImagingRequest(request);
    else if (department == kDepartmentLaboratory)
        showLaboratoryRequest(request);
    applySavedState(request.saved);
}

void ResultEntryWindow::showImagingRequest(const WorklistRequest &request)
{
    const bool radiology = m_ctx.session().department == kDepartmentRadiology;
    m_item->setText(request.item);
    // The position the operator saved, or the item name for a request without one.
    const QString position = request.position.isEmpty() ? request.item : request.position;
    (radiology ? m_radPosition : m_usPosition)->setText(position);
    m_templateButton->setEnabled(true);
    (radiology ? m_radFindings : m_usFindings)->setPlainText(request.findings);
    (radiology ? m_radOpinion : m_usOpinion)->setPlainText(request.opinion);
    m_radAdvice->setPlainText(request.advice);
    m_examDate->setText(request.examinedText().left(10));

    m_templateText->setPlainText(
        FindingsTemplates::read(FindingsTemplates::defaultFile(m_ctx.siteDir(), m_ctx.session().department)));
    showTemplatePanel(true);
    m_imageButton->setVisible(m_imageCaptureAvailable);
}

void ResultEntryWindow::showLaboratoryRequest(const WorklistRequest &request)
{
    m_specimenLabel->show();
    m_specimen->show();
    const auto specimens = m_store.specimenTypes();
    if (!specimens)
        showError(u"标本类型读取失败！"_s, m_store.errorString());
    setList(m_specimen, specimens.value_or(QStringList()));
    showTemplatePanel(false);

    m_item->setText(request.item);
    m_specimen->setEditText(request.specimen);
    for (int k = 1; k <= LabSubItemCount; ++k)
        setResultText(k, request.results.value(k - 1));

    const auto item = m_store.labItem(request.item);
    if (!item)
        showError(u"检查项目读取失败！"_s, m_store.errorString());
    m_labItem = item.value_or(LabItemRow());
    for (int k = 0; k < LabSubItemCount; ++k) {
        m_subItems.at(k)->setText(m_labItem.names.value(k));
        m_references.at(k)->setText(m_labItem.references.value(k));
        m_prompts.at(k)->clear();
    }
    evaluate();
    m_saveButton->setEnabled(true);
    m_printButton->setEnabled(true);
}

void ResultEntryWindow::showPanel(Panel panel)
{
    m_placeholder->setVisible(panel == Panel::Placeholder);
    m_radiology->setVisible(panel == Panel::Radiology);
    m_ultrasound->setVisible(panel == Panel::Ultrasound);
    m_ecg->setVisible(panel == Panel::Ecg);
    m_laboratory->setVisible(panel == Panel::Laboratory);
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
    if (saved)
        lockFields();
    else
        unlockFields();
    m_printButton->setEnabled(saved);
    m_modifyButton->setEnabled(saved);
    m_saveButton->setEnabled(!saved);
}

void ResultEntryWindow::lockFields()
{
    for (QWidget *box : std::initializer_list<QWidget *>{m_radPosition, m_radFindings, m_radOpinion,
                                                         m_radAdvice, m_usPosition, m_usFindings,
                                                         m_usOpinion})
        box->setEnabled(false);
    for (QComboBox *result : std::as_const(m_results))
        result->setEnabled(false);
}

void ResultEntryWindow::unlockFields(QStringList words)
{
    for (QWidget *box : std::initializer_list<QWidget *>{m_radPosition, m_radFindings, m_radOpinion,
                                                         m_radAdvice, m_usPosition, m_usFindings,
                                                         m_usOpinion})
        box->setEnabled(true);
    if (words.isEmpty()) {
        const auto stored = m_store.resultWords();
        if (!stored)
            showError(u"结果方式读取失败！"_s, m_store.errorString());
        words = stored.value_or(QStringList());
    }
    for (QComboBox *result : std::as_const(m_results)) {
        setList(result, words);
        result->setEnabled(true);
    }
}

void ResultEntryWindow::modify()
{
    if (!m_ctx.allows(u"修改报告"_s)) {
        m_ctx.prompter().message(this, PermissionSet::refusalText(), u"警告："_s);
        return;
    }
    unlockFields();
    // An unlocked request can be saved again with 保存 as well as with Enter.
    if (m_requestRow >= 0)
        m_saveButton->setEnabled(true);
}

void ResultEntryWindow::save()
{
    if (m_requestRow < 0 || m_requestRow >= m_requestRows.size())
        return;
    const QString department = m_ctx.session().department;
    ResultSave input;
    input.requestId = m_requestRows.at(m_requestRow).id;
    input.department = department;
    input.operatorName = m_ctx.session().operatorName;
    if (department == kDepartmentRadiology) {
        input.position = m_radPosition->text();
        input.findings = m_radFindings->toPlainText();
        input.opinion = m_radOpinion->toPlainText();
        input.advice = m_radAdvice->toPlainText();
    } else if (department == kDepartmentUltrasound) {
        input.position = m_usPosition->text();
        input.findings = m_usFindings->toPlainText();
        input.opinion = m_usOpinion->toPlainText();
    } else {
        input.specimen = m_specimen->currentText();
        input.results = resultTexts();
    }

    const QString missing = ResultStore::missingFieldMessage(input);
    if (!missing.isEmpty()) {
        m_ctx.prompter().message(this, missing, kSavedTitle);
        return;
    }
    if (!m_store.save(input)) {
        // Nothing was stored: the fields stay as typed, to be saved again.
        m_ctx.prompter().message(this, u"保存失败！\n"_s + m_store.errorString(), kSavedTitle,
                                 Prompter::Icon::Warning);
        return;
    }
    if (ResultStore::writesFields(department)) {
        m_requestRows[m_requestRow].saved = true;
        m_ctx.prompter().message(this, u"保存成功！"_s, kSavedTitle);
    }
    if (department == kDepartmentLaboratory)
        evaluate();
    lockFields();
    if (QTableWidgetItem *flag = m_requestGrid->item(m_requestRow, 2))
        flag->setCheckState(Qt::Checked);
    m_printButton->setEnabled(true);
    m_modifyButton->setEnabled(true);
    m_saveButton->setEnabled(false);

    if (ReportPrinter::askToPrintAfterSave(m_ctx.prompter(), this))
        print();
}

void ResultEntryWindow::print()
{
    if (m_requestRow < 0 || m_requestRow >= m_requestRows.size())
        return;
    ReportPrinter printer(m_ctx.db(), *m_output, m_ctx.prompter(), m_ctx.siteDir());
    printer.printForDepartment(m_ctx.session().department, reportData(), this);
}

ReportData ResultEntryWindow::reportData()
{
    const WorklistRequest &request = m_requestRows.at(m_requestRow);
    // The stored request gives the examiner, the dates and the units; the window gives
    // everything it shows.
    ReportData d = ReportStore(m_ctx.db()).loadRequest(request.id).value_or(ReportData());
    d.requestId = request.id;
    d.category = request.category;
    d.patientNumber = m_patientNumber->text();
    d.name = m_name->text();
    d.sex = m_sex->text();
    d.age = m_age->text();
    d.visitKind = m_visitKind->text();
    d.department = m_department->text();
    d.doctor = m_doctor->text();
    if (m_visit)
        d.bed = m_visit->bed;
    d.registrationDate = m_requestDate->text();
    d.item = m_item->text();
    const QString department = m_ctx.session().department;
    if (department == kDepartmentRadiology) {
        d.bodySite = m_radPosition->text();
        d.findings = m_radFindings->toPlainText();
        d.opinion = m_radOpinion->toPlainText();
        d.advice = m_radAdvice->toPlainText();
    } else if (department == kDepartmentUltrasound) {
        d.bodySite = m_usPosition->text();
        d.findings = m_usFindings->toPlainText();
        d.opinion = m_usOpinion->toPlainText();
    } else if (department == kDepartmentLaboratory) {
        d.specimen = m_specimen->currentText();
        for (int k = 0; k < ReportData::lineCount; ++k) {
            d.lines[k].name = m_subItems.at(k)->text();
            d.lines[k].result = m_results.at(k)->currentText();
            d.lines[k].prompt = m_prompts.at(k)->text();
            d.lines[k].reference = m_references.at(k)->text();
        }
    }
    return d;
}

// ---------------------------------------------------------------------------------------
// Laboratory fields

QStringList ResultEntryWindow::subItemNames() const
{
    QStringList names;
    for (const QLineEdit *box : m_subItems)
        names << box->text();
    return names;
}

QStringList ResultEntryWindow::resultTexts() const
{
    QStringList texts;
    for (const QComboBox *box : m_results)
        texts << box->currentText();
    return texts;
}

void ResultEntryWindow::setResultText(int row, const QString &text)
{
    QComboBox *box = m_results.value(row - 1);
    if (!box)
        return;
    box->setCurrentIndex(-1);
    box->setEditText(text);
}

void ResultEntryWindow::evaluate()
{
    const auto symbols = m_store.promptSymbols();
    if (!symbols) {
        showError(u"提示符读取失败！"_s, m_store.errorString());
        return;
    }
    LabRequestValues values;
    values.itemName = m_item->text();
    values.subItemNames = subItemNames();
    values.results = resultTexts();
    if (m_labItem.found)
        values.ranges = m_labItem.ranges;
    QStringList prompts;
    for (const QLineEdit *box : std::as_const(m_prompts))
        prompts << box->text();
    const QStringList after = evaluateRequest(values, *symbols, prompts);
    for (int k = 0; k < LabSubItemCount; ++k)
        m_prompts.at(k)->setText(after.value(k));
}

void ResultEntryWindow::resultEnter(int row)
{
    const QStringList names = subItemNames();
    if (const auto next = liverAutofill().enterPressed(m_item->text(), names, resultTexts(), row))
        setResultText(row + 1, *next);
    const EnterStep step = EnterStep::after(row, names);
    if (step.kind == EnterStep::Kind::Focus)
        m_results.at(step.row - 1)->setFocus(Qt::OtherFocusReason);
    else
        save();
}

bool ResultEntryWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            for (int k = 0; k < m_results.size(); ++k) {
                QComboBox *box = m_results.at(k);
                if (watched == box || watched == box->lineEdit()) {
                    resultEnter(k + 1);
                    return true;
                }
            }
        }
    } else if (event->type() == QEvent::MouseButtonPress && watched == m_commonList) {
        if (static_cast<QMouseEvent *>(event)->button() == Qt::RightButton) {
            saveCommonResult();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------
// Common results and templates

void ResultEntryWindow::chooseCommonResult(int index)
{
    if (index < 0)
        return;
    const auto result = m_commonResults.byName(m_commonList->itemText(index));
    if (!result) {
        if (!m_commonResults.errorString().isEmpty())
            showError(u"常用结果读取失败！"_s, m_commonResults.errorString());
        return;
    }
    for (int k = 1; k <= LabSubItemCount; ++k)
        setResultText(k, result->results.value(k - 1));
    m_results.first()->setFocus(Qt::OtherFocusReason);
}

void ResultEntryWindow::saveCommonResult()
{
    Prompter &prompter = m_ctx.prompter();
    const auto name = prompter.input(this, u"常用结果"_s, u"请输入常用结果名称"_s, QString());
    if (!name)
        return;
    const QString question = u"点击【确定】保存！点击【取消】不保存！"_s;
    if (prompter.message(this, question, u"是否保存为常用结果！"_s, Prompter::Icon::Question,
                         Prompter::Buttons::OkCancel)
        != Prompter::Answer::Ok)
        return;
    if (prompter.message(this, question, u"再次确认是否保存为常用结果！"_s, Prompter::Icon::Question,
                         Prompter::Buttons::OkCancel)
        != Prompter::Answer::Ok)
        return;
    CommonResult result;
    result.name = *name;
    result.item = m_item->text();
    result.results = resultTexts();
    if (m_commonResults.add(result) == 0) {
        prompter.message(this, u"保存失败！\n"_s + m_commonResults.errorString(), kSavedTitle,
                         Prompter::Icon::Warning);
        return;
    }
    prompter.message(this, u"保存成功！"_s, kSavedTitle);
}

void ResultEntryWindow::toggleTemplate()
{
    if (m_templateButton->text() == kCloseTemplate) {
        showTemplatePanel(false);
        m_templateText->clear();
        m_templateButton->setText(kOpenTemplate);
        return;
    }
    showTemplatePanel(true);
    const QString department = m_ctx.session().department;
    if (department == kDepartmentRadiology || department == kDepartmentUltrasound) {
        const QString path = m_ctx.prompter().openFile(
            this, u"请选择文件："_s, FindingsTemplates::folder(m_ctx.siteDir(), department),
            FindingsTemplates::fileFilter());
        if (path.isEmpty())
            return;
        m_templateText->setPlainText(FindingsTemplates::read(path));
    }
    m_templateButton->setText(kCloseTemplate);
}

void ResultEntryWindow::requestImageCapture()
{
    const ImageRequest request{m_patientNumber->text(), m_item->text()};
    if (!request.write(m_ctx.siteDir())) {
        showError(u"图片参数写入失败！"_s, WorkstationConfig(m_ctx.siteDir()).path());
        return;
    }
    emit imageCaptureRequested(request.patientNumber, request.item);
}

// ---------------------------------------------------------------------------------------
// Analyser input

void ResultEntryWindow::startSerial()
{
    const QString configPath = m_ctx.sitePath(SerialConfig::fileName());
    const SerialConfig config = SerialConfig::load(IniFile(configPath));
    m_imya = config.imya;
    for (int p = 1; p <= 2; ++p) {
        const bool enabled = config.enabled[p - 1];
        // With IMYA a captured transcript can be replayed through port 2 even when the
        // port itself is not used.
        if (!enabled && !(p == 2 && m_imya))
            continue;
        auto receiver = std::make_unique<SerialReceiver>(p, configPath, m_ctx.sitePath(u"串口接收"_s));
        connect(receiver.get(), &SerialReceiver::writeStateChanged, this, [this, p] { updateSerial(p); });
        connect(receiver.get(), &SerialReceiver::bytesReceived, this, [this, p] { updateSerial(p); });
        connect(receiver.get(), &SerialReceiver::statusChanged, this, [this, p] { updateSerial(p); });
        m_receivers[p - 1] = std::move(receiver);
        if (enabled)
            m_receivers[p - 1]->start();
        updateSerial(p);
    }
    if (m_imya) {
        m_loadTextButton->show();
        m_receiveBoxes[1]->show();
    }
}

void ResultEntryWindow::updateSerial(int port)
{
    SerialReceiver *receiver = m_receivers[port - 1].get();
    if (!receiver)
        return;
    QLabel *status = m_serialStatus[port - 1];
    if (!receiver->statusText().isEmpty()) {
        status->setText(receiver->statusText());
        status->setStyleSheet(receiver->isOpen() ? u"color: #50e050; font-weight: bold;"_s
                                                 : u"color: #ff5050; font-weight: bold;"_s);
        status->setToolTip(receiver->isOpen() ? receiver->journalError() : receiver->portError());
        status->show();
    }
    QPushButton *write = m_writeButtons[port - 1];
    const QString caption = receiver->writeCaption();
    write->setText(caption.isEmpty() ? u"写结果%1"_s.arg(port) : caption);
    write->setVisible(receiver->writeAvailable());
    QPlainTextEdit *box = m_receiveBoxes[port - 1];
    box->setPlainText(receiver->bufferText());
}

void ResultEntryWindow::writeSerial(int port)
{
    SerialReceiver *receiver = m_receivers[port - 1].get();
    if (!receiver)
        return;
    // Values written where they cannot be saved would be gone from the buffer for nothing.
    if (m_requestRow < 0 || !m_results.first()->isEnabled()) {
        m_ctx.prompter().message(this, u"请先选择要写入结果的检验申请！"_s, u"提示"_s);
        return;
    }
    const SerialWrite written = receiver->write(m_item->text());
    if (written.outcome != SerialWrite::Outcome::Written) {
        m_ctx.prompter().message(this, written.message, written.title);
        return;
    }
    for (int m = 0; m < SerialProfile::SubItems; ++m) {
        if (written.values[m])
            setResultText(m + 1, *written.values[m]);
    }
    updateSerial(port);
}

void ResultEntryWindow::loadSerialText()
{
    SerialReceiver *receiver = m_receivers[1].get();
    if (!receiver)
        return;
    const QString path = m_ctx.prompter().openFile(this, u"请输入欲打开的文本文件名："_s, m_ctx.siteDir(),
                                                   u"文本文件(*.TXT *.txt *.INI *.ini);;所有文件(*)"_s);
    if (path.isEmpty())
        return;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        receiver->loadText(file.readAll());
    else
        m_ctx.prompter().message(this, u"打开文件失败！"_s, u"错误"_s, Prompter::Icon::Critical);
    m_writeButtons[1]->show();
}

void ResultEntryWindow::showError(const QString &what, const QString &detail)
{
    m_ctx.prompter().message(this, detail.isEmpty() ? what : what + u'\n' + detail, kSavedTitle,
                             Prompter::Icon::Warning);
}

} // namespace exam
