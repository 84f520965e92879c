/*
 * One department's box of result fields in the result entry window. ResultPanel is the do-nothing
 * base; FindingsPanel builds its radiology or B-ultrasound variant through a factory that adds
 * labelled rows to a grid. The fill, clear, collect and lock calls each go over those same fields.
 * The optional advice box exists only in the radiology variant, so every method that touches it
 * checks for null first.
 */
#include "workstation/results/resultpanel.h"

#include "workstation/reports/reportdata.h"
#include "workstation/results/resultentryparts.h"
#include "workstation/results/resultstore.h"
#include "workstation/results/worklist.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

using namespace Qt::StringLiterals;

namespace exam {

// The group box's title comes from departmentName(), so the caption follows the department rather
// than the object name.
ResultPanel::ResultPanel(const QString &objectName, Department department, QWidget *parent)
    : QGroupBox(departmentName(department), parent)
{
    setObjectName(objectName);
}

// The grid is installed as this box's layout here, before any factory adds rows to it.
FindingsPanel::FindingsPanel(const QString &objectName, Department department, QWidget *parent)
    : ResultPanel(objectName, department, parent)
    , m_form(new QGridLayout(this))
{
}

// Each field is created in display order, because addLine and addText append below the rows
// already in the grid. The panel starts locked so that nothing can be typed before a request is
// chosen.
FindingsPanel *FindingsPanel::radiology(QWidget *parent)
{
    auto *panel = new FindingsPanel(u"分组框放射科"_s, Department::Radiology, parent);
    panel->m_position = panel->addLine(u"编辑框放射检查位置"_s, u"检查位置"_s);
    // The box is 8 lines tall with row stretch 3, so extra height goes mostly to the findings.
    panel->m_findings = panel->addText(u"编辑框放射影像所示"_s, u"影像所示："_s, 8, 3);
    panel->m_opinion = panel->addText(u"编辑框放射意见"_s, u"意    见："_s, 4, 2);
    panel->m_advice = panel->addText(u"编辑框放射建议1"_s, u"建    议："_s, 2, 1);
    panel->setLocked(true);
    return panel;
}

// This variant never sets m_advice, so it keeps three fields, and every advice branch skips it.
FindingsPanel *FindingsPanel::ultrasound(QWidget *parent)
{
    auto *panel = new FindingsPanel(u"分组框B超室"_s, Department::Ultrasound, parent);
    panel->m_position = panel->addLine(u"编辑框B超部位"_s, u"检查部位："_s);
    panel->m_findings = panel->addText(u"编辑框B超所示"_s, u"B超所示："_s, 10, 2);
    panel->m_opinion = panel->addText(u"编辑框B超意见"_s, u"意    见："_s, 5, 1);
    panel->setLocked(true);
    return panel;
}

// The label goes in column 0 and the edit in column 1 of the next row after the rows already
// added.
QLineEdit *FindingsPanel::addLine(const QString &name, const QString &label)
{
    QLineEdit *edit = ResultEntryParts::lineEdit(this, name);
    const int row = m_form->rowCount();
    m_form->addWidget(new QLabel(label, this), row, 0);
    m_form->addWidget(edit, row, 1);
    return edit;
}

// The label is top-aligned so that it stays level with the first line of a tall box. The row's
// stretch weights how much extra height the row takes against the other rows.
QPlainTextEdit *FindingsPanel::addText(const QString &name, const QString &label, int lines,
                                       int stretch)
{
    QPlainTextEdit *edit = ResultEntryParts::textBox(this, name, lines);
    const int row = m_form->rowCount();
    m_form->addWidget(new QLabel(label, this), row, 0, Qt::AlignTop);
    m_form->addWidget(edit, row, 1);
    m_form->setRowStretch(row, stretch);
    return edit;
}

// m_advice is appended only when it exists, so the list has four fields for radiology and three
// for B-ultrasound.
QList<QWidget *> FindingsPanel::fields() const
{
    QList<QWidget *> out{m_position, m_findings, m_opinion};
    if (m_advice)
        out << m_advice;
    return out;
}

void FindingsPanel::clearEntries()
{
    m_position->clear();
    // m_advice may be null in the initialiser list; the null check skips it.
    for (QPlainTextEdit *box : {m_findings, m_opinion, m_advice}) {
        if (box)
            box->clear();
    }
}

void FindingsPanel::fill(const WorklistRequest &request)
{
    // The position box falls back to the item name when the request has no stored position. For
    // example, position "" with item "胸部正位" shows "胸部正位".
    m_position->setText(request.position.isEmpty() ? request.item : request.position);
    m_findings->setPlainText(request.findings);
    m_opinion->setPlainText(request.opinion);
    if (m_advice)
        m_advice->setPlainText(request.advice);
}

void FindingsPanel::collect(ResultSave &save) const
{
    save.position = m_position->text();
    save.findings = m_findings->toPlainText();
    save.opinion = m_opinion->toPlainText();
    if (m_advice)
        save.advice = m_advice->toPlainText();
}

// The position box feeds the report's bodySite. Advice is left untouched for a panel without that
// box.
void FindingsPanel::collect(ReportData &report) const
{
    report.bodySite = m_position->text();
    report.findings = m_findings->toPlainText();
    report.opinion = m_opinion->toPlainText();
    if (m_advice)
        report.advice = m_advice->toPlainText();
}

// Disabling, rather than making the fields read-only, greys out every field the panel has.
void FindingsPanel::setLocked(bool locked)
{
    for (QWidget *field : fields())
        field->setEnabled(!locked);
}

} // namespace exam
