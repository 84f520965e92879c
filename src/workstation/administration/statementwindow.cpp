/*
 * Shows the 报表打印 window, which collects a statement kind, a day and a department. chosenRequest
 * turns these into a StatementReport::Request, and each button press builds a fresh
 * StatementReport from it. 预览 and 打印 hand the built job to m_output, which by default is one
 * PrinterOutput shared by every window. 存为PDF asks for a file path and renders the job with
 * ReportRenderer::writePdf. Build and output failures are shown as warnings through the context's
 * prompter.
 */
#include "workstation/administration/statementwindow.h"

#include "ui/prompter.h"
#include "ui/windowparts.h"
#include "workstation/core/workstationcontext.h"
#include "workstation/reports/reportoutput.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

const QString Title = u"报表打印"_s;

// A function-local static: it is created on first use and shared by every StatementWindow for the
// rest of the program.
ReportOutput &printers()
{
    static PrinterOutput output;
    return output;
}

} // namespace

StatementWindow::StatementWindow(const WorkstationContext &context, QWidget *parent)
    : QWidget(parent)
    , m_ctx(context)
    , m_output(&printers())
{
    setWindowFlag(Qt::Window);
    setObjectName(Title);
    setWindowTitle(Title);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(headingLabel(Title, this));
    auto *form = new QFormLayout;
    m_kind = new QComboBox(this);
    m_kind->setObjectName(u"组合框报表"_s);
    m_kind->setAccessibleName(u"报表"_s);
    for (const auto kind :
         {StatementReport::Kind::DailyRegister, StatementReport::Kind::MonthlyWorkload})
        m_kind->addItem(StatementReport::caption(kind), int(kind));
    m_day = new QDateEdit(QDate::currentDate(), this);
    m_day->setObjectName(u"日期报表"_s);
    m_day->setAccessibleName(u"日期"_s);
    m_day->setCalendarPopup(true);
    m_day->setDisplayFormat(u"yyyy-MM-dd"_s);
    m_department = new QComboBox(this);
    m_department->setObjectName(u"组合框科室"_s);
    m_department->setAccessibleName(u"科室"_s);
    // Index 0, 全部, stands for no department filter; chosenRequest turns it into an empty string.
    m_department->addItem(u"全部"_s);
    m_department->addItems(StatementReport::departments());
    form->addRow(u"报表："_s, m_kind);
    form->addRow(u"日期（月报表取所在月）："_s, m_day);
    form->addRow(u"科室："_s, m_department);
    layout->addLayout(form);
    layout->addStretch();
    auto *buttons = new QHBoxLayout;
    QPushButton *preview = namedButton(this, u"按钮预览"_s, u"预览"_s);
    QPushButton *print = namedButton(this, u"按钮打印"_s, u"打印"_s);
    QPushButton *pdf = namedButton(this, u"按钮PDF"_s, u"存为PDF"_s);
    QPushButton *close = namedButton(this, u"按钮退出"_s, u"退出"_s);
    for (QPushButton *b : {preview, print, pdf})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(preview, &QPushButton::clicked, this, [this] { deliver(true); });
    connect(print, &QPushButton::clicked, this, [this] { deliver(false); });
    connect(pdf, &QPushButton::clicked, this, &StatementWindow::savePdf);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    resize(440, 240);
}

StatementReport::Request StatementWindow::chosenRequest() const
{
    StatementReport::Request request;
    request.kind = StatementReport::Kind(m_kind->currentData().toInt());
    request.day = m_day->date();
    // Any other index passes the department text, which the report matches exactly against r.检查大项.
    request.department = m_department->currentIndex() > 0 ? m_department->currentText() : QString();
    return request;
}

void StatementWindow::deliver(bool preview)
{
    // The report is built on each press, so new data and template edits made while the window is
    // open are picked up.
    StatementReport report(m_ctx.db(), m_ctx.siteDir());
    ReportJob job;
    if (!report.build(chosenRequest(), &job)) {
        m_ctx.prompter().message(this, report.errorString(), Title, Prompter::Icon::Warning);
        return;
    }
    ReportOutput::Options options;
    options.preview = preview;
    // A preview opens without the print dialog, and printing opens with it.
    options.showDialog = !preview;
    QString error;
    // Only a Failed outcome is reported; any other outcome gives no message.
    if (m_output->deliver(job, options, this, &error) == PrintOutcome::Failed)
        m_ctx.prompter().message(this, u"打印失败！\n"_s + error, Title, Prompter::Icon::Warning);
}

void StatementWindow::savePdf()
{
    StatementReport report(m_ctx.db(), m_ctx.siteDir());
    ReportJob job;
    const StatementReport::Request request = chosenRequest();
    if (!report.build(request, &job)) {
        m_ctx.prompter().message(this, report.errorString(), Title, Prompter::Icon::Warning);
        return;
    }
    // A daily statement is named caption + yyyyMMdd + .pdf; a monthly one uses yyyyMM, so it has
    // two fewer digits.
    const QString name =
        StatementReport::caption(request.kind) +
        request.day.toString(request.kind == StatementReport::Kind::DailyRegister ? u"yyyyMMdd"_s
                                                                                  : u"yyyyMM"_s) +
        u".pdf"_s;
    // The suggested path lies in the site's 备份 folder. An empty result means the dialog was
    // cancelled, and nothing is written.
    const QString path = m_ctx.prompter().saveFile(this, u"请选择："_s,
                                                   QDir(m_ctx.sitePath(u"备份"_s)).filePath(name),
                                                   u"PDF 文件 (*.pdf)"_s, u"pdf"_s);
    if (path.isEmpty())
        return;
    QString error;
    if (ReportRenderer::writePdf(job, path, &error))
        m_ctx.prompter().message(this, u"已保存到：\n"_s + QDir::toNativeSeparators(path), Title);
    else
        m_ctx.prompter().message(this, u"保存失败！\n"_s + error, Title, Prompter::Icon::Warning);
}

} // namespace exam
