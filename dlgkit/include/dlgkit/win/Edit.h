#pragma once

// CEdit: a single-line edit control (a QLineEdit).

#include "dlgkit/DlgKitExport.h"
#include "dlgkit/win/Wnd.h"

namespace dlgkit::win {

class DLGKIT_API CEdit : public CWnd {
public:
    CEdit();
    ~CEdit() override;

    // Creates the edit as a child of parent at rect (parent's client coordinates),
    // visible when style has WS_VISIBLE.
    virtual BOOL Create(UINT style, const RECT& rect, CWnd* parent, UINT id);
};

} // namespace dlgkit::win
