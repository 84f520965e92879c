#pragma once

#include <QString>
#include <QStringList>

class QAbstractItemView;
class QBoxLayout;
class QFrame;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QTableWidget;
class QWidget;

namespace exam {

// Pieces that the windows of both programs share.

// The site's caption strip picture ("图片/横_典雅1.bmp") added to the layout; nothing
// (nullptr) when the site has no such picture.
QLabel *addCaptionStrip(QBoxLayout *layout, QWidget *parent, const QString &objectName);

// The large bold centred heading of a window.
QLabel *headingLabel(const QString &text, QWidget *parent);

// The blue band across the top of the server's windows ("图片框1"): the title
// ("透明标签1", white, large and bold) in a row to which the window adds its own controls.
struct HeaderBand
{
    QFrame *band = nullptr;
    QLabel *title = nullptr;
    QHBoxLayout *row = nullptr;
};
HeaderBand addHeaderBand(QBoxLayout *layout, QWidget *parent, const QString &title);

// A grid that lists rows to choose one from: whole rows, one at a time, read-only,
// without row numbers.
void setUpChoiceGrid(QTableView *view);
// Such a grid of text cells under the headers, named for tests and screen readers; the last
// column takes the room left.
QTableWidget *choiceGrid(QWidget *parent, const QString &objectName, const QString &accessibleName,
                         const QStringList &headers);
// A row of such a grid: one cell a text.
void setGridRow(QTableWidget *grid, int row, const QStringList &cells);

// A push button with its caption and objectName.
QPushButton *namedButton(QWidget *parent, const QString &objectName, const QString &caption);

// Text added at the end of a box that shows what a port receives, scrolled to it; what the
// box shows already is not laid out again.
void appendText(QPlainTextEdit *box, const QString &text);

} // namespace exam
