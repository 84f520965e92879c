/*
 * Shows the visits the operator may see in a grid and, for the visit chosen there, its stored
 * requests with a price total, one check list per category, and buttons to store new requests,
 * delete one and print tube labels. Choosing a row copies the visit into m_visit and sets
 * m_hasVisit, which generate and printLabels need before they do anything. The ticked names go to
 * RequestStore::generate, and the stored rows come back to be listed at the top of the requested
 * grid. Each grid row keeps its request ID under kIdRole, which deleting and labelling use to
 * match rows. Labels go through m_output to a ReportPrinter made for each print.
 */
#include "workstation/registration/requestwindow.h"
#include "ui/windowparts.h"

#include "common/site.h"
#include "ui/prompter.h"
#include "workstation/core/pricetext.h"
#include "workstation/core/sessioncontext.h"
#include "workstation/registration/visitgrid.h"
#include "workstation/registration/visitlistmodel.h"
#include "workstation/reports/reportoutput.h"
#include "workstation/reports/reportprinter.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

#include "workstation/core/workstationcontext.h"

using namespace Qt::StringLiterals;

namespace exam {

namespace {

// The request ID sits on each row's first cell under this role, apart from the display number that
// renumber rewrites, so a row still names its request after rows above it move.
constexpr int kIdRole = Qt::UserRole + 1;

} // namespace

// m_output starts at the owned printer output, so labels have somewhere to go before
// setReportOutput is called.
RequestWindow::RequestWindow(const WorkstationContext &context, QWidget *parent)
    : QWidget(parent)
    , m_ctx(context)
    , m_db(context.db())
    , m_store(context.db())
    , m_printers(std::make_unique<PrinterOutput>())
    , m_output(m_printers.get())
{
    setWindowFlag(Qt::Window);
    setObjectName(u"申请检查项目"_s);
    setWindowTitle(m_ctx.session().fullCaption());
    buildUi();

    // m_patients only exists once buildUi has run. show loads the first page of the visits
    // RegistrationRules lets this operator see today.
    m_patients->show(
        RegistrationRules::visibleVisits(m_ctx.session().operatorName, QDate::currentDate()));
    fillLists();
}

RequestWindow::~RequestWindow() = default;

void RequestWindow::setReportOutput(ReportOutput *output)
{
    // A null output falls back to the owned printers, so m_output is never null when printLabels
    // dereferences it.
    m_output = output ? output : m_printers.get();
}

void RequestWindow::buildUi()
{
    auto *layout = new QVBoxLayout(this);
    addCaptionStrip(layout, this, u"图片框"_s);
    auto *heading = headingLabel(u"检查项目申请"_s, this);
    layout->addWidget(heading);

    m_patientGrid = new QTableView(this);
    m_patientGrid->setObjectName(u"高级表格申请检查1"_s);
    // The model is made a child of the grid, so it lives as long as the grid and m_patients stays
    // valid.
    m_patients = attachVisitList(m_db, m_patientGrid);
    layout->addWidget(m_patientGrid, 2);

    auto makeEdit = [this](const QString &name) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(name);
        edit->setReadOnly(true);
        return edit;
    };
    m_runningNumber = makeEdit(u"编辑框申请流水号"_s);
    m_patientNumber = makeEdit(u"编辑框申请病人单号"_s);
    m_name = makeEdit(u"编辑框申请病人姓名"_s);
    m_age = makeEdit(u"编辑框申请年龄"_s);
    m_sex = makeEdit(u"编辑框申请性别"_s);
    auto *patient = new QFormLayout;
    patient->addRow(u"流水号："_s, m_runningNumber);
    patient->addRow(u"病人单号："_s, m_patientNumber);
    patient->addRow(u"病人姓名："_s, m_name);
    patient->addRow(u"年龄："_s, m_age);
    patient->addRow(u"性别："_s, m_sex);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(u"选择夹1"_s);
    // One tab per category, laboratory first. m_lists is keyed by the category text, and
    // fillLists, choosePatient and generate look the lists up by those same texts.
    const QStringList categories =
        QStringList{RequestStore::laboratoryCategory()} + RequestStore::imagingCategories();
    for (const QString &category : categories) {
        auto *page = new QWidget(m_tabs);
        auto *pageLayout = new QVBoxLayout(page);
        auto *list = new QListWidget(page);
        list->setObjectName(u"选择列表框"_s + category);
        pageLayout->addWidget(list);
        m_lists.insert(category, list);
        // Only imaging pages get a read-only joined-names box. generate clears these boxes after a
        // successful store.
        if (category != RequestStore::laboratoryCategory()) {
            auto *joined = new QLineEdit(page);
            joined->setObjectName(u"编辑框"_s + category);
            joined->setReadOnly(true);
            pageLayout->addWidget(joined);
            m_joined.insert(category, joined);
        }
        m_tabs->addTab(page, category);
    }

    // Column 0 holds the display number and the ID role, column 1 the item, 2 the price and 3 the
    // specimen number. showLines and printLabels write by these indexes.
    m_requested = new QTableWidget(0, 4, this);
    m_requested->setObjectName(u"高级表格已申请项目"_s);
    m_requested->setHorizontalHeaderLabels({u"编号"_s, u"项目"_s, u"金额"_s, u"标本编号"_s});
    setUpChoiceGrid(m_requested);
    m_requested->setColumnWidth(0, 40);
    m_requested->setColumnWidth(1, 200);
    m_requested->setColumnWidth(2, 60);
    m_requested->setColumnWidth(3, 110);
    m_requested->horizontalHeader()->setStretchLastSection(true);
    m_total = makeEdit(u"编辑框总金额"_s);

    m_generateButton = new QPushButton(u"生成检查项目"_s, this);
    m_generateButton->setObjectName(u"按钮生成检查项目"_s);
    // Generate and labels stay off until choosePatient loads a visit. Delete turns on only while a
    // requested row is current.
    m_generateButton->setEnabled(false);
    m_deleteButton = new QPushButton(u"删除检查项目"_s, this);
    m_deleteButton->setObjectName(u"按钮删除检查项目"_s);
    m_deleteButton->setEnabled(false);
    m_labelButton = new QPushButton(u"打印标签"_s, this);
    m_labelButton->setObjectName(u"按钮打印标签"_s);
    m_labelButton->setToolTip(u"为该病人的每个检验申请打印一张标本条码标签"_s);
    m_labelButton->setEnabled(false);

    auto *requestedBox = new QVBoxLayout;
    requestedBox->addWidget(new QLabel(u"已申请检查项目"_s, this));
    requestedBox->addWidget(m_requested);
    auto *totalRow = new QHBoxLayout;
    totalRow->addWidget(new QLabel(u"总金额："_s, this));
    totalRow->addWidget(m_total);
    requestedBox->addLayout(totalRow);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_generateButton);
    buttons->addWidget(m_deleteButton);
    buttons->addWidget(m_labelButton);
    requestedBox->addLayout(buttons);

    auto *lower = new QHBoxLayout;
    lower->addLayout(patient);
    lower->addWidget(m_tabs, 1);
    lower->addLayout(requestedBox, 1);
    layout->addLayout(lower, 3);

    // The background is optional: when the picture cannot be loaded, the window keeps its default
    // palette.
    const QPixmap background(Site::path(u"图片/背景3.JPG"_s));
    if (!background.isNull()) {
        QPalette pal = palette();
        pal.setBrush(QPalette::Window, background);
        setPalette(pal);
        setAutoFillBackground(true);
    }
    resize(1100, 720);

    connect(m_patientGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { choosePatient(current.row()); });
    // The current row becomes -1 when the grid is emptied or its last row is removed, which turns
    // delete off again.
    connect(m_requested, &QTableWidget::currentCellChanged, m_deleteButton,
            [this](int row) { m_deleteButton->setEnabled(row >= 0); });
    connect(m_generateButton, &QPushButton::clicked, this, &RequestWindow::generate);
    connect(m_deleteButton, &QPushButton::clicked, this, &RequestWindow::deleteRequest);
    connect(m_labelButton, &QPushButton::clicked, this, &RequestWindow::printLabels);
}

// Each name becomes a checkable, unchecked item. The lists are rebuilt from the store's item
// names, and list order is the order generate later sends.
void RequestWindow::fillLists()
{
    const auto fill = [](QListWidget *list, const QStringList &names) {
        list->clear();
        for (const QString &name : names) {
            auto *item = new QListWidgetItem(name, list);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
        }
    };
    fill(m_lists.value(RequestStore::laboratoryCategory()), m_store.laboratoryItems());
    for (const QString &category : RequestStore::imagingCategories())
        fill(m_lists.value(category), m_store.imagingItems(category));
}

// Rows are inserted from row `at` on in the order given, and rows already there move down. For
// example, with 2 rows listed and 3 new lines at 0, the new ones take rows 0–2 and the old ones
// become rows 3–4. renumber then shows them as 1–5.
void RequestWindow::showLines(const QList<RequestLine> &lines, int at)
{
    for (int i = 0; i < lines.size(); ++i) {
        const RequestLine &line = lines.at(i);
        m_requested->insertRow(at + i);
        auto *number = new QTableWidgetItem;
        number->setData(kIdRole, line.id);
        m_requested->setItem(at + i, 0, number);
        m_requested->setItem(at + i, 1, new QTableWidgetItem(line.item));
        m_requested->setItem(at + i, 2, new QTableWidgetItem(line.price));
        m_requested->setItem(at + i, 3, new QTableWidgetItem(line.specimen));
    }
    renumber();
}

// The number is the row's position, not its ID. This relies on every row having a column 0 item,
// which showLines always creates.
void RequestWindow::renumber()
{
    for (int row = 0; row < m_requested->rowCount(); ++row)
        m_requested->item(row, 0)->setText(QString::number(row + 1));
}

void RequestWindow::choosePatient(int row)
{
    // An out-of-range row, such as -1 when the selection is cleared, gives null and leaves the
    // previous visit on show.
    const Visit *visit = m_patients->visit(row);
    if (!visit)
        return;
    // The visit is copied because the model's row list can be appended to by fetchMore or replaced
    // by refresh, so a pointer into it may not stay valid.
    m_visit = *visit;
    m_hasVisit = true;
    m_runningNumber->setText(visit->runningNumber);
    m_patientNumber->setText(visit->patientNumber);
    m_name->setText(visit->name);
    m_age->setText(visit->age);
    m_sex->setText(visit->sex);

    // The grid is rebuilt from the store. If the read fails, it stays empty and the total shows 0,
    // with no message.
    m_requested->setRowCount(0);
    m_deleteButton->setEnabled(false);
    double total = 0;
    const auto lines = m_store.requestsOf(visit->runningNumber);
    if (lines) {
        showLines(*lines, 0);
        for (const RequestLine &line : *lines)
            total += PriceText::value(line.price);
    }
    m_total->setText(QString::number(total));
    // Generate is turned back on for each newly chosen patient, because a successful generate
    // turns it off.
    m_generateButton->setEnabled(true);
    m_labelButton->setEnabled(true);
    // Ticks are cleared so one patient's choices are not carried over to the next.
    for (QListWidget *list : std::as_const(m_lists)) {
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setCheckState(Qt::Unchecked);
    }
}

// Collects the ticked names of every list in list order and stores them through the store in one
// call. On failure it shows the store's error and leaves the grid as it was.
void RequestWindow::generate()
{
    if (!m_hasVisit)
        return;
    const auto ticked = [this](const QString &category) {
        QStringList names;
        const QListWidget *list = m_lists.value(category);
        for (int i = 0; i < list->count(); ++i) {
            if (list->item(i)->checkState() == Qt::Checked)
                names << list->item(i)->text();
        }
        return names;
    };
    RequestStore::Ticked choice;
    choice.laboratory = ticked(RequestStore::laboratoryCategory());
    for (const QString &category : RequestStore::imagingCategories())
        choice.imaging.insert(category, ticked(category));

    // The total box is cleared before the store call, so a failure leaves it empty rather than
    // showing the previous figure.
    m_total->clear();
    const auto generated = m_store.generate(m_visit, choice, QDateTime::currentDateTime());
    if (!generated) {
        m_ctx.prompter().message(this, u"保存失败！"_s + u'\n' + m_store.errorString(), u"警告："_s,
                                 Prompter::Icon::Warning);
        return;
    }
    // The new requests are listed above the earlier ones.
    showLines(generated->lines, 0);
    // After generating, the box shows only the batch's total from the store, not the sum of every
    // request listed.
    m_total->setText(QString::number(generated->total));
    // The ticks stay set, but generating is off until a patient is chosen again, so the same batch
    // cannot be stored twice by a second click.
    m_generateButton->setEnabled(false);
    for (QLineEdit *joined : std::as_const(m_joined))
        joined->clear();
}

// Checks run in this order: the 删除 permission, then the yes/no question, then whether a result is
// saved. The row leaves the grid only after the store has removed it.
void RequestWindow::deleteRequest()
{
    const int row = m_requested->currentRow();
    if (row < 0)
        return;
    // The request ID comes from the role, because the visible number is only the row's position.
    const qint64 id = m_requested->item(row, 0)->data(kIdRole).toLongLong();
    if (!m_ctx.require(u"删除"_s, this, u"警告："_s, Prompter::Icon::Warning))
        return;
    if (m_ctx.prompter().message(this, u"点击【是】删除！点击【否】不删除！"_s,
                                 u"是否删除当前记录！"_s, Prompter::Icon::Question,
                                 Prompter::Buttons::YesNo) != Prompter::Answer::Yes)
        return;
    const std::optional<bool> saved = m_store.isSaved(id);
    // A request with a saved result is refused, and nothing is removed.
    if (saved && *saved) {
        m_ctx.prompter().message(this, u"对不起！该病人此项检查已做！不能删除！"_s, u"警告："_s,
                                 Prompter::Icon::Warning);
        return;
    }
    // When saved-ness cannot be read (nullopt), this counts as a failure along with a failed
    // remove, and the store's error is shown.
    if (!saved || !m_store.remove(id)) {
        m_ctx.prompter().message(this, u"删除失败！"_s + u'\n' + m_store.errorString(), u"警告："_s,
                                 Prompter::Icon::Warning);
        return;
    }
    m_requested->removeRow(row);
    renumber();
}

// labelledRequests first gives today's numbers to laboratory requests that lack one, so printing
// can write to the database before any label is made.
void RequestWindow::printLabels()
{
    if (!m_hasVisit)
        return;
    const auto lines = m_store.labelledRequests(m_visit.runningNumber, QDate::currentDate());
    if (!lines) {
        m_ctx.prompter().message(this, u"标本编号读取失败！"_s + u'\n' + m_store.errorString(),
                                 u"警告："_s, Prompter::Icon::Warning);
        return;
    }
    if (lines->isEmpty()) {
        m_ctx.prompter().message(this, u"该病人没有检验申请！"_s, u"提示"_s);
        return;
    }
    // Each label takes the specimen number, item and request time from the line, and the name, sex
    // and age from the chosen visit.
    QList<SpecimenLabel> labels;
    for (const RequestLine &line : *lines) {
        labels.append(
            {line.specimen, m_visit.name, m_visit.sex, m_visit.age, line.item, line.requested});
        // Numbers given just now show in the grid too.
        for (int row = 0; row < m_requested->rowCount(); ++row) {
            // Rows are matched by ID, so a number given just now appears in column 3 whatever the
            // row's position. Each line scans every row.
            if (m_requested->item(row, 0)->data(kIdRole).toLongLong() == line.id)
                m_requested->item(row, 3)->setText(line.specimen);
        }
    }
    // A fresh printer is made for each print, and it writes through whichever output m_output
    // currently points at.
    ReportPrinter printer(m_db, *m_output, m_ctx.prompter(), m_ctx.siteDir());
    printer.printLabels(labels, this);
}

} // namespace exam
