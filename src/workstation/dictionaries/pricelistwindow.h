#pragma once

#include "workstation/core/workstationcontext.h"
#include "workstation/dictionaries/pricelist.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace exam {

class PriceListModel;
class SpreadsheetExchange;

// 检查项目设定 (menus X光项目 and B超项目): the imaging and ECG price list of the operator's
// department, with its exchange with a workbook.
class PriceListWindow : public QWidget
{
    Q_OBJECT
public:
    explicit PriceListWindow(const WorkstationContext &context, QWidget *parent = nullptr);

private:
    void buildUi();
    void fillList();
    void chooseRow(int row);
    void newRow();
    void save();
    void remove();
    void clearAll();
    void setBoxesEnabled(bool enabled);
    void exchangeFinished();
    void warn(const QString &text);

    WorkstationContext m_ctx;
    PriceList m_list;
    SpreadsheetExchange *m_exchange = nullptr;
    bool m_choosesCategory = false; // the administrator's combo box is shown
    bool m_importing = false;
    bool m_adding = false;
    int m_position = -1; // the row chosen in the grid

    QTableView *m_grid = nullptr;
    PriceListModel *m_model = nullptr;
    QLabel *m_categoryLabel = nullptr;
    QComboBox *m_category = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_price = nullptr;
    QWidget *m_form = nullptr;
    QPushButton *m_newButton = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_deleteButton = nullptr;
};

} // namespace exam
