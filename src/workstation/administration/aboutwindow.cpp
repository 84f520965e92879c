/*
 * Lays out the 关于 window: a heading with the product title, then a form with one selectable value
 * label per AboutInfo line. Below it the licence text sits in a read-only editor that takes the
 * spare height, and 确定 closes the window.
 */
#include "workstation/administration/aboutwindow.h"

#include "ui/windowparts.h"
#include "workstation/administration/aboutinfo.h"
#include "workstation/core/sessioncontext.h"
#include "workstation/core/workstationcontext.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace exam {

AboutWindow::AboutWindow(const WorkstationContext &context, QWidget *parent)
    : QWidget(parent)
{
    setWindowFlag(Qt::Window);
    setObjectName(u"关于"_s);
    setWindowTitle(u"关于"_s);
    const SessionContext &session = context.session();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(headingLabel(session.productTitle, this));
    auto *form = new QFormLayout;
    // `n` numbers the value labels from 1 in the order AboutInfo::lines returns them. Adding or
    // reordering lines therefore renames the labels 标签关于1, 标签关于2 and so on.
    int n = 0;
    for (const AboutInfo::Line &line : AboutInfo::lines(
             context.db(), session.productTitle, session.productVersion, context.siteDir())) {
        auto *value = new QLabel(line.second, this);
        value->setObjectName(u"标签关于%1"_s.arg(++n));
        // The value's accessible name is its caption without the trailing colon that the row label
        // adds.
        value->setAccessibleName(line.first);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(line.first + u'：', value);
    }
    layout->addLayout(form);
    auto *licenceLabel = new QLabel(u"使用的程序库及其许可证："_s, this);
    layout->addWidget(licenceLabel);
    auto *licences = new QPlainTextEdit(AboutInfo::licences(), this);
    licences->setObjectName(u"文本许可证"_s);
    licences->setAccessibleName(u"程序库许可证"_s);
    licences->setReadOnly(true);
    // Making the editor the caption's buddy ties the caption to it for focus and accessibility.
    licenceLabel->setBuddy(licences);
    // Stretch factor 1 gives the licence editor all the height left over when the window grows.
    layout->addWidget(licences, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    QPushButton *ok = namedButton(this, u"按钮确定"_s, u"确定"_s);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QWidget::close);
    resize(560, 460);
}

} // namespace exam
