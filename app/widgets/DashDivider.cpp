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
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor("#7B7E80"), 1, Qt::CustomDashLine);
    pen.setDashPattern({13, 6});
    painter.setPen(pen);
    const int y = height() / 2;
    painter.drawLine(0, y, width(), y);
}

} // namespace UiComponents
