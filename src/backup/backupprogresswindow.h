#pragma once

#include "backup/backuptask.h"

#include <QDialog>
#include <QTimer>

class QLabel;
class QProgressBar;
class QPushButton;

namespace exam {

// The backup or restore progress window: "正在备份……" or "正在恢复中……", the number of
// rows to copy and a bar that moves by rows. It starts its task when shown, stays
// responsive while the task runs on its own thread, cannot be closed before the end and
// closes itself then.
class BackupProgressWindow : public QDialog
{
    Q_OBJECT
public:
    // Takes the task over.
    explicit BackupProgressWindow(BackupTask *task, QWidget *parent = nullptr);

    BackupTask *task() const { return m_task; }
    bool isDone() const { return m_done; }
    // Starts the task (once); showing the window does it too.
    void start();

signals:
    // The task has ended (task()->outcome()); the window is hidden and about to close.
    void copyFinished();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void showProgress();
    void onFinished();

    BackupTask *m_task = nullptr;
    QLabel *m_caption = nullptr;
    QLabel *m_maximum = nullptr;
    QProgressBar *m_bar = nullptr;
    QPushButton *m_startButton = nullptr;
    QTimer m_clock;
    bool m_done = false;
};

} // namespace exam
