#pragma once

#include <QString>
#include <QStringList>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace exam {

class Prompter;

// Pieces the result entry window and its panels are built from: controls named for the
// tests and the screen readers, and the message of a read that failed.
namespace ResultEntryParts {

QLineEdit *lineEdit(QWidget *parent, const QString &name, bool readOnly = false);
// A multi-line box `lines` lines high; Tab moves on to the next control.
QPlainTextEdit *textBox(QWidget *parent, const QString &name, int lines);
QPushButton *button(QWidget *parent, const QString &name, const QString &caption);
QGroupBox *groupBox(QWidget *parent, const QString &name, const QString &title);
// Replaces a combo box's list and keeps the text it shows.
void setList(QComboBox *combo, const QStringList &items);
// "what", the reason below it, title "提示：", warning icon.
void showError(Prompter &prompter, QWidget *parent, const QString &what, const QString &detail);
// The title of the result entry window's messages.
QString messageTitle(); // "提示："

} // namespace ResultEntryParts

} // namespace exam
