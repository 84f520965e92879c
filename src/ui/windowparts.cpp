#include "ui/windowparts.h"

#include "common/site.h"

#include <QBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QTableView>

using namespace Qt::StringLiterals;

namespace exam {

QLabel *addCaptionStrip(QBoxLayout *layout, QWidget *parent, const QString &objectName)
{
    const QPixmap picture(Site::path(u"图片/横_典雅1.bmp"_s));
    if (picture.isNull())
        return nullptr;
    auto *strip = new QLabel(parent);
    strip->setObjectName(objectName);
    strip->setPixmap(picture);
    strip->setMaximumHeight(picture.height());
    layout->addWidget(strip);
    return strip;
}

QLabel *headingLabel(const QString &text, QWidget *parent)
{
    auto *heading = new QLabel(text, parent);
    QFont font = heading->font();
    font.setPointSize(font.pointSize() + 6);
    font.setBold(true);
    heading->setFont(font);
    heading->setAlignment(Qt::AlignCenter);
    return heading;
}

void setUpChoiceGrid(QTableView *view)
{
    view->verticalHeader()->hide();
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

} // namespace exam
