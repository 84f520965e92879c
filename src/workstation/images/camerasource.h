#pragma once

#include "workstation/images/framesource.h"

#include <QCameraDevice>
#include <QList>
#include <QMediaCaptureSession>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>

#include <memory>

class QCamera;

namespace exam {

// The cameras and capture cards of this machine, through Qt Multimedia: the sources are
// the video inputs of QMediaDevices; the frames of the selected one arrive in a video sink
// and are handed on at the preview's interval. The capture session is made only once a
// source is selected, so a machine without a camera never builds a media pipeline.
class CameraSource : public FrameSource
{
    Q_OBJECT
public:
    explicit CameraSource(QObject *parent = nullptr);
    ~CameraSource() override;

    QStringList sourceNames() override;
    bool select(int number) override;
    int selected() const override { return m_selected; }
    void start(int intervalMs) override;
    void stop() override;
    bool isActive() const override;
    QImage currentFrame() override;

private:
    void tick();

    QList<QCameraDevice> m_devices;
    bool m_listed = false;
    int m_selected = -1;
    // Destroyed camera first, sink last.
    std::unique_ptr<QVideoSink> m_sink;
    std::unique_ptr<QMediaCaptureSession> m_session;
    std::unique_ptr<QCamera> m_camera;
    QVideoFrame m_latest;
    QImage m_frame;
    bool m_frameFresh = false; // m_frame shows m_latest
    QTimer m_timer;
};

} // namespace exam
