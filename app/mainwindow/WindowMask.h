#pragma once

#include <QRegion>

class QWidget;

// Window shapes for translucent top-levels. Without a compositing manager X shows the
// transparent pixels of such a window black, and X hands clicks on them to that window
// whatever their alpha. A shape made of the pixels the window actually paints keeps what lies
// below visible and clickable.
class WindowMask {
public:
    // The pixels that the visible children of widget paint (alpha above zero), in widget
    // coordinates; widget's own background does not count.
    static QRegion paintedRegion(QWidget* widget);
    // Sets window's shape to its painted pixels. A window that paints nothing keeps one pixel
    // (an empty mask would mean no shape at all).
    static void apply(QWidget* window);
};
