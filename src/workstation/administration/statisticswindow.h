#pragma once

#include "common/databasejob.h"
#include "workstation/administration/statistics.h"

#include <QWidget>

#include <atomic>

class QChartView;
class QComboBox;
class QDateEdit;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace exam {

class WorkstationContext;

// 统计: the period and the grouping chosen, the figures as a table and a chart (bars by
// group, a line over time), exported to a workbook. The figures are computed on a thread
// of its own with a connection of its own, month by month, so a year shows progress and
// can be cancelled.
class StatisticsWindow : public QWidget
{
    Q_OBJECT
public:
    enum class Period { Day, Month, Year, Range };

    explicit StatisticsWindow(const WorkstationContext &context, QWidget *parent = nullptr);
    ~StatisticsWindow() override;

    Statistics::Request chosenRequest() const;
    bool isRunning() const { return m_running; }
    const Statistics::Result &result() const { return m_result; }

signals:
    void computed();

private:
    void periodChanged();
    void start();
    void finish(const Statistics::Result &result);
    void showChart();
    void exportTable();

    const WorkstationContext &m_ctx;
    QComboBox *m_period;
    QDateEdit *m_from;
    QDateEdit *m_to;
    QComboBox *m_grouping;
    QPushButton *m_start;
    QPushButton *m_cancel;
    QPushButton *m_export;
    QProgressBar *m_progress;
    QLabel *m_status;
    QTableWidget *m_table;
    QTableWidget *m_flags; // laboratory results flagged high or low, when there are any
    QChartView *m_chart;
    DatabaseJob m_job;
    std::atomic_bool m_cancelFlag{false};
    bool m_running = false;
    Statistics::Request m_shown;
    Statistics::Result m_result;
};

} // namespace exam
