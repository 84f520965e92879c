#pragma once

#include "workstation/core/workstationcontext.h"
#include "workstation/results/commonresultstore.h"

#include <QList>
#include <QWidget>

class QComboBox;
class QLineEdit;
class QTableWidget;

namespace exam {

// 常用结果值 (caption "编辑常用结果"): the common laboratory result sets, one row at a time.
// 新增 starts a new set, 保存 stores the boxes into the chosen set (or the new one),
// 删除 removes the chosen set.
class CommonResultsWindow : public QWidget
{
    Q_OBJECT
public:
    explicit CommonResultsWindow(const WorkstationContext &context, QWidget *parent = nullptr);

private:
    void buildUi();
    void fillGrid(qint64 chosenId = 0);
    void showRow(int row);
    void clearBoxes();
    void newRow();
    void save();
    void remove();

    WorkstationContext m_ctx;
    CommonResultStore m_store;
    QList<CommonResult> m_rows;
    qint64 m_chosenId = 0; // the set shown; 0 after 新增 or before any choice

    QTableWidget *m_grid = nullptr;
    QList<QLineEdit *> m_results; // 编辑框结果名称1 … 15
    QLineEdit *m_name = nullptr;  // 编辑框结果名称112
    QComboBox *m_item = nullptr;  // 组合框项目名称
};

} // namespace exam
