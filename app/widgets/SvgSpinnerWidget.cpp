/*
 * Turns an SVG by animating the angle property: each animation step calls setAngle(), which stores
 * the value and schedules a repaint.
 */
#include "SvgSpinnerWidget.h"

#include <QPainter>
#include <QPropertyAnimation>

SvgSpinnerWidget::SvgSpinnerWidget(const QString& svgPath, QWidget* parent, bool large)
    : QWidget(parent)
    , m_renderer(svgPath)
{
    setFixedSize(large ? QSize(120, 120) : QSize(60, 60));
    m_animation = new QPropertyAnimation(this, "angle", this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(360.0);
    m_animation->setDuration(3000);
    // A loop count of -1 repeats without end; 360 degrees looks like 0, so the restart does not
    // show.
    m_animation->setLoopCount(-1);
    m_animation->setEasingCurve(QEasingCurve::Linear);
    if (large)
        m_animation->start();
}

void SvgSpinnerWidget::setAngle(double degrees)
{
    m_angle = degrees;
    update();
}

void SvgSpinnerWidget::start()
{
}

void SvgSpinnerWidget::stop()
{
}

void SvgSpinnerWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int cx = width() / 2;
    const int cy = height() / 2;
    // Moves the origin to the centre, turns, and moves it back; without the shifts the picture
    // would swing around the top left corner.
    painter.translate(cx, cy);
    painter.rotate(m_angle);
    painter.translate(-cx, -cy);
    m_renderer.render(&painter, QRectF(rect()));
}
