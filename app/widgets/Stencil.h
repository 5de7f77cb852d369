#pragma once

#include <QImage>
#include <QPoint>
#include <QRegion>

#include <functional>

class QPainter;

// A small picture (a text, an icon) in two forms: antialiased, for windows whose translucent
// pixels a compositing manager blends with what lies below, and with hard edges (every pixel
// either the picture's own colour at full opacity or nothing), for windows shaped to exactly
// those pixels without one. Made once per content; draw() and shape() pick the form.
class Stencil {
public:
    Stencil() = default;
    // paint draws the picture antialiased into a transparent image of area's size, whose
    // top left corner lies at area.topLeft() in the owner's coordinates.
    Stencil(const QRect& area, const std::function<void(QPainter&)>& paint);

    bool isNull() const { return m_soft.isNull(); }
    void draw(QPainter& painter, bool translucent) const;
    // The pixels draw() covers, in the owner's coordinates.
    QRegion shape(bool translucent) const { return translucent ? m_softShape : m_hardShape; }

private:
    QPoint m_offset;
    QImage m_soft;
    QImage m_hard;
    QRegion m_softShape;
    QRegion m_hardShape;
};
