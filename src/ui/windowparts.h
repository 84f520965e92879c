#pragma once

#include <QString>

class QAbstractItemView;
class QBoxLayout;
class QLabel;
class QTableView;
class QWidget;

namespace exam {

// Pieces that the workstation's data windows share.

// The site's caption strip picture ("图片/横_典雅1.bmp") added to the layout; nothing
// (nullptr) when the site has no such picture.
QLabel *addCaptionStrip(QBoxLayout *layout, QWidget *parent, const QString &objectName);

// The large bold centred heading of a window.
QLabel *headingLabel(const QString &text, QWidget *parent);

// A grid that lists rows to choose one from: whole rows, one at a time, read-only,
// without row numbers.
void setUpChoiceGrid(QTableView *view);

} // namespace exam
