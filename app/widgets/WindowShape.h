#pragma once

#include <QBasicTimer>
#include <QColor>
#include <QObject>
#include <QRegion>

#include <functional>

class QImage;
class QWidget;

// Keeps the X shape of a top-level window that floats over other windows: the window shows,
// and takes clicks, only inside the region its owner builds from the geometry of its controls
// (rectangles, rounded boxes, discs, the pixels of a stencil); everywhere else the windows below
// stay visible and clickable. The region is built again in the next pass of the event loop after
// a watched widget is shown, hidden, moved or resized, or after invalidate(), and at the latest
// before the window paints; what it adds is painted then, so a control never shows what the
// window's buffer held before, nor a paint cut to the shape of the controls it replaces.
//
// Without a compositing manager X shows the pixels inside the shape as they are (translucent
// ones over black), so a window kept this way paints its controls opaque where they draw.
//
// GUI thread only.
class WindowShape : public QObject {
public:
    using Builder = std::function<QRegion()>;

    // window: the top-level; builder: its shape in window coordinates.
    WindowShape(QWidget* window, Builder builder);

    void watch(QWidget* widget);
    void invalidate();
    // Builds and sets the shape now.
    void apply();
    // The shape last set.
    QRegion region() const { return m_region; }

    // Whether translucent pixels are blended with what lies below (a compositing manager runs).
    static bool translucent();

    // A window that shows only card, a child with corners of radius (made for the window). With
    // fill, the card's colour, the card is also filled as fillCard says; such a window is made
    // opaque (not translucent), so that nothing in it depends on blending with what lies below.
    static WindowShape* roundedCard(QWidget* window, QWidget* card, int radius, const QColor& fill = QColor());

    // Widget paints its whole rectangle in colour before its own painting: the antialiased
    // edges of its rounded frame blend with that colour, and the window's shape alone rounds
    // it. In an opaque window no pixel of it is then translucent: none blends with black where
    // no compositing manager runs, and none is left clear by a repaint at a fractional screen
    // scale (a translucent window's repaint clears a little more than it paints there).
    static void fillCard(QWidget* widget, const QColor& colour);

    // Shapes of common controls, in the coordinates of rect or box.
    static QRegion roundedRect(const QRect& rect, int radius);
    static QRegion disc(const QPointF& centre, qreal radius);
    static QRegion ring(const QPointF& centre, qreal outer, qreal inner);
    // The pixels of image with a non-zero alpha, at offset.
    static QRegion opaquePixels(const QImage& image, const QPoint& offset = QPoint());

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    // Builds and sets the shape; what it adds is painted at once or with the window's next paint.
    void set(bool repaintAdded);

    QWidget* m_window;
    Builder m_builder;
    QBasicTimer m_timer;
    QRegion m_region;
    bool m_applied = false;
};
