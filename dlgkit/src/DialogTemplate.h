#pragma once

// Compiled-in dialog templates. Positions and sizes are dialog units: a quarter
// of the template font's average character width horizontally, an eighth of its
// height vertically.

#include "dlgkit/win/Types.h"

class QFont;

namespace dlgkit::win {

enum class ControlClass { Static };

struct DialogItemTemplate {
    UINT id;
    ControlClass controlClass;
    UINT style;
    int x, y, cx, cy;
    const char* text;
};

struct DialogTemplate {
    UINT id;
    UINT style;
    int x, y, cx, cy;
    const char* fontFace;
    int pointSize;
    int weight;
    const DialogItemTemplate* items;
    int itemCount;
};

// The template with that id, or null.
const DialogTemplate* FindDialogTemplate(UINT id);

// Converts dialog units of a font to pixels.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    QRect ToPixels(int x, int y, int cx, int cy) const;

private:
    int m_baseX;
    int m_baseY;
};

} // namespace dlgkit::win
