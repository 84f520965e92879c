#pragma once

#include "analysers/analyserstore.h"
#include "workstation/results/commonresultstore.h"
#include "workstation/results/deltacheck.h"
#include "workstation/results/resultpanel.h"
#include "workstation/results/resultstore.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace exam {

class AnalyserStrip;
class ExamDatabase;
class Prompter;

// The laboratory's controls that the result entry window shows outside the panel: the
// specimen box among the patient boxes and the analysers' status labels in the caption
// strip. The panel drives them.
struct LaboratoryControls
{
    QLabel *specimenLabel = nullptr;
    QComboBox *specimen = nullptr;                          // 组合框标本类型
    std::array<QLabel *, 2> serialStatus{nullptr, nullptr}; // 透明标签串口状态1, 2
};

// 分组框检验科: the 15 result rows of a laboratory request (sub-item, result, reference
// range, prompt symbol), the common results (组合框常用结果) and the analysers. A chosen
// request shows its item's sub-items and ranges from the catalogue and its results with
// their prompt symbols. Enter moves through the rows in use, with the liver-function
// autofill, and asks for a save after the last one; the right button on the common results
// saves the results under a name. 仪器结果 fills the rows from the results the analysers
// sent for the request (its specimen number, or assigned to it) at one click, each row
// naming the analyser and time; the save takes them, so they are never offered again.
class LaboratoryPanel : public ResultPanel
{
    Q_OBJECT
public:
    LaboratoryPanel(ExamDatabase &db, Prompter &prompter, const QString &siteDir,
                    const LaboratoryControls &controls, QWidget *parent = nullptr);

    AnalyserStrip *analysers() const { return m_analysers; }

    void clearEntries() override;
    void fill(const WorklistRequest &request) override;
    void collect(ResultSave &save) const override;
    void setLocked(bool locked) override;
    // The prompt symbols are evaluated again.
    void saved() override;

signals:
    // Enter in the last result row in use.
    void saveRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void offerAnalyserResults();
    void takeAnalyserResults();
    void fillCommonResults();
    void chooseCommonResult(int index);
    void saveCommonResult();
    void evaluate();
    // The delta check beside each result (编辑框上次结果k): the patient's previous result,
    // its date and the change, with the delta symbol when the change is beyond the limit.
    // The previous results are read when a request is chosen or saved; the change follows
    // the result as it is typed or received.
    void loadDeltas();
    void showDelta(int k);
    void resultEnter(int row);
    void setResultText(int row, const QString &text);
    QStringList subItemNames() const;
    QStringList resultTexts() const;
    // Why the locked fields take nothing from the analysers or the common results.
    QString lockedText() const;

    ExamDatabase &m_db;
    Prompter &m_prompter;
    ResultStore m_store;
    CommonResultStore m_commonResults;
    AnalyserStore m_analyserResults;
    QList<OfferedResult> m_offered; // held for the chosen unsaved request, newest first
    QList<qint64> m_taken;          // those filled into the rows
    bool m_locked = true;
    LaboratoryControls m_controls;
    QString m_item; // 检查项目 of the chosen request; empty before one is chosen
    qint64 m_requestId = 0;
    QList<DeltaLine> m_previous; // of the chosen request's patient, sub-item 1 first
    QString m_deltaSymbol;
    LabItemRow m_labItem;

    QList<QLineEdit *> m_subItems;   // 编辑框项目1 … 15
    QList<QComboBox *> m_results;    // 组合框结果1 … 15
    QList<QLineEdit *> m_references; // 编辑框参考值1 … 15
    QList<QLineEdit *> m_prompts;    // 编辑框提示1 … 15
    QList<QLineEdit *> m_deltas;     // 编辑框上次结果1 … 15
    QComboBox *m_commonList = nullptr;
    QPushButton *m_offerButton = nullptr; // 按钮仪器结果
    AnalyserStrip *m_analysers = nullptr;
};

} // namespace exam
