#pragma once

#include "dlgkit/win/DialogEx.h"
#include "dlgkit/win/Static.h"

namespace dlgkit {

// Zoom factors of one wheel notch, in single precision.
constexpr float kZoomInFactor = 1.2f;
constexpr float kZoomOutFactor = 0.8333333f;

// The zoom preview dialog: a child dialog whose black static is the preview.
// Wheel zooms the preview (anchored at the top-left corner), a left-button drag
// pans it, and any resize fits it to the whole dialog again.
class CZoomPreviewDlg : public win::CDialogEx {
public:
    explicit CZoomPreviewDlg(win::CWnd* parent = nullptr);
    ~CZoomPreviewDlg() override;

    win::BOOL Create(win::UINT templateId, win::CWnd* parent) override;

    void FitPreview();
    void ZoomPreview(float factor);
    void MovePreview(int dx, int dy);

    int BoardWidth() const { return m_boardWidth; }
    int BoardHeight() const { return m_boardHeight; }
    void SetBoardSize(int width, int height);
    win::CStatic& Preview() { return m_preview; }

protected:
    void DoDataExchange() override;
    void OnSize(win::UINT type, int cx, int cy) override;
    void OnLButtonDown(win::UINT flags, win::CPoint point) override;
    void OnMouseMove(win::UINT flags, win::CPoint point) override;
    void OnLButtonUp(win::UINT flags, win::CPoint point) override;
    win::BOOL OnMouseWheel(win::UINT flags, short delta, win::CPoint point) override;

private:
    // The preview's rectangle in this dialog's client coordinates.
    win::CRect PreviewRect() const;

    int m_boardWidth = 0;
    int m_boardHeight = 0;
    bool m_dragging = false;
    win::CPoint m_lastPoint;
    win::CStatic m_preview;
};

// The process's one preview dialog.
CZoomPreviewDlg& ZoomPreviewDialog();

} // namespace dlgkit
