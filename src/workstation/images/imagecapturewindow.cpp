/*
 * Shows the image window of one examination request: a picture area with zoom and scroll bars, a
 * strip of stored thumbnails and, for departments that capture, a live preview laid over the
 * picture area. The window opens its own database connection and, only when that succeeds, loads
 * pictures through PictureStore and connects the FrameSource to the VideoView. Capturing turns the
 * preview's current frame into BMP bytes, stores them for the request's patient and item and
 * reloads the strip. layoutControls places every widget by hand from the constants, and
 * eventFilter handles menus, thumbnail clicks and F3.
 */
#include "workstation/images/imagecapturewindow.h"

#include "workstation/core/sessioncontext.h"
#include "workstation/images/capturesettingswindow.h"
#include "workstation/images/videoview.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

constexpr QSize kMainBox(640, 504);
constexpr QSize kThumbnail(120, 100);
constexpr int kBottom = 25;      // the status bar below the picture areas
constexpr int kRightMargin = 35; // between the thumbnails and the window's right edge
constexpr int kScrollBar = 17;
constexpr int kSplitter = 6;
constexpr int kButtonRow = 32;
// Each click adds or removes this many pixels per side, and it is also the smallest size of the
// picture.
constexpr int kZoomStep = 100;

// The wait cursor for the life of a scope.
class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { restore(); }
    // Restoring again does nothing, so a message can be shown with the normal cursor while the
    // destructor still undoes the single override.
    void restore()
    {
        if (m_on)
            QApplication::restoreOverrideCursor();
        m_on = false;
    }

private:
    bool m_on = true;
};

QPixmap pictureOf(const QByteArray &bytes)
{
    QPixmap pixmap;
    // The format is detected from the bytes; empty or unreadable data gives a null pixmap, which
    // callers treat as no picture.
    pixmap.loadFromData(bytes);
    return pixmap;
}

} // namespace

ImageCaptureWindow::ImageCaptureWindow(const WorkstationContext &context, ImageRequest request,
                                       std::unique_ptr<FrameSource> source, QWidget *parent)
    : QDialog(parent)
    , m_ctx(context)
    , m_source(std::move(source))
    , m_request(std::move(request))
    , m_captures(capturesPictures(departmentOf(context.session().department)))
{
    setObjectName(u"图片采集"_s);
    setWindowTitle(m_ctx.session().productTitle);
    buildUi();
    buildMenus();
    // With the constants this is 818 pixels wide and 578 high plus the menu bar, so the picture
    // viewport starts at exactly 640 × 504.
    resize(kMainBox.width() + kScrollBar + kSplitter + kThumbnail.width() + kRightMargin,
           (m_menuBar ? m_menuBar->sizeHint().height() : 0) + kMainBox.height() + kScrollBar +
               kButtonRow + kBottom);

    // Its own connection to the shared database, which it never creates.
    ConnectionSettings settings = m_ctx.db().settings();
    settings.createFile = false;
    // On failure the constructor stops here: m_ready stays false, the source is neither connected
    // nor started, and openImageWindow does not show the window.
    if (!m_db.open(settings)) {
        m_ctx.prompter().message(this, u"没有连接SQL数据库"_s, u"警告"_s);
        return;
    }
    m_store = std::make_unique<PictureStore>(m_db);
    m_ready = true;
    showPictures();
    m_status->showMessage(
        u"按快捷键【F3】可采集图片！在右侧图片上点击右键可选择进入【查看图片】与【采集图片】"_s);
    connect(m_source.get(), &FrameSource::frameReady, m_video, &VideoView::setFrame);
    connect(m_source.get(), &FrameSource::failed, this,
            [this](const QString &reason) { m_status->showMessage(u"视频来源出错："_s + reason); });
    if (m_captures)
        startDevice();
}

ImageCaptureWindow::~ImageCaptureWindow()
{
    m_source->stop();
}

bool ImageCaptureWindow::capturesPictures(Department department)
{
    // Only Radiology and Ultrasound capture; the return after the switch covers values outside the
    // listed enumerators.
    switch (department) {
    case Department::Radiology:
    case Department::Ultrasound:
        return true;
    case Department::Ecg:
    case Department::Laboratory:
    case Department::Administrator:
    case Department::General:
    case Department::Gynaecology:
    case Department::Other:
        return false;
    }
    return false;
}

void ImageCaptureWindow::buildUi()
{
    m_video = new VideoView(this);
    m_video->setObjectName(u"视频设备"_s);
    // Hidden until startCapturing; it covers the same area as the picture viewport.
    m_video->hide();
    m_video->installEventFilter(this);

    // 图片框1 moves inside its viewport as the scroll bars say.
    m_viewport = new QWidget(this);
    m_viewport->setObjectName(u"图片区"_s);
    m_viewport->setAutoFillBackground(true);
    m_mainBox = new QLabel(m_viewport);
    m_mainBox->setObjectName(u"图片框1"_s);
    m_mainBox->setScaledContents(true);
    m_mainBox->setFrameShape(QFrame::Box);
    m_mainBox->resize(kMainBox);
    m_mainBox->installEventFilter(this);
    m_hScroll = new QScrollBar(Qt::Horizontal, this);
    m_hScroll->setObjectName(u"横向滚动条1"_s);
    m_vScroll = new QScrollBar(Qt::Vertical, this);
    m_vScroll->setObjectName(u"纵向滚动条2"_s);
    m_zoomIn = new QPushButton(u"放大"_s, this);
    m_zoomIn->setObjectName(u"按钮放大"_s);
    m_zoomOut = new QPushButton(u"缩小"_s, this);
    m_zoomOut->setObjectName(u"按钮缩小"_s);

    m_splitter = new QFrame(this);
    m_splitter->setObjectName(u"分隔条1"_s);
    m_splitter->setFrameShape(QFrame::VLine);
    m_splitter->setFrameShadow(QFrame::Sunken);

    m_strip = new QWidget(this);
    m_strip->setObjectName(u"缩略图区"_s);
    for (int k = 0; k < kThumbnails; ++k) {
        auto *box = new QLabel(m_strip);
        box->setObjectName(u"图片框%1"_s.arg(k + 2));
        box->setScaledContents(true);
        box->setFrameShape(QFrame::Box);
        // Thumbnails stack in 100-pixel steps; the strip's scroll bar shifts them up by its value.
        box->setGeometry(0, kThumbnail.height() * k, kThumbnail.width(), kThumbnail.height());
        box->installEventFilter(this);
        m_thumbnails << box;
    }
    m_stripScroll = new QScrollBar(Qt::Vertical, this);
    m_stripScroll->setObjectName(u"纵向滚动条1"_s);

    m_status = new QStatusBar(this);
    m_status->setObjectName(u"状态条1"_s);
    m_status->setSizeGripEnabled(false);

    connect(m_zoomIn, &QPushButton::clicked, this, [this] { zoom(kZoomStep); });
    connect(m_zoomOut, &QPushButton::clicked, this, [this] { zoom(-kZoomStep); });
    // The main box moves opposite to the scroll value, so a value of 50 shows the picture from its
    // 50th column.
    connect(m_hScroll, &QScrollBar::valueChanged, this,
            [this](int x) { m_mainBox->move(-x, m_mainBox->y()); });
    connect(m_vScroll, &QScrollBar::valueChanged, this,
            [this](int y) { m_mainBox->move(m_mainBox->x(), -y); });
    connect(m_stripScroll, &QScrollBar::valueChanged, this, [this](int position) {
        for (int k = 0; k < m_thumbnails.size(); ++k)
            m_thumbnails.at(k)->move(0, kThumbnail.height() * k - position);
    });
}

void ImageCaptureWindow::buildMenus()
{
    // The menus are built for every department; only capturing ones get actions and a menu bar, so
    // otherwise m_menuBar stays null and the layout starts at the top.
    m_pictureMenu = new QMenu(this);
    m_pictureMenu->setObjectName(u"图片菜单"_s);
    m_pictureMenu->setTitle(u"图片菜单"_s);
    m_videoMenu = new QMenu(this);
    m_videoMenu->setObjectName(u"视频菜单"_s);
    m_videoMenu->setTitle(u"视频菜单"_s);
    m_settingsMenu = new QMenu(u"设置"_s, this);
    m_settingsMenu->setObjectName(u"设置"_s);
    // Viewing departments get no menus at all.
    if (!m_captures)
        return;
    auto add = [this](QMenu *menu, const QString &caption, void (ImageCaptureWindow::*run)()) {
        QAction *action = menu->addAction(caption);
        action->setObjectName(caption);
        connect(action, &QAction::triggered, this, run);
        return action;
    };
    add(m_pictureMenu, u"进入采集"_s, &ImageCaptureWindow::startCapturing);
    add(m_videoMenu, u"查看图片"_s, &ImageCaptureWindow::stopCapturing);
    QAction *capture = add(m_videoMenu, u"采集图片"_s, &ImageCaptureWindow::capture);
    add(m_settingsMenu, u"输入设置"_s, &ImageCaptureWindow::openSettings);
    // Both capture entries are kept so enableCapture can switch them with the preview; they start
    // disabled, as the new source is not running yet.
    m_captureActions = {capture, add(m_settingsMenu, u"采集图片1"_s, &ImageCaptureWindow::capture)};
    enableCapture();
    m_menuBar = new QMenuBar(this);
    // Only the settings menu is in the bar; the other two open as context menus.
    m_menuBar->addMenu(m_settingsMenu);
}

void ImageCaptureWindow::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    layoutControls();
}

void ImageCaptureWindow::layoutControls()
{
    const int top = m_menuBar ? m_menuBar->sizeHint().height() : 0;
    if (m_menuBar)
        m_menuBar->setGeometry(0, 0, width(), top);
    const int areaHeight = std::max(0, height() - kBottom - top);
    // At width 818 the strip starts at 663, the splitter at 657, and the viewport is 640 wide.
    const int stripX = width() - kRightMargin - kThumbnail.width();
    const int splitterX = stripX - kSplitter;

    m_strip->setGeometry(stripX, top, kThumbnail.width(), areaHeight);
    // The strip's scroll bar is centred in the right margin: 818 − 35 + 9 = 792.
    m_stripScroll->setGeometry(width() - kRightMargin + (kRightMargin - kScrollBar) / 2, top,
                               kScrollBar, areaHeight);
    // Scrolling covers the part of the thumbnail column taller than the area; the range is zero
    // when all of it fits.
    m_stripScroll->setRange(0, std::max(0, kThumbnail.height() * kThumbnails - areaHeight));
    m_stripScroll->setPageStep(areaHeight);
    m_splitter->setGeometry(splitterX, top, kSplitter, areaHeight);
    // The preview takes the whole left area, including where the scroll bars and zoom buttons are.
    m_video->setGeometry(0, top, splitterX, areaHeight);

    const int viewWidth = std::max(0, splitterX - kScrollBar);
    // At height 578 without a menu bar the area is 553 and the viewport 504, leaving room for the
    // horizontal bar and the button row.
    const int viewHeight = std::max(0, areaHeight - kScrollBar - kButtonRow);
    m_viewport->setGeometry(0, top, viewWidth, viewHeight);
    m_vScroll->setGeometry(viewWidth, top, kScrollBar, viewHeight);
    m_hScroll->setGeometry(0, top + viewHeight, viewWidth, kScrollBar);
    const int buttonY = top + viewHeight + kScrollBar + 3;
    m_zoomIn->setGeometry(8, buttonY, 80, kButtonRow - 6);
    m_zoomOut->setGeometry(96, buttonY, 80, kButtonRow - 6);
    m_status->setGeometry(0, height() - kBottom, width(), kBottom);
    updateScrollRanges();
}

void ImageCaptureWindow::updateScrollRanges()
{
    // The scroll bars reach the parts of the picture that its viewport does not show.
    m_hScroll->setRange(0, std::max(0, m_mainBox->width() - m_viewport->width()));
    m_vScroll->setRange(0, std::max(0, m_mainBox->height() - m_viewport->height()));
    m_hScroll->setPageStep(std::max(1, m_viewport->width()));
    m_vScroll->setPageStep(std::max(1, m_viewport->height()));
    // setRange clamps the current values, so after zooming out the picture is moved back within
    // range.
    m_mainBox->move(-m_hScroll->value(), -m_vScroll->value());
}

void ImageCaptureWindow::zoom(int step)
{
    const QSize size = m_mainBox->size() + QSize(step, step);
    // The size never goes below 100 × 100: zooming out from 150 gives 50, which is raised to 100.
    m_mainBox->resize(size.expandedTo(QSize(kZoomStep, kZoomStep)));
    updateScrollRanges();
}

void ImageCaptureWindow::startDevice()
{
    const int number = CaptureSource::number(m_ctx.siteDir());
    // An unset source number means the first source.
    const bool selected =
        !m_source->sourceNames().isEmpty() && m_source->select(std::max(1, number));
    // For the camera, the sourceNames call above also refreshes the device list that select
    // indexes. On failure enableCapture leaves capture disabled, as no preview runs.
    if (!selected || m_source->selected() < 0) {
        m_ctx.prompter().message(this, u"没有来源或当前没使用它！"_s, u"提示："_s,
                                 Prompter::Icon::Question);
        enableCapture();
        return;
    }
    startCapturing();
}

void ImageCaptureWindow::startCapturing()
{
    if (!m_captures)
        return;
    // The preview covers the picture area, and giving it focus lets F3 reach eventFilter.
    m_viewport->hide();
    m_video->show();
    m_video->raise();
    m_source->start(kFrameIntervalMs);
    m_video->setFocus();
    enableCapture();
}

void ImageCaptureWindow::stopCapturing()
{
    m_video->hide();
    // stop drops the source's frames, and capture refuses a stopped source.
    m_source->stop();
    m_viewport->show();
    enableCapture();
}

void ImageCaptureWindow::enableCapture()
{
    for (QAction *action : std::as_const(m_captureActions))
        action->setEnabled(m_source->isActive());
}

void ImageCaptureWindow::capture()
{
    if (!m_captures || !m_ready)
        return;
    // Each exit restores the cursor before showing its message, so the message box gets the normal
    // cursor.
    WaitCursor wait;
    // Only the running preview has a frame of now. The frame becomes a BMP file in memory:
    // nothing is written to the site folder.
    const QByteArray picture =
        m_source->isActive() ? PictureStore::toBmp(m_source->currentFrame()) : QByteArray();
    if (picture.isEmpty()) {
        wait.restore();
        m_ctx.prompter().message(this, u"采集失败！视频来源没有图像。"_s, u"警告"_s,
                                 Prompter::Icon::Warning);
        return;
    }
    // The captured picture is shown even if storing it fails.
    showInMainBox(picture);
    if (!m_store->add(m_request.patientNumber, m_request.item, picture)) {
        wait.restore();
        m_ctx.prompter().message(this, u"保存图片失败！\n"_s + m_store->errorString(), u"警告"_s,
                                 Prompter::Icon::Warning);
        return;
    }
    wait.restore();
    m_ctx.prompter().message(this, u"保存成功！"_s, u"提示："_s);
    // Reloading shows the stored pictures again, with the first of them in the main box.
    showPictures();
}

void ImageCaptureWindow::openSettings()
{
    if (!m_captures)
        return;
    const int before = CaptureSource::number(m_ctx.siteDir());
    // Modal; the dialog uses the same source to list names, which for the camera also refreshes
    // its device list.
    CaptureSettingsWindow settings(m_ctx, *m_source, this);
    settings.exec();
    // A source chosen there is used from now on.
    if (CaptureSource::number(m_ctx.siteDir()) != before) {
        m_source->stop();
        startDevice();
    }
}

void ImageCaptureWindow::showPictures()
{
    // Loads at most kThumbnails pictures; on a read failure the list is emptied so every box is
    // cleared.
    if (!m_store->load(m_request.patientNumber, m_request.item, kThumbnails, &m_pictures)) {
        m_ctx.prompter().message(this, u"读取图片失败！\n"_s + m_store->errorString(), u"警告"_s,
                                 Prompter::Icon::Warning);
        m_pictures.clear();
    }
    showInMainBox(m_pictures.value(0));
    for (int k = 0; k < m_thumbnails.size(); ++k) {
        QLabel *box = m_thumbnails.at(k);
        // value(k) gives empty bytes past the end, which make a null pixmap and so a cleared box.
        const QPixmap picture = pictureOf(m_pictures.value(k));
        if (picture.isNull())
            box->clear();
        else
            box->setPixmap(
                picture.scaled(kThumbnail, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
}

void ImageCaptureWindow::showInMainBox(const QByteArray &picture)
{
    const QPixmap pixmap = pictureOf(picture);
    if (pixmap.isNull())
        m_mainBox->clear();
    else
        m_mainBox->setPixmap(pixmap);
}

void ImageCaptureWindow::popUp(QMenu *menu, const QPoint &globalPos)
{
    menu->popup(globalPos);
}

bool ImageCaptureWindow::eventFilter(QObject *watched, QEvent *event)
{
    // thumbnail is the slot index of the watched label, or -1 for the main box and every other
    // widget.
    auto *box = qobject_cast<QLabel *>(watched);
    const int thumbnail = box ? int(m_thumbnails.indexOf(box)) : -1;
    switch (event->type()) {
    case QEvent::ContextMenu:
        // Viewing departments get no context menus; the event goes on to the widget.
        if (!m_captures)
            return false;
        // A right click on the main picture offers 进入采集; on the preview or a thumbnail it offers
        // 查看图片 and 采集图片.
        if (watched == m_mainBox)
            popUp(m_pictureMenu, static_cast<QContextMenuEvent *>(event)->globalPos());
        else if (watched == m_video || thumbnail >= 0)
            popUp(m_videoMenu, static_cast<QContextMenuEvent *>(event)->globalPos());
        else
            return false;
        return true;
    case QEvent::MouseButtonPress:
        // A left click on any thumbnail slot is consumed, but it changes the main picture only
        // when that slot holds a stored picture.
        if (thumbnail >= 0 && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            if (thumbnail < m_pictures.size())
                showInMainBox(m_pictures.at(thumbnail));
            return true;
        }
        return false;
    case QEvent::KeyPress:
        // F3 captures only while the preview widget has keyboard focus.
        if (watched == m_video && m_captures &&
            static_cast<QKeyEvent *>(event)->key() == Qt::Key_F3) {
            capture();
            return true;
        }
        return false;
    default:
        return QDialog::eventFilter(watched, event);
    }
}

void ImageCaptureWindow::done(int result)
{
    // Closing the dialog with any result stops the preview before the window is destroyed.
    m_source->stop();
    QDialog::done(result);
}

void openImageWindow(const WorkstationContext &context, const ImageRequest &request,
                     QWidget *parent)
{
    // The window owns the source it is given, and exec runs only when the database connection
    // opened.
    ImageCaptureWindow window(context, request, FrameSource::create(), parent);
    if (window.isReady())
        window.exec();
}

} // namespace exam
