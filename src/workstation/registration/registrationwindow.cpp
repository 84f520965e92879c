/*
 * Builds the patient registration form and runs it in two modes. In browsing mode the inputs are
 * locked, and making a grid row current copies that visit into them. In entering mode, begun by
 * 新增, the inputs open with previewed numbers, and 保存 (or Enter in the symptoms box) stores the
 * visit through RegistrationStore. After a save or a delete the grid is refilled and
 * RegistrationCounter is asked for the totals again; they arrive later through showCounts into the
 * status bar. The department and doctor boxes are enabled only when RegistrationRules gives the
 * operator no fixed sender.
 */
#include "workstation/registration/registrationwindow.h"
#include "ui/windowparts.h"

#include "common/site.h"
#include "ui/prompter.h"
#include "workstation/core/sessioncontext.h"
#include "workstation/registration/registrationcounter.h"
#include "workstation/registration/requestwindow.h"
#include "workstation/registration/visitgrid.h"
#include "workstation/registration/visitlistmodel.h"

#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>

#include "workstation/core/workstationcontext.h"

using namespace Qt::StringLiterals;

namespace exam {

namespace {

// Locked text inputs get this grey fill as well as being disabled; unlockInputs swaps it back for
// kUnlocked. The combo boxes get no style, only their enabled state.
const QString kLocked = u"background-color: rgb(236, 235, 236);"_s;
const QString kUnlocked = u"background-color: white;"_s;

// Shows a stored value in a list box without making it an entry of the list: a value the
// list lacks (a category since removed, a department of the past) shows as the box's
// placeholder, and the list stays what its source holds.
void showChoice(QComboBox *combo, const QString &text)
{
    const int index = combo->findText(text);
    // Example: with 男 and 女 listed, 女 finds index 1 and the placeholder is cleared. A value not in
    // the list finds -1, so no item is selected and the placeholder carries the text instead.
    combo->setPlaceholderText(index < 0 ? text : QString());
    combo->setCurrentIndex(index);
}

// Also clears a placeholder left by showChoice; otherwise a stored value shown earlier would stay
// visible in the emptied box.
void clearChoice(QComboBox *combo)
{
    combo->setPlaceholderText(QString());
    combo->setCurrentIndex(-1);
}

} // namespace

// Order matters: buildUi creates the widgets that the item lists below fill, and the counter must
// exist before refreshCounters asks it to count.
RegistrationWindow::RegistrationWindow(const WorkstationContext &context, QWidget *parent)
    : QWidget(parent)
    , m_ctx(context)
    , m_db(context.db())
    , m_store(context.db())
{
    setWindowFlag(Qt::Window);
    setObjectName(u"病人信息录入"_s);
    setWindowTitle(m_ctx.session().fullCaption());
    buildUi();
    m_counter = new RegistrationCounter(m_db.settings(), this);
    connect(m_counter, &RegistrationCounter::counted, this, &RegistrationWindow::showCounts);

    m_sex->addItems({u"男"_s, u"女"_s});
    m_visitKind->addItems({u"初诊"_s, u"复诊"_s});
    m_category->addItems(m_store.patientCategories());
    // With no index selected, a fresh form shows empty boxes rather than the first entry of each
    // list.
    for (QComboBox *combo : {m_sex, m_visitKind, m_category})
        combo->setCurrentIndex(-1);

    // The grid first: the counters follow when counted.
    fillGrid();
    // The window starts in browsing mode, and nothing is editable until 新增.
    lockInputs();
    refreshCounters();
}

QLineEdit *RegistrationWindow::addEdit(const QString &name)
{
    auto *edit = new QLineEdit(this);
    edit->setObjectName(name);
    return edit;
}

QComboBox *RegistrationWindow::addCombo(const QString &name)
{
    auto *combo = new QComboBox(this);
    combo->setObjectName(name);
    combo->setMinimumWidth(140);
    return combo;
}

void RegistrationWindow::buildUi()
{
    auto *layout = new QVBoxLayout(this);

    addCaptionStrip(layout, this, u"图片框"_s);
    auto *heading = headingLabel(u"登记病人信息"_s, this);
    layout->addWidget(heading);

    m_runningNumber = addEdit(u"编辑框申请流水号"_s);
    m_patientNumber = addEdit(u"编辑框申请病人单号"_s);
    // The two numbers come from the store, never from typing.
    m_runningNumber->setReadOnly(true);
    m_patientNumber->setReadOnly(true);
    m_category = addCombo(u"组合框申请病人类别"_s);
    m_name = addEdit(u"编辑框申请病人姓名"_s);
    m_sex = addCombo(u"组合框申请性别"_s);
    m_age = addEdit(u"编辑框申请年龄"_s);
    m_department = addCombo(u"组合框申请送检科室"_s);
    m_doctor = addCombo(u"组合框申请送检医生"_s);
    m_inpatientNumber = addEdit(u"编辑框申请住院号"_s);
    m_bed = addEdit(u"编辑框申请床号"_s);
    m_visitKind = addCombo(u"组合框申请初复诊"_s);
    m_diagnosis = addEdit(u"编辑框申请诊断"_s);
    m_symptoms = new QPlainTextEdit(this);
    m_symptoms->setObjectName(u"编辑框申请临床症状"_s);
    m_symptoms->setMaximumHeight(70);
    // eventFilter turns Enter in this box into a save instead of a new line.
    m_symptoms->installEventFilter(this);

    auto *form = new QGridLayout;
    const QList<std::pair<QString, QWidget *>> fields{
        {u"流 水 号："_s, m_runningNumber},
        {u"病人单号："_s, m_patientNumber},
        {u"病人类别："_s, m_category},
        {u"姓    名："_s, m_name},
        {u"性    别："_s, m_sex},
        {u"年    龄："_s, m_age},
        {u"送检科室："_s, m_department},
        {u"送检医生："_s, m_doctor},
        {u"住 院 号："_s, m_inpatientNumber},
        {u"床    号："_s, m_bed},
        {u"初 复 诊："_s, m_visitKind},
        {u"诊    断："_s, m_diagnosis},
    };
    // Lays out the twelve pairs two per row: item i goes to row i / 2, its label to column (i % 2)
    // * 2 and its field one column to the right. For example, i = 5 (年龄) lands in row 2, with the
    // label in column 2 and the field in column 3. Rows 0 to 5 hold them all, so 临床症状 takes row 6,
    // spanning the three columns after its label.
    for (int i = 0; i < fields.size(); ++i) {
        form->addWidget(new QLabel(fields.at(i).first, this), i / 2, (i % 2) * 2);
        form->addWidget(fields.at(i).second, i / 2, (i % 2) * 2 + 1);
    }
    form->addWidget(new QLabel(u"临床症状："_s, this), 6, 0, Qt::AlignTop);
    form->addWidget(m_symptoms, 6, 1, 1, 3);

    auto makeButton = [this](const QString &name, const QString &caption) {
        auto *button = new QPushButton(caption, this);
        button->setObjectName(name);
        return button;
    };
    m_newButton = makeButton(u"按钮申请新增"_s, u"新增"_s);
    m_deleteButton = makeButton(u"按钮申请删除"_s, u"删除"_s);
    m_saveButton = makeButton(u"按钮申请保存"_s, u"保存"_s);
    m_requestButton = makeButton(u"按钮选择检查项目"_s, u"选择检查项目"_s);
    m_templateButton = makeButton(u"按钮打开范本"_s, u"打开范本"_s);
    // These start disabled: 保存 is enabled by 新增, 选择检查项目 after a successful save, and 删除 by a click
    // on a grid row.
    m_saveButton->setEnabled(false);
    m_requestButton->setEnabled(false);
    m_deleteButton->setEnabled(false);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b :
         {m_newButton, m_saveButton, m_deleteButton, m_requestButton, m_templateButton})
        buttons->addWidget(b);
    buttons->addStretch();

    m_templatePanel = new QGroupBox(u"诊断与症状"_s, this);
    m_templatePanel->setObjectName(u"分组框1"_s);
    m_templateText = new QPlainTextEdit(m_templatePanel);
    m_templateText->setObjectName(u"编辑框范本"_s);
    (new QVBoxLayout(m_templatePanel))->addWidget(m_templateText);
    m_templatePanel->setMinimumWidth(300);
    m_templatePanel->hide();

    auto *upper = new QHBoxLayout;
    auto *left = new QVBoxLayout;
    left->addLayout(form);
    left->addLayout(buttons);
    upper->addLayout(left, 1);
    upper->addWidget(m_templatePanel);
    layout->addLayout(upper);

    m_grid = new QTableView(this);
    m_grid->setObjectName(u"高级表格申请病人主表"_s);
    // m_model supplies the visit behind a grid row to showVisit and deleteCurrent.
    m_model = attachVisitList(m_db, m_grid);
    layout->addWidget(m_grid, 1);

    auto *status = new QStatusBar(this);
    status->setObjectName(u"状态条1"_s);
    status->setSizeGripEnabled(false);
    // The seven parts alternate blanks and captions. The blanks at indices 2, 4 and 6 receive the
    // three counts in showCounts, so this order fixes those indices.
    const QList<std::pair<int, QString>> parts{
        {50, {}}, {80, u"全部记录："_s},     {100, {}}, {80, u"当日记录："_s},
        {80, {}}, {80, u"当日本人记录："_s}, {50, {}}};
    for (int i = 0; i < parts.size(); ++i) {
        auto *part = new QLabel(parts.at(i).second, status);
        part->setObjectName(u"状态条1_%1"_s.arg(i));
        part->setMinimumWidth(parts.at(i).first);
        status->addWidget(part);
        m_statusParts << part;
    }
    layout->addWidget(status);

    // Without the picture, the window keeps its default palette.
    const QPixmap background(Site::path(u"图片/背景3.JPG"_s));
    if (!background.isNull()) {
        QPalette pal = palette();
        pal.setBrush(QPalette::Window, background);
        setPalette(pal);
        setAutoFillBackground(true);
    }
    resize(1100, 720);

    connect(m_newButton, &QPushButton::clicked, this, &RegistrationWindow::newRegistration);
    connect(m_saveButton, &QPushButton::clicked, this, &RegistrationWindow::save);
    connect(m_deleteButton, &QPushButton::clicked, this, &RegistrationWindow::deleteCurrent);
    connect(m_templateButton, &QPushButton::clicked, this, &RegistrationWindow::toggleTemplates);
    connect(m_requestButton, &QPushButton::clicked, this, &RegistrationWindow::openRequests);
    // Picking a department both refills the doctor list here and, through the connection further
    // down, moves focus to the doctor box.
    connect(m_department, &QComboBox::activated, this, &RegistrationWindow::departmentChosen);
    // Choosing from a list or pressing Enter moves on to the next field.
    connect(m_category, &QComboBox::activated, m_name, [this] { m_name->setFocus(); });
    connect(m_name, &QLineEdit::returnPressed, m_sex, [this] { m_sex->setFocus(); });
    connect(m_sex, &QComboBox::activated, m_age, [this] { m_age->setFocus(); });
    // The department box is skipped when it is disabled, as it is for an operator with a fixed
    // sender.
    connect(m_age, &QLineEdit::returnPressed, this, [this] {
        if (m_department->isEnabled())
            m_department->setFocus();
        else
            m_inpatientNumber->setFocus();
    });
    connect(m_department, &QComboBox::activated, m_doctor, [this] { m_doctor->setFocus(); });
    connect(m_doctor, &QComboBox::activated, m_inpatientNumber,
            [this] { m_inpatientNumber->setFocus(); });
    connect(m_inpatientNumber, &QLineEdit::returnPressed, m_bed, [this] { m_bed->setFocus(); });
    connect(m_bed, &QLineEdit::returnPressed, m_visitKind, [this] { m_visitKind->setFocus(); });
    connect(m_visitKind, &QComboBox::activated, m_diagnosis, [this] { m_diagnosis->setFocus(); });
    connect(m_diagnosis, &QLineEdit::returnPressed, m_symptoms, [this] { m_symptoms->setFocus(); });
    // Making a row current, by mouse or by keys, copies that visit into the form. newRegistration
    // disables the grid for the length of an entry.
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { showVisit(current.row()); });
    // Only a click enables 删除; moving the row with the keyboard does not.
    connect(m_grid, &QTableView::clicked, m_deleteButton,
            [this] { m_deleteButton->setEnabled(true); });
}

bool RegistrationWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Return or Enter in the symptoms box is consumed even when save returns early because 保存 is
    // disabled.
    if (watched == m_symptoms && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            save();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void RegistrationWindow::refreshCounters()
{
    // The counting runs in RegistrationCounter. The results come back through its counted signal
    // to showCounts, so the status bar shows the old numbers until then.
    m_counter->count(m_ctx.session().operatorName, QDate::currentDate());
}

void RegistrationWindow::showCounts(const RegistrationCounts &counts)
{
    m_statusParts.at(2)->setText(QString::number(counts.total));
    m_statusParts.at(4)->setText(QString::number(counts.today));
    m_statusParts.at(6)->setText(QString::number(counts.todayOwn));
}

void RegistrationWindow::fillGrid()
{
    // The refill means a remembered row may no longer name the same visit; -1 marks that no row
    // has been chosen since.
    m_currentRow = -1;
    // RegistrationRules decides from the operator and today's date which visits the grid lists.
    m_model->show(
        RegistrationRules::visibleVisits(m_ctx.session().operatorName, QDate::currentDate()));
}

void RegistrationWindow::lockInputs()
{
    for (QWidget *w : std::initializer_list<QWidget *>{m_name, m_age, m_diagnosis, m_bed,
                                                       m_inpatientNumber, m_symptoms}) {
        w->setEnabled(false);
        w->setStyleSheet(kLocked);
    }
    // Department and doctor are locked here, but only unlockDepartment enables them again;
    // unlockInputs leaves them alone.
    for (QComboBox *c : {m_sex, m_category, m_visitKind, m_department, m_doctor})
        c->setEnabled(false);
}

void RegistrationWindow::unlockInputs()
{
    for (QWidget *w : std::initializer_list<QWidget *>{m_name, m_age, m_diagnosis, m_bed,
                                                       m_inpatientNumber, m_symptoms}) {
        w->setEnabled(true);
        w->setStyleSheet(kUnlocked);
    }
    for (QComboBox *c : {m_sex, m_category, m_visitKind})
        c->setEnabled(true);
}

void RegistrationWindow::unlockDepartment()
{
    const SessionContext &session = m_ctx.session();
    // Both boxes open only when fixedSender yields nothing. With a fixed sender they stay
    // disabled, holding the single department and doctor that newRegistration filled in.
    const bool choose = !RegistrationRules::fixedSender(session.operatorName, session.department);
    m_department->setEnabled(choose);
    m_doctor->setEnabled(choose);
}

void RegistrationWindow::newRegistration()
{
    // The numbers are only a preview: registerVisit fills in the numbers it stores, and save
    // writes those back into the fields. If the preview fails, the fields keep their previous
    // text.
    const auto numbers = m_store.previewNumbers(QDate::currentDate());
    if (numbers) {
        m_runningNumber->setText(numbers->runningNumber);
        m_patientNumber->setText(numbers->patientNumber);
    }
    unlockInputs();
    for (QLineEdit *e : {m_name, m_age, m_diagnosis, m_bed, m_inpatientNumber})
        e->clear();
    m_symptoms->clear();
    // clearChoice first drops any placeholders left by showChoice. The department and doctor lists
    // are then emptied, because their contents depend on the sender chosen below.
    for (QComboBox *c : {m_sex, m_category, m_visitKind, m_department, m_doctor})
        clearChoice(c);
    m_department->clear();
    m_doctor->clear();

    const SessionContext &session = m_ctx.session();
    // With a fixed sender, the single department and doctor become the only items, and as the
    // first item added to an empty box each one is selected. Otherwise the department list starts
    // with no selection, and the doctors follow a choice through departmentChosen.
    if (const auto sender =
            RegistrationRules::fixedSender(session.operatorName, session.department)) {
        m_department->addItem(sender->department);
        m_doctor->addItem(sender->doctor);
    } else {
        m_department->addItems(m_store.requestingDepartments());
        m_department->setCurrentIndex(-1);
    }
    unlockDepartment();
    m_saveButton->setEnabled(true);
    // While entering, 新增 and the grid are off, so the entry can only end in a save.
    m_newButton->setEnabled(false);
    m_grid->setEnabled(false);
}

void RegistrationWindow::departmentChosen()
{
    // The doctor list follows the chosen department and starts unselected, so a doctor of the
    // previous department is not kept with the new one.
    m_doctor->clear();
    m_doctor->addItems(m_store.doctorsOf(m_department->currentText()));
    m_doctor->setCurrentIndex(-1);
}

void RegistrationWindow::save()
{
    // Guards the Enter path from eventFilter, which calls save whatever the button's state.
    if (!m_saveButton->isEnabled())
        return;
    Visit visit = entered();
    // firstMissing names the first empty required field; the prompt is followed by focus on that
    // input.
    if (const auto missing = RegistrationRules::firstMissing(visit)) {
        m_ctx.prompter().message(this, u"当前编辑框不能为空！"_s, u"提示："_s);
        control(*missing)->setFocus();
        return;
    }
    // The inputs are locked before the write and reopened only if it fails.
    lockInputs();

    if (!m_store.registerVisit(visit, QDateTime::currentDateTime())) {
        m_ctx.prompter().message(this, u"保存失败！"_s + u'\n' + m_store.errorString(), u"警告："_s,
                                 Prompter::Icon::Warning);
        unlockInputs(); // the entries stay for another try
        unlockDepartment();
        return;
    }
    // registerVisit filled in the numbers it stored, which are shown in place of the preview.
    m_runningNumber->setText(visit.runningNumber);
    m_patientNumber->setText(visit.patientNumber);
    m_ctx.prompter().message(this, u"保存成功！"_s, u"提示："_s);
    fillGrid();
    refreshCounters();
    m_saveButton->setEnabled(false);
    m_newButton->setEnabled(true);
    m_grid->setEnabled(true);
    // The request window becomes reachable only after a successful save; openRequests disables the
    // button again.
    m_requestButton->setEnabled(true);
    closeTemplates();
}

// Collects the form into a Visit without id, numbers or registration date; registerVisit supplies
// those.
Visit RegistrationWindow::entered() const
{
    Visit visit;
    visit.category = m_category->currentText();
    visit.name = m_name->text();
    visit.sex = m_sex->currentText();
    visit.age = m_age->text();
    visit.department = m_department->currentText();
    visit.doctor = m_doctor->currentText();
    visit.inpatientNumber = m_inpatientNumber->text();
    visit.bed = m_bed->text();
    visit.visitKind = m_visitKind->currentText();
    visit.diagnosis = m_diagnosis->text();
    visit.symptoms = m_symptoms->toPlainText();
    return visit;
}

// Maps each field that firstMissing can report to the input that receives focus.
QWidget *RegistrationWindow::control(RegistrationRules::Field field) const
{
    using Field = RegistrationRules::Field;
    switch (field) {
    case Field::Category:
        return m_category;
    case Field::Name:
        return m_name;
    case Field::Sex:
        return m_sex;
    case Field::Age:
        return m_age;
    case Field::Department:
        return m_department;
    case Field::Doctor:
        return m_doctor;
    case Field::Diagnosis:
        return m_diagnosis;
    case Field::Symptoms:
        return m_symptoms;
    }
    Q_UNREACHABLE();
}

void RegistrationWindow::deleteCurrent()
{
    lockInputs();
    // Uses the row last made current through showVisit, not a fresh query of the selection.
    const Visit *current = m_model->visit(m_currentRow);
    if (!current)
        return;
    // The permission check and then the Yes/No confirmation must both pass; any refusal leaves the
    // record and the grid as they are.
    if (!m_ctx.require(u"删除"_s, this, u"警告："_s, Prompter::Icon::Warning))
        return;
    if (m_ctx.prompter().message(this, u"点击【是】删除！点击【否】不删除！"_s,
                                 u"是否删除当前记录！"_s, Prompter::Icon::Question,
                                 Prompter::Buttons::YesNo) != Prompter::Answer::Yes)
        return;
    if (!m_store.deleteVisit(*current)) {
        m_ctx.prompter().message(this, u"删除失败！"_s + u'\n' + m_store.errorString(), u"警告："_s,
                                 Prompter::Icon::Warning);
        return;
    }
    m_ctx.prompter().message(this, u"删除成功！"_s, u"提示："_s);
    // After a successful delete the grid refill resets the current row, so 删除 stays disabled until
    // another row is clicked.
    refreshCounters();
    fillGrid();
    m_deleteButton->setEnabled(false);
}

void RegistrationWindow::showVisit(int row)
{
    // The row is remembered even when the model has no visit for it.
    m_currentRow = row;
    const Visit *v = m_model->visit(row);
    if (!v)
        return;
    m_runningNumber->setText(v->runningNumber);
    m_patientNumber->setText(v->patientNumber);
    m_name->setText(v->name);
    m_age->setText(v->age);
    m_diagnosis->setText(v->diagnosis);
    m_bed->setText(v->bed);
    m_inpatientNumber->setText(v->inpatientNumber);
    m_symptoms->setPlainText(v->symptoms);
    // A value missing from a box's list, such as a department while that list is empty, shows as
    // placeholder text through showChoice.
    showChoice(m_sex, v->sex);
    showChoice(m_category, v->category);
    showChoice(m_doctor, v->doctor);
    showChoice(m_department, v->department);
    showChoice(m_visitKind, v->visitKind);
}

void RegistrationWindow::toggleTemplates()
{
    // The button's caption holds the panel's state: 打开范本 means the panel is closed. The texts are
    // read again each time it opens.
    if (m_templateButton->text() == u"打开范本"_s) {
        m_templateText->setPlainText(m_store.templateTexts());
        m_templatePanel->show();
        m_templateButton->setText(u"关闭范本"_s);
    } else {
        closeTemplates();
    }
}

// Besides the button, a successful save also closes the panel and drops its text.
void RegistrationWindow::closeTemplates()
{
    m_templatePanel->hide();
    m_templateText->clear();
    m_templateButton->setText(u"打开范本"_s);
}

void RegistrationWindow::openRequests()
{
    m_requestButton->setEnabled(false);
    // The window is parented to this window's parent rather than to this window, and it deletes
    // itself when closed. The request button stays off until the next save.
    auto *window = new RequestWindow(m_ctx, parentWidget());
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
}

} // namespace exam
