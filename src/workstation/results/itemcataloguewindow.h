#pragma once

#include "workstation/core/workstationcontext.h"

#include "workstation/results/itemcatalogue.h"

#include <QList>
#include <QWidget>

class QLineEdit;
class QPushButton;
class QTableWidget;

namespace exam {

class ExamDatabase;

// 检查项目: edits the laboratory item catalogue row by row.
class ItemCatalogueWindow : public QWidget
{
    Q_OBJECT
public:
    explicit ItemCatalogueWindow(const WorkstationContext &context, QWidget *parent = nullptr);

private:
    void buildUi();
    void fillList();
    void showList(); // the items as the catalogue last read them
    void showItem(int row);
    void clearSubItems();
    void newItem();
    void save();
    void remove();

    WorkstationContext m_ctx;
    ItemCatalogue m_catalogue;
    bool m_isNew = false;
    int m_position = -1; // the item last chosen in the list
    QString m_storedPrice;

    QTableWidget *m_grid = nullptr;
    QLineEdit *m_category = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_price = nullptr;
    QList<QLineEdit *> m_subItems; // 编辑框1 … 编辑框105
};

} // namespace exam
