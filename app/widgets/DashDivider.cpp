#include "DashDivider.h"

#include <QPainter>
#include <QPen>

namespace UiComponents {

DashDivider::DashDivider(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(1);
}

void DashDivider::paintEvent(QPaintEvent*)
{
    // Whole pixels: an antialiased 1-pixel line covers only part of a row, and no row fully
    // where the screen's pixels are not the widget's (fractional high-DPI scales).
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(QColor("#7B7E80"), 1, Qt::CustomDashLine);
    pen.setDashPattern({13, 6});
    painter.setPen(pen);
    const qreal y = height() / 2 + 0.5;
    painter.drawLine(QPointF(0, y), QPointF(width(), y));
}

} // namespace UiComponents
