/*
 * Shows a modal message box, or lets an installed hook answer in its place. The hook sits in a
 * function-local static, built on first use, so it can be set even during static initialisation.
 */
#include "dlgkit/win/MessageBox.h"

#include "MessageBoxInternal.h"

#include "dlgkit/win/Wnd.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QWidget>

namespace dlgkit::win {

namespace {

MessageBoxHook& Hook()
{
    static MessageBoxHook hook;
    return hook;
}

} // namespace

void SetMessageBoxHook(MessageBoxHook hook)
{
    Hook() = std::move(hook);
}

int ShowMessageBox(CWnd* owner, const CString& text, const CString& caption, UINT type)
{
    const CString title = caption.isEmpty() ? QCoreApplication::applicationName() : caption;
    if (Hook()) {
        const MessageBoxHook hook = Hook(); // the hook may replace itself
        return hook(owner, text, title, type);
    }
    // The parent is the owner's top-level window, or none when the owner has no widget.
    QWidget* parent = owner && owner->GetSafeHwnd() ? owner->GetSafeHwnd()->window() : nullptr;
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
    box.exec();
    return IDOK;
}

} // namespace dlgkit::win
