#pragma once

#include "schema/schema.h"

#include <QGroupBox>

class QGridLayout;
class QLineEdit;
class QPlainTextEdit;

namespace exam {

struct ReportData;
struct ResultSave;
struct WorklistRequest;

// The result panel of one department in the result entry window: it shows the chosen
// request's stored results in its fields, collects what the operator entered for a save
// and for a report, and is locked while the request is saved. The ECG panel
// (分组框心电图室) is this class itself: it has no fields.
class ResultPanel : public QGroupBox
{
public:
    // Titled with the department's name.
    ResultPanel(const QString &objectName, Department department, QWidget *parent = nullptr);

    // Another patient was chosen: what was entered is emptied.
    virtual void clearEntries() {}
    // A request was chosen: its stored results into the fields.
    virtual void fill(const WorklistRequest &) {}
    // What the fields hold, into what a save stores and into what a report prints.
    virtual void collect(ResultSave &) const {}
    virtual void collect(ReportData &) const {}
    // Locked: nothing can be entered (no request chosen, or a saved one).
    virtual void setLocked(bool) {}
    // The chosen request was saved with what the fields hold.
    virtual void saved() {}
};

// The findings of radiology (分组框放射科: 检查位置, 影像所示, 意见, 建议) and of
// B-ultrasound (分组框B超室: 部位, 所示, 意见). The position box shows the position saved
// with the request, or the item's name for a request without one.
class FindingsPanel : public ResultPanel
{
public:
    static FindingsPanel *radiology(QWidget *parent = nullptr);
    static FindingsPanel *ultrasound(QWidget *parent = nullptr);

    void clearEntries() override;
    void fill(const WorklistRequest &request) override;
    void collect(ResultSave &save) const override;
    void collect(ReportData &report) const override;
    void setLocked(bool locked) override;

private:
    FindingsPanel(const QString &objectName, Department department, QWidget *parent);
    QLineEdit *addLine(const QString &name, const QString &label);
    QPlainTextEdit *addText(const QString &name, const QString &label, int lines, int stretch);
    QList<QWidget *> fields() const;

    QGridLayout *m_form = nullptr;
    QLineEdit *m_position = nullptr;
    QPlainTextEdit *m_findings = nullptr;
    QPlainTextEdit *m_opinion = nullptr;
    QPlainTextEdit *m_advice = nullptr; // radiology only
};

} // namespace exam
