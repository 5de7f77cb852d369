#pragma once

// Message boxes of the window layer go through one process-wide hook when it is
// set (tests record them there); otherwise a modal box with an OK button is shown.

#include "dlgkit/DlgKitExport.h"
#include "dlgkit/win/Types.h"

#include <functional>

namespace dlgkit::win {

class CWnd;

using MessageBoxHook = std::function<int(CWnd* owner, const CString& text, const CString& caption, UINT type)>;

// An empty hook restores the real message box.
DLGKIT_API void SetMessageBoxHook(MessageBoxHook hook);

} // namespace dlgkit::win
