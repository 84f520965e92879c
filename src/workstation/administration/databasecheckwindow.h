#pragma once

#include "common/databasejob.h"
#include "workstation/administration/databasecheck.h"

#include <QWidget>

#include <atomic>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace exam {

class WorkstationContext;

// 修复数据库: runs the database check on a thread of its own, with a connection of its
// own, showing each step; the report stays in the window.
class DatabaseCheckWindow : public QWidget
{
    Q_OBJECT
public:
    explicit DatabaseCheckWindow(const WorkstationContext &context, QWidget *parent = nullptr);
    ~DatabaseCheckWindow() override;

    bool isRunning() const { return m_running; }

signals:
    void checkFinished();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void start();
    void finish(const DatabaseCheck::Report &report);

    const WorkstationContext &m_ctx;
    QCheckBox *m_reindex;
    QPushButton *m_start;
    QPushButton *m_cancel;
    QProgressBar *m_progress;
    QLabel *m_step;
    QPlainTextEdit *m_report;
    DatabaseJob m_job;
    std::atomic_bool m_cancelFlag{false};
    bool m_running = false;
};

} // namespace exam
