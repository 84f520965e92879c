#pragma once

#include "workstation/administration/logbrowser.h"

#include <QWidget>

class QComboBox;
class QDateEdit;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;

namespace exam {

class QueryExport;
class WorkstationContext;

// 日志浏览: the operation log of every workstation, newest first, filtered by a range of
// days, the operator, the workstation and the action; fetched a page at a time as the grid
// scrolls, and exported to a workbook.
class LogBrowserWindow : public QWidget
{
    Q_OBJECT
public:
    explicit LogBrowserWindow(const WorkstationContext &context, QWidget *parent = nullptr);
    ~LogBrowserWindow() override;

    LogFilter chosenFilter() const;
    LogBrowserModel *model() const { return m_model; }

private:
    void search();
    void exportRows();
    void exportFinished(bool ok);

    const WorkstationContext &m_ctx;
    LogBrowserModel *m_model;
    QTableView *m_grid;
    QCheckBox *m_useDates;
    QDateEdit *m_from;
    QDateEdit *m_to;
    QComboBox *m_operator;
    QComboBox *m_workstation;
    QComboBox *m_action;
    QPushButton *m_search;
    QPushButton *m_export;
    QProgressBar *m_progress;
    QLabel *m_status;
    QueryExport *m_exporter;
    QString m_exportPath;
};

} // namespace exam
