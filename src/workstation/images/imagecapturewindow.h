#pragma once

#include "common/examdatabase.h"
#include "schema/schema.h"
#include "workstation/core/workstationcontext.h"
#include "workstation/images/framesource.h"
#include "workstation/images/imagesettings.h"
#include "workstation/images/picturestore.h"

#include <QByteArray>
#include <QDialog>
#include <QList>

#include <memory>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QScrollBar;
class QStatusBar;

namespace exam {

class VideoView;

// The pictures of one request, handed over when the window is made: the first seven as
// thumbnails, one of them large with zoom and scroll bars.
// Radiology and B-ultrasound also capture pictures from the video source: the live preview,
// F3 and the pop-up menus, and the capture settings. Every other department only views.
class ImageCaptureWindow : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kThumbnails = 7;
    static constexpr int kFrameIntervalMs = 60;

    ImageCaptureWindow(const WorkstationContext &context, ImageRequest request,
                       std::unique_ptr<FrameSource> source, QWidget *parent = nullptr);
    ~ImageCaptureWindow() override;

    // False when the window's database connection failed (the message was shown); such a
    // window is not to be shown.
    bool isReady() const { return m_ready; }
    // Whether the operator's department captures pictures (放射科, B超室).
    static bool capturesPictures(Department department);

    ImageRequest request() const { return m_request; }
    FrameSource &source() const { return *m_source; }

    void startCapturing(); // 进入采集
    void stopCapturing();  // 查看图片
    void capture();        // F3, 采集图片, 采集图片1
    void openSettings();   // 输入设置

    void done(int result) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildUi();
    void buildMenus();
    void layoutControls();
    void startDevice();
    // 采集图片 and 采集图片1 follow the preview: no capture without a running one.
    void enableCapture();
    void showPictures();
    void showInMainBox(const QByteArray &picture);
    void zoom(int step);
    void updateScrollRanges();
    void popUp(QMenu *menu, const QPoint &globalPos);

    WorkstationContext m_ctx;
    std::unique_ptr<FrameSource> m_source;
    ExamDatabase m_db; // 数据库连接显示图片
    std::unique_ptr<PictureStore> m_store;
    ImageRequest m_request;
    bool m_ready = false;
    bool m_captures = false;
    QList<QByteArray> m_pictures;

    QMenuBar *m_menuBar = nullptr;
    QMenu *m_pictureMenu = nullptr;
    QMenu *m_videoMenu = nullptr;
    QMenu *m_settingsMenu = nullptr;
    QList<QAction *> m_captureActions;
    VideoView *m_video = nullptr;
    QWidget *m_viewport = nullptr;
    QLabel *m_mainBox = nullptr;
    QScrollBar *m_hScroll = nullptr;
    QScrollBar *m_vScroll = nullptr;
    QPushButton *m_zoomIn = nullptr;
    QPushButton *m_zoomOut = nullptr;
    QFrame *m_splitter = nullptr;
    QWidget *m_strip = nullptr;
    QList<QLabel *> m_thumbnails; // 图片框2 … 图片框8
    QScrollBar *m_stripScroll = nullptr;
    QStatusBar *m_status = nullptr;
};

// The image capture window for the request, shown modally with this machine's video
// source: the result entry window's 图片 and the result query window's 查看图片.
void openImageWindow(const WorkstationContext &context, const ImageRequest &request,
                     QWidget *parent);

} // namespace exam
