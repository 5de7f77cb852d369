#include "WindowShape.h"

#include "CompositorWatch.h"

#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QTimerEvent>
#include <QVector>
#include <QWidget>

#include <cmath>

namespace {

// A shape with no pixel inside the window: an empty region would mean no shape at all.
const QRegion kNothing(-1, -1, 1, 1);

// Paints the widget's rectangle in one colour ahead of the widget.
class CardFill : public QObject {
public:
    CardFill(QWidget* widget, const QColor& colour)
        : QObject(widget)
        , m_colour(colour)
    {
        widget->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            auto* widget = static_cast<QWidget*>(watched);
            QPainter painter(widget);
            // One pixel beyond the rectangle: the screen's last pixel may be only partly inside it.
            painter.fillRect(widget->rect().adjusted(-1, -1, 1, 1), m_colour);
        }
        return false;
    }

private:
    QColor m_colour;
};

} // namespace

WindowShape::WindowShape(QWidget* window, Builder builder)
    : QObject(window)
    , m_window(window)
    , m_builder(std::move(builder))
{
    watch(window);
}

void WindowShape::watch(QWidget* widget)
{
    if (widget)
        widget->installEventFilter(this);
}

void WindowShape::invalidate()
{
    if (!m_timer.isActive())
        m_timer.start(0, this);
}

void WindowShape::apply()
{
    set(true);
}

void WindowShape::set(bool repaintAdded)
{
    m_timer.stop();
    QRegion region = m_builder ? m_builder() : QRegion();
    region &= m_window->rect();
    if (m_applied && region == m_region)
        return;
    const QRegion added = m_applied ? region.subtracted(m_region) : region;
    m_region = region;
    m_applied = true;
    m_window->setMask(region.isEmpty() ? kNothing : region);
    // Parts painted while the old shape held may have been cut off by it.
    if (!added.isEmpty() && m_window->isVisible()) {
        if (repaintAdded)
            m_window->repaint(added);
        else
            m_window->update(added);
    }
}

bool WindowShape::translucent()
{
    return CompositorWatch::instance()->active();
}

bool WindowShape::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
        // The window's own show comes before X maps it: shaped from its first frame on.
        if (watched == m_window)
            apply();
        else
            invalidate();
        break;
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
        invalidate();
        break;
    case QEvent::UpdateRequest:
        // The window is about to paint: a new shape waiting for its turn is set first, so
        // that no paint reaches the screen cut to the shape of the controls it replaces. What
        // the shape adds is painted by this paint.
        if (watched == m_window && m_timer.isActive())
            set(false);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void WindowShape::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_timer.timerId())
        apply();
    else
        QObject::timerEvent(event);
}

WindowShape* WindowShape::roundedCard(QWidget* window, QWidget* card, int radius, const QColor& fill)
{
    auto* shape = new WindowShape(window, [card, radius] { return roundedRect(card->geometry(), radius); });
    shape->watch(card);
    if (fill.isValid()) {
        window->setAttribute(Qt::WA_TranslucentBackground, false);
        fillCard(card, fill);
    }
    return shape;
}

void WindowShape::fillCard(QWidget* widget, const QColor& colour)
{
    new CardFill(widget, colour);
}

QRegion WindowShape::roundedRect(const QRect& rect, int radius)
{
    if (rect.isEmpty())
        return QRegion();
    const int r = std::max(0, std::min(radius, std::min(rect.width(), rect.height()) / 2));
    if (r == 0)
        return QRegion(rect);
    // One band per corner row: the width the quarter circle leaves at that row's far edge.
    QVector<QRect> rects;
    rects.reserve(2 * r + 1);
    for (int i = 0; i < r; ++i) {
        const double dy = r - i - 0.5;
        const int inset = int(std::floor(r - std::sqrt(std::max(0.0, double(r) * r - dy * dy))));
        rects.append(QRect(rect.left() + inset, rect.top() + i, rect.width() - 2 * inset, 1));
    }
    if (rect.height() > 2 * r)
        rects.append(QRect(rect.left(), rect.top() + r, rect.width(), rect.height() - 2 * r));
    for (int i = r - 1; i >= 0; --i) {
        const QRect& top = rects[i];
        rects.append(QRect(top.left(), rect.bottom() - i, top.width(), 1));
    }
    QRegion region;
    region.setRects(rects.constData(), rects.size());
    return region;
}

QRegion WindowShape::disc(const QPointF& centre, qreal radius)
{
    if (radius <= 0)
        return QRegion();
    // Every pixel whose square reaches into the circle.
    const int top = int(std::floor(centre.y() - radius));
    const int bottom = int(std::ceil(centre.y() + radius));
    QVector<QRect> rects;
    for (int y = top; y < bottom; ++y) {
        const double near = std::min(std::abs(y - centre.y()), std::abs(y + 1 - centre.y()));
        const double dy = (y < centre.y() && y + 1 > centre.y()) ? 0.0 : near;
        if (dy >= radius)
            continue;
        const double half = std::sqrt(radius * radius - dy * dy);
        const int left = int(std::floor(centre.x() - half));
        const int right = int(std::ceil(centre.x() + half));
        rects.append(QRect(left, y, right - left, 1));
    }
    QRegion region;
    if (!rects.isEmpty())
        region.setRects(rects.constData(), rects.size());
    return region;
}

QRegion WindowShape::ring(const QPointF& centre, qreal outer, qreal inner)
{
    QRegion region = disc(centre, outer);
    if (inner > 0) {
        // The inner hole keeps only the pixels that lie wholly inside the inner circle.
        const int top = int(std::ceil(centre.y() - inner));
        const int bottom = int(std::floor(centre.y() + inner));
        QVector<QRect> rects;
        for (int y = top; y < bottom; ++y) {
            const double dy = std::max(std::abs(y - centre.y()), std::abs(y + 1 - centre.y()));
            if (dy >= inner)
                continue;
            const double half = std::sqrt(inner * inner - dy * dy);
            const int left = int(std::ceil(centre.x() - half));
            const int right = int(std::floor(centre.x() + half));
            if (right > left)
                rects.append(QRect(left, y, right - left, 1));
        }
        if (!rects.isEmpty()) {
            QRegion hole;
            hole.setRects(rects.constData(), rects.size());
            region -= hole;
        }
    }
    return region;
}

QRegion WindowShape::opaquePixels(const QImage& image, const QPoint& offset)
{
    const QImage argb = image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_ARGB32
        ? image
        : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QVector<QRect> rects;
    for (int y = 0; y < argb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        int x = 0;
        while (x < argb.width()) {
            while (x < argb.width() && qAlpha(row[x]) == 0)
                ++x;
            const int start = x;
            while (x < argb.width() && qAlpha(row[x]) != 0)
                ++x;
            if (x > start)
                rects.append(QRect(offset.x() + start, offset.y() + y, x - start, 1));
        }
    }
    QRegion region;
    if (!rects.isEmpty())
        region.setRects(rects.constData(), rects.size());
    return region;
}
