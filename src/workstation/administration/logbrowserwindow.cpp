/*
 * Builds the log browser window: date, operator, workstation and action filters over a
 * LogBrowserModel grid, and an export of the same filter to a workbook. search reads the widgets
 * through chosenFilter and resets the model; the grid then fetches further pages as it scrolls.
 * exportRows hands the model's current filter, not the widgets' state, to QueryExport, whose
 * progress and finished signals drive the bar and exportFinished. While an export runs, the export
 * button cancels it and searching is disabled.
 */
#include "workstation/administration/logbrowserwindow.h"

#include "common/examdatabase.h"
#include "ui/prompter.h"
#include "ui/windowparts.h"
#include "workstation/core/workstationcontext.h"
#include "workstation/dictionaries/queryexport.h"
#include "workstation/dictionaries/spreadsheetexchange.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

const QString Title = u"日志浏览"_s;
// The first entry of every filter box; chosenText turns it into an empty string, which LogFilter
// treats as no condition.
const QString Everything = u"（全部）"_s;

QComboBox *filterBox(QWidget *parent, const QString &objectName, const QString &accessibleName,
                     const QStringList &entries)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(objectName);
    box->setAccessibleName(accessibleName);
    // Editable, so a value missing from the list, such as one older than the newest rows scanned,
    // can still be typed.
    box->setEditable(true);
    box->addItem(Everything);
    box->addItems(entries);
    box->setMinimumContentsLength(10);
    return box;
}

QString chosenText(const QComboBox *box)
{
    const QString text = box->currentText().trimmed();
    // Typed text is trimmed; the Everything entry or blank text means no condition.
    return text == Everything ? QString() : text;
}

} // namespace

LogBrowserWindow::LogBrowserWindow(const WorkstationContext &context, QWidget *parent)
    : QWidget(parent)
    , m_ctx(context)
    , m_model(new LogBrowserModel(context.db(), this))
    , m_exporter(new QueryExport(context.db().settings(), this))
{
    setWindowFlag(Qt::Window);
    setObjectName(Title);
    setWindowTitle(Title);
    auto *layout = new QVBoxLayout(this);
    addCaptionStrip(layout, this, u"图片框1"_s);

    auto *filters = new QHBoxLayout;
    m_useDates = new QCheckBox(u"日期"_s, this);
    m_useDates->setObjectName(u"复选框日期"_s);
    m_from = new QDateEdit(QDate::currentDate().addMonths(-1), this);
    m_from->setObjectName(u"日期从"_s);
    m_from->setAccessibleName(u"开始日期"_s);
    m_to = new QDateEdit(QDate::currentDate(), this);
    m_to->setObjectName(u"日期到"_s);
    m_to->setAccessibleName(u"结束日期"_s);
    for (QDateEdit *d : {m_from, m_to}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(u"yyyy-MM-dd"_s);
        // The date edits start disabled to match the unchecked box; the toggled connection below
        // enables them.
        d->setEnabled(false);
    }
    auto *toLabel = new QLabel(u"至"_s, this);
    filters->addWidget(m_useDates);
    filters->addWidget(m_from);
    filters->addWidget(toLabel);
    filters->addWidget(m_to);

    ExamDatabase &db = context.db();
    // Each list is read from the database once, while the window is built.
    m_operator = filterBox(this, u"组合框操作员"_s, u"操作员"_s, LogBrowser::operators(db));
    m_workstation =
        filterBox(this, u"组合框工作站"_s, u"工作站IP地址"_s, LogBrowser::knownWorkstations(db));
    m_action = filterBox(this, u"组合框操作方式"_s, u"操作方式"_s, LogBrowser::knownActions(db));
    for (const auto &[text, box] :
         {std::pair{u"操作员："_s, m_operator}, std::pair{u"工作站："_s, m_workstation},
          std::pair{u"操作方式："_s, m_action}}) {
        auto *label = new QLabel(text, this);
        label->setBuddy(box);
        filters->addSpacing(8);
        filters->addWidget(label);
        filters->addWidget(box);
    }
    filters->addStretch();
    layout->addLayout(filters);

    m_grid = new QTableView(this);
    m_grid->setObjectName(u"表格日志"_s);
    m_grid->setAccessibleName(u"系统日志"_s);
    m_grid->setModel(m_model);
    setUpChoiceGrid(m_grid);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_grid->setColumnWidth(0, 110);
    m_grid->setColumnWidth(1, 120);
    m_grid->setColumnWidth(2, 110);
    m_grid->setColumnWidth(3, 150);
    layout->addWidget(m_grid, 1);

    auto *buttons = new QHBoxLayout;
    m_search = namedButton(this, u"按钮查询"_s, u"查询"_s);
    m_export = namedButton(this, u"按钮导出"_s, u"导出"_s);
    QPushButton *close = namedButton(this, u"按钮退出"_s, u"退出"_s);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(u"进度条导出"_s);
    m_progress->setAccessibleName(u"导出进度"_s);
    m_progress->setVisible(false);
    m_status = new QLabel(this);
    m_status->setObjectName(u"标签状态"_s);
    buttons->addWidget(m_search);
    buttons->addWidget(m_export);
    buttons->addWidget(m_progress, 1);
    buttons->addWidget(m_status);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);

    connect(m_useDates, &QCheckBox::toggled, this, [this](bool on) {
        m_from->setEnabled(on);
        m_to->setEnabled(on);
    });
    connect(m_search, &QPushButton::clicked, this, &LogBrowserWindow::search);
    connect(m_export, &QPushButton::clicked, this, &LogBrowserWindow::exportRows);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    connect(m_exporter, &QueryExport::progress, this, [this](int done, int total) {
        m_progress->setRange(0, total);
        m_progress->setValue(done);
    });
    connect(m_exporter, &QueryExport::finished, this, &LogBrowserWindow::exportFinished);
    // Fills the grid with the starting filter: no dates and every operator, workstation and
    // action.
    search();
    resize(900, 600);
}

LogBrowserWindow::~LogBrowserWindow() = default;

// Dates count only when the box is checked; otherwise both stay invalid and the range is open at
// both ends.
LogFilter LogBrowserWindow::chosenFilter() const
{
    LogFilter filter;
    if (m_useDates->isChecked()) {
        filter.from = m_from->date();
        filter.to = m_to->date();
    }
    filter.operatorName = chosenText(m_operator);
    filter.workstation = chosenText(m_workstation);
    filter.action = chosenText(m_action);
    return filter;
}

void LogBrowserWindow::search()
{
    const LogFilter filter = chosenFilter();
    // from and to are set together or not at all, so testing from alone covers both.
    if (filter.from.isValid() && filter.to < filter.from) {
        m_ctx.prompter().message(this, u"结束日期不能早于开始日期。"_s, Title,
                                 Prompter::Icon::Warning);
        return;
    }
    // A failed read still falls through to the status line, which then reports no rows because the
    // reset emptied the model.
    if (!m_model->setFilter(filter)) {
        m_ctx.prompter().message(this,
                                 u"不能读取系统日志：%1"_s.arg(m_ctx.db().lastError().message),
                                 Title, Prompter::Icon::Warning);
    }
    // rowCount counts only the rows fetched so far, so this message appears only when the first
    // page is empty.
    m_status->setText(m_model->rowCount() == 0 ? u"没有符合条件的记录"_s : QString());
}

void LogBrowserWindow::exportRows()
{
    // The same button cancels a running export instead of starting another.
    if (m_exporter->isRunning()) {
        m_exporter->cancel();
        return;
    }
    const QString chosen =
        m_ctx.prompter().saveFile(this, SpreadsheetExchange::dialogTitle(),
                                  QDir(m_ctx.sitePath(u"备份"_s)).filePath(u"系统日志.xlsx"_s),
                                  u"电子表格 (*.xlsx)"_s, u"xlsx"_s);
    if (chosen.isEmpty())
        return;
    // The filter last searched, not the widgets', so the file holds what the grid shows even if
    // the filters were changed since.
    const LogFilter filter = m_model->filter();
    QueryExportJob job;
    job.titles = LogBrowser::titles();
    job.sql = LogBrowser::exportQuery(filter);
    job.values = filter.values(m_ctx.db());
    // The count uses the same condition and values as the export query, so it counts the same
    // rows.
    job.countSql = u"SELECT count(*) FROM 系统日志 WHERE "_s + filter.where();
    job.countValues = job.values;
    // Column 4 of the export query is 使用日期时间.
    job.dateTimeColumns = {4};
    const QString path = SheetTransfer::workbookPath(chosen);
    // When the export does not start, the buttons and progress bar stay as they were.
    if (!m_exporter->start(job, path))
        return;
    m_exportPath = path;
    // An indefinite bar until the first progress signal sets a real range.
    m_progress->setRange(0, 0);
    m_progress->setVisible(true);
    m_export->setText(u"取消导出"_s);
    m_search->setEnabled(false);
}

void LogBrowserWindow::exportFinished(bool ok)
{
    m_progress->setVisible(false);
    m_export->setText(u"导出"_s);
    m_search->setEnabled(true);
    // Success shows the row count and the saved path; a cancel shows nothing; any other failure
    // shows the exporter's error.
    const QueryExportResult &r = m_exporter->result();
    if (ok)
        m_ctx.prompter().message(
            this, u"已导出 %1 行到：\n%2"_s.arg(r.rows).arg(QDir::toNativeSeparators(m_exportPath)),
            Title);
    else if (!r.cancelled)
        m_ctx.prompter().message(this, u"导出失败！\n"_s + r.error, Title, Prompter::Icon::Warning);
}

} // namespace exam
