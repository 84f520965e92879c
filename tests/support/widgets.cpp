/*
 * Drives Qt controls the way an operator would, finding each one by objectName through child<T>,
 * which ends the program when a control is missing. Checks that the operator would run into, such
 * as a disabled button, an absent entry or a control that takes no text, fail the running test
 * with QVERIFY2 or QFAIL instead.
 */
#include "support/widgets.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>

#include <algorithm>

namespace exam::test {

void click(const QObject &window, const QString &button)
{
    QAbstractButton *b = child<QAbstractButton>(window, button);
    QVERIFY2(b->isEnabled(), qPrintable(button + QStringLiteral(" is disabled")));
    b->click();
}

void trigger(const QObject &window, const QString &action)
{
    child<QAction>(window, action)->trigger();
}

void choose(QComboBox *combo, const QString &text)
{
    const int index = combo->findText(text);
    QVERIFY2(index >= 0, qPrintable(text + QStringLiteral(" is not in ") + combo->objectName()));
    combo->setCurrentIndex(index);
    // setCurrentIndex alone never emits activated, which Qt emits only for user choices; emitting
    // it by hand reaches slots tied to activated, even when the entry was already current.
    emit combo->activated(index);
}

void choose(const QObject &window, const QString &combo, const QString &text)
{
    choose(child<QComboBox>(window, combo), text);
}

void typeInto(const QObject &window, const QString &name, const QString &text)
{
    QWidget *w = child<QWidget>(window, name);
    // Casts are tried in order; a combo box that is not editable falls through to QFAIL.
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        edit->setText(text);
    else if (auto *plain = qobject_cast<QPlainTextEdit *>(w))
        plain->setPlainText(text);
    else if (auto *rich = qobject_cast<QTextEdit *>(w))
        rich->setPlainText(text);
    else if (auto *combo = qobject_cast<QComboBox *>(w); combo && combo->isEditable())
        combo->setEditText(text);
    else
        QFAIL(qPrintable(name + QStringLiteral(" takes no text")));
}

QString textOf(const QObject &window, const QString &name)
{
    QWidget *w = child<QWidget>(window, name);
    if (auto *label = qobject_cast<QLabel *>(w))
        return label->text();
    if (auto *button = qobject_cast<QAbstractButton *>(w))
        return button->text();
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        return edit->text();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(w))
        return plain->toPlainText();
    if (auto *rich = qobject_cast<QTextEdit *>(w))
        return rich->toPlainText();
    if (auto *combo = qobject_cast<QComboBox *>(w))
        return combo->currentText();
    // Like a missing control, an unreadable one ends the program; the return only satisfies the
    // compiler.
    qFatal("%s shows no text", qPrintable(name));
    return {};
}

void selectRow(QAbstractItemView *grid, int row, bool click)
{
    // Column 0 of the grids is the running number; the operator clicks the data.
    const int column = std::min(1, grid->model()->columnCount() - 1);
    // A negative row clears the selection with an invalid index; with click, that invalid index is
    // reported.
    const QModelIndex index = row < 0 ? QModelIndex() : grid->model()->index(row, column);
    QVERIFY2(row < 0 || index.isValid(), qPrintable(grid->objectName()));
    grid->setCurrentIndex(index);
    if (click)
        emit grid->clicked(index);
}

int rowCount(const QAbstractItemView *grid)
{
    return grid->model()->rowCount();
}

void tick(QListWidget *list, const QStringList &names)
{
    for (const QString &name : names) {
        const auto found = list->findItems(name, Qt::MatchExactly);
        // An exact match must find exactly one item: none or two both fail.
        QVERIFY2(found.size() == 1, qPrintable(name));
        found.first()->setCheckState(Qt::Checked);
    }
}

} // namespace exam::test
