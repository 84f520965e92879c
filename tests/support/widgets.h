#pragma once

// Driving windows as the operator would, by the objectName of their controls.

#include <QApplication>
#include <QObject>
#include <QString>
#include <QStringList>

class QAbstractItemView;
class QComboBox;
class QListWidget;

namespace exam::test {

// The control `name` inside `parent`. A missing control ends the test program with its
// name: every later step of the test would only fail for the same reason.
template<typename T = QWidget> T *child(const QObject *parent, const QString &name)
{
    T *c = parent->findChild<T *>(name);
    if (!c)
        qFatal("no control %s in %s", qPrintable(name), qPrintable(parent->objectName()));
    return c;
}

template<typename T = QWidget> T *child(const QObject &parent, const QString &name)
{
    return child<T>(&parent, name);
}

// Clicks the button `name`; a disabled button fails the test, as the operator could not
// click it either.
void click(const QObject &window, const QString &button);
// Triggers the menu or toolbar action `name`.
void trigger(const QObject &window, const QString &action);

// Chooses the entry `text` as the operator does: it becomes current and the box reports
// it as activated. An entry missing from the list fails the test.
void choose(QComboBox *combo, const QString &text);
void choose(const QObject &window, const QString &combo, const QString &text);

// Puts `text` into the edit box `name` (a line edit, a multi-line edit or an editable
// combo box).
void typeInto(const QObject &window, const QString &name, const QString &text);
// The text a control shows: label, button, edit box, multi-line edit or combo box.
QString textOf(const QObject &window, const QString &name);

// Makes grid row `row` current (-1: none), as a click on it does; with `click` the
// grid also reports the click.
void selectRow(QAbstractItemView *grid, int row, bool click = false);
int rowCount(const QAbstractItemView *grid);

// Ticks the entries `names` of a check list; an entry missing or listed twice fails.
void tick(QListWidget *list, const QStringList &names);

// The modal dialog shown now, when it is a T.
template<typename T> T *modalDialog()
{
    return qobject_cast<T *>(QApplication::activeModalWidget());
}

} // namespace exam::test
