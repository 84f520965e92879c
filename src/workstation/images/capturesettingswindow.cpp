/*
 * A dialog for choosing the video source number. 搜索来源 asks the FrameSource for its names and fills
 * the combo box; 保存 stores the chosen entry, counted from 1, through CaptureSource::setNumber in
 * the site folder. It neither selects nor starts the source: ImageCaptureWindow::openSettings
 * compares the stored number before and after the dialog and restarts the device when it changed.
 */
#include "workstation/images/capturesettingswindow.h"

#include "ui/windowparts.h"
#include "workstation/images/framesource.h"
#include "workstation/images/imagesettings.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace exam {

CaptureSettingsWindow::CaptureSettingsWindow(const WorkstationContext &context, FrameSource &source,
                                             QWidget *parent)
    : QDialog(parent)
    , m_ctx(context)
    , m_source(source)
{
    setObjectName(u"截图设置"_s);
    setWindowTitle(u"截图设置"_s);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(headingLabel(u"截图设置"_s, this));

    m_sources = new QComboBox(this);
    m_sources->setObjectName(u"组合框视频来源"_s);
    m_sources->setMinimumWidth(260);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(u"视频来源："_s, this));
    row->addWidget(m_sources, 1);
    layout->addLayout(row);

    auto *searchButton = new QPushButton(u"搜索来源"_s, this);
    searchButton->setObjectName(u"按钮1"_s);
    auto *saveButton = new QPushButton(u"保存"_s, this);
    saveButton->setObjectName(u"按钮截图设置保存"_s);
    // With autoDefault off, a focused button does not become the default, so Enter does not press
    // search or save.
    saveButton->setAutoDefault(false);
    searchButton->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(searchButton);
    buttons->addWidget(saveButton);
    layout->addLayout(buttons);

    connect(searchButton, &QPushButton::clicked, this, &CaptureSettingsWindow::searchSources);
    connect(saveButton, &QPushButton::clicked, this, &CaptureSettingsWindow::save);
}

void CaptureSettingsWindow::searchSources()
{
    // Listing devices can take a while; the wait cursor covers only that query.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QStringList names = m_source.sourceNames();
    QApplication::restoreOverrideCursor();
    m_sources->clear();
    m_sources->addItems(names);
    // The source in use stays the one shown.
    const int saved = CaptureSource::number(m_ctx.siteDir());
    // Stored number n maps to index n − 1, so 2 selects the second name; an unset or out-of-range
    // number leaves the first entry current, as filling an empty box selects index 0.
    if (saved >= 1 && saved <= names.size())
        m_sources->setCurrentIndex(saved - 1);
}

void CaptureSettingsWindow::save()
{
    // The index is -1 when no search was made or no source was found.
    if (m_sources->currentIndex() < 0) {
        m_ctx.prompter().message(this, u"请先搜索并选择视频来源！"_s, u"提示："_s);
        return;
    }
    if (!CaptureSource::setNumber(m_ctx.siteDir(), m_sources->currentIndex() + 1))
        m_ctx.prompter().message(this, u"保存失败！无法写入 vozod.ini"_s, u"警告"_s,
                                 Prompter::Icon::Warning);
}

} // namespace exam
