/*
 * Creates a QLineEdit inside a parent window and binds it to the CEdit object.
 */
#include "dlgkit/win/Edit.h"

#include "WndHook.h"

#include <QLineEdit>
#include <QVariant>

namespace dlgkit::win {

CEdit::CEdit() = default;

CEdit::~CEdit() = default;

BOOL CEdit::Create(UINT style, const RECT& rect, CWnd* parent, UINT id)
{
    QWidget* parentWidget = parent ? parent->GetSafeHwnd() : nullptr;
    // Refused when this object already has a window, or when there is no parent widget to hold the
    // edit.
    if (GetSafeHwnd() || !parentWidget)
        return 0;
    auto* edit = new QLineEdit(parentWidget);
    edit->setProperty(kCtrlIdProperty, int(id));
    edit->setGeometry(CRect(rect).ToQRect());
    if (!Attach(edit)) {
        delete edit;
        return 0;
    }
    edit->setVisible((style & WS_VISIBLE) != 0);
    return 1;
}

} // namespace dlgkit::win
