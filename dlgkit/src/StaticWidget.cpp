/*
 * Fills the widget's whole rectangle with black when its flag is set, and otherwise paints nothing
 * of its own.
 */
#include "StaticWidget.h"

#include <QPainter>

namespace dlgkit::win {

StaticWidget::StaticWidget(bool blackRect, QWidget* parent) : QWidget(parent), m_blackRect(blackRect)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void StaticWidget::paintEvent(QPaintEvent*)
{
    if (m_blackRect) {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
    }
}

} // namespace dlgkit::win
