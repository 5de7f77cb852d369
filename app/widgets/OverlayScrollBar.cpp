/*
 * Maps a scroll bar's value to a handle position for painting, and a dragged handle position back
 * to a value. handleRect holds the geometry that painting, hit testing and dragging share,
 * computed from the metrics given to setContentMetrics and the scroll bar's current range.
 */
#include "OverlayScrollBar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

OverlayScrollBar::OverlayScrollBar(QWidget* parent)
    : QWidget(parent)
{
    setFixedWidth(6);
}

void OverlayScrollBar::setScrollBar(QScrollBar* scrollBar)
{
    m_scrollBar = scrollBar;
}

void OverlayScrollBar::setContentMetrics(int contentHeight, int viewportHeight)
{
    m_contentHeight = contentHeight;
    m_viewportHeight = viewportHeight;
    update();
}

QRect OverlayScrollBar::handleRect() const
{
    if (!m_scrollBar || m_contentHeight <= m_viewportHeight)
        return QRect();
    const int h = height();
    // The handle takes the visible share of the content: a 300-pixel bar and viewport with 1200
    // pixels of content give 75. With 6000 the share is 15, which is raised to 30.
    int length = int(h * (double(m_viewportHeight) / m_contentHeight));
    // At least 30 pixels, but a bar shorter than that holds the handle whole.
    length = std::min(std::max(length, 30), h);
    const int maximum = m_scrollBar->maximum();
    // The value is scaled to the free travel: value 450 of 900 with 225 pixels of travel gives
    // 112, rounded down.
    const int top = maximum > 0 ? m_scrollBar->value() * (h - length) / maximum : 0;
    return QRect(0, top, width(), length);
}

void OverlayScrollBar::mousePressEvent(QMouseEvent* event)
{
    const QRect handle = handleRect();
    if (handle.isValid() && handle.contains(event->pos())) {
        m_dragging = true;
        // Remembering where the handle was grabbed keeps it from jumping to the pointer on the
        // first move.
        m_dragOffset = event->pos().y() - handle.top();
    }
}

void OverlayScrollBar::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging || !m_scrollBar)
        return;
    const int h = height();
    const int length = handleRect().height();
    if (length < h) {
        const int top = std::clamp(event->pos().y() - m_dragOffset, 0, h - length);
        // This reverses handleRect's mapping: a top of 112 out of 225 with maximum 900 gives 448.
        m_scrollBar->setValue(m_scrollBar->maximum() * top / (h - length));
    } else {
        // A handle that fills the bar has no travel, and the division above would be by zero.
        m_scrollBar->setValue(0);
    }
}

void OverlayScrollBar::mouseReleaseEvent(QMouseEvent*)
{
    m_dragging = false;
}

void OverlayScrollBar::paintEvent(QPaintEvent*)
{
    const QRect handle = handleRect();
    if (!handle.isValid())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor("#FF8B59"));
    painter.drawRoundedRect(handle, 3, 3);
}
