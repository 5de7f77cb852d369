#pragma once

// Whether a window shaped to a rounded card shows, around the card's corners and across its
// edges, only the card's own colour or what lies below it: read from the screen in its own
// pixels (also at a fractional high-DPI scale), so a pixel blended with black (no compositing
// manager) or left uncovered shows.

#include "GuiTest.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>

namespace edgecheck {

// card: the card's colour; below: what the screen shows under the window; radius: the corners'
// radius in widget pixels.
inline testing::AssertionResult edgesClean(const QWidget* widget, const QColor& card, const QColor& below, int radius,
    int tolerance = 10)
{
    const int margin = 3;
    const QRect area(widget->mapToGlobal(QPoint(-margin, -margin)), widget->size() + QSize(2 * margin, 2 * margin));
    const QImage shot = guitest::grabScreen(area);
    if (shot.isNull())
        return testing::AssertionFailure() << "no screen";
    const double scale = double(shot.width()) / area.width();
    const int left = int(std::lround(margin * scale));
    const int top = int(std::lround(margin * scale));
    const int right = shot.width() - 1 - left;
    const int bottom = shot.height() - 1 - top;
    const auto ok = [&](int x, int y) {
        const QColor c = shot.pixelColor(x, y);
        return guitest::sameColor(c, card, tolerance) || guitest::sameColor(c, below, tolerance);
    };
    const auto fault = [&](int x, int y, const char* where) {
        return testing::AssertionFailure() << where << " pixel " << x << "," << y << " of the screen around "
                                           << qPrintable(widget->metaObject()->className()) << " shows "
                                           << qPrintable(shot.pixelColor(x, y).name()) << ", neither the card's "
                                           << qPrintable(card.name()) << " nor " << qPrintable(below.name());
    };
    // Each corner's diagonal, from outside the window to past the rounding.
    const int steps = int(std::ceil((radius + 3) * scale)) + left;
    const struct {
        int x, y, dx, dy;
    } corners[] = {{left, top, 1, 1}, {right, top, -1, 1}, {left, bottom, 1, -1}, {right, bottom, -1, -1}};
    for (const auto& c : corners)
        for (int k = -left; k <= steps; ++k) {
            const int x = c.x + k * c.dx;
            const int y = c.y + k * c.dy;
            if (!ok(x, y))
                return fault(x, y, "corner");
        }
    // Across the middle of each edge: outside, the edge's pixels, inside.
    const int span = left;
    const int midX = shot.width() / 2;
    const int midY = shot.height() / 2;
    for (int k = -span; k <= span; ++k) {
        const QPoint points[] = {{left + k, midY}, {right + k, midY}, {midX, top + k}, {midX, bottom + k}};
        for (const QPoint& p : points)
            if (!ok(p.x(), p.y()))
                return fault(p.x(), p.y(), "edge");
    }
    return testing::AssertionSuccess();
}

} // namespace edgecheck
