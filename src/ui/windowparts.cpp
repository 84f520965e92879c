/*
 * Builders for widgets that several windows share: a picture strip, a heading, a gradient header
 * band, read-only single-selection grids, named buttons and text appended to a plain-text box.
 * Each widget is made with the given parent and, where a layout is passed, added to it. The
 * returned pointers let windows add their own controls to a header row or fill grid rows.
 */
#include "ui/windowparts.h"

#include "common/site.h"

#include <QBoxLayout>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTableWidget>
#include <QTextCursor>

using namespace Qt::StringLiterals;

namespace exam {

QLabel *addCaptionStrip(QBoxLayout *layout, QWidget *parent, const QString &objectName)
{
    // The path is resolved inside the site folder. A missing or unreadable picture gives a null
    // pixmap, and nothing is added.
    const QPixmap picture(Site::path(u"图片/横_典雅1.bmp"_s));
    if (picture.isNull())
        return nullptr;
    auto *strip = new QLabel(parent);
    strip->setObjectName(objectName);
    strip->setPixmap(picture);
    // Keeps the strip from growing taller than its picture.
    strip->setMaximumHeight(picture.height());
    layout->addWidget(strip);
    return strip;
}

QLabel *headingLabel(const QString &text, QWidget *parent)
{
    auto *heading = new QLabel(text, parent);
    QFont font = heading->font();
    // Relative to the default font, for example 9 points becomes 15.
    font.setPointSize(font.pointSize() + 6);
    font.setBold(true);
    heading->setFont(font);
    heading->setAlignment(Qt::AlignCenter);
    return heading;
}

HeaderBand addHeaderBand(QBoxLayout *layout, QWidget *parent, const QString &title)
{
    HeaderBand header;
    header.band = new QFrame(parent);
    header.band->setObjectName(u"图片框1"_s);
    // The selector names the band's object, so the gradient does not spread to the labels and
    // controls inside it.
    header.band->setStyleSheet(u"QFrame#图片框1 { background: qlineargradient(x1:0, y1:0, x2:1,"
                               " y2:0, stop:0 #1f6fb5, stop:1 #7fb2e0); }"_s);
    header.title = new QLabel(title, header.band);
    header.title->setObjectName(u"透明标签1"_s);
    QFont font = header.title->font();
    font.setPointSize(font.pointSize() + 4);
    font.setBold(true);
    header.title->setFont(font);
    header.title->setStyleSheet(u"color: white;"_s);
    // The row is the band's own layout; windows add their controls to header.row after the title.
    header.row = new QHBoxLayout(header.band);
    header.row->setContentsMargins(10, 8, 10, 8);
    header.row->setSpacing(12);
    header.row->addWidget(header.title);
    layout->addWidget(header.band);
    return header;
}

void setUpChoiceGrid(QTableView *view)
{
    view->verticalHeader()->hide();
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void appendText(QPlainTextEdit *box, const QString &text)
{
    // A separate cursor leaves the user's cursor and selection alone. Inserting at the end, unlike
    // appendPlainText, starts no new paragraph.
    QTextCursor cursor(box->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    box->verticalScrollBar()->setValue(box->verticalScrollBar()->maximum());
}

QTableWidget *choiceGrid(QWidget *parent, const QString &objectName, const QString &accessibleName,
                         const QStringList &headers)
{
    // The grid starts with no rows, and one column per header.
    auto *grid = new QTableWidget(0, int(headers.size()), parent);
    grid->setObjectName(objectName);
    grid->setAccessibleName(accessibleName);
    grid->setHorizontalHeaderLabels(headers);
    setUpChoiceGrid(grid);
    grid->horizontalHeader()->setStretchLastSection(true);
    return grid;
}

void setGridRow(QTableWidget *grid, int row, const QStringList &cells)
{
    // No rows are added here, and choiceGrid makes none, so the row must already exist. Each call
    // makes new items for the cells it covers.
    for (int column = 0; column < cells.size(); ++column)
        grid->setItem(row, column, new QTableWidgetItem(cells.at(column)));
}

QPushButton *namedButton(QWidget *parent, const QString &objectName, const QString &caption)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(objectName);
    return button;
}

} // namespace exam
