/*
 * Renders the SVG into a Stencil at construction, then asks WindowShape at each paint and each
 * shape() call which form applies.
 */
#include "StencilIcon.h"

#include "WindowShape.h"

#include <QPainter>
#include <QSvgRenderer>

StencilIcon::StencilIcon(const QString& svgPath, const QSize& size, QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(size);
    QSvgRenderer renderer(svgPath);
    // An SVG that fails to load leaves the stencil null: nothing is painted and shape() is empty.
    if (renderer.isValid())
        m_stencil = Stencil(QRect(QPoint(0, 0), size), [&](QPainter& painter) { renderer.render(&painter, QRectF(rect())); });
}

QRegion StencilIcon::shape() const
{
    return m_stencil.shape(WindowShape::translucent());
}

void StencilIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_stencil.draw(painter, WindowShape::translucent());
}
