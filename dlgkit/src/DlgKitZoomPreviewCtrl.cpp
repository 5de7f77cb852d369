/*
 * Controls the zoom preview by forwarding to the dialog that ZoomPreviewDialog answers; no method
 * here keeps state in the control object itself. Create has to succeed first, because the other
 * calls go through Created and do nothing while the dialog has no window.
 */
#include "dlgkit/DlgKitZoomPreviewCtrl.h"

#include "Resources.h"
#include "ZoomPreviewDlg.h"

namespace dlgkit {

using namespace win;

namespace {

// The dialog, when it has a window.
CZoomPreviewDlg* Created()
{
    CZoomPreviewDlg& dialog = ZoomPreviewDialog();
    return dialog.GetSafeHwnd() ? &dialog : nullptr;
}

} // namespace

CDlgKitZoomPreviewCtrl::CDlgKitZoomPreviewCtrl() = default;

CDlgKitZoomPreviewCtrl::~CDlgKitZoomPreviewCtrl() = default;

// Nothing to copy: the methods here reach the dialog through ZoomPreviewDialog, not through a
// member.
CDlgKitZoomPreviewCtrl& CDlgKitZoomPreviewCtrl::operator=(const CDlgKitZoomPreviewCtrl&)
{
    return *this;
}

void CDlgKitZoomPreviewCtrl::Create(CWnd* parent, CRect rect)
{
    // With the window already there, the new parent and rectangle are both ignored.
    if (Created())
        return;
    CZoomPreviewDlg& dialog = ZoomPreviewDialog();
    if (!dialog.Create(IDD_ZOOM_PREVIEW, parent))
        return;
    // Replaces the position and size that came from the template, before the dialog is shown.
    dialog.MoveWindow(rect.left, rect.top, rect.Width(), rect.Height(), 1);
    dialog.ShowWindow(SW_SHOW);
}

void CDlgKitZoomPreviewCtrl::MoveWindow(const RECT* rect, BOOL repaint)
{
    if (CZoomPreviewDlg* dialog = Created())
        dialog->MoveWindow(rect, repaint);
}

// Null while either the dialog or the preview inside it has no window.
CWnd* CDlgKitZoomPreviewCtrl::GetPreviewWnd()
{
    CZoomPreviewDlg* dialog = Created();
    return dialog && dialog->Preview().GetSafeHwnd() ? &dialog->Preview() : nullptr;
}

void CDlgKitZoomPreviewCtrl::InitBoardSize(int width, int height)
{
    CZoomPreviewDlg* dialog = Created();
    // An unchanged size is not passed on, so SetBoardSize runs just for a real change.
    if (dialog && (width != dialog->BoardWidth() || height != dialog->BoardHeight()))
        dialog->SetBoardSize(width, height);
}

void CDlgKitZoomPreviewCtrl::ShowBest()
{
    if (CZoomPreviewDlg* dialog = Created())
        dialog->FitPreview();
}

void CDlgKitZoomPreviewCtrl::Show1_1()
{
    CZoomPreviewDlg* dialog = Created();
    if (dialog && dialog->Preview().GetSafeHwnd())
        dialog->Preview().MoveWindow(0, 0, dialog->BoardWidth(), dialog->BoardHeight(), 1);
}

void CDlgKitZoomPreviewCtrl::ShowZoom(float factor)
{
    if (CZoomPreviewDlg* dialog = Created())
        dialog->ZoomPreview(factor);
}

void CDlgKitZoomPreviewCtrl::ShowZoomIn()
{
    ShowZoom(kZoomInFactor);
}

void CDlgKitZoomPreviewCtrl::ShowZoomOut()
{
    ShowZoom(kZoomOutFactor);
}

void CDlgKitZoomPreviewCtrl::ShowMove(int dx, int dy)
{
    if (CZoomPreviewDlg* dialog = Created())
        dialog->MovePreview(dx, dy);
}

} // namespace dlgkit
