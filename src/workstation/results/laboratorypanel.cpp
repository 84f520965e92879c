/*
 * Runs the laboratory result rows of the result entry window. fill loads a request's results, its
 * item's sub-item names and ranges from ResultStore, any held analyser results and the patient's
 * previous results; evaluate then writes the prompt symbols and loadDeltas the delta column.
 * setLocked gates every result box and the analyser strip, and m_locked also keeps the 仪器结果 button
 * and the common results out of a saved request. Analyser values reach the rows either straight
 * from the strip's valuesWritten signal or, when held in the database, through the offer button,
 * whose taken ids collect hands to the save.
 */
#include "workstation/results/laboratorypanel.h"

#include "ui/prompter.h"
#include "workstation/results/analyserstrip.h"
#include "workstation/results/enterchain.h"
#include "workstation/results/liverautofill.h"
#include "workstation/results/resultentryparts.h"
#include "workstation/results/worklist.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

// The liver-function autofill of the whole program: total protein and albumin carry over
// from one request to the next.
LiverAutofill &liverAutofill()
{
    // A function-local static, built on first use and kept until the process ends, so the
    // remembered total protein and albumin outlive every panel and request.
    static LiverAutofill autofill;
    return autofill;
}

} // namespace

LaboratoryPanel::LaboratoryPanel(ExamDatabase &db, Prompter &prompter, const QString &siteDir,
                                 const LaboratoryControls &controls, QWidget *parent)
    : ResultPanel(u"分组框检验科"_s, Department::Laboratory, parent)
    , m_db(db)
    , m_prompter(prompter)
    , m_store(db)
    , m_commonResults(db)
    , m_analyserResults(db)
    , m_controls(controls)
{
    using namespace ResultEntryParts;
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(4);
    auto *rows = new QGridLayout;
    rows->setVerticalSpacing(2);
    rows->setHorizontalSpacing(4);
    // Grid row 0 holds these five headers and sub-item k sits in grid row k, so the header never
    // shifts the 1-based row numbers used throughout.
    const QStringList headers{u"检查项目"_s, u"检查结果"_s, u"参考值"_s, u"提示"_s, u"上次结果"_s};
    for (int c = 0; c < headers.size(); ++c)
        rows->addWidget(new QLabel(headers.at(c), this), 0, c, Qt::AlignCenter);
    for (int k = 1; k <= LabSubItemCount; ++k) {
        QLineEdit *name = lineEdit(this, u"编辑框项目%1"_s.arg(k), true);
        auto *result = new QComboBox(this);
        result->setObjectName(u"组合框结果%1"_s.arg(k));
        result->setEditable(true);
        result->setInsertPolicy(QComboBox::NoInsert);
        // The filter goes on both the combo box and its line edit because typed keys reach the
        // editable combo's line edit; eventFilter turns Enter in either one into resultEnter.
        result->installEventFilter(this);
        result->lineEdit()->installEventFilter(this);
        QLineEdit *reference = lineEdit(this, u"编辑框参考值%1"_s.arg(k), true);
        QLineEdit *prompt = lineEdit(this, u"编辑框提示%1"_s.arg(k), true);
        prompt->setFixedWidth(44);
        prompt->setAlignment(Qt::AlignCenter);
        name->setMaximumWidth(220);
        result->setMaximumWidth(260);
        reference->setMaximumWidth(240);
        rows->addWidget(name, k, 0);
        rows->addWidget(result, k, 1);
        rows->addWidget(reference, k, 2);
        QLineEdit *delta = lineEdit(this, u"编辑框上次结果%1"_s.arg(k), true);
        delta->setAccessibleName(u"上次结果%1"_s.arg(k));
        delta->setMaximumWidth(220);
        rows->addWidget(prompt, k, 3);
        rows->addWidget(delta, k, 4);
        // Every change of a result's text, typed or set through setResultText, recomputes that
        // row's delta against m_previous.
        connect(result, &QComboBox::editTextChanged, this, [this, k] { showDelta(k); });
        m_deltas << delta;
        m_subItems << name;
        m_results << result;
        m_references << reference;
        m_prompts << prompt;
    }
    rows->setColumnStretch(0, 3);
    rows->setColumnStretch(1, 4);
    rows->setColumnStretch(2, 3);
    // Beyond the widest the rows need, a wide window leaves the room on the right.
    rows->setColumnStretch(4, 2);
    rows->setColumnStretch(5, 1);
    layout->addLayout(rows);

    auto *tools = new QHBoxLayout;
    tools->addWidget(new QLabel(u"常用结果："_s, this));
    m_commonList = new QComboBox(this);
    m_commonList->setObjectName(u"组合框常用结果"_s);
    m_commonList->setMinimumWidth(160);
    m_commonList->setToolTip(u"右键按下将进行常用结果保存！"_s);
    m_commonList->installEventFilter(this);
    tools->addWidget(m_commonList);
    m_offerButton = new QPushButton(u"仪器结果"_s, this);
    m_offerButton->setObjectName(u"按钮仪器结果"_s);
    tools->addWidget(m_offerButton);
    tools->addStretch();
    // The strip gets the window's two status labels from LaboratoryControls and writes the
    // analyser state into them.
    m_analysers = new AnalyserStrip(prompter, siteDir, controls.serialStatus, this);
    tools->addWidget(m_analysers);
    layout->addLayout(tools);
    for (int p = 1; p <= 2; ++p) {
        layout->addWidget(m_analysers->heldRow(p));
        layout->addWidget(m_analysers->receiveBox(p));
    }
    layout->addStretch();

    connect(m_commonList, &QComboBox::activated, this, &LaboratoryPanel::chooseCommonResult);
    connect(m_offerButton, &QPushButton::clicked, this, &LaboratoryPanel::takeAnalyserResults);
    // values holds one optional per sub-item: index m writes row m + 1, and an empty entry leaves
    // that row untouched.
    connect(m_analysers, &AnalyserStrip::valuesWritten, this, [this](const SerialValues &values) {
        for (int m = 0; m < SerialProfile::SubItems; ++m) {
            if (values[m])
                setResultText(m + 1, *values[m]);
        }
    });
    // The common result names are read only here, at construction.
    fillCommonResults();
    // The panel starts locked, with no request chosen and the strip closed, until the window
    // unlocks it for an unsaved request.
    setLocked(true);
}

void LaboratoryPanel::clearEntries()
{
    // m_previous is cleared before the rows empty, so the deltas recomputed as each row clears
    // compare against nothing.
    m_item.clear();
    m_requestId = 0;
    m_previous.clear();
    for (int k = 1; k <= LabSubItemCount; ++k)
        setResultText(k, QString());
    m_offered.clear();
    setLocked(true);
}

void LaboratoryPanel::fill(const WorklistRequest &request)
{
    m_controls.specimenLabel->show();
    m_controls.specimen->show();
    // A failed read shows its error but the box still gets an empty list, so the panel goes on
    // filling.
    const auto specimens = m_store.specimenTypes();
    if (!specimens)
        ResultEntryParts::showError(m_prompter, this, u"标本类型读取失败！"_s,
                                    m_store.errorString());
    ResultEntryParts::setList(m_controls.specimen, specimens.value_or(QStringList()));

    m_item = request.item;
    m_requestId = request.id;
    m_controls.specimen->setEditText(request.specimen);
    // request.results is 0-based, so row k takes entry k − 1, and a missing entry blanks its row.
    for (int k = 1; k <= LabSubItemCount; ++k)
        setResultText(k, request.results.value(k - 1));
    m_offered.clear();
    // Only an unsaved request looks for held analyser results; a saved one keeps m_offered empty,
    // so 仪器结果 stays disabled. The offer below uses the current lock state, and the window calls
    // setLocked through applySavedState right after fill, which offers again with the new state.
    if (!request.saved && !m_analyserResults.heldFor(request.id, &m_offered))
        ResultEntryParts::showError(m_prompter, this, u"仪器结果读取失败！"_s,
                                    m_analyserResults.errorString());
    offerAnalyserResults();

    const auto item = m_store.labItem(request.item);
    if (!item)
        ResultEntryParts::showError(m_prompter, this, u"检查项目读取失败！"_s,
                                    m_store.errorString());
    // A missing item row falls back to a default LabItemRow, so names and references blank out and
    // evaluate gets no ranges unless found is set.
    m_labItem = item.value_or(LabItemRow());
    for (int k = 0; k < LabSubItemCount; ++k) {
        m_subItems.at(k)->setText(m_labItem.names.value(k));
        m_references.at(k)->setText(m_labItem.references.value(k));
        // The prompts are cleared so evaluate starts from empty symbols rather than the previous
        // request's.
        m_prompts.at(k)->clear();
    }
    // evaluate needs the names, results and ranges set above; loadDeltas comes last and replaces
    // the deltas that showDelta computed from the old m_previous while the results were being set.
    evaluate();
    loadDeltas();
}

void LaboratoryPanel::loadDeltas()
{
    DeltaCheck check(m_db);
    const auto lines = check.previous(m_requestId);
    // The symbol is read only when the previous results came back; either failure shows one
    // message with check's error text, and the missing part falls back to empty.
    const auto symbol = lines ? check.symbol() : std::nullopt;
    if (!lines || !symbol)
        ResultEntryParts::showError(m_prompter, this, u"上次结果读取失败！"_s, check.errorString());
    m_previous = lines.value_or(QList<DeltaLine>());
    m_deltaSymbol = symbol.value_or(QString());
    for (int k = 1; k <= LabSubItemCount; ++k)
        showDelta(k);
}

void LaboratoryPanel::showDelta(int k)
{
    // value() gives a default DeltaLine past the end of m_previous, so a row with no previous
    // result still gets whatever text against produces; a flagged line gets a space and the delta
    // symbol appended.
    const DeltaLine line = m_previous.value(k - 1).against(m_results.at(k - 1)->currentText());
    m_deltas.at(k - 1)->setText(line.flagged ? line.text() + u' ' + m_deltaSymbol : line.text());
}

void LaboratoryPanel::collect(ResultSave &save) const
{
    save.specimen = m_controls.specimen->currentText();
    save.results = resultTexts();
    // The ids in m_taken go with the save; any offer made since the last take has emptied the
    // list.
    save.analyserResults = m_taken;
}

void LaboratoryPanel::setLocked(bool locked)
{
    // Each unlock offers the result words as they are stored now.
    QStringList words;
    // The result word list is read only on unlock, so locking makes no read; setList keeps each
    // box's text while its list is replaced.
    if (!locked) {
        const auto stored = m_store.resultWords();
        if (!stored)
            ResultEntryParts::showError(m_prompter, this, u"结果方式读取失败！"_s,
                                        m_store.errorString());
        words = stored.value_or(QStringList());
    }
    for (QComboBox *result : std::as_const(m_results)) {
        if (!locked)
            ResultEntryParts::setList(result, words);
        result->setEnabled(!locked);
    }
    // m_locked is set before offerAnalyserResults, which reads it to enable the button.
    m_locked = locked;
    // A locked panel closes the strip to every item and hands it lockedText as the reason; an
    // unlocked one opens it for the chosen item.
    m_analysers->setOpenItem(locked ? std::nullopt : std::optional(m_item), lockedText());
    offerAnalyserResults();
}

QString LaboratoryPanel::lockedText() const
{
    // An empty m_item means no request is chosen, so the text asks for one; otherwise the request
    // is saved and needs 修改.
    return m_item.isEmpty() ? u"请先选择要写入结果的检验申请！"_s
                            : u"结果已保存，请先点击【修改】！"_s;
}

void LaboratoryPanel::saved()
{
    // Clearing m_offered and offering again disables 仪器结果 and empties m_taken, so the ids just
    // saved are not sent with a later save.
    m_offered.clear();
    offerAnalyserResults();
    evaluate();
    loadDeltas();
}

// The button is open while the request is open and results wait for it; a new offer
// forgets what an earlier one filled.
void LaboratoryPanel::offerAnalyserResults()
{
    m_taken.clear();
    for (QComboBox *box : std::as_const(m_results)) {
        box->setToolTip(QString());
        box->setAccessibleDescription(QString());
    }
    m_offerButton->setEnabled(!m_locked && !m_offered.isEmpty());
    m_offerButton->setToolTip(m_offered.isEmpty() ? QString()
                                                  : u"%1 个仪器结果待取"_s.arg(m_offered.size()));
}

// Each mapped row gets the newest result for it.
void LaboratoryPanel::takeAnalyserResults()
{
    m_taken.clear();
    QSet<int> filled;
    // m_offered is newest first, so the first result for a row wins and filled skips the older
    // ones: two results for row 3 put the newer value in the row and only its id in m_taken.
    // Sub-items outside 1 to LabSubItemCount are skipped.
    for (const OfferedResult &offered : std::as_const(m_offered)) {
        if (offered.subItem < 1 || offered.subItem > LabSubItemCount ||
            filled.contains(offered.subItem))
            continue;
        filled.insert(offered.subItem);
        setResultText(offered.subItem, offered.value);
        // The analyser's measurement time is shown when valid, otherwise the time the result was
        // received.
        const QDateTime time =
            offered.held.measured.isValid() ? offered.held.measured : offered.held.received;
        const QString source =
            u"%1 %2"_s.arg(offered.held.analyser, time.toString(u"yyyy-MM-dd HH:mm:ss"_s));
        m_results.at(offered.subItem - 1)->setToolTip(source);
        m_results.at(offered.subItem - 1)->setAccessibleDescription(source);
        m_taken << offered.held.id;
    }
    // The prompt symbols follow the new values; the deltas already followed through
    // editTextChanged.
    evaluate();
}

QStringList LaboratoryPanel::subItemNames() const
{
    QStringList names;
    for (const QLineEdit *box : m_subItems)
        names << box->text();
    return names;
}

QStringList LaboratoryPanel::resultTexts() const
{
    QStringList texts;
    for (const QComboBox *box : m_results)
        texts << box->currentText();
    return texts;
}

void LaboratoryPanel::setResultText(int row, const QString &text)
{
    // value() gives null for a row outside 1 to 15, so such a row is ignored.
    QComboBox *box = m_results.value(row - 1);
    if (!box)
        return;
    // Clearing the index first detaches the box from any chosen list word, so currentText returns
    // the text set next; the text change refreshes the row's delta through editTextChanged.
    box->setCurrentIndex(-1);
    box->setEditText(text);
}

void LaboratoryPanel::evaluate()
{
    const auto symbols = m_store.promptSymbols();
    if (!symbols) {
        ResultEntryParts::showError(m_prompter, this, u"提示符读取失败！"_s, m_store.errorString());
        // Without the symbols the prompts are left as they are.
        return;
    }
    LabRequestValues values;
    values.itemName = m_item;
    values.subItemNames = subItemNames();
    values.results = resultTexts();
    // Ranges are passed only for an item the catalogue found.
    if (m_labItem.found)
        values.ranges = m_labItem.ranges;
    QStringList prompts;
    for (const QLineEdit *box : std::as_const(m_prompts))
        prompts << box->text();
    // The current prompt texts go in with the values and the returned list replaces them; a
    // missing entry blanks its prompt.
    const QStringList after = evaluateRequest(values, *symbols, prompts);
    for (int k = 0; k < LabSubItemCount; ++k)
        m_prompts.at(k)->setText(after.value(k));
}

void LaboratoryPanel::resultEnter(int row)
{
    const QStringList names = subItemNames();
    // The autofill runs before focus moves, so the next row already holds its value when the
    // cursor arrives: for 肝功能 with TP 70 in row 1 and ALB 40 in row 2, Enter in row 2 writes 30
    // into a 球蛋白 row 3.
    if (const auto next = liverAutofill().enterPressed(m_item, names, resultTexts(), row))
        setResultText(row + 1, *next);
    // EnterStep decides from the sub-item names whether another row in use follows; when none
    // does, saveRequested reaches the window's save.
    const EnterStep step = EnterStep::after(row, names);
    if (step.kind == EnterStep::Kind::Focus)
        m_results.at(step.row - 1)->setFocus(Qt::OtherFocusReason);
    else
        emit saveRequested();
}

bool LaboratoryPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            for (int k = 0; k < m_results.size(); ++k) {
                QComboBox *box = m_results.at(k);
                if (watched == box || watched == box->lineEdit()) {
                    resultEnter(k + 1);
                    // Enter is consumed so the combo box does not act on it as well.
                    return true;
                }
            }
        }
    } else if (event->type() == QEvent::MouseButtonPress && watched == m_commonList) {
        // Only the right button is taken; a left press still opens the list.
        if (static_cast<QMouseEvent *>(event)->button() == Qt::RightButton) {
            saveCommonResult();
            return true;
        }
    }
    return ResultPanel::eventFilter(watched, event);
}

void LaboratoryPanel::fillCommonResults()
{
    const auto names = m_commonResults.names();
    m_commonList->clear();
    if (names)
        m_commonList->addItems(*names);
    else
        ResultEntryParts::showError(m_prompter, this, u"常用结果读取失败！"_s,
                                    m_commonResults.errorString());
    // The box shows no name until one is picked; chooseCommonResult resets it the same way when
    // locked.
    m_commonList->setCurrentIndex(-1);
}

void LaboratoryPanel::chooseCommonResult(int index)
{
    if (index < 0)
        return;
    // A saved request's fields take nothing until 修改 unlocks them.
    if (m_locked) {
        m_commonList->setCurrentIndex(-1);
        m_prompter.message(this, lockedText(), u"提示"_s);
        return;
    }
    const auto result = m_commonResults.byName(m_commonList->itemText(index));
    // A failed lookup with no error text returns without a message.
    if (!result) {
        if (!m_commonResults.errorString().isEmpty())
            ResultEntryParts::showError(m_prompter, this, u"常用结果读取失败！"_s,
                                        m_commonResults.errorString());
        return;
    }
    // The stored results fill rows by position, row k from entry k − 1, and rows beyond the list
    // are blanked.
    for (int k = 1; k <= LabSubItemCount; ++k)
        setResultText(k, result->results.value(k - 1));
    m_results.first()->setFocus(Qt::OtherFocusReason);
}

void LaboratoryPanel::saveCommonResult()
{
    const auto name = m_prompter.input(this, u"常用结果"_s, u"请输入常用结果名称"_s, QString());
    if (!name)
        return;
    const QString question = u"点击【确定】保存！点击【取消】不保存！"_s;
    // Both confirmations must be answered OK; cancelling either stops before anything is written.
    for (const QString &title : {u"是否保存为常用结果！"_s, u"再次确认是否保存为常用结果！"_s}) {
        if (m_prompter.message(this, question, title, Prompter::Icon::Question,
                               Prompter::Buttons::OkCancel) != Prompter::Answer::Ok)
            return;
    }
    CommonResult result;
    result.name = *name;
    result.item = m_item;
    result.results = resultTexts();
    // add returns 0 when nothing was stored.
    if (m_commonResults.add(result) == 0) {
        m_prompter.message(this, u"保存失败！\n"_s + m_commonResults.errorString(),
                           ResultEntryParts::messageTitle(), Prompter::Icon::Warning);
        return;
    }
    m_prompter.message(this, u"保存成功！"_s, ResultEntryParts::messageTitle());
}

} // namespace exam
