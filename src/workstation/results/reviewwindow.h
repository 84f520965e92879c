#pragma once

#include "workstation/core/workstationcontext.h"
#include "workstation/reports/reviewstore.h"
#include "workstation/results/resultstore.h"

#include <QHash>
#include <QList>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace exam {

// 结果审核: the saved results of the operator's department that wait for review, the
// oldest first (every category for the administrator). Choosing one shows its results
// with their prompt symbols and the delta check, or its findings, and its examiner; 审核
// releases it, 退回 returns it to the examiner with a reason. A result the operator saved,
// or one that changed since it was listed, is refused with the reason.
class ReviewWindow : public QWidget
{
    Q_OBJECT
public:
    explicit ReviewWindow(const WorkstationContext &context, QWidget *parent = nullptr);

    // Lists the waiting results again.
    void refresh();

private:
    void showRequest(int row);
    // Whether the operator holds 是否审核 now; says so when not.
    bool mayReview();
    void release();
    void giveBack();
    // The chosen request leaves the list after a decision, or after a refusal that says
    // it changed; the list is read again then.
    void decided(bool ok, const QString &error);
    const PendingReview *chosen() const;

    WorkstationContext m_ctx;
    ReviewStore m_store;
    ResultStore m_results;
    QString m_category; // empty: every category
    QList<PendingReview> m_pending;
    QHash<QString, LabItemRow> m_items; // the catalogue rows read so far
    std::optional<PromptSymbols> m_symbols;

    QTableWidget *m_list = nullptr;
    QTableWidget *m_lines = nullptr;
    QPlainTextEdit *m_findings = nullptr;
    QLabel *m_summary = nullptr;
    QPushButton *m_releaseButton = nullptr;
    QPushButton *m_returnButton = nullptr;
};

} // namespace exam
