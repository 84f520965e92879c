#include "workstation/registration/visitgrid.h"

#include "ui/windowparts.h"
#include "workstation/registration/visitlistmodel.h"

#include <QHeaderView>
#include <QTableView>

namespace exam {

// Puts a new visit list model, owned by the view, into the grid and sets the grid's look and
// column widths.
VisitListModel *attachVisitList(ExamDatabase &db, QTableView *view)
{
    auto *model = new VisitListModel(db, view);
    view->setModel(model);
    setUpChoiceGrid(view);
    const QList<int> columnWidths = VisitListModel::widths();
    for (int i = 0; i < columnWidths.size(); ++i)
        view->setColumnWidth(i, columnWidths.at(i) + 20);
    view->horizontalHeader()->setStretchLastSection(true);
    view->setWordWrap(false);
    return model;
}

} // namespace exam
