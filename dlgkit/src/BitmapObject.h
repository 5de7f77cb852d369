#pragma once

#include <QImage>

namespace dlgkit::win {

// What a bitmap handle points at.
struct BitmapObject {
    QImage image;
};

} // namespace dlgkit::win
