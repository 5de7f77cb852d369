/*
 * Keeps a loaded SVG renderer and draws the picture afresh at each paint, stretched to the
 * widget's whole area.
 */
#include "SvgIconLabel.h"

#include <QPainter>

SvgIconLabel::SvgIconLabel(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SvgIconLabel::setSvgPath(const QString& path)
{
    m_renderer.load(path);
    update();
}

void SvgIconLabel::setIconSize(const QSize& size)
{
    m_iconSize = size;
    // Fixes the widget to the same size that sizeHint() reports, with or without a layout.
    setFixedSize(size);
    update();
}

QSize SvgIconLabel::sizeHint() const
{
    return m_iconSize;
}

void SvgIconLabel::paintEvent(QPaintEvent*)
{
    // Without a successfully loaded picture the widget stays blank.
    if (!m_renderer.isValid())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    m_renderer.render(&painter, QRectF(0, 0, width(), height()));
}
