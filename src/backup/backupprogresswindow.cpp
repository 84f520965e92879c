/*
 * Shows a busy bar until the task knows its row count, then polls the task's atomic counters every
 * 100 ms to move the bar, because the copy runs on the task's own thread and sends no progress
 * signals. Showing the window queues start(), which starts the timer and then the task. The task's
 * finished signal stops the polling, draws the last count, emits copyFinished with the window
 * hidden and then closes the window. Close requests and reject() are refused while the task still
 * runs.
 */
#include "backup/backupprogresswindow.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace exam {

namespace {
constexpr int kPollMs = 100;
} // namespace

BackupProgressWindow::BackupProgressWindow(BackupTask *task, QWidget *parent)
    : QDialog(parent)
    , m_task(task)
{
    // The window becomes the task's parent, so the task is destroyed with the window, and the
    // task's destructor waits for its thread to end.
    m_task->setParent(this);
    const bool restoring = task->kind() == BackupTask::Kind::Restore;
    setObjectName(restoring ? u"恢复进度窗口"_s : u"备份进度窗口"_s);
    setWindowTitle(restoring ? u"数据恢复"_s : u"数据备份"_s);
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    m_caption = new QLabel(restoring ? u"正在恢复中……"_s : u"正在备份……"_s, this);
    m_caption->setObjectName(u"标签2"_s);
    m_maximum = new QLabel(this);
    m_maximum->setObjectName(u"标签1"_s);
    m_maximum->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(u"进度条1"_s);
    m_bar->setAccessibleName(m_caption->text());
    m_bar->setMinimumWidth(360);
    m_bar->setRange(0, 0); // busy until the number of rows is known

    auto *captions = new QHBoxLayout;
    captions->addWidget(m_caption);
    captions->addStretch();
    captions->addWidget(m_maximum);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(captions);
    layout->addWidget(m_bar);
    // Sizes settle before the window exists, not after it is shown.
    layout->activate();

    // The start button is created hidden, so start() normally runs from showEvent.
    m_startButton = new QPushButton(restoring ? u"恢复"_s : u"备份"_s, this);
    m_startButton->setObjectName(restoring ? u"按钮恢复"_s : u"按钮备份"_s);
    m_startButton->hide();
    m_clock.setObjectName(u"时钟1"_s);
    m_clock.setInterval(kPollMs);

    connect(m_startButton, &QPushButton::clicked, this, &BackupProgressWindow::start);
    connect(&m_clock, &QTimer::timeout, this, &BackupProgressWindow::showProgress);
    connect(m_task, &BackupTask::finished, this, &BackupProgressWindow::onFinished);
}

void BackupProgressWindow::start()
{
    // m_done matters after the end: the task would ignore a second start, but without this guard
    // the window would set the busy cursor and restart polling.
    if (m_task->isRunning() || m_done)
        return;
    setCursor(Qt::BusyCursor);
    m_clock.start();
    m_task->start();
}

void BackupProgressWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A zero-delay timer lets the show finish before the task starts.
    QTimer::singleShot(0, this, &BackupProgressWindow::start);
}

void BackupProgressWindow::showProgress()
{
    const qint64 total = m_task->total();
    if (total <= 0)
        return;
    // The bar counts in steps that fit its range however many rows there are.
    const qint64 scale = total > std::numeric_limits<int>::max() ? total / 1000000 + 1 : 1;
    // The range is set only once, at the first positive total, while maximum() is still 0 from the
    // busy range set in the constructor.
    if (m_bar->maximum() == 0) {
        m_bar->setRange(0, int(total / scale));
        m_maximum->setText(QString::number(total));
    }
    // done is clamped to total, so the bar never passes its maximum.
    m_bar->setValue(int(std::min(m_task->done(), total) / scale));
}

void BackupProgressWindow::onFinished()
{
    m_clock.stop();
    // One last poll, so that the bar shows the final count.
    showProgress();
    m_done = true;
    unsetCursor();
    hide();
    emit copyFinished();
    // closeEvent lets this close pass, because the task cleared its running flag before it emitted
    // finished.
    close();
}

void BackupProgressWindow::closeEvent(QCloseEvent *event)
{
    // A copy cannot be stopped half-way; the window goes when it ends.
    if (m_task->isRunning()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void BackupProgressWindow::reject()
{
    if (m_task->isRunning())
        return;
    QDialog::reject();
}

} // namespace exam
