/*
 * Runs a child dialog in which the wheel zooms a preview control and dragging moves it. The
 * message handlers work out a new rectangle and place the control with MoveWindow. That rectangle
 * is not stored: PreviewRect reads it back from the control, so each step builds on the previous
 * one. Fitting, zooming and moving do nothing until both windows exist.
 */
#include "ZoomPreviewDlg.h"

#include "Resources.h"

namespace dlgkit {

using namespace win;

namespace {

// Built at load, destroyed at unload.
CZoomPreviewDlg g_dialog;

} // namespace

CZoomPreviewDlg& ZoomPreviewDialog()
{
    return g_dialog;
}

CZoomPreviewDlg::CZoomPreviewDlg(CWnd* parent) : CDialogEx(IDD_ZOOM_PREVIEW, parent) {}

CZoomPreviewDlg::~CZoomPreviewDlg() = default;

// A new window starts afresh, also after an earlier one was destroyed.
BOOL CZoomPreviewDlg::Create(UINT templateId, CWnd* parent)
{
    if (GetSafeHwnd())
        return 0;
    m_boardWidth = 0;
    m_boardHeight = 0;
    m_dragging = false;
    m_lastPoint = CPoint();
    return CDialogEx::Create(templateId, parent);
}

void CZoomPreviewDlg::SetBoardSize(int width, int height)
{
    m_boardWidth = width;
    m_boardHeight = height;
}

void CZoomPreviewDlg::DoDataExchange()
{
    m_preview.SubclassDlgItem(IDC_PREVIEW, this);
}

CRect CZoomPreviewDlg::PreviewRect() const
{
    CRect rect;
    m_preview.GetWindowRect(&rect);
    // MoveWindow places a child in its parent's coordinates, so the screen rectangle is converted
    // first.
    ScreenToClient(&rect);
    return rect;
}

void CZoomPreviewDlg::FitPreview()
{
    if (!GetSafeHwnd() || !m_preview.GetSafeHwnd())
        return;
    CRect rect;
    GetWindowRect(&rect);
    ScreenToClient(&rect);
    m_preview.MoveWindow(0, 0, rect.Width(), rect.Height(), 1);
}

void CZoomPreviewDlg::ZoomPreview(float factor)
{
    if (!GetSafeHwnd() || !m_preview.GetSafeHwnd())
        return;
    const CRect rect = PreviewRect();
    // Single-precision products, truncated.
    const float width = float(rect.Width()) * factor;
    // A width of 301 at a factor of 1.5 gives 451.5 and becomes 451. The position returns to the
    // top left corner, so an earlier drag is dropped.
    const float height = float(rect.Height()) * factor;
    m_preview.MoveWindow(0, 0, int(width), int(height), 1);
}

void CZoomPreviewDlg::MovePreview(int dx, int dy)
{
    if (!GetSafeHwnd() || !m_preview.GetSafeHwnd())
        return;
    const CRect rect = PreviewRect();
    m_preview.MoveWindow(rect.left + dx, rect.top + dy, rect.Width(), rect.Height(), 1);
}

void CZoomPreviewDlg::OnSize(UINT type, int cx, int cy)
{
    CDialogEx::OnSize(type, cx, cy);
    // Each resize makes the preview fill the dialog again, which discards zoom and drag.
    FitPreview();
}

void CZoomPreviewDlg::OnLButtonDown(UINT flags, CPoint point)
{
    SetFocus(); // so that the wheel comes here
    m_dragging = true;
    m_lastPoint = point;
    CDialogEx::OnLButtonDown(flags, point);
}

void CZoomPreviewDlg::OnMouseMove(UINT flags, CPoint point)
{
    if (m_dragging) {
        // Only the step since the last point is applied: going from (10, 10) to (14, 8) moves the
        // preview by (4, -2).
        MovePreview(point.x - m_lastPoint.x, point.y - m_lastPoint.y);
        m_lastPoint = point;
    }
    CDialogEx::OnMouseMove(flags, point);
}

void CZoomPreviewDlg::OnLButtonUp(UINT flags, CPoint point)
{
    m_dragging = false;
    CDialogEx::OnLButtonUp(flags, point);
}

BOOL CZoomPreviewDlg::OnMouseWheel(UINT flags, short delta, CPoint point)
{
    // A zero delta, as from a purely horizontal wheel, leaves the size alone.
    if (delta > 0)
        ZoomPreview(kZoomInFactor);
    else if (delta < 0)
        ZoomPreview(kZoomOutFactor);
    return CDialogEx::OnMouseWheel(flags, delta, point);
}

} // namespace dlgkit
