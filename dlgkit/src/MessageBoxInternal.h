#pragma once

#include "dlgkit/win/Types.h"

namespace dlgkit::win {

class CWnd;

// Shows (or hands to the hook) one message box; an empty caption is the
// application's name.
int ShowMessageBox(CWnd* owner, const CString& text, const CString& caption, UINT type);

} // namespace dlgkit::win
