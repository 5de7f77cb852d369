#include "WindowMask.h"

#include <QImage>
#include <QVector>
#include <QWidget>

QRegion WindowMask::paintedRegion(QWidget* widget)
{
    if (!widget || widget->width() <= 0 || widget->height() <= 0)
        return QRegion();
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Child by child: rendering the window itself would clip to, and move by, its current mask.
    for (QObject* object : widget->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (child && !child->isWindow() && child->isVisibleTo(widget))
            child->render(&image, child->pos(), QRegion(), QWidget::DrawChildren);
    }

    // One band per row: runs of painted pixels, left to right (y-x banded, as setRects wants).
    QVector<QRect> rects;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int x = 0;
        while (x < image.width()) {
            while (x < image.width() && qAlpha(row[x]) == 0)
                ++x;
            const int start = x;
            while (x < image.width() && qAlpha(row[x]) != 0)
                ++x;
            if (x > start)
                rects.append(QRect(start, y, x - start, 1));
        }
    }
    QRegion region;
    if (!rects.isEmpty())
        region.setRects(rects.constData(), rects.size());
    return region;
}

void WindowMask::apply(QWidget* window)
{
    if (!window)
        return;
    QRegion region = paintedRegion(window);
    if (region.isEmpty())
        region = QRegion(0, 0, 1, 1);
    if (region != window->mask())
        window->setMask(region);
}
