#pragma once

// The process's one zoomable, draggable preview area: a borderless child dialog
// whose only control, a black static, is the surface the host draws into.
// The kit never paints content into it. The wheel over the dialog zooms (and
// still reaches the host), a left-button drag pans. Every instance of the facade
// drives the same dialog; its operations do nothing while the dialog has no
// window (before Create, or after its window was destroyed).

#include "dlgkit/DlgKitExport.h"
#include "dlgkit/win/Wnd.h"

namespace dlgkit {

class DLGKIT_API CDlgKitZoomPreviewCtrl {
public:
    CDlgKitZoomPreviewCtrl();
    ~CDlgKitZoomPreviewCtrl();
    CDlgKitZoomPreviewCtrl& operator=(const CDlgKitZoomPreviewCtrl& other);

    // Creates the dialog as a child of parent at rect and shows it; nothing while
    // the dialog has a window. A failed creation may be tried again.
    void Create(win::CWnd* parent, win::CRect rect);
    void MoveWindow(const win::RECT* rect, win::BOOL repaint);
    // The preview control, or null while the dialog has no window.
    win::CWnd* GetPreviewWnd();
    // The natural size of the host's content (pixels).
    void InitBoardSize(int width, int height);
    // Fits the preview to the whole dialog.
    void ShowBest();
    // The preview at (0, 0) with the board size.
    void Show1_1();
    void ShowZoom(float factor);
    void ShowZoomIn();
    void ShowZoomOut();
    void ShowMove(int dx, int dy);
};

} // namespace dlgkit
