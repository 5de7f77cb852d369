/*
 * Wraps a QScrollArea whose own bars are hidden and keeps an overlay bar in step with it. The
 * hidden vertical bar holds the scroll position: mouse drags, touch drags and the overlay handle
 * all change its value. Its valueChanged and rangeChanged signals, like resizes and margin
 * changes, lead to updateScrollBarGeometry, which passes on the content metrics and places the
 * handle's track. Mouse drags arrive through the event filter on the viewport, touch events for
 * this widget through event().
 */
#include "OverlayScrollArea.h"

#include "OverlayScrollBar.h"

#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QTouchEvent>
#include <QVBoxLayout>

#include <algorithm>

OverlayScrollArea::OverlayScrollArea(QWidget* parent)
    : QWidget(parent)
{
    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    // Switching the bars off only hides them; their range and value still work and carry the
    // scrolling.
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scrollArea);

    m_overlayBar = new OverlayScrollBar(this);
    // The bar is in no layout and overlaps the scroll area, so it has to be on top to be seen.
    m_overlayBar->raise();
    QScrollBar* vertical = m_scrollArea->verticalScrollBar();
    m_overlayBar->setScrollBar(vertical);
    connect(vertical, &QScrollBar::valueChanged, this, &OverlayScrollArea::updateScrollBarGeometry);
    connect(vertical, &QScrollBar::rangeChanged, this, &OverlayScrollArea::updateScrollBarGeometry);
    enableTouchScrolling();
    m_scrollArea->viewport()->installEventFilter(this);
}

void OverlayScrollArea::setWidget(QWidget* content)
{
    m_scrollArea->setWidget(content);
    updateScrollBarGeometry();
}

void OverlayScrollArea::setScrollBarTopMargin(int margin)
{
    m_barTopMargin = margin;
    updateScrollBarGeometry();
}

void OverlayScrollArea::setScrollBarRightMargin(int margin)
{
    m_barRightMargin = margin;
    updateScrollBarGeometry();
}

void OverlayScrollArea::updateScrollBarGeometry()
{
    // Margins may be set before there is any content; setWidget calls this again once there is.
    QWidget* content = m_scrollArea->widget();
    if (!content)
        return;
    QWidget* viewport = m_scrollArea->viewport();
    const int viewportHeight = viewport->height();
    m_overlayBar->setContentMetrics(content->sizeHint().height(), viewportHeight);
    // A top margin larger than the viewport gives a height of 0, not a negative one.
    m_overlayBar->setFixedHeight(std::max(viewportHeight - m_barTopMargin, 0));
    // The bar is placed in this widget's coordinates: at width 400, with a 6-pixel bar and the
    // default right margin of 6, x is 388.
    m_overlayBar->move(width() - m_overlayBar->width() - m_barRightMargin,
        viewport->mapTo(this, QPoint(0, 0)).y() + m_barTopMargin);
}

void OverlayScrollArea::enableTouchScrolling()
{
    QWidget* viewport = m_scrollArea->viewport();
    setAttribute(Qt::WA_AcceptTouchEvents);
    viewport->setAttribute(Qt::WA_AcceptTouchEvents);
    QScroller::grabGesture(this, QScroller::TouchGesture);
    QScroller::grabGesture(viewport, QScroller::TouchGesture);
    QScroller* scroller = QScroller::scroller(viewport);
    // This is a copy of the properties, so the changes take effect only once they are set back on
    // the scroller.
    QScrollerProperties properties = scroller->scrollerProperties();
    properties.setScrollMetric(QScrollerProperties::DecelerationFactor, 0.05);
    properties.setScrollMetric(QScrollerProperties::MaximumVelocity, 1.2);
    properties.setScrollMetric(QScrollerProperties::DragVelocitySmoothingFactor, 0.6);
    scroller->setScrollerProperties(properties);
}

bool OverlayScrollArea::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::TouchBegin: {
        const auto& points = static_cast<QTouchEvent*>(event)->touchPoints();
        if (!points.isEmpty()) {
            m_touchDragging = true;
            m_lastTouchPos = points.first().pos().toPoint();
        }
        // Accepting the begin event is what makes Qt deliver the updates and the end of the same
        // touch here.
        event->accept();
        return true;
    }
    case QEvent::TouchUpdate: {
        if (!m_touchDragging)
            break;
        const auto& points = static_cast<QTouchEvent*>(event)->touchPoints();
        if (!points.isEmpty()) {
            const QPoint pos = points.first().pos().toPoint();
            QScrollBar* vertical = m_scrollArea->verticalScrollBar();
            // The content follows the finger: moving from y 50 up to y 40 at value 100 gives 100 -
            // (40 - 50) = 110. The scroll bar clamps the value to its range.
            vertical->setValue(vertical->value() - (pos.y() - m_lastTouchPos.y()));
            m_lastTouchPos = pos;
        }
        event->accept();
        return true;
    }
    case QEvent::TouchEnd:
        m_touchDragging = false;
        event->accept();
        return true;
    default:
        break;
    }
    return QWidget::event(event);
}

// Positions are relative to the viewport, which stays put while the content moves under it, so the
// difference between two events is the pointer's own movement.
bool OverlayScrollArea::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_scrollArea->viewport()) {
        QScrollBar* vertical = m_scrollArea->verticalScrollBar();
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) {
                m_mouseDragging = true;
                m_lastMousePos = mouse->pos();
                // The press is consumed here, so the viewport does not handle it as well; other
                // buttons pass through.
                return true;
            }
            break;
        }
        case QEvent::MouseMove:
            if (m_mouseDragging) {
                const QPoint pos = static_cast<QMouseEvent*>(event)->pos();
                vertical->setValue(vertical->value() - (pos.y() - m_lastMousePos.y()));
                // Each move is measured from the one before, so after running into an end of the
                // range the content turns back as soon as the pointer does.
                m_lastMousePos = pos;
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            // The release is not consumed, and it ends the drag whichever button was let go.
            m_mouseDragging = false;
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void OverlayScrollArea::resizeEvent(QResizeEvent*)
{
    updateScrollBarGeometry();
}
