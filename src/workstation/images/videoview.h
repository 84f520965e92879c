#pragma once

#include <QImage>
#include <QWidget>

namespace exam {

// The live preview: shows the latest frame of the video source, scaled to fit.
class VideoView : public QWidget
{
    Q_OBJECT
public:
    explicit VideoView(QWidget *parent = nullptr);

    void setFrame(const QImage &frame);
    QImage frame() const { return m_frame; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_frame;
};

} // namespace exam
