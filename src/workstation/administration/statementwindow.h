#pragma once

#include "workstation/administration/statementreport.h"

#include <QWidget>

class QComboBox;
class QDateEdit;

namespace exam {

class ReportOutput;
class WorkstationContext;

// 报表打印: the statement, its day or month and department; 预览, 打印 and 存为PDF.
class StatementWindow : public QWidget
{
    Q_OBJECT
public:
    explicit StatementWindow(const WorkstationContext &context, QWidget *parent = nullptr);

    StatementReport::Request chosenRequest() const;
    // Where 预览 and 打印 go; the workstation's printers unless a test sets another.
    void setOutput(ReportOutput *output) { m_output = output; }

private:
    void deliver(bool preview);
    void savePdf();

    const WorkstationContext &m_ctx;
    QComboBox *m_kind;
    QDateEdit *m_day;
    QComboBox *m_department;
    ReportOutput *m_output;
};

} // namespace exam
