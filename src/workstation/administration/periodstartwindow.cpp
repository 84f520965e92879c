/*
 * Runs 初始化 from a window: checks the server's restore passphrase and that no other workstation is
 * online, asks the first question, and backs everything up on a BackupTask. When the backup
 * finishes, backupDone counts the rows, asks the second question and empties the tables through
 * PeriodStart. m_task is set from start until backupDone; while set it blocks another start and
 * closing the window, and a timer polls its progress every 200 ms. finished tells whether the
 * tables were emptied.
 */
#include "workstation/administration/periodstartwindow.h"

#include "backup/backuptask.h"
#include "backup/restorepassphrase.h"
#include "common/site.h"
#include "ui/prompter.h"
#include "ui/windowparts.h"
#include "workstation/administration/databasecheck.h"
#include "workstation/core/sessioncontext.h"
#include "workstation/core/workstationcontext.h"

#include <QCloseEvent>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace exam {

namespace {
const QString Title = u"初始化"_s;
}

PeriodStartWindow::PeriodStartWindow(const WorkstationContext &context, QWidget *parent)
    : QWidget(parent)
    , m_ctx(context)
    , m_poll(new QTimer(this))
{
    setWindowFlag(Qt::Window);
    setObjectName(Title);
    setWindowTitle(Title);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(headingLabel(u"开始新的时期"_s, this));
    // Only the text before the first line break, without the closing question.
    auto *about = new QLabel(PeriodStart::firstQuestion().section(u'\n', 0, 0), this);
    about->setObjectName(u"标签说明"_s);
    about->setWordWrap(true);
    layout->addWidget(about);
    m_counts = new QLabel(this);
    m_counts->setObjectName(u"标签数量"_s);
    layout->addWidget(m_counts);
    auto *form = new QFormLayout;
    m_passphrase = new QLineEdit(this);
    m_passphrase->setObjectName(u"编辑框恢复口令"_s);
    m_passphrase->setAccessibleName(u"服务器的恢复口令"_s);
    m_passphrase->setEchoMode(QLineEdit::Password);
    form->addRow(u"服务器的恢复口令："_s, m_passphrase);
    layout->addLayout(form);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(u"进度条备份"_s);
    m_progress->setAccessibleName(u"备份进度"_s);
    m_progress->setVisible(false);
    layout->addWidget(m_progress);
    layout->addStretch();
    auto *buttons = new QHBoxLayout;
    m_start = namedButton(this, u"按钮开始"_s, u"开始"_s);
    QPushButton *close = namedButton(this, u"按钮退出"_s, u"退出"_s);
    buttons->addStretch();
    buttons->addWidget(m_start);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    connect(m_start, &QPushButton::clicked, this, &PeriodStartWindow::start);
    connect(m_passphrase, &QLineEdit::returnPressed, this, &PeriodStartWindow::start);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    connect(m_poll, &QTimer::timeout, this, [this] {
        if (!m_task)
            return;
        const qint64 total = m_task->total();
        // With an unknown total the bar stays indefinite; otherwise progress is in thousandths,
        // e.g. 300 of 1200 done gives 250.
        m_progress->setRange(0, total > 0 ? 1000 : 0);
        if (total > 0)
            m_progress->setValue(int(m_task->done() * 1000 / total));
    });
    showCounts();
    resize(520, 300);
}

PeriodStartWindow::~PeriodStartWindow()
{
    delete m_task; // waits for a running backup
}

void PeriodStartWindow::closeEvent(QCloseEvent *event)
{
    // Closing is refused while a backup runs.
    if (m_task) {
        m_ctx.prompter().message(this, u"正在备份，请等它完成。"_s, Title);
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void PeriodStartWindow::showCounts()
{
    PeriodStart period(m_ctx.db());
    PeriodStart::Counts counts;
    if (period.count(&counts))
        m_counts->setText(
            u"现有 %1 个病人、%2 个检查申请、%3 张图片、%4 条日志。"_s.arg(counts.visits)
                .arg(counts.requests)
                .arg(counts.pictures)
                .arg(counts.logRows));
    else
        m_counts->setText(period.errorString());
}

void PeriodStartWindow::start()
{
    // A second start is ignored, including one from Enter in the passphrase box.
    if (m_task)
        return;
    Prompter &prompter = m_ctx.prompter();
    const QString keys = RestorePassphrase::sitePath();
    // Nothing proceeds unless this site has a server passphrase set.
    if (!RestorePassphrase::isSet(keys, RestorePassphrase::Kind::Server)) {
        prompter.message(this,
                         u"本站点没有服务器的恢复口令，请在服务器上设定后再初始化"
                         "（examsetup passphrase）。"_s,
                         Title, Prompter::Icon::Warning);
        return;
    }
    if (!RestorePassphrase::verify(keys, RestorePassphrase::Kind::Server, m_passphrase->text())) {
        prompter.message(this, u"恢复口令不对！"_s, Title, Prompter::Icon::Warning);
        m_passphrase->selectAll();
        return;
    }
    // Emptying the tables under other workstations' windows would pull the visits away
    // from the operators working on them.
    bool ok = false;
    const QStringList others =
        DatabaseCheck(m_ctx.db()).otherWorkstations(m_ctx.session().ip(), &ok);
    if (!ok || !others.isEmpty()) {
        prompter.message(this,
                         ok ? u"以下工作站仍在线，请先让它们退出后再初始化：\n"_s +
                                  others.join(u'\n')
                            : m_ctx.db().lastError().message,
                         Title, Prompter::Icon::Warning);
        return;
    }
    if (prompter.message(this, PeriodStart::firstQuestion(), Title, Prompter::Icon::Question,
                         Prompter::Buttons::OkCancel) != Prompter::Answer::Ok)
        return;

    // Makes sure 备份 exists before the backup file is named in it.
    QDir().mkpath(m_ctx.sitePath(u"备份"_s));
    const QString file = QDir(m_ctx.sitePath(u"备份"_s))
                             .filePath(PeriodStart::backupName(QDateTime::currentDateTime()));
    // The whole embedded database as it is, or the server's tables: what the server's own
    // backup keeps.
    m_task = m_ctx.db().engine() == Engine::Sqlite
                 ? new BackupTask(BackupTask::Kind::Snapshot, CopySet::Server,
                                  m_ctx.db().settings(), file)
                 : new BackupTask(BackupTask::Kind::Backup, CopySet::Server, m_ctx.db().settings(),
                                  file, Site::path(Site::backupTemplateName()));
    // The bar is indefinite until the poll reads a total.
    connect(m_task, &BackupTask::finished, this, &PeriodStartWindow::backupDone);
    m_start->setEnabled(false);
    m_progress->setRange(0, 0);
    m_progress->setVisible(true);
    m_poll->start(200);
    m_task->start();
}

void PeriodStartWindow::backupDone()
{
    m_poll->stop();
    m_progress->setVisible(false);
    m_start->setEnabled(true);
    // The outcome and file are read before the task is released; deleteLater lets it finish
    // emitting before it goes.
    const CopyOutcome outcome = m_task->outcome();
    const QString file = m_task->file();
    m_task->deleteLater();
    m_task = nullptr;
    Prompter &prompter = m_ctx.prompter();
    if (!outcome.ok()) {
        prompter.message(this, u"备份失败，没有初始化。\n"_s + outcome.error, Title,
                         Prompter::Icon::Warning);
        emit finished(false);
        return;
    }
    // Counted again after the backup, so the second question names what will be emptied now.
    PeriodStart period(m_ctx.db());
    PeriodStart::Counts counts;
    if (!period.count(&counts)) {
        prompter.message(this, period.errorString(), Title, Prompter::Icon::Warning);
        emit finished(false);
        return;
    }
    if (prompter.message(this, PeriodStart::secondQuestion(file, counts), Title,
                         Prompter::Icon::Warning,
                         Prompter::Buttons::OkCancel) != Prompter::Answer::Ok) {
        emit finished(false);
        return;
    }
    // Whether emptying fails or is declined, the backup already made stays in place.
    if (!period.empty()) {
        prompter.message(this, u"初始化失败，数据没有改变。\n"_s + period.errorString(), Title,
                         Prompter::Icon::Warning);
        emit finished(false);
        return;
    }
    // Refreshes the counts shown now that the tables are emptied.
    showCounts();
    prompter.message(
        this, u"初始化完成。初始化前的数据保存在：\n"_s + QDir::toNativeSeparators(file), Title);
    emit finished(true);
}

} // namespace exam
