/*
 * Paints the latest frame given to setFrame on a black background, scaled with its aspect ratio
 * kept and centred.
 */
#include "workstation/images/videoview.h"

#include <QPainter>

namespace exam {

VideoView::VideoView(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // Declared opaque because paintEvent fills the whole rect black before drawing.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void VideoView::setFrame(const QImage &frame)
{
    m_frame = frame;
    update();
}

void VideoView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (m_frame.isNull())
        return;
    const QSize size = m_frame.size().scaled(this->size(), Qt::KeepAspectRatio);
    // For example, a 640×480 frame in a 1000×600 view scales to 800×600 and is drawn at x 100, y
    // 0.
    const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    p.drawImage(target, m_frame);
}

} // namespace exam
