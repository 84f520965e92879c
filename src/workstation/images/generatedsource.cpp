/*
 * Produces frames by drawing them: the timer calls tick, which paints frame(++m_number) and emits
 * it. The counter is never reset, so frame numbers carry on across stop and start.
 */
#include "workstation/images/generatedsource.h"

#include <QPainter>

using namespace Qt::StringLiterals;

namespace exam {

GeneratedSource::GeneratedSource(int sources, QObject *parent)
    : FrameSource(parent)
    , m_sources(sources)
{
    connect(&m_timer, &QTimer::timeout, this, &GeneratedSource::tick);
}

QStringList GeneratedSource::sourceNames()
{
    QStringList names;
    for (int i = 1; i <= m_sources; ++i)
        names << u"测试图像源 %1"_s.arg(i);
    return names;
}

bool GeneratedSource::select(int number)
{
    // Any number outside 1..m_sources clears the selection.
    m_selected = (number >= 1 && number <= m_sources) ? number : -1;
    return m_selected > 0;
}

void GeneratedSource::start(int intervalMs)
{
    if (m_selected < 0)
        return;
    m_timer.start(intervalMs);
    tick(); // a frame at once, as a camera shows one as soon as it runs
}

void GeneratedSource::stop()
{
    m_timer.stop();
    // currentFrame gives a null image after stop.
    m_frame = {};
}

void GeneratedSource::tick()
{
    m_frame = frame(++m_number);
    emit frameReady(m_frame);
}

QImage GeneratedSource::frame(int number, const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    // The hue turns 7 degrees per frame and the far end takes the opposite hue: frame 30 gives
    // 210° and 30°.
    gradient.setColorAt(0, QColor::fromHsv((number * 7) % 360, 160, 230));
    gradient.setColorAt(1, QColor::fromHsv((number * 7 + 180) % 360, 200, 90));
    p.fillRect(image.rect(), gradient);
    // A bar that moves with the frames, so the preview is seen to be live.
    const int x = (number * 8) % size.width();
    p.fillRect(x, 0, 24, size.height(), QColor(255, 255, 255, 110));
    p.setPen(Qt::white);
    QFont font = p.font();
    // One eighth of the height: 60 pixels at 480.
    font.setPixelSize(size.height() / 8);
    p.setFont(font);
    p.drawText(image.rect(), Qt::AlignCenter, u"帧 %1"_s.arg(number));
    return image;
}

} // namespace exam
