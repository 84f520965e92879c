#pragma once

#include "workstation/images/framesource.h"

#include <QTimer>

namespace exam {

// Video sources that draw their frames: a colour pattern with the frame's number, a new
// one at every tick of the preview.
class GeneratedSource : public FrameSource
{
    Q_OBJECT
public:
    explicit GeneratedSource(int sources = 1, QObject *parent = nullptr);

    QStringList sourceNames() override;
    bool select(int number) override;
    int selected() const override { return m_selected; }
    void start(int intervalMs) override;
    void stop() override;
    bool isActive() const override { return m_timer.isActive(); }
    QImage currentFrame() override { return m_frame; }

    // The picture of frame n.
    static QImage frame(int number, const QSize &size = QSize(640, 480));

private:
    void tick();

    int m_sources;
    int m_selected = -1;
    int m_number = 0;
    QImage m_frame;
    QTimer m_timer;
};

} // namespace exam
