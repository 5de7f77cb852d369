#pragma once

// An edit control for non-negative decimal numbers: it takes digits, backspace
// and one decimal point that may not come first, typed, committed by an input
// method or pasted, refuses every drop, and explains every refusal in a message box.

#include "dlgkit/DlgKitExport.h"
#include "dlgkit/win/Edit.h"

namespace dlgkit {

class DLGKIT_API CEditEx : public win::CEdit {
public:
    CEditEx();
    ~CEditEx() override;

    void OnChar(win::UINT ch, win::UINT repeat, win::UINT flags) override;
    void OnKeyUp(win::UINT key, win::UINT repeat, win::UINT flags) override;
    win::BOOL OnDropText(const win::CString& text, win::CPoint point) override;
};

} // namespace dlgkit
