/*
 * Lists the held analyser results that matched no request, and lets the operator assign one to a
 * request or discard it. The result grid and m_results stay in step row by row, and so do the
 * request grid and m_requests. chosenResult maps the current row back to its record. Choosing
 * another result empties the request list, because requests are looked up for one result only, and
 * 查找 fills that list again from the typed 病人单号. A successful assign or discard reloads everything
 * from the store, and every store failure is shown through succeeded.
 */
#include "workstation/instruments/unmatchedresultswindow.h"

#include "ui/prompter.h"
#include "ui/windowparts.h"
#include "workstation/core/sessioncontext.h"
#include "workstation/core/workstationcontext.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

const QString Title = u"未匹配结果"_s;

QString timeText(const QDateTime &time)
{
    // An invalid time shows as an empty cell instead of a formatted null.
    return time.isValid() ? time.toString(u"yyyy-MM-dd HH:mm:ss"_s) : QString();
}

} // namespace

UnmatchedResultsWindow::UnmatchedResultsWindow(const WorkstationContext &context, QWidget *parent)
    : QWidget(parent)
    , m_ctx(context)
    , m_store(context.db())
{
    setWindowFlag(Qt::Window);
    setObjectName(Title);
    setWindowTitle(Title);
    auto *layout = new QVBoxLayout(this);
    addCaptionStrip(layout, this, u"图片框1"_s);

    m_resultGrid = choiceGrid(this, u"表格未匹配结果"_s, Title,
                              {u"仪器"_s, u"标本编号"_s, u"仪器代码"_s, u"结果"_s, u"单位"_s,
                               u"标志"_s, u"测定时间"_s, u"接收时间"_s});
    layout->addWidget(m_resultGrid, 2);

    auto *assignBox = new QGroupBox(u"分配到检查申请"_s, this);
    assignBox->setObjectName(u"分组框分配"_s);
    auto *assignLayout = new QVBoxLayout(assignBox);
    auto *visitRow = new QHBoxLayout;
    auto *visitLabel = new QLabel(u"病人单号："_s, assignBox);
    m_visit = new QLineEdit(assignBox);
    m_visit->setObjectName(u"编辑框病人单号"_s);
    m_visit->setAccessibleName(u"病人单号"_s);
    visitLabel->setBuddy(m_visit);
    m_find = namedButton(assignBox, u"按钮查找"_s, u"查找"_s);
    visitRow->addWidget(visitLabel);
    visitRow->addWidget(m_visit);
    visitRow->addWidget(m_find);
    visitRow->addStretch();
    assignLayout->addLayout(visitRow);
    m_requestGrid =
        choiceGrid(assignBox, u"表格检查申请"_s, u"检查申请"_s, {u"检查项目"_s, u"标本编号"_s});
    assignLayout->addWidget(m_requestGrid, 1);
    layout->addWidget(assignBox, 1);

    auto *buttons = new QHBoxLayout;
    m_assign = namedButton(this, u"按钮分配"_s, u"分配"_s);
    m_discard = namedButton(this, u"按钮丢弃"_s, u"丢弃"_s);
    QPushButton *refresh = namedButton(this, u"按钮刷新"_s, u"刷新"_s);
    QPushButton *close = namedButton(this, u"按钮退出"_s, u"退出"_s);
    for (QPushButton *b : {m_assign, m_discard, refresh})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);

    // A request found for the previous result could otherwise be assigned to the new one, so the
    // request list is emptied whenever the chosen result changes.
    connect(m_resultGrid, &QTableWidget::currentCellChanged, this, [this] {
        m_requests.clear();
        m_requestGrid->setRowCount(0);
        showButtons();
    });
    connect(m_requestGrid, &QTableWidget::currentCellChanged, this,
            &UnmatchedResultsWindow::showButtons);
    connect(m_find, &QPushButton::clicked, this, &UnmatchedResultsWindow::findRequests);
    connect(m_visit, &QLineEdit::returnPressed, this, &UnmatchedResultsWindow::findRequests);
    connect(m_assign, &QPushButton::clicked, this, &UnmatchedResultsWindow::assign);
    connect(m_discard, &QPushButton::clicked, this, &UnmatchedResultsWindow::discard);
    connect(refresh, &QPushButton::clicked, this, &UnmatchedResultsWindow::fillResults);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    // Fills the grid at once; the refresh button runs the same load.
    fillResults();
    resize(960, 600);
}

bool UnmatchedResultsWindow::succeeded(bool ok)
{
    if (!ok)
        m_ctx.prompter().message(this, u"操作失败：%1"_s.arg(m_store.errorString()), u"警告："_s,
                                 Prompter::Icon::Warning);
    return ok;
}

const HeldResult *UnmatchedResultsWindow::chosenResult() const
{
    const int row = m_resultGrid->currentRow();
    // When no row is chosen the row is -1, and any row outside m_results gives null. Callers
    // therefore test only for null.
    return row >= 0 && row < m_results.size() ? &m_results.at(row) : nullptr;
}

void UnmatchedResultsWindow::showButtons()
{
    const bool chosen = chosenResult() != nullptr;
    m_find->setEnabled(chosen);
    m_discard->setEnabled(chosen);
    // Assigning needs both a result and one of the requests found for it; finding and discarding
    // need only the result.
    m_assign->setEnabled(chosen && m_requestGrid->currentRow() >= 0);
}

void UnmatchedResultsWindow::fillResults()
{
    // A failed load shows the warning and leaves an empty grid, not stale rows.
    if (!succeeded(m_store.unmatched(&m_results)))
        m_results.clear();
    {
        // Blocked so that filling the rows and choosing the first one does not run the
        // request-clearing handler; the same clearing follows once below.
        const QSignalBlocker block(m_resultGrid);
        m_resultGrid->setRowCount(int(m_results.size()));
        for (int row = 0; row < m_results.size(); ++row) {
            const HeldResult &r = m_results.at(row);
            setGridRow(m_resultGrid, row,
                       {r.analyser, r.specimen, r.code, r.value, r.unit, r.flags,
                        timeText(r.measured), timeText(r.received)});
        }
        m_resultGrid->setCurrentCell(m_results.isEmpty() ? -1 : 0, 0);
    }
    m_requests.clear();
    m_requestGrid->setRowCount(0);
    showButtons();
}

void UnmatchedResultsWindow::findRequests()
{
    const HeldResult *result = chosenResult();
    if (!result)
        return;
    // Looks up requests for the chosen result within the visit typed, trimmed of blanks; a failure
    // empties the list.
    if (!succeeded(m_store.assignableRequests(*result, m_visit->text().trimmed(), &m_requests)))
        m_requests.clear();
    {
        const QSignalBlocker block(m_requestGrid);
        m_requestGrid->setRowCount(int(m_requests.size()));
        for (int row = 0; row < m_requests.size(); ++row)
            setGridRow(m_requestGrid, row, {m_requests.at(row).item, m_requests.at(row).specimen});
        m_requestGrid->setCurrentCell(m_requests.isEmpty() ? -1 : 0, 0);
    }
    showButtons();
    // An empty list is told to the operator, even after a failure, so it is clear why assigning
    // stays disabled.
    if (m_requests.isEmpty())
        m_ctx.prompter().message(
            this, u"该病人没有未保存的、仪器代码“%1”对照的检查申请。"_s.arg(result->code), Title);
}

void UnmatchedResultsWindow::assign()
{
    const HeldResult *result = chosenResult();
    const int row = m_requestGrid->currentRow();
    // Does nothing unless a result is chosen and a request row within m_requests is chosen.
    if (!result || row < 0 || row >= m_requests.size())
        return;
    // The store records the session's operator. On success the reload empties the requests along
    // with the grids.
    if (succeeded(m_store.assign(result->id, m_requests.at(row).id, m_ctx.session().operatorName)))
        fillResults();
}

void UnmatchedResultsWindow::discard()
{
    const HeldResult *result = chosenResult();
    if (!result)
        return;
    // A cancelled prompt gives no value and discards nothing; the reason is passed as typed.
    const auto reason = m_ctx.prompter().input(this, Title, u"请输入丢弃的原因："_s, QString());
    if (!reason)
        return;
    // The store takes a list of result ids; here it holds only the chosen one.
    if (succeeded(m_store.discard({result->id}, *reason, m_ctx.session().operatorName)))
        fillResults();
}

} // namespace exam
