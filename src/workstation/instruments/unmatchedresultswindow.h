#pragma once

#include "analysers/analyserstore.h"

#include <QList>
#include <QWidget>

class QLineEdit;
class QPushButton;
class QTableWidget;

namespace exam {

class WorkstationContext;

// 未匹配结果: the analysers' results that no request would be offered (no request carries
// their specimen number, or their code maps to none of its items). An operator assigns a
// result to a request of a visit, found by its 病人单号, among the unsaved requests whose
// item the code maps to (the result entry window then offers it with that request), or
// discards it with a reason.
class UnmatchedResultsWindow : public QWidget
{
    Q_OBJECT
public:
    explicit UnmatchedResultsWindow(const WorkstationContext &context, QWidget *parent = nullptr);

private:
    void fillResults();
    void findRequests();
    void assign();
    void discard();
    const HeldResult *chosenResult() const;
    void showButtons();
    // Tells the store's failure; false then.
    bool succeeded(bool ok);

    const WorkstationContext &m_ctx;
    AnalyserStore m_store;
    QList<HeldResult> m_results;
    QList<AssignableRequest> m_requests;

    QTableWidget *m_resultGrid = nullptr;
    QLineEdit *m_visit = nullptr;
    QTableWidget *m_requestGrid = nullptr;
    QPushButton *m_find = nullptr;
    QPushButton *m_assign = nullptr;
    QPushButton *m_discard = nullptr;
};

} // namespace exam
