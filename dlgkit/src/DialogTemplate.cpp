/*
 * Looks up dialog templates by id, where the first match wins, and scales dialog units to pixels
 * by a font's measured size.
 */
#include "DialogTemplate.h"

#include "Resources.h"

#include <QFont>
#include <QFontMetrics>

#include <algorithm>
#include <cmath>

namespace dlgkit::win {

const DialogTemplate* FindDialogTemplate(UINT id)
{
    for (const DialogTemplate* t : LibraryDialogTemplates()) {
        if (t->id == id)
            return t;
    }
    return nullptr;
}

DialogUnits::DialogUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Average width of the 52 letters, rounded: 364 pixels give 364 / 26 = 14, then 15 / 2 = 7.
    m_baseX = std::max(1, (letters / 26 + 1) / 2);
    m_baseY = std::max(1, metrics.height());
}

QRect DialogUnits::ToPixels(int x, int y, int cx, int cy) const
{
    // With m_baseX 7, 50 units give 87.5, rounded to 88.
    auto scale = [](int v, int base, int div) { return int(std::lround(double(v) * base / div)); };
    return QRect(scale(x, m_baseX, 4), scale(y, m_baseY, 8), scale(cx, m_baseX, 4), scale(cy, m_baseY, 8));
}

} // namespace dlgkit::win
