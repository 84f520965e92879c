/*
 * The review window lists the results waiting for review and shows the chosen one's details. It
 * then releases the result, or returns it with a reason, through ReviewStore. refresh() reloads
 * the list, resets the selection and empties the details. A change of selected row calls
 * showRequest(), which fills either the laboratory grid or the findings text. Catalogue rows and
 * prompt symbols read for laboratory items are cached for the window's lifetime. Every decision
 * first re-checks the operator's review right, and after a success the list is read again.
 */
#include "workstation/results/reviewwindow.h"

#include "ui/prompter.h"
#include "ui/windowparts.h"
#include "workstation/core/permissionset.h"
#include "workstation/core/sessioncontext.h"
#include "workstation/reports/reportdata.h"
#include "workstation/results/deltacheck.h"
#include "workstation/results/resultentryparts.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace exam {

// The category is worked out once from the login department, so the window lists only that
// category for as long as it is open.
ReviewWindow::ReviewWindow(const WorkstationContext &context, QWidget *parent)
    : QWidget(parent)
    , m_ctx(context)
    , m_store(context.db())
    , m_results(context.db())
    , m_category(Schema::categoryOfDepartment(context.session().department))
{
    setWindowFlag(Qt::Window);
    setObjectName(u"结果审核"_s);
    setWindowTitle(m_ctx.session().fullCaption());

    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    top->addWidget(headingLabel(u"结果审核"_s, this), 1);
    auto *refreshButton = namedButton(this, u"按钮审核刷新"_s, u"刷新"_s);
    m_releaseButton = namedButton(this, u"按钮审核"_s, u"审核"_s);
    m_returnButton = namedButton(this, u"按钮退回"_s, u"退回"_s);
    for (QPushButton *b : {refreshButton, m_releaseButton, m_returnButton})
        top->addWidget(b);
    layout->addLayout(top);

    m_list = choiceGrid(this, u"高级表格待审核"_s, u"待审核的结果"_s,
                        {u"病人单号"_s, u"姓名"_s, u"性别"_s, u"年龄"_s, u"检查项目"_s, u"检查者"_s,
                         u"检查日期"_s, u"修改次数"_s});
    m_list->setWordWrap(false);
    m_list->setColumnWidth(0, 110);
    m_list->setColumnWidth(6, 150);
    m_summary = new QLabel(this);
    m_summary->setObjectName(u"标签审核说明"_s);
    m_summary->setWordWrap(true);
    m_lines = choiceGrid(this, u"高级表格审核结果"_s, u"检查结果"_s,
                         {u"项目"_s, u"结果"_s, u"提示"_s, u"参考值"_s, u"上次结果"_s,
                          u"上次日期"_s, u"变化"_s, u"差值提示"_s});
    m_lines->setWordWrap(false);
    m_lines->setColumnWidth(0, 140);
    m_findings = new QPlainTextEdit(this);
    m_findings->setObjectName(u"编辑框审核所见"_s);
    m_findings->setAccessibleName(u"检查所见"_s);
    m_findings->setReadOnly(true);
    // The findings box starts hidden; showRequest() switches between it and the laboratory grid.
    m_findings->hide();

    auto *detail = new QWidget(this);
    auto *detailLayout = new QVBoxLayout(detail);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->addWidget(m_summary);
    detailLayout->addWidget(m_lines, 1);
    detailLayout->addWidget(m_findings, 1);
    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(m_list);
    split->addWidget(detail);
    layout->addWidget(split, 1);
    resize(980, 700);

    connect(refreshButton, &QPushButton::clicked, this, &ReviewWindow::refresh);
    connect(m_releaseButton, &QPushButton::clicked, this, &ReviewWindow::release);
    connect(m_returnButton, &QPushButton::clicked, this, &ReviewWindow::giveBack);
    // Only a change of row reloads the details; moving between columns of the same row does not.
    connect(m_list, &QTableWidget::currentCellChanged, this, [this](int row, int, int previous) {
        if (row != previous)
            showRequest(row);
    });
    // The first list is read while the window is being built.
    refresh();
}

void ReviewWindow::refresh()
{
    // A failed read leaves an empty list, and the error is shown after the grid has been cleared.
    const auto pending = m_store.pending(m_category);
    m_pending = pending.value_or(QList<PendingReview>());
    {
        // Signals are blocked while rows are refilled and the selection is cleared, so
        // showRequest() is not called once per change; it is called once below.
        const QSignalBlocker blocker(m_list);
        m_list->setRowCount(0);
        m_list->setRowCount(int(m_pending.size()));
        for (int r = 0; r < m_pending.size(); ++r) {
            const PendingReview &p = m_pending.at(r);
            setGridRow(m_list, r,
                       {p.patientNumber, p.name, p.sex, p.age, p.item, p.examiner,
                        dateTimeText(p.examined),
                        p.amendments > 0 ? QString::number(p.amendments) : QString()});
        }
        m_list->setCurrentCell(-1, -1);
    }
    showRequest(-1);
    if (!pending)
        ResultEntryParts::showError(m_ctx.prompter(), this, u"待审核结果读取失败！"_s,
                                    m_store.errorString());
}

const PendingReview *ReviewWindow::chosen() const
{
    const int row = m_list->currentRow();
    // The current row is bounds-checked against the cached list, so a cleared selection (-1) gives
    // null.
    return row >= 0 && row < m_pending.size() ? &m_pending.at(row) : nullptr;
}

void ReviewWindow::showRequest(int row)
{
    m_lines->setRowCount(0);
    m_findings->clear();
    // Both buttons are enabled only while a valid row is chosen.
    const PendingReview *p = row >= 0 && row < m_pending.size() ? &m_pending.at(row) : nullptr;
    m_releaseButton->setEnabled(p);
    m_returnButton->setEnabled(p);
    if (!p) {
        m_summary->setText(m_pending.isEmpty() ? u"没有待审核的结果。"_s
                                               : u"请选择要审核的结果。"_s);
        return;
    }
    m_summary->setText(u"%1　%2　检查者：%3　检查日期：%4"_s.arg(p->name, p->item, p->examiner,
                                                                 dateTimeText(p->examined)));
    // Laboratory results are shown in the grid; any other category shows its findings as text.
    const bool laboratory = p->category == Schema::categoryOfDepartment(Department::Laboratory);
    m_lines->setVisible(laboratory);
    m_findings->setVisible(!laboratory);
    if (!laboratory) {
        QStringList text;
        const std::pair<QString, QString> parts[] = {{u"检查部位"_s, p->position},
                                                     {u"影像所示"_s, p->findings},
                                                     {u"意见"_s, p->opinion},
                                                     {u"建议"_s, p->advice}};
        // Only non-empty parts are shown, each as its label line followed by its text, separated
        // by blank lines. For example, a request with only a position and an opinion shows two
        // paragraphs.
        for (const auto &[label, value] : parts) {
            if (!value.isEmpty())
                text << label + u"：\n"_s + value;
        }
        m_findings->setPlainText(text.join(u"\n\n"_s));
        return;
    }

    // The catalogue row is cached per item name. A failed read caches nothing, so choosing the
    // item again retries the read.
    if (!m_items.contains(p->item)) {
        const auto item = m_results.labItem(p->item);
        if (!item) {
            ResultEntryParts::showError(m_ctx.prompter(), this, u"检查项目读取失败！"_s,
                                        m_results.errorString());
            return;
        }
        m_items.insert(p->item, *item);
    }
    // If the symbols could not be read, m_symbols stays empty, the next choice retries, and the
    // prompt column is left blank.
    if (!m_symbols)
        m_symbols = m_results.promptSymbols();
    const LabItemRow &item = m_items.value(p->item);
    const QStringList prompts =
        m_symbols ? evaluateRequest({p->item, item.names, p->results, item.ranges}, *m_symbols)
                  : QStringList();
    DeltaCheck delta(m_ctx.db());
    const auto deltas = delta.compare(p->id, p->results);
    const QString deltaSymbol = delta.symbol().value_or(QString());
    // A failed delta read is reported, but the rows are still listed without the previous-result
    // columns.
    if (!deltas)
        ResultEntryParts::showError(m_ctx.prompter(), this, u"上次结果读取失败！"_s,
                                    delta.errorString());
    for (int k = 0; k < LabSubItemCount; ++k) {
        const QString name = item.names.value(k);
        const QString result = p->results.value(k);
        // Sub-items with neither a name nor a result are skipped, so grid rows do not line up with
        // sub-item indexes. For example, if sub-item 3 is empty, sub-item 4 goes on grid row 3.
        if (name.isEmpty() && result.isEmpty())
            continue;
        const DeltaLine line = deltas ? deltas->value(k) : DeltaLine();
        const int r = m_lines->rowCount();
        m_lines->insertRow(r);
        setGridRow(m_lines, r,
                   {name, result, prompts.value(k), item.references.value(k), line.previous,
                    line.when.isValid() ? line.when.toString(u"yyyy-MM-dd"_s) : QString(),
                    line.change, line.flagged ? deltaSymbol : QString()});
    }
}

void ReviewWindow::decided(bool ok, const QString &error)
{
    // A failure is shown as a warning before any reload.
    if (!ok)
        m_ctx.prompter().message(this, error, ResultEntryParts::messageTitle(),
                                 Prompter::Icon::Warning);
    // Released, returned, or changed by someone else: the list as it is now.
    if (ok || error == ReviewStore::changedMeanwhileText())
        refresh();
}

bool ReviewWindow::mayReview()
{
    // The right as 权限表 holds it now: the administrator may have taken it since login.
    PermissionSet current;
    // A load that fails without error text falls through to the right check.
    if (!current.load(m_ctx.db(), m_ctx.session().operatorName) &&
        !current.errorString().isEmpty()) {
        ResultEntryParts::showError(m_ctx.prompter(), this, u"权限读取失败！"_s,
                                    current.errorString());
        return false;
    }
    if (current.allows(u"是否审核"_s))
        return true;
    // A missing right gives the permission refusal text, and no decision is sent.
    m_ctx.prompter().message(this, PermissionSet::refusalText(), u"警告："_s);
    return false;
}

void ReviewWindow::release()
{
    const PendingReview *p = chosen();
    if (!p || !mayReview())
        return;
    // The listed stamp goes with the decision, so the store can refuse a result that changed after
    // it was listed.
    const bool ok = m_store.release(p->id, p->stamp, m_ctx.session().operatorName);
    decided(ok, m_store.errorString());
}

void ReviewWindow::giveBack()
{
    const PendingReview *p = chosen();
    if (!p || !mayReview())
        return;
    const std::optional<QString> reason =
        m_ctx.prompter().input(this, u"退回"_s, u"请输入退回原因："_s);
    // Cancelling the prompt sends nothing; an empty reason that was confirmed is still passed on.
    if (!reason)
        return;
    const bool ok = m_store.giveBack(p->id, p->stamp, m_ctx.session().operatorName, *reason);
    decided(ok, m_store.errorString());
}

} // namespace exam
