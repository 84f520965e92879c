/*
 * Builds the window that edits the hospital's single information record: name, logo file name, two
 * information lines and the report review flag. The constructor lays out the widgets, connects
 * them, loads the record through HospitalInfo::load and fills the boxes. showLogo previews the
 * named logo from the site directory, and chooseLogo brings a picked file in through
 * HospitalInfo::adoptLogo before previewing it. save writes the boxes back and closes the window,
 * but only after a successful write. The review flag is written only when the operator is allowed
 * to change it.
 */
#include "workstation/dictionaries/hospitalinfowindow.h"

#include "ui/windowparts.h"
#include "workstation/core/permissionset.h"
#include "workstation/core/sessioncontext.h"
#include "workstation/dictionaries/hospitalinfo.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

// The preview's fixed size. A picture larger than this in either direction is scaled down to fit;
// a smaller one is shown at its own size.
constexpr QSize kPictureBox(240, 120);

} // namespace

HospitalInfoWindow::HospitalInfoWindow(const WorkstationContext &context, QWidget *parent)
    : QWidget(parent)
    , m_ctx(context)
{
    setWindowFlag(Qt::Window);
    setObjectName(u"医院名称及信息"_s);
    setWindowTitle(m_ctx.session().productTitle);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(headingLabel(u"医院名称及信息"_s, this));

    auto makeEdit = [this](const QString &name) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(name);
        return edit;
    };
    m_name = makeEdit(u"编辑框医院名称"_s);
    m_logo = makeEdit(u"编辑框被选择文件"_s);
    m_information = makeEdit(u"编辑框咨询信息1"_s);
    m_hospitalText = makeEdit(u"编辑框咨询信息2"_s);
    m_picture = new QLabel(this);
    m_picture->setObjectName(u"图片框1"_s);
    m_picture->setFixedSize(kPictureBox);
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setFrameShape(QFrame::StyledPanel);

    auto *chooseButton = new QPushButton(u"选择"_s, this);
    chooseButton->setObjectName(u"按钮医院信息选择"_s);
    auto *saveButton = new QPushButton(u"保存"_s, this);
    saveButton->setObjectName(u"按钮医院信息保存"_s);

    auto *logoRow = new QHBoxLayout;
    logoRow->addWidget(m_logo, 1);
    logoRow->addWidget(chooseButton);
    auto *form = new QFormLayout;
    form->addRow(u"医院名称："_s, m_name);
    form->addRow(u"医院标志："_s, logoRow);
    form->addRow(QString(), m_picture);
    form->addRow(u"咨询信息1："_s, m_information);
    form->addRow(u"咨询信息2："_s, m_hospitalText);
    // Only the administrator turns reviews on or off; the others see how it stands.
    m_reviewRequired = new QCheckBox(u"报告需审核"_s, this);
    m_reviewRequired->setObjectName(u"复选框报告需审核"_s);
    m_reviewRequired->setToolTip(u"选中后，保存的检验和影像结果须由本科室另一位有审核权限的操作员"
                                 "审核后才能打印。"_s);
    m_reviewRequired->setEnabled(PermissionSet::isAdministrator(m_ctx.session().operatorName));
    form->addRow(QString(), m_reviewRequired);
    layout->addLayout(form);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(saveButton);
    layout->addLayout(buttons);
    layout->addStretch();
    resize(560, 400);

    connect(chooseButton, &QPushButton::clicked, this, &HospitalInfoWindow::chooseLogo);
    // textEdited fires only on typing, not on setText, so the code that sets the box itself calls
    // showLogo afterwards.
    connect(m_logo, &QLineEdit::textEdited, this, &HospitalInfoWindow::showLogo);
    connect(saveButton, &QPushButton::clicked, this, &HospitalInfoWindow::save);

    HospitalInfo info;
    QString error;
    // On a failed load, info keeps its defaults, and the window still opens with those values
    // after the warning.
    if (!HospitalInfo::load(m_ctx.db(), &info, &error))
        m_ctx.prompter().message(this, error, u"警告："_s, Prompter::Icon::Warning);
    m_name->setText(info.name);
    m_logo->setText(info.logo);
    m_information->setText(info.information);
    m_hospitalText->setText(info.hospitalText);
    // An unset flag shows as unchecked.
    m_reviewRequired->setChecked(info.reviewRequired.value_or(false));
    showLogo();
}

// Builds one pattern per format QImageReader can read. For example, formats "bmp" and "png" give
// "图标 (*.bmp *.png)".
QString HospitalInfoWindow::logoFilter()
{
    QStringList patterns;
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        patterns << u"*."_s + QString::fromLatin1(format);
    return u"图标 (%1)"_s.arg(patterns.join(u' '));
}

void HospitalInfoWindow::showLogo()
{
    // A missing or unreadable picture leaves the box empty.
    const QPixmap picture(HospitalInfo::logoPath(m_ctx.siteDir(), m_logo->text()));
    if (picture.isNull()) {
        m_picture->clear();
        return;
    }
    // boundedTo tells whether the picture fits. For example, 300×100 bounded to 240×120 gives
    // 240×100, which differs from 300×100, so the picture is scaled with its ratio kept to 240×80.
    // A 200×100 picture is shown unchanged.
    m_picture->setPixmap(
        picture.size().boundedTo(kPictureBox) == picture.size()
            ? picture
            : picture.scaled(kPictureBox, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void HospitalInfoWindow::chooseLogo()
{
    const QString chosen = m_ctx.prompter().openFile(
        this, u"请选择图标："_s, HospitalInfo::logoFolder(m_ctx.siteDir()), logoFilter());
    // An empty answer means the dialog was cancelled; the box keeps its old name.
    if (chosen.isEmpty())
        return;
    QString error;
    // An empty name signals failure, with the reason in error; the box then keeps its previous
    // logo.
    const QString name = HospitalInfo::adoptLogo(m_ctx.siteDir(), chosen, &error);
    if (name.isEmpty()) {
        m_ctx.prompter().message(this, error, u"警告："_s, Prompter::Icon::Warning);
        return;
    }
    m_logo->setText(name);
    showLogo();
}

void HospitalInfoWindow::save()
{
    HospitalInfo info{m_name->text(), m_logo->text(), m_information->text(),
                      m_hospitalText->text()};
    // A disabled box means the operator may not change the flag, so reviewRequired stays unset
    // rather than carrying the loaded value back.
    if (m_reviewRequired->isEnabled())
        info.reviewRequired = m_reviewRequired->isChecked();
    QString error;
    if (!HospitalInfo::save(m_ctx.db(), info, &error)) {
        m_ctx.prompter().message(this, u"保存失败！\n"_s + error, u"警告："_s,
                                 Prompter::Icon::Warning);
        return;
    }
    m_ctx.prompter().message(this, u"保存成功！"_s, u"提示："_s);
    // The window closes only after a successful save; on failure it stays open with the typed
    // values.
    close();
}

} // namespace exam
