#pragma once

class QTableView;

namespace exam {

class ExamDatabase;
class VisitListModel;

// Shows a new visit list in a read-only, row-selecting grid with the visit columns' widths.
VisitListModel *attachVisitList(ExamDatabase &db, QTableView *view);

} // namespace exam
