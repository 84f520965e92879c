/*
 * Hosts the database check. 开始 first makes sure no other workstation is online, then starts
 * DatabaseCheck::run in a DatabaseJob built from this database's settings. Progress from the job
 * is queued back to the window to update the bar and step label. The result goes to finish, which
 * restores the buttons and shows the report. m_running and m_cancelFlag are shared by the buttons,
 * closeEvent, the destructor and the running job.
 */
#include "workstation/administration/databasecheckwindow.h"

#include "ui/prompter.h"
#include "ui/windowparts.h"
#include "workstation/core/sessioncontext.h"
#include "workstation/core/workstationcontext.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace exam {

namespace {
const QString Title = u"修复数据库"_s;
}

DatabaseCheckWindow::DatabaseCheckWindow(const WorkstationContext &context, QWidget *parent)
    : QWidget(parent)
    , m_ctx(context)
{
    setWindowFlag(Qt::Window);
    setObjectName(Title);
    setWindowTitle(Title);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(headingLabel(Title, this));
    const bool sqlite = context.db().engine() == Engine::Sqlite;
    auto *about = new QLabel(
        sqlite ? u"检查数据库文件的完整性，整理文件（VACUUM）并更新统计信息（ANALYZE）。"_s
               : u"整理系统的各数据表并更新统计信息（VACUUM ANALYZE），"
                 "可选重建索引（REINDEX）。"_s,
        this);
    about->setObjectName(u"标签说明"_s);
    about->setWordWrap(true);
    layout->addWidget(about);
    m_reindex = new QCheckBox(u"重建索引"_s, this);
    m_reindex->setObjectName(u"复选框重建索引"_s);
    // Reindexing exists only for PostgreSQL, so on SQLite the box is hidden and cannot be checked.
    m_reindex->setVisible(!sqlite);
    layout->addWidget(m_reindex);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(u"进度条修复"_s);
    m_progress->setAccessibleName(u"修复进度"_s);
    m_progress->setValue(0);
    layout->addWidget(m_progress);
    m_step = new QLabel(this);
    m_step->setObjectName(u"标签步骤"_s);
    layout->addWidget(m_step);
    m_report = new QPlainTextEdit(this);
    m_report->setObjectName(u"文本报告"_s);
    m_report->setAccessibleName(u"修复报告"_s);
    m_report->setReadOnly(true);
    layout->addWidget(m_report, 1);

    auto *buttons = new QHBoxLayout;
    m_start = namedButton(this, u"按钮开始"_s, u"开始"_s);
    m_cancel = namedButton(this, u"按钮取消"_s, u"取消"_s);
    // Cancel is enabled only while a check runs.
    m_cancel->setEnabled(false);
    QPushButton *close = namedButton(this, u"按钮退出"_s, u"退出"_s);
    buttons->addWidget(m_start);
    buttons->addWidget(m_cancel);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);

    connect(m_start, &QPushButton::clicked, this, &DatabaseCheckWindow::start);
    // Cancelling only sets the flag; run sees it after its current step, and finish still follows
    // with a cancelled report.
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_cancelFlag = true; });
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    resize(620, 480);
}

DatabaseCheckWindow::~DatabaseCheckWindow()
{
    // Setting the flag first makes the job stop at its next step, so the wait is short. The job's
    // callbacks use this window, so the job must end before the members are destroyed.
    m_cancelFlag = true;
    m_job.wait();
}

void DatabaseCheckWindow::closeEvent(QCloseEvent *event)
{
    // While a check runs the window refuses to close, since the job's callbacks point into it.
    if (m_running) {
        m_ctx.prompter().message(this, u"正在修复数据库，请等它完成或先取消。"_s, Title);
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void DatabaseCheckWindow::start()
{
    // Ignores a second start while a check is already running.
    if (m_running)
        return;
    bool ok = false;
    // The online list is read on the window's own connection, leaving out this workstation's IP.
    const QStringList others =
        DatabaseCheck(m_ctx.db()).otherWorkstations(m_ctx.session().ip(), &ok);
    // An online list that cannot be read counts as a refusal, not as nobody being online.
    if (!ok) {
        m_ctx.prompter().message(this,
                                 u"不能读取在线列表：%1"_s.arg(m_ctx.db().lastError().message),
                                 Title, Prompter::Icon::Warning);
        return;
    }
    if (!others.isEmpty()) {
        m_ctx.prompter().message(this, DatabaseCheck::othersOnlineText(others), Title,
                                 Prompter::Icon::Warning);
        return;
    }
    m_running = true;
    m_cancelFlag = false;
    m_start->setEnabled(false);
    m_cancel->setEnabled(true);
    m_report->clear();
    // A range of 0 to 0 shows a busy bar until the first progress call sets the real range.
    m_progress->setRange(0, 0);
    DatabaseCheck::Options options;
    options.reindex = m_reindex->isChecked();
    // Given the settings rather than this connection, run works on a connection opened for the
    // job.
    m_job.start<DatabaseCheck::Report>(
        this, m_ctx.db().settings(),
        [this, options](ExamDatabase &db) {
            return DatabaseCheck(db).run(
                options,
                [this](int done, int total, const QString &step) {
                    // Progress arrives on the job's thread; queuing the update onto this window
                    // keeps widget calls on the GUI thread. The values are captured by copy so
                    // they outlive the callback.
                    QMetaObject::invokeMethod(
                        this,
                        [this, done, total, step] {
                            m_progress->setRange(0, total);
                            m_progress->setValue(done);
                            m_step->setText(step);
                        },
                        Qt::QueuedConnection);
                },
                &m_cancelFlag);
        },
        [this](const DatabaseCheck::Report &report) { finish(report); });
}

void DatabaseCheckWindow::finish(const DatabaseCheck::Report &report)
{
    m_running = false;
    m_start->setEnabled(true);
    m_cancel->setEnabled(false);
    // If no progress call arrived, the bar is still in busy mode; a range of 0 to 1 lets it show a
    // value.
    if (m_progress->maximum() == 0)
        m_progress->setRange(0, 1);
    // On success the bar is filled; on failure or cancel it stays where the last reported step
    // left it.
    m_progress->setValue(report.ok ? m_progress->maximum() : m_progress->value());
    m_step->setText(report.ok ? u"完成"_s : QString());
    m_report->setPlainText(DatabaseCheck::reportText(report));
    // Emitted after the buttons and report are updated, whether the check succeeded, failed or was
    // cancelled.
    emit checkFinished();
}

} // namespace exam
