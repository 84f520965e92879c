/*
 * Puts a Qt Multimedia camera behind FrameSource. sourceNames reads the device list, and select
 * indexes that list by 1-based numbers; the sink and capture session are built on the first
 * successful select, and the camera is replaced on each later one. Every sink frame replaces
 * m_latest, and the timer turns it into an image and emits frameReady at most once per arriving
 * frame.
 */
#include "workstation/images/camerasource.h"

#include <QCamera>
#include <QMediaDevices>

namespace exam {

CameraSource::CameraSource(QObject *parent)
    : FrameSource(parent)
{
    connect(&m_timer, &QTimer::timeout, this, &CameraSource::tick);
}

CameraSource::~CameraSource()
{
    // The camera is detached from the session before the members are destroyed.
    stop();
    if (m_session)
        m_session->setCamera(nullptr);
}

QStringList CameraSource::sourceNames()
{
    m_devices = QMediaDevices::videoInputs();
    m_listed = true;
    QStringList names;
    for (const QCameraDevice &device : std::as_const(m_devices))
        names << device.description();
    return names;
}

bool CameraSource::select(int number)
{
    // Lists the devices on first use so a number can be chosen without asking for names first.
    if (!m_listed)
        sourceNames();
    // The old camera is stopped and released even when the new number is out of range, so a failed
    // select leaves none selected.
    stop();
    if (m_session)
        m_session->setCamera(nullptr);
    m_camera.reset();
    m_selected = -1;
    if (number < 1 || number > m_devices.size())
        return false;
    if (!m_session) {
        m_sink = std::make_unique<QVideoSink>();
        m_session = std::make_unique<QMediaCaptureSession>();
        m_session->setVideoSink(m_sink.get());
        connect(m_sink.get(), &QVideoSink::videoFrameChanged, this,
                [this](const QVideoFrame &frame) {
                    m_latest = frame;
                    m_frameFresh = false;
                });
    }
    m_camera = std::make_unique<QCamera>(m_devices.at(number - 1));
    connect(m_camera.get(), &QCamera::errorOccurred, this,
            [this](QCamera::Error, const QString &reason) { emit failed(reason); });
    m_session->setCamera(m_camera.get());
    m_selected = number;
    return true;
}

void CameraSource::start(int intervalMs)
{
    if (!m_camera)
        return;
    m_camera->start();
    m_timer.start(intervalMs);
}

void CameraSource::stop()
{
    m_timer.stop();
    if (m_camera)
        m_camera->stop();
    // A frame kept from before is not the picture of now.
    m_latest = {};
    m_frame = {};
    m_frameFresh = false;
}

bool CameraSource::isActive() const
{
    return m_timer.isActive();
}

QImage CameraSource::currentFrame()
{
    if (!isActive())
        return {};
    if (!m_frameFresh && m_latest.isValid()) {
        m_frame = m_latest.toImage();
        m_frameFresh = true;
    }
    return m_frame;
}

void CameraSource::tick()
{
    // When no frame has arrived since the last conversion, nothing is emitted, so a slow camera
    // does not repeat frames.
    if (m_frameFresh || !m_latest.isValid())
        return;
    emit frameReady(currentFrame());
}

} // namespace exam
