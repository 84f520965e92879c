#pragma once

#include <QImage>
#include <QObject>
#include <QStringList>

#include <memory>

namespace exam {

// A video source of the image capture: lists its sources by number and name, shows a live
// preview at a frame interval and hands out the current frame. The camera of the machine
// is one (CameraSource); a generated picture is another, for tests and machines without a
// camera (GeneratedSource).
class FrameSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The names of the video sources, in source order (read afresh each time).
    virtual QStringList sourceNames() = 0;
    // Selects source `number`, counted from 1; false (and none selected) when there is no
    // such source.
    virtual bool select(int number) = 0;
    // The selected source's number, or -1 when none is selected.
    virtual int selected() const = 0;

    // Starts the live preview: frameReady every intervalMs milliseconds.
    virtual void start(int intervalMs) = 0;
    // Stops the preview and lets go of its frames.
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    // The current frame of the running preview; a null image when it does not run.
    virtual QImage currentFrame() = 0;

    // The source of this machine: the camera, or the generated picture when the
    // environment variable EXAM_VIDEO_SOURCE is "generated".
    static std::unique_ptr<FrameSource> create();

signals:
    void frameReady(const QImage &frame);
    // The device reported a fault (the camera was unplugged, could not start, …).
    void failed(const QString &reason);
};

} // namespace exam
