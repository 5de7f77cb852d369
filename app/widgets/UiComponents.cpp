/*
 * Creates separators coloured through style sheets; the caller puts them into its layout.
 */
#include "UiComponents.h"

#include "DashDivider.h"

#include <QFrame>

namespace UiComponents {

QFrame* createHLine(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet("color:#7B7E80;");
    return line;
}

QWidget* createDivider(QWidget* parent)
{
    // A plain QWidget paints a style sheet background by itself, without a paintEvent override.
    auto* bar = new QWidget(parent);
    bar->setFixedHeight(1);
    bar->setStyleSheet("background:#7B7E80;");
    return bar;
}

QWidget* createDashDivider(QWidget* parent)
{
    return new DashDivider(parent);
}

} // namespace UiComponents
