#pragma once

// CDialogEx: a modeless dialog built from one of the library's compiled-in
// templates, whose sizes are in dialog units of the template's font.

#include "dlgkit/DlgKitExport.h"
#include "dlgkit/win/Wnd.h"

namespace dlgkit::win {

class DLGKIT_API CDialogEx : public CWnd {
public:
    explicit CDialogEx(UINT templateId, CWnd* parent = nullptr);
    ~CDialogEx() override;

    // Builds the dialog window and its controls, then OnInitDialog. Fails when this
    // object already has a window, the template is unknown, or a child dialog's
    // parent has no window.
    virtual BOOL Create(UINT templateId, CWnd* parent = nullptr);
    UINT GetTemplateId() const;

protected:
    // Runs DoDataExchange.
    virtual BOOL OnInitDialog();
    // Binds control objects to the dialog's controls.
    virtual void DoDataExchange();

private:
    UINT m_templateId;
    CWnd* m_parentWnd;
};

} // namespace dlgkit::win
