#pragma once

// CStatic: a static control. Statics ignore the mouse: presses, moves and the
// wheel over them reach the window beneath.

#include "dlgkit/DlgKitExport.h"
#include "dlgkit/win/Wnd.h"

namespace dlgkit::win {

class DLGKIT_API CStatic : public CWnd {
public:
    CStatic();
    ~CStatic() override;
};

} // namespace dlgkit::win
