/*
 * Lets the user pick a period and a grouping, then computes the statistics away from the window
 * and shows them as a table, a chart and, when laboratory results were flagged, a second table.
 * start() turns the choices into a Statistics::Request, keeps it in m_shown and hands the work to
 * m_job. Progress comes back through queued calls, and a cancel flag shared with the job stops it
 * between months. finish() takes the result, fills both grids, calls showChart() and enables
 * exporting. exportTable() writes from m_shown and m_result, so it always matches what is on
 * screen rather than the current choices.
 */
#include "workstation/administration/statisticswindow.h"

#include "common/examdatabase.h"
#include "ui/prompter.h"
#include "ui/windowparts.h"
#include "workstation/core/workstationcontext.h"
#include "workstation/dictionaries/spreadsheetexchange.h"
#include "workstation/dictionaries/xlsxwriter.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

const QString Title = u"统计"_s;

QDateEdit *dateEdit(QWidget *parent, const QString &objectName, const QString &accessibleName)
{
    auto *edit = new QDateEdit(QDate::currentDate(), parent);
    edit->setObjectName(objectName);
    edit->setAccessibleName(accessibleName);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(u"yyyy-MM-dd"_s);
    return edit;
}

} // namespace

// The constructor builds the choices strip, a vertical splitter holding the grid, chart and flag
// grid, and the button row. Its last call hides the end date for the default period.
StatisticsWindow::StatisticsWindow(const WorkstationContext &context, QWidget *parent)
    : QWidget(parent)
    , m_ctx(context)
{
    setWindowFlag(Qt::Window);
    setObjectName(Title);
    setWindowTitle(Title);
    auto *layout = new QVBoxLayout(this);
    addCaptionStrip(layout, this, u"图片框1"_s);

    auto *choices = new QHBoxLayout;
    m_period = new QComboBox(this);
    m_period->setObjectName(u"组合框时段"_s);
    m_period->setAccessibleName(u"统计时段"_s);
    m_period->addItems({u"按日"_s, u"按月"_s, u"按年"_s, u"日期范围"_s});
    m_period->setCurrentIndex(int(Period::Month));
    m_from = dateEdit(this, u"日期从"_s, u"开始日期"_s);
    m_to = dateEdit(this, u"日期到"_s, u"结束日期"_s);
    m_grouping = new QComboBox(this);
    m_grouping->setObjectName(u"组合框分组"_s);
    m_grouping->setAccessibleName(u"分组方式"_s);
    // Each entry carries its Grouping as an int, which chosenRequest() reads back from
    // currentData().
    for (const Statistics::Grouping g : Statistics::groupings())
        m_grouping->addItem(u"按"_s + Statistics::caption(g), int(g));
    auto *periodLabel = new QLabel(u"时段："_s, this);
    periodLabel->setBuddy(m_period);
    auto *groupLabel = new QLabel(u"分组："_s, this);
    groupLabel->setBuddy(m_grouping);
    choices->addWidget(periodLabel);
    choices->addWidget(m_period);
    choices->addWidget(m_from);
    choices->addWidget(new QLabel(u"至"_s, this));
    choices->addWidget(m_to);
    choices->addSpacing(12);
    choices->addWidget(groupLabel);
    choices->addWidget(m_grouping);
    choices->addStretch();
    layout->addLayout(choices);

    auto *splitter = new QSplitter(Qt::Vertical, this);
    // The headers start with the department titles and are replaced in finish() by those of the
    // grouping actually computed.
    m_table = choiceGrid(splitter, u"表格统计"_s, u"统计结果"_s,
                         Statistics::titles(Statistics::Grouping::Department));
    m_chart = new QChartView(splitter);
    m_chart->setObjectName(u"图表统计"_s);
    m_chart->setAccessibleName(u"统计图表"_s);
    m_chart->setRenderHint(QPainter::Antialiasing);
    m_chart->setMinimumHeight(260);
    m_flags = choiceGrid(splitter, u"表格异常比例"_s, u"检验结果偏高偏低比例"_s,
                         Statistics::flagTitles());
    // Stays hidden until a result has at least one flagged sub-item.
    m_flags->setVisible(false);
    splitter->addWidget(m_table);
    splitter->addWidget(m_chart);
    splitter->addWidget(m_flags);
    layout->addWidget(splitter, 1);

    auto *buttons = new QHBoxLayout;
    m_start = namedButton(this, u"按钮统计"_s, u"统计"_s);
    m_cancel = namedButton(this, u"按钮取消"_s, u"取消"_s);
    m_cancel->setEnabled(false);
    m_export = namedButton(this, u"按钮导出"_s, u"导出"_s);
    m_export->setEnabled(false);
    QPushButton *close = namedButton(this, u"按钮退出"_s, u"退出"_s);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(u"进度条统计"_s);
    m_progress->setAccessibleName(u"统计进度"_s);
    m_progress->setVisible(false);
    m_status = new QLabel(this);
    m_status->setObjectName(u"标签状态"_s);
    buttons->addWidget(m_start);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_export);
    buttons->addWidget(m_progress, 1);
    buttons->addWidget(m_status);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);

    connect(m_period, &QComboBox::currentIndexChanged, this, &StatisticsWindow::periodChanged);
    connect(m_start, &QPushButton::clicked, this, &StatisticsWindow::start);
    // Only sets the flag that compute() checks between months; the job ends and finish() runs
    // afterwards.
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_cancelFlag = true; });
    connect(m_export, &QPushButton::clicked, this, &StatisticsWindow::exportTable);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    periodChanged();
    resize(960, 680);
}

// The job's lambdas capture this. Setting the flag and waiting keeps the work from outliving the
// window, at the cost of at most one more month of work.
StatisticsWindow::~StatisticsWindow()
{
    m_cancelFlag = true;
    m_job.wait();
}

void StatisticsWindow::periodChanged()
{
    // A day, a month or a year is named by one date; a range by two.
    m_to->setVisible(Period(m_period->currentIndex()) == Period::Range);
}

// Day, Month and Year read only the first date; Range also reads the second, which may be earlier,
// and start() rejects that. The department stays empty, so all departments are counted.
Statistics::Request StatisticsWindow::chosenRequest() const
{
    Statistics::Request request;
    const QDate day = m_from->date();
    switch (Period(m_period->currentIndex())) {
    case Period::Day:
        request.from = request.to = day;
        break;
    case Period::Month:
        request.from = QDate(day.year(), day.month(), 1);
        // The last day of the month is the first day of the next month minus one. A day in March
        // gives the 1st to the 31st.
        request.to = request.from.addMonths(1).addDays(-1);
        break;
    case Period::Year:
        request.from = QDate(day.year(), 1, 1);
        request.to = QDate(day.year(), 12, 31);
        break;
    case Period::Range:
        request.from = day;
        request.to = m_to->date();
        break;
    }
    request.grouping = Statistics::Grouping(m_grouping->currentData().toInt());
    return request;
}

// A second click while a job runs does nothing. An inverted range is refused before any state
// changes.
void StatisticsWindow::start()
{
    if (m_running)
        return;
    const Statistics::Request request = chosenRequest();
    if (request.to < request.from) {
        m_ctx.prompter().message(this, u"结束日期不能早于开始日期。"_s, Title,
                                 Prompter::Icon::Warning);
        return;
    }
    m_running = true;
    m_cancelFlag = false;
    m_start->setEnabled(false);
    m_cancel->setEnabled(true);
    m_export->setEnabled(false);
    // A range of 0 to 0 shows a busy bar until the first progress report sets a real range.
    m_progress->setRange(0, 0);
    m_progress->setVisible(true);
    m_status->clear();
    // Kept before the job starts so that finish(), showChart() and exportTable() label the figures
    // with the request they came from.
    m_shown = request;
    m_job.start<Statistics::Result>(
        this, m_ctx.db().settings(),
        [this, request](ExamDatabase &db) {
            return Statistics(db).compute(
                request,
                [this](int done, int total) {
                    // The progress callback runs inside the job, so the widget update is queued to
                    // the window's own thread rather than called directly.
                    QMetaObject::invokeMethod(
                        this,
                        [this, done, total] {
                            m_progress->setRange(0, total);
                            m_progress->setValue(done);
                        },
                        Qt::QueuedConnection);
                },
                &m_cancelFlag);
        },
        [this](const Statistics::Result &result) { finish(result); });
}

// Every ending, including cancelled and failed ones, re-enables the start button and emits
// computed(). Only a successful result replaces m_result and the grids.
void StatisticsWindow::finish(const Statistics::Result &result)
{
    m_running = false;
    m_start->setEnabled(true);
    m_cancel->setEnabled(false);
    m_progress->setVisible(false);
    if (result.cancelled) {
        m_status->setText(u"已取消"_s);
        emit computed();
        return;
    }
    if (!result.ok) {
        m_ctx.prompter().message(this, u"统计失败：%1"_s.arg(result.error), Title,
                                 Prompter::Icon::Warning);
        emit computed();
        return;
    }
    m_result = result;
    const QList<QStringList> cells = Statistics::table(result);
    m_table->setHorizontalHeaderLabels(Statistics::titles(m_shown.grouping));
    m_table->setRowCount(int(cells.size()));
    for (int row = 0; row < cells.size(); ++row) {
        setGridRow(m_table, row, cells.at(row));
        // Every column after the group name holds a number and is right-aligned.
        for (int column = 1; column < m_table->columnCount(); ++column)
            m_table->item(row, column)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    const QList<QStringList> flagCells = Statistics::flagTable(result);
    m_flags->setRowCount(int(flagCells.size()));
    for (int row = 0; row < flagCells.size(); ++row) {
        setGridRow(m_flags, row, flagCells.at(row));
        // The first two flag columns name the item and the sub-item; the rest are counts and
        // shares.
        for (int column = 2; column < m_flags->columnCount(); ++column)
            m_flags->item(row, column)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    m_flags->setVisible(!flagCells.isEmpty());
    m_status->setText(
        u"%1 至 %2，共 %3 个申请"_s
            .arg(m_shown.from.toString(u"yyyy-MM-dd"_s), m_shown.to.toString(u"yyyy-MM-dd"_s))
            .arg(result.total.requests));
    m_export->setEnabled(true);
    showChart();
    emit computed();
}

// Builds a fresh chart from m_result: categories are the group names, with an empty name shown as
// 未填. Groupings that follow time get one line of request counts; the others get two bar sets,
// requests and printed.
void StatisticsWindow::showChart()
{
    auto *chart = new QChart;
    chart->setTitle(u"%1（%2 至 %3）"_s.arg(Statistics::caption(m_shown.grouping),
                                            m_shown.from.toString(u"yyyy-MM-dd"_s),
                                            m_shown.to.toString(u"yyyy-MM-dd"_s)));
    QStringList categories;
    qint64 highest = 0;
    for (const Statistics::Row &row : std::as_const(m_result.rows)) {
        categories << (row.group.isEmpty() ? u"（未填）"_s : row.group);
        highest = std::max(highest, row.requests);
    }
    auto *axisX = new QBarCategoryAxis;
    axisX->append(categories);
    auto *axisY = new QValueAxis;
    // Whole numbers on the ticks: one tick per request while they are few.
    const qint64 top = std::max<qint64>(highest, 1);
    axisY->setRange(0, double(top));
    if (top <= 10) {
        axisY->setTickCount(int(top) + 1);
    } else {
        axisY->setTickCount(6);
        axisY->applyNiceNumbers();
    }
    axisY->setLabelFormat(u"%d"_s);
    chart->addAxis(axisX, Qt::AlignBottom);
    chart->addAxis(axisY, Qt::AlignLeft);
    if (Statistics::overTime(m_shown.grouping)) {
        auto *line = new QLineSeries;
        line->setName(u"申请数"_s);
        for (int i = 0; i < m_result.rows.size(); ++i)
            line->append(i, double(m_result.rows.at(i).requests));
        chart->addSeries(line);
        line->attachAxis(axisX);
        line->attachAxis(axisY);
    } else {
        auto *requests = new QBarSet(u"申请数"_s);
        auto *printed = new QBarSet(u"已打印"_s);
        for (const Statistics::Row &row : std::as_const(m_result.rows)) {
            *requests << double(row.requests);
            *printed << double(row.printed);
        }
        auto *bars = new QBarSeries;
        bars->append(requests);
        bars->append(printed);
        chart->addSeries(bars);
        bars->attachAxis(axisX);
        bars->attachAxis(axisY);
    }
    chart->legend()->setAlignment(Qt::AlignBottom);
    // The view takes the new chart and releases the old one, which is deleted here so that each
    // computation does not leave a chart behind.
    QChart *old = m_chart->chart();
    m_chart->setChart(chart);
    delete old;
}

// The workbook is the main table under the grouping's titles. When there are flag rows, a blank
// row and the flag table follow. Each write runs only while all earlier ones succeeded, so the
// first failure stops the export, and its errorString() is reported.
void StatisticsWindow::exportTable()
{
    const QString chosen =
        m_ctx.prompter().saveFile(this, SpreadsheetExchange::dialogTitle(),
                                  QDir(m_ctx.sitePath(u"备份"_s)).filePath(u"统计.xlsx"_s),
                                  u"电子表格 (*.xlsx)"_s, u"xlsx"_s);
    if (chosen.isEmpty())
        return;
    const QString path = SheetTransfer::workbookPath(chosen);
    XlsxWriter writer(path);
    bool ok = writer.open() && writer.writeRow(Statistics::titles(m_shown.grouping));
    for (const QStringList &row : Statistics::table(m_result)) {
        if (!ok)
            break;
        ok = writer.writeRow(row);
    }
    // The laboratory's shares follow after a blank row, under their own titles.
    if (const QList<QStringList> flags = Statistics::flagTable(m_result); !flags.isEmpty()) {
        ok = ok && writer.writeRow({}) && writer.writeRow(Statistics::flagTitles());
        for (const QStringList &row : flags) {
            if (!ok)
                break;
            ok = writer.writeRow(row);
        }
    }
    ok = ok && writer.finish();
    if (ok)
        m_ctx.prompter().message(this, SpreadsheetExchange::exportDoneText(path),
                                 SpreadsheetExchange::exportDoneTitle());
    else
        m_ctx.prompter().message(this, u"导出失败！\n"_s + writer.errorString(), Title,
                                 Prompter::Icon::Warning);
}

} // namespace exam
