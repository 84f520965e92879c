#pragma once

#include "workstation/administration/periodstart.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace exam {

class BackupTask;
class WorkstationContext;

// 初始化: the server's restore passphrase, the first question, the backup of everything
// (its progress shown), the second question naming the backup and how many visits go,
// then the tables emptied.
class PeriodStartWindow : public QWidget
{
    Q_OBJECT
public:
    explicit PeriodStartWindow(const WorkstationContext &context, QWidget *parent = nullptr);
    ~PeriodStartWindow() override;

    bool isBusy() const { return m_task != nullptr; }

signals:
    void finished(bool emptied);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void start();
    void backupDone();
    void showCounts();

    const WorkstationContext &m_ctx;
    QLabel *m_counts;
    QLineEdit *m_passphrase;
    QPushButton *m_start;
    QProgressBar *m_progress;
    QTimer *m_poll;
    BackupTask *m_task = nullptr;
};

} // namespace exam
