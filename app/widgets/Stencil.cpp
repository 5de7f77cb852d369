/*
 * Renders a paint callback once into an antialiased image, derives a hard-edged copy from it by
 * thresholding alpha, and takes one region from each. All of this happens in the constructor;
 * drawing afterwards only copies the chosen image to the stored offset.
 */
#include "Stencil.h"

#include "WindowShape.h"

#include <QPainter>

namespace {
constexpr int kHardAlpha = 128; // a pixel at least half covered keeps the picture's colour
}

Stencil::Stencil(const QRect& area, const std::function<void(QPainter&)>& paint)
    : m_offset(area.topLeft())
{
    // Both images stay null and both regions empty, so draw() paints nothing.
    if (area.isEmpty())
        return;
    m_soft = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
    m_soft.fill(Qt::transparent);
    {
        QPainter painter(&m_soft);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        paint(painter);
    }
    m_hard = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < m_soft.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(m_soft.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(m_hard.scanLine(y));
        for (int x = 0; x < m_soft.width(); ++x) {
            const int a = qAlpha(in[x]);
            // The channels are premultiplied, so dividing by alpha restores the full colour: red
            // 64 at alpha 128 gives 64 * 255 / 128 = 127. The threshold also keeps a zero alpha
            // out of the division.
            out[x] = a >= kHardAlpha ? qRgb(qRed(in[x]) * 255 / a, qGreen(in[x]) * 255 / a, qBlue(in[x]) * 255 / a) : 0;
        }
    }
    m_softShape = WindowShape::opaquePixels(m_soft, m_offset);
    m_hardShape = WindowShape::opaquePixels(m_hard, m_offset);
}

void Stencil::draw(QPainter& painter, bool translucent) const
{
    if (!isNull())
        painter.drawImage(m_offset, translucent ? m_soft : m_hard);
}
