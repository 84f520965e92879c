/*
 * Small builders for the result entry controls, each giving its widget an object name for tests
 * and screen readers, plus the shared warning shown when a read fails.
 */
#include "workstation/results/resultentryparts.h"

#include "ui/prompter.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace exam::ResultEntryParts {

QLineEdit *lineEdit(QWidget *parent, const QString &name, bool readOnly)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setReadOnly(readOnly);
    return edit;
}

QPlainTextEdit *textBox(QWidget *parent, const QString &name, int lines)
{
    auto *edit = new QPlainTextEdit(parent);
    edit->setObjectName(name);
    edit->setTabChangesFocus(true);
    const int line = edit->fontMetrics().lineSpacing();
    // Height is lines times the font's line spacing plus 10: at a spacing of 16, 10 lines give 170
    // pixels.
    edit->setMinimumHeight(line * lines + 10);
    return edit;
}

QPushButton *button(QWidget *parent, const QString &name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

QGroupBox *groupBox(QWidget *parent, const QString &name, const QString &title)
{
    auto *box = new QGroupBox(title, parent);
    box->setObjectName(name);
    return box;
}

void setList(QComboBox *combo, const QStringList &items)
{
    const QString text = combo->currentText();
    // Signals are blocked so emptying and refilling the list does not reach handlers such as the
    // laboratory delta; the saved text is put back after the index is cleared.
    const QSignalBlocker blocker(combo);
    combo->clear();
    combo->addItems(items);
    combo->setCurrentIndex(-1);
    combo->setEditText(text);
}

void showError(Prompter &prompter, QWidget *parent, const QString &what, const QString &detail)
{
    prompter.message(parent, detail.isEmpty() ? what : what + u'\n' + detail, messageTitle(),
                     Prompter::Icon::Warning);
}

QString messageTitle()
{
    return u"提示："_s;
}

} // namespace exam::ResultEntryParts
