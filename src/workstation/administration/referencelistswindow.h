#pragma once

#include "workstation/administration/referencelists.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace exam {

class WorkstationContext;

// One list of 科室医生: the grid of its entries and the boxes of the chosen one, with
// 新增, 保存, 删除 as the small dictionaries have them.
class ReferenceListPage : public QWidget
{
    Q_OBJECT
public:
    ReferenceListPage(const WorkstationContext &context, ReferenceLists::List list,
                      QWidget *parent = nullptr);

    void reload();

private:
    void showEntry(int row);
    void addNew();
    void save();
    void remove();
    bool succeeded(bool ok);

    const WorkstationContext &m_ctx;
    ReferenceLists m_lists;
    ReferenceLists::List m_list;
    QList<ReferenceLists::Entry> m_entries;
    qint64 m_editing = 0; // the entry in the boxes; 0 for a new one
    QTableWidget *m_grid;
    QLineEdit *m_name;
    QComboBox *m_detail = nullptr;
    QCheckBox *m_hidden;
    QPushButton *m_remove;
};

// 科室医生: the requesting departments, the requesting doctors and the patient categories
// that registration offers, one page each.
class ReferenceListsWindow : public QWidget
{
    Q_OBJECT
public:
    explicit ReferenceListsWindow(const WorkstationContext &context, QWidget *parent = nullptr);
};

} // namespace exam
