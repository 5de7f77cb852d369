/*
 * Paints the label's text through a cached Stencil instead of QLabel's own drawing. Painting and
 * shape() both go through stencil(), so the region matches the pixels drawn, and whichever comes
 * first after a change renders the new picture.
 */
#include "StencilLabel.h"

#include "WindowShape.h"

#include <QFontMetrics>
#include <QPainter>

StencilLabel::StencilLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

const Stencil& StencilLabel::stencil() const
{
    const QRect area = contentsRect();
    const QColor colour = palette().color(foregroundRole());
    // Comparing a key built from what the picture depends on spares the setters of QLabel and the
    // style sheet any explicit invalidation.
    const QString key = QStringLiteral("%1|%2|%3,%4,%5,%6|%7|%8")
                            .arg(text(), font().toString())
                            .arg(area.x())
                            .arg(area.y())
                            .arg(area.width())
                            .arg(area.height())
                            .arg(int(alignment()))
                            .arg(colour.rgba());
    if (key == m_key)
        return m_stencil;
    m_key = key;
    // Only the text's own box, with room for glyphs that reach past their advance.
    const QFontMetrics metrics(font());
    // A font height of 20 gives 5 pixels of room on each side; a height of 6 gives the minimum of
    // 2.
    const int slack = std::max(2, metrics.height() / 4);
    const QRect box = metrics.boundingRect(area, int(alignment()), text())
                          .adjusted(-slack, -slack, slack, slack)
                          .intersected(rect());
    const QString content = text();
    const QFont textFont = font();
    const Qt::Alignment align = alignment();
    m_stencil = Stencil(box, [&](QPainter& painter) {
        // The image's origin is the box's corner; the shift lets the text be laid out in label
        // coordinates.
        painter.translate(-box.topLeft());
        painter.setFont(textFont);
        painter.setPen(colour);
        painter.drawText(area, int(align), content);
    });
    return m_stencil;
}

QRegion StencilLabel::shape() const
{
    // Applies the style sheet's font and colour, which would otherwise be missing before the first
    // show.
    ensurePolished();
    return stencil().shape(WindowShape::translucent());
}

void StencilLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    stencil().draw(painter, WindowShape::translucent());
}
