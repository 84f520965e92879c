/*
 * Shows the stored results of visits read-only and offers reprinting, archived reports, pictures
 * and the amendment history. Control runs from the visit grid to the request grid to a panel. list
 * fills the visit model through a VisitFilter and then clears the shown visit. Moving the current
 * visit row calls showVisit, which fills the patient boxes and the request grid from
 * ResultQueryStore. Moving the current request row calls showRequest, which loads the request,
 * fills the panel of its report family and keeps it in m_shown. The action slots work only on
 * m_shown, and clearRequest resets it and disables the actions before each new load.
 */
#include "workstation/reports/resultquerywindow.h"

#include "workstation/reports/amendmentstore.h"

#include "common/inifile.h"
#include "common/siteconfig.h"
#include "schema/schema.h"
#include "ui/prompter.h"
#include "ui/windowparts.h"
#include "workstation/core/sessioncontext.h"
#include "workstation/reports/queryvisitmodel.h"
#include "workstation/reports/reportarchive.h"
#include "workstation/reports/reportprinter.h"
#include "workstation/reports/visitfilter.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

// A function-local static shared by all windows, built on first use. It stays empty until
// setPictureWindowOpener is called, and every check of it treats empty as "no picture viewing".
ResultQueryWindow::PictureWindowOpener &pictureOpener()
{
    static ResultQueryWindow::PictureWindowOpener opener;
    return opener;
}

// Every box gets an object name so it can be found by name; these fields are only ever filled by
// code.
QLineEdit *readOnlyEdit(const QString &name, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setReadOnly(true);
    return edit;
}

QPlainTextEdit *readOnlyText(const QString &name, QWidget *parent)
{
    auto *edit = new QPlainTextEdit(parent);
    edit->setObjectName(name);
    edit->setReadOnly(true);
    return edit;
}

QPushButton *button(const QString &name, const QString &caption, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

} // namespace

void ResultQueryWindow::setPictureWindowOpener(PictureWindowOpener opener)
{
    // The opener is shared, and each window reads it when it is used, so the new one applies to
    // windows already open too.
    pictureOpener() = std::move(opener);
}

// m_today is fixed here, so 当月, 当日 and the first listing use the day the window was opened, even
// after midnight.
ResultQueryWindow::ResultQueryWindow(const WorkstationContext &context, QWidget *parent)
    : QWidget(parent)
    , m_ctx(context)
    , m_store(context.db())
    , m_today(QDate::currentDate())
{
    setWindowFlag(Qt::Window);
    setObjectName(u"病人结果查询与打印"_s);
    setWindowTitle(m_ctx.session().fullCaption());
    // buildUi must run before clearRequest, which touches the boxes and buttons buildUi creates.
    buildUi();
    clearRequest();
    const SessionContext &session = m_ctx.session();
    // The first listing is narrowed by the session's operator and department.
    list(VisitFilter::initial(session.operatorName, session.department, m_today));
}

ResultQueryWindow::~ResultQueryWindow() = default;

void ResultQueryWindow::buildUi()
{
    auto *layout = new QVBoxLayout(this);
    addCaptionStrip(layout, this, u"图片框1"_s);
    layout->addWidget(headingLabel(u"病人结果查询与打印"_s, this));

    auto *upper = new QHBoxLayout;
    upper->addWidget(buildPatientBoxes());
    upper->addWidget(buildPanels(), 1);
    layout->addLayout(upper);

    // The lists, the search and the actions on the shown request.
    auto *allButton = button(u"按钮全部"_s, u"全部"_s, this);
    auto *monthButton = button(u"按钮当月"_s, u"当月"_s, this);
    auto *dayButton = button(u"按钮当日"_s, u"当日"_s, this);
    auto *searchGroup = new QGroupBox(u"查询"_s, this);
    searchGroup->setObjectName(u"分组框查询"_s);
    m_nameSearch = new QLineEdit(searchGroup);
    m_nameSearch->setObjectName(u"编辑框姓名查找"_s);
    m_numberSearch = new QLineEdit(searchGroup);
    m_numberSearch->setObjectName(u"编辑框按病人单号"_s);
    auto *searchButton = button(u"按钮查询"_s, u"查  询"_s, searchGroup);
    auto *searchRow = new QHBoxLayout(searchGroup);
    searchRow->addWidget(new QLabel(u"按姓名："_s, searchGroup));
    searchRow->addWidget(m_nameSearch);
    searchRow->addWidget(new QLabel(u"按病人单号"_s, searchGroup));
    searchRow->addWidget(m_numberSearch);
    searchRow->addWidget(searchButton);
    m_printButton = button(u"按钮结果编辑打印"_s, u"打印"_s, this);
    m_pictureButton = button(u"按钮查看图片"_s, u"查看图片"_s, this);
    m_archiveButton = button(u"按钮存档报告"_s, u"存档报告"_s, this);
    // The menu is rebuilt by fillArchiveMenu for every shown request; the button stays disabled
    // while the menu is empty.
    m_archiveButton->setMenu(new QMenu(m_archiveButton));
    m_archiveButton->menu()->setObjectName(u"菜单存档报告"_s);
    m_historyButton = button(u"按钮修改记录"_s, u"修改记录"_s, this);
    // The picture button stays hidden until showRequest finds pictures of a radiology or
    // ultrasound request.
    m_pictureButton->hide();

    auto *actions = new QHBoxLayout;
    for (QPushButton *b : {allButton, monthButton, dayButton})
        actions->addWidget(b);
    actions->addWidget(searchGroup, 1);
    for (QPushButton *b : {m_printButton, m_pictureButton, m_archiveButton, m_historyButton})
        actions->addWidget(b);
    layout->addLayout(actions);

    m_visitGrid = new QTableView(this);
    m_visitGrid->setObjectName(u"高级表格结果编辑表查询"_s);
    // The model is parented to the grid, so it is destroyed with it.
    m_visits = new QueryVisitModel(m_ctx.db(), m_visitGrid);
    m_visitGrid->setModel(m_visits);
    setUpChoiceGrid(m_visitGrid);
    const QList<int> widths = QueryVisitModel::widths();
    for (int i = 0; i < widths.size(); ++i)
        m_visitGrid->setColumnWidth(i, widths.at(i) + 20);
    m_visitGrid->horizontalHeader()->setStretchLastSection(true);
    m_visitGrid->setWordWrap(false);

    m_requestGrid = new QTableView(this);
    m_requestGrid->setObjectName(u"高级表格子表查询"_s);
    // Three columns (item, saved flag, review state), filled by showVisit from m_requests.
    m_requestModel = new QStandardItemModel(0, 3, m_requestGrid);
    m_requestModel->setHorizontalHeaderLabels({u"检查项目"_s, u"标志"_s, u"审核"_s});
    m_requestGrid->setModel(m_requestModel);
    setUpChoiceGrid(m_requestGrid);
    m_requestGrid->setColumnWidth(0, 140);
    m_requestGrid->setColumnWidth(1, 50);
    m_requestGrid->setColumnWidth(2, 60);
    m_requestGrid->setFixedWidth(280);

    auto *grids = new QHBoxLayout;
    grids->addWidget(m_visitGrid, 1);
    grids->addWidget(m_requestGrid);
    layout->addLayout(grids, 1);

    // When the background image is missing or unreadable the pixmap is null and the default
    // palette stays.
    const QPixmap background(m_ctx.sitePath(u"图片/背景3.JPG"_s));
    if (!background.isNull()) {
        QPalette pal = palette();
        pal.setBrush(QPalette::Window, background);
        setPalette(pal);
        setAutoFillBackground(true);
    }
    resize(1120, 780);

    // Each list button builds its filter and goes through list, which also clears the shown visit.
    connect(allButton, &QPushButton::clicked, this, [this] { list(VisitFilter::all()); });
    connect(monthButton, &QPushButton::clicked, this,
            [this] { list(VisitFilter::month(m_today)); });
    connect(dayButton, &QPushButton::clicked, this, [this] { list(VisitFilter::day(m_today)); });
    connect(searchButton, &QPushButton::clicked, this, &ResultQueryWindow::search);
    connect(m_nameSearch, &QLineEdit::returnPressed, this, &ResultQueryWindow::search);
    connect(m_numberSearch, &QLineEdit::returnPressed, this, &ResultQueryWindow::search);
    connect(m_printButton, &QPushButton::clicked, this, &ResultQueryWindow::reprint);
    connect(m_pictureButton, &QPushButton::clicked, this, &ResultQueryWindow::viewPictures);
    connect(m_historyButton, &QPushButton::clicked, this, &ResultQueryWindow::showHistory);
    // Every move of the current row shows the visit: a click, the arrow keys, Page Down.
    connect(m_visitGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { showVisit(current.row()); });
    // An invalid current index, as when the rows are removed, arrives as row -1, which showRequest
    // treats as nothing selected.
    connect(m_requestGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { showRequest(current.row()); });
}

QWidget *ResultQueryWindow::buildPatientBoxes()
{
    auto *box = new QWidget(this);
    auto *form = new QGridLayout(box);
    m_patientNumber = readOnlyEdit(u"编辑框结果编辑病人单号"_s, box);
    m_name = readOnlyEdit(u"编辑框结果编辑姓名"_s, box);
    m_sex = readOnlyEdit(u"编辑框结果编辑性别"_s, box);
    m_age = readOnlyEdit(u"编辑框结果编辑年龄"_s, box);
    m_patientKind = readOnlyEdit(u"编辑框结果编辑病人类别"_s, box);
    m_visitKind = readOnlyEdit(u"编辑框结果编辑初复诊"_s, box);
    m_department = readOnlyEdit(u"编辑框送检科室"_s, box);
    m_doctor = readOnlyEdit(u"编辑框送检医生"_s, box);
    m_requestDate = readOnlyEdit(u"编辑框送检日期"_s, box);
    m_item = readOnlyEdit(u"编辑框结果编辑检查项目"_s, box);
    m_specimen = readOnlyEdit(u"编辑框标本类型"_s, box);
    const QList<std::pair<QString, QLineEdit *>> fields{
        {u"病人单号："_s, m_patientNumber}, {u"姓    名："_s, m_name},
        {u"性    别："_s, m_sex},           {u"年龄："_s, m_age},
        {u"病人类别："_s, m_patientKind},   {u"初 复 诊："_s, m_visitKind},
        {u"送检科室："_s, m_department},    {u"送检医生："_s, m_doctor},
        {u"送检日期："_s, m_requestDate},   {u"检查项目："_s, m_item},
        {u"标本类型："_s, m_specimen},
    };
    for (int i = 0; i < fields.size(); ++i) {
        form->addWidget(new QLabel(fields.at(i).first, box), i, 0);
        form->addWidget(fields.at(i).second, i, 1);
    }
    // The stretch row below the last field keeps the fields packed at the top.
    form->setRowStretch(int(fields.size()), 1);
    box->setFixedWidth(280);
    return box;
}

QWidget *ResultQueryWindow::buildPanels()
{
    auto *area = new QWidget(this);
    auto *stack = new QVBoxLayout(area);
    stack->setContentsMargins(0, 0, 0, 0);

    // Shown whenever no visit is selected.
    m_placeholder = new QGroupBox(area);
    m_placeholder->setObjectName(u"分组框1"_s);
    auto *hint = new QLabel(u"请选择病人！"_s, m_placeholder);
    hint->setAlignment(Qt::AlignCenter);
    (new QVBoxLayout(m_placeholder))->addWidget(hint);

    m_radiologyPanel = new QGroupBox(departmentName(Department::Radiology), area);
    m_radiologyPanel->setObjectName(u"分组框放射科"_s);
    m_radiologySite = readOnlyEdit(u"编辑框放射检查位置"_s, m_radiologyPanel);
    m_radiologyFindings = readOnlyText(u"编辑框放射影像所示"_s, m_radiologyPanel);
    m_radiologyOpinion = readOnlyText(u"编辑框放射意见"_s, m_radiologyPanel);
    m_radiologyAdvice = readOnlyText(u"编辑框放射建议"_s, m_radiologyPanel);
    auto *radiology = new QGridLayout(m_radiologyPanel);
    const QList<std::pair<QString, QWidget *>> radiologyRows{{u"检查位置"_s, m_radiologySite},
                                                             {u"影像所示："_s, m_radiologyFindings},
                                                             {u"意    见："_s, m_radiologyOpinion},
                                                             {u"建    议："_s, m_radiologyAdvice}};
    for (int i = 0; i < radiologyRows.size(); ++i) {
        radiology->addWidget(new QLabel(radiologyRows.at(i).first, m_radiologyPanel), i, 0,
                             Qt::AlignTop);
        radiology->addWidget(radiologyRows.at(i).second, i, 1);
    }

    m_ultrasoundPanel = new QGroupBox(departmentName(Department::Ultrasound), area);
    m_ultrasoundPanel->setObjectName(u"分组框B超室"_s);
    m_ultrasoundSite = readOnlyEdit(u"编辑框B超部位"_s, m_ultrasoundPanel);
    m_ultrasoundFindings = readOnlyText(u"编辑框B超所示"_s, m_ultrasoundPanel);
    m_ultrasoundOpinion = readOnlyText(u"编辑框B超意见"_s, m_ultrasoundPanel);
    auto *ultrasound = new QGridLayout(m_ultrasoundPanel);
    const QList<std::pair<QString, QWidget *>> ultrasoundRows{
        {u"检查部位："_s, m_ultrasoundSite},
        {u"B超所示："_s, m_ultrasoundFindings},
        {u"意    见："_s, m_ultrasoundOpinion}};
    for (int i = 0; i < ultrasoundRows.size(); ++i) {
        ultrasound->addWidget(new QLabel(ultrasoundRows.at(i).first, m_ultrasoundPanel), i, 0,
                              Qt::AlignTop);
        ultrasound->addWidget(ultrasoundRows.at(i).second, i, 1);
    }

    m_ecgPanel = new QGroupBox(departmentName(Department::Ecg), area);
    m_ecgPanel->setObjectName(u"分组框心电图室"_s);

    m_labPanel = new QGroupBox(departmentName(Department::Laboratory), area);
    m_labPanel->setObjectName(u"分组框检验科"_s);
    auto *lab = new QGridLayout(m_labPanel);
    lab->setVerticalSpacing(1);
    const QStringList titles{u"检查项目"_s, u"检查结果"_s, u"参考值"_s, u"提示"_s};
    for (int c = 0; c < titles.size(); ++c)
        lab->addWidget(new QLabel(titles.at(c), m_labPanel), 0, c);
    // Line k sits in grid row k+1, below the title row.
    for (int k = 0; k < ReportData::lineCount; ++k) {
        const QString n = QString::number(k + 1);
        m_subItems[k] = readOnlyEdit(u"编辑框项目"_s + n, m_labPanel);
        m_results[k] = new QComboBox(m_labPanel);
        m_results[k]->setObjectName(u"组合框结果"_s + n);
        m_results[k]->setEditable(true);
        // An editable combo whose line edit is read-only can show any stored result text with
        // setEditText, not only listed entries, while the user still cannot change it.
        m_results[k]->lineEdit()->setReadOnly(true);
        m_references[k] = readOnlyEdit(u"编辑框参考值"_s + n, m_labPanel);
        m_prompts[k] = readOnlyEdit(u"编辑框提示"_s + n, m_labPanel);
        m_prompts[k]->setMaximumWidth(60);
        lab->addWidget(m_subItems[k], k + 1, 0);
        lab->addWidget(m_results[k], k + 1, 1);
        lab->addWidget(m_references[k], k + 1, 2);
        lab->addWidget(m_prompts[k], k + 1, 3);
    }
    lab->setColumnStretch(0, 3);
    lab->setColumnStretch(1, 2);
    lab->setColumnStretch(2, 3);

    for (QGroupBox *panel :
         {m_placeholder, m_radiologyPanel, m_ultrasoundPanel, m_ecgPanel, m_labPanel})
        stack->addWidget(panel);
    // Only the placeholder is visible at first.
    showPanel(m_placeholder);
    // Every panel takes the laboratory panel's height, so the grids below stay in place.
    area->setFixedHeight(m_labPanel->sizeHint().height());
    return area;
}

void ResultQueryWindow::showPanel(QGroupBox *panel)
{
    // Exactly one panel is visible afterwards; a pointer that is none of the five hides them all.
    for (QGroupBox *p :
         {m_placeholder, m_radiologyPanel, m_ultrasoundPanel, m_ecgPanel, m_labPanel})
        p->setVisible(p == panel);
}

void ResultQueryWindow::showError(const QString &text)
{
    m_ctx.prompter().message(this, text, u"提示"_s, Prompter::Icon::Critical);
}

void ResultQueryWindow::list(const VisitFilter &filter)
{
    // The shown visit is cleared whether or not the query succeeded, so stale boxes never stay
    // beside a failed list; the error comes afterwards.
    const bool ok = m_visits->show(filter);
    showVisit(-1);
    if (!ok)
        showError(u"查询失败！\n"_s + m_visits->errorString());
}

void ResultQueryWindow::search()
{
    // An empty optional from VisitFilter::search leaves the list as it is.
    if (const auto filter = VisitFilter::search(m_nameSearch->text(), m_numberSearch->text()))
        list(*filter);
}

void ResultQueryWindow::showVisit(int row)
{
    // visit() gives null for a row outside the model, such as -1; the default-built QueryVisit
    // then blanks every patient box.
    const QueryVisit *visit = m_visits->visit(row);
    m_requests.clear();
    m_requestModel->removeRows(0, m_requestModel->rowCount());
    clearRequest();
    // The request list, the request grid and the shown request are cleared before the new visit is
    // read, so a failed read leaves them empty.
    const QueryVisit none;
    const QueryVisit &v = visit ? *visit : none;
    m_patientNumber->setText(v.patientNumber);
    m_name->setText(v.name);
    m_sex->setText(v.sex);
    m_age->setText(v.age);
    m_patientKind->setText(v.patientKind);
    m_visitKind->setText(v.visitKind);
    m_department->setText(v.department);
    m_doctor->setText(v.doctor);
    // Only the first ten characters of the registration time text are shown.
    m_requestDate->setText(dateTimeText(v.registered).left(10));
    if (!visit) {
        showPanel(m_placeholder);
        return;
    }

    // The panel follows the session's department, not the visit; the same department gives the
    // category the requests are filtered by.
    const Department department = departmentOf(m_ctx.session().department);
    switch (department) {
    case Department::Radiology:
        showPanel(m_radiologyPanel);
        break;
    case Department::Ultrasound:
        showPanel(m_ultrasoundPanel);
        break;
    case Department::Ecg:
        showPanel(m_ecgPanel);
        break;
    case Department::Laboratory:
        showPanel(m_labPanel);
        break;
    case Department::Administrator:
    case Department::General:
    case Department::Gynaecology:
    case Department::Other:
        break; // the panels stay as they are
    }

    const auto requests =
        m_store.requests(v.patientNumber, Schema::categoryOfDepartment(department));
    if (!requests) {
        showError(u"查询失败！\n"_s + m_store.errorString());
        return;
    }
    // m_requests keeps the requests in grid order, so showRequest can index it by the grid row.
    m_requests = *requests;
    for (const QueryRequest &r : std::as_const(m_requests)) {
        auto *item = new QStandardItem(r.item);
        auto *flag = new QStandardItem;
        // The saved flag shows as a check box; the review state is shown only for saved requests.
        flag->setData(r.saved ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
        auto *review = new QStandardItem(r.saved ? r.reviewState : QString());
        // Cells are selectable but neither editable nor checkable by the user.
        for (QStandardItem *cell : {item, flag, review})
            cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        m_requestModel->appendRow({item, flag, review});
    }
}

void ResultQueryWindow::clearRequest()
{
    // m_shown is reset first, so the action slots do nothing until a new request is fully loaded.
    m_shown.reset();
    m_item->clear();
    m_specimen->clear();
    for (QLineEdit *e : {m_radiologySite, m_ultrasoundSite})
        e->clear();
    for (QPlainTextEdit *e : {m_radiologyFindings, m_radiologyOpinion, m_radiologyAdvice,
                              m_ultrasoundFindings, m_ultrasoundOpinion})
        e->clear();
    for (int k = 0; k < ReportData::lineCount; ++k) {
        m_subItems[k]->clear();
        m_results[k]->setEditText(QString());
        m_references[k]->clear();
        m_prompts[k]->clear();
    }
    // The actions stay disabled until showRequest has a request loaded.
    m_printButton->setEnabled(false);
    m_pictureButton->hide();
    m_archiveButton->menu()->clear();
    m_archiveButton->setEnabled(false);
    m_historyButton->setEnabled(false);
}

void ResultQueryWindow::showRequest(int row)
{
    clearRequest();
    // Covers row -1 from a cleared grid and rows beyond the loaded requests.
    if (row < 0 || row >= m_requests.size())
        return;
    // The request is copied out of m_requests before the store is called.
    const QueryRequest request = m_requests.at(row);
    // For a laboratory request the store has already recomputed the prompts.
    const auto data = m_store.request(request.id);
    if (!data) {
        showError(u"查询失败！\n"_s + m_store.errorString());
        return;
    }
    m_item->setText(data->item);

    bool picturesPossible = false;
    // forCategory may return no family. In that case only the ECG category gets a panel, and
    // printing stays disabled.
    const auto family = ReportFamilies::forCategory(data->category);
    if (family == ReportFamily::Radiology) {
        m_radiologySite->setText(data->bodySite);
        m_radiologyFindings->setPlainText(data->findings);
        m_radiologyOpinion->setPlainText(data->opinion);
        m_radiologyAdvice->setPlainText(data->advice);
        showPanel(m_radiologyPanel);
        picturesPossible = true;
    } else if (family == ReportFamily::Ultrasound) {
        m_ultrasoundSite->setText(data->bodySite);
        m_ultrasoundFindings->setPlainText(data->findings);
        m_ultrasoundOpinion->setPlainText(data->opinion);
        showPanel(m_ultrasoundPanel);
        picturesPossible = true;
    } else if (family == ReportFamily::Laboratory) {
        m_specimen->setText(data->specimen);
        for (int k = 0; k < ReportData::lineCount; ++k) {
            const LabLine &line = data->lines[k];
            m_subItems[k]->setText(line.name);
            m_results[k]->setEditText(line.result);
            m_references[k]->setText(line.reference);
            m_prompts[k]->setText(line.prompt);
        }
        showPanel(m_labPanel);
    } else if (data->category == Schema::categoryOfDepartment(Department::Ecg)) {
        showPanel(m_ecgPanel);
    }

    // Pictures are only looked for in radiology and ultrasound requests, and only when an opener
    // is set. A failed read reports the error and keeps the button hidden.
    if (picturesPossible && pictureOpener()) {
        const auto pictures = m_store.hasPictures(data->patientNumber, data->item);
        if (!pictures)
            showError(u"查询失败！\n"_s + m_store.errorString());
        m_pictureButton->setVisible(pictures.value_or(false));
    }
    // m_shown is set only after a successful load, so reprint, history, archive and pictures act
    // on the request shown.
    m_shown = *data;
    // Printing needs a saved request with a known family; the history needs only a saved one.
    m_printButton->setEnabled(request.saved && family.has_value());
    m_historyButton->setEnabled(request.saved);
    fillArchiveMenu();
}

void ResultQueryWindow::showHistory()
{
    // With nothing shown there is no request id to ask about.
    if (!m_shown)
        return;
    AmendmentStore store(m_ctx.db());
    const auto history = store.history(m_shown->requestId);
    if (!history) {
        showError(u"修改记录读取失败！\n"_s + store.errorString());
        return;
    }
    if (history->isEmpty()) {
        m_ctx.prompter().message(this, u"该结果没有修改记录。"_s, u"提示"_s);
        return;
    }
    // The shown request's line names are passed to summary, which formats the earlier contents.
    QStringList names;
    for (const LabLine &line : m_shown->lines)
        names << line.name;

    // Read-only: the history is only ever added to, by the saves.
    auto *dialog = new QDialog(this);
    dialog->setObjectName(u"修改记录"_s);
    dialog->setWindowTitle(u"修改记录 - "_s + m_shown->item);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(dialog);
    const QStringList headers{u"修改时间"_s,   u"修改者"_s,   u"修改原因"_s,   u"原检查者"_s,
                              u"原检查日期"_s, u"原审核者"_s, u"原审核状态"_s, u"修改前内容"_s};
    auto *table = new QTableWidget(int(history->size()), int(headers.size()), dialog);
    table->setObjectName(u"高级表格修改记录"_s);
    table->setHorizontalHeaderLabels(headers);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int r = 0; r < history->size(); ++r) {
        const Amendment &a = history->at(r);
        const QStringList cells{dateTimeText(a.when), a.operatorName,           a.reason,
                                a.examiner,           dateTimeText(a.examined), a.reviewer,
                                a.reviewState,        a.summary(names)};
        for (int c = 0; c < cells.size(); ++c)
            table->setItem(r, c, new QTableWidgetItem(cells.at(c)));
    }
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(table);
    auto *close = new QPushButton(u"关闭"_s, dialog);
    close->setObjectName(u"按钮关闭"_s);
    connect(close, &QPushButton::clicked, dialog, &QDialog::close);
    layout->addWidget(close, 0, Qt::AlignRight);
    dialog->resize(900, 300);
    dialog->open();
}

void ResultQueryWindow::reprint()
{
    if (!m_shown)
        return;
    // m_output is used when set, otherwise m_printers.
    ReportPrinter printer(m_ctx.db(), m_output ? *m_output : m_printers, m_ctx.prompter(),
                          m_ctx.siteDir());
    printer.reprint(*m_shown, this);
    // The menu is refilled after printing, so it lists the archive's files as they are now.
    fillArchiveMenu();
}

void ResultQueryWindow::fillArchiveMenu()
{
    QMenu *menu = m_archiveButton->menu();
    menu->clear();
    const QStringList files =
        m_shown ? ReportArchive(m_ctx.siteDir()).reportsOf(m_shown->patientNumber, m_shown->item)
                : QStringList();
    for (const QString &file : files) {
        QAction *action = menu->addAction(QFileInfo(file).fileName());
        connect(action, &QAction::triggered, this, [this, file] { openArchived(file); });
    }
    m_archiveButton->setEnabled(!files.isEmpty());
}

void ResultQueryWindow::openArchived(const QString &path)
{
    // m_openFile, when set, is used instead of the desktop service; otherwise the file goes to the
    // system's handler as a local file URL.
    const bool opened =
        m_openFile ? m_openFile(path) : QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    if (!opened)
        showError(u"存档报告打不开！\n"_s + QDir::toNativeSeparators(path));
}

void ResultQueryWindow::viewPictures()
{
    // Nothing happens without a shown request or an installed opener.
    if (!m_shown || !pictureOpener())
        return;
    const ImageRequest request{m_shown->patientNumber, m_shown->item};
    // Both values are checked with IniFile::canHold before the request is written to the
    // workstation settings file. Any failure reports that file's path and leaves the picture
    // window closed.
    if (!IniFile::canHold(request.patientNumber) || !IniFile::canHold(request.item) ||
        !request.write(m_ctx.siteDir())) {
        showError(u"设置文件写入失败："_s +
                  QDir::toNativeSeparators(WorkstationConfig(m_ctx.siteDir()).path()));
        return;
    }
    // The opener receives the context, the written request and this window as parent.
    pictureOpener()(m_ctx, request, this);
}

} // namespace exam
