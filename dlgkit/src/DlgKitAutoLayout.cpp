/*
 * Repositions a dialog's controls when its client size changes. InitLayout keeps the first
 * non-zero size as the reference and derives the ratios from the current one;
 * SetControlAutoChangeMode then computes one control's rectangle from its remembered original and
 * moves it. Since the calculation starts from the original and not from the last result, rounding
 * does not build up over repeated resizes. The dialog must be set before controls can be placed,
 * and InitLayout has to run with the new size before them.
 */
#include "dlgkit/DlgKitAutoLayout.h"

#include <cmath>

namespace dlgkit {

using win::CRect;
using win::CWnd;

namespace {

constexpr int kMinWidth = 50;
constexpr int kMinHeight = 25;

// A double product converted to int, dropping the fraction.
int Trunc(double value)
{
    return static_cast<int>(value);
}

} // namespace

CDlgKitAutoLayout::CDlgKitAutoLayout()
    : m_dialog(nullptr), m_enabled(true), m_horizontalRatio(0.0), m_verticalRatio(0.0)
{
}

CDlgKitAutoLayout::CDlgKitAutoLayout(const CDlgKitAutoLayout& other) = default;

CDlgKitAutoLayout& CDlgKitAutoLayout::operator=(const CDlgKitAutoLayout& other) = default;

CDlgKitAutoLayout::~CDlgKitAutoLayout() = default;

void CDlgKitAutoLayout::SetDialogHandle(CWnd* dialog)
{
    m_dialog = dialog;
}

void CDlgKitAutoLayout::SetAutoLayoutEnable(bool enable)
{
    m_enabled = enable;
}

// Meant to be called again for each new size: the reference is kept from the first call, while the
// current size is replaced. The ratios read both rectangles, so they come last.
void CDlgKitAutoLayout::InitLayout(int cx, int cy)
{
    SetClientWindowRectOriginal(cx, cy);
    SetClientWindowRectNow(cx, cy);
    CalcHorizontalRatio();
    CalcVerticalRatio();
}

void CDlgKitAutoLayout::SetControlAutoChangeMode(int id, int leftMode, int rightMode, int topMode, int bottomMode)
{
    if (!m_enabled || !m_dialog)
        return;
    CWnd* control = m_dialog->GetDlgItem(id);
    if (!control)
        return;
    // Has to come before the move below. On a control's first call this records where it stands;
    // on later calls the recorded rectangle is kept, and GetControlRect answers that one instead
    // of the moved position.
    InitControlRectInMap(control);
    int left = 0, right = 0, top = 0, bottom = 0;
    GetRectCoord(GetControlRect(control), left, right, top, bottom);
    CalcHorizontalCoord(leftMode, rightMode, left, right);
    CalcVerticalCoord(topMode, bottomMode, top, bottom);
    CRect rect;
    SetRectByCoord(rect, left, right, top, bottom);
    control->MoveWindow(rect.left, rect.top, rect.Width(), rect.Height(), 1);
}

// Replaces the remembered rectangle without moving the control; the next SetControlAutoChangeMode
// starts from it. The rectangle is in the dialog's client coordinates and belongs to the reference
// size, not the current one.
void CDlgKitAutoLayout::UpateControlOriginalRect(CWnd* control, CRect rect)
{
    if (control)
        m_originalControlRects[control] = rect;
}

int CDlgKitAutoLayout::GetHorizontalChangeMode(int leftMode, int rightMode)
{
    // Packs both modes into one number so that a switch can select on the pair. The case labels in
    // CalcHorizontalCoord repeat this formula and must change with it.
    return leftMode * 256 + rightMode;
}

int CDlgKitAutoLayout::GetVerticalChangeMode(int topMode, int bottomMode)
{
    return topMode * 256 + bottomMode;
}

void CDlgKitAutoLayout::SetClientWindowRectOriginal(int cx, int cy)
{
    // Sets the reference only while right and bottom are both 0. A 0 x 0 call therefore leaves it
    // open for a later real size, and a call after that cannot change it.
    if (m_originalClientRect.right == 0 && m_originalClientRect.bottom == 0)
        m_originalClientRect = CRect(0, 0, cx, cy);
}

void CDlgKitAutoLayout::SetClientWindowRectNow(int cx, int cy)
{
    m_currentClientRect = CRect(0, 0, cx, cy);
}

void CDlgKitAutoLayout::CalcHorizontalRatio()
{
    const double w0 = m_originalClientRect.right - m_originalClientRect.left;
    // A reference width of 0 gives ratio 0 instead of a division by zero. Going from 400 to 600
    // gives 1.5.
    m_horizontalRatio = IsEqual(w0, 0.0) ? 0.0 : (m_currentClientRect.right - m_currentClientRect.left) / w0;
}

void CDlgKitAutoLayout::CalcVerticalRatio()
{
    const double h0 = m_originalClientRect.bottom - m_originalClientRect.top;
    m_verticalRatio = IsEqual(h0, 0.0) ? 0.0 : (m_currentClientRect.bottom - m_currentClientRect.top) / h0;
}

// Turns the original edges into the new ones in place. A pair without a case, such as Pad with
// Fixed, leaves both edges as they were, so the control keeps its original left edge and width.
void CDlgKitAutoLayout::CalcHorizontalCoord(int leftMode, int rightMode, int& left, int& right)
{
    switch (GetHorizontalChangeMode(leftMode, rightMode)) {
    case Pad * 256 + Pad: CalcLeftPadRightPad(left, right); break;
    case Pad * 256 + Ratio: CalcLeftPadRightRatio(left, right); break;
    case Ratio * 256 + Pad: CalcLeftRatioRightPad(left, right); break;
    case Ratio * 256 + Ratio: CalcLeftRatioRightRatio(left, right); break;
    case Ratio * 256 + Fixed: CalcLeftRatioRightFixedWidth(left, right); break;
    case Fixed * 256 + Pad: CalcLeftFixedWidthRightPad(left, right); break;
    case Fixed * 256 + Ratio: CalcLeftFixedWidthRightRatio(left, right); break;
    default: break;
    }
}

void CDlgKitAutoLayout::CalcVerticalCoord(int topMode, int bottomMode, int& top, int& bottom)
{
    switch (GetVerticalChangeMode(topMode, bottomMode)) {
    case Pad * 256 + Pad: CalcTopPadBottomPad(top, bottom); break;
    case Pad * 256 + Ratio: CalcTopPadBottomRatio(top, bottom); break;
    case Ratio * 256 + Pad: CalcTopRatioBottomPad(top, bottom); break;
    case Ratio * 256 + Ratio: CalcTopRatioBottomRatio(top, bottom); break;
    case Ratio * 256 + Fixed: CalcTopRatioBottomFixedHeight(top, bottom); break;
    case Fixed * 256 + Pad: CalcTopFixedHeightBottomPad(top, bottom); break;
    case Fixed * 256 + Ratio: CalcTopFixedHeightBottomRatio(top, bottom); break;
    default: break;
    }
}

// Horizontal rows. W0/W1: original/current client width, kx their ratio.

void CDlgKitAutoLayout::CalcLeftPadRightPad(int&, int& right)
{
    // Keeps the distance to the right border. With the width going from 400 to 600, a right edge
    // at 380 moves to 580, still 20 from the border. The left edge needs no change, as its
    // distance is measured from 0.
    right += m_currentClientRect.Width() - m_originalClientRect.Width();
}

void CDlgKitAutoLayout::CalcLeftPadRightRatio(int&, int& right)
{
    // Scales the distance to the right border, not the edge itself. From 400 to 600, a right edge
    // at 300 has a distance of 100, which becomes 150, so the edge lands at 450.
    right = m_currentClientRect.Width() - Trunc((m_originalClientRect.Width() - right) * m_horizontalRatio);
}

void CDlgKitAutoLayout::CalcLeftRatioRightPad(int& left, int& right)
{
    left = Trunc(left * m_horizontalRatio);
    // The called rule does not read left, so it makes no difference that left is already scaled.
    CalcLeftPadRightPad(left, right);
}

void CDlgKitAutoLayout::CalcLeftRatioRightRatio(int& left, int& right)
{
    left = Trunc(left * m_horizontalRatio);
    CalcLeftPadRightRatio(left, right);
}

void CDlgKitAutoLayout::CalcLeftRatioRightFixedWidth(int& left, int& right)
{
    // The width must be taken before left changes. At ratio 1.5, edges 100 and 180 become 150 and
    // 150 + 80 = 230.
    const int width = right - left;
    left = Trunc(left * m_horizontalRatio);
    right = left + width;
}

void CDlgKitAutoLayout::CalcLeftFixedWidthRightPad(int& left, int& right)
{
    // Here the right edge leads and left follows at the old width: from 400 to 600, edges 300 and
    // 380 become 500 and 580.
    const int width = right - left;
    CalcLeftPadRightPad(left, right);
    left = right - width;
}

void CDlgKitAutoLayout::CalcLeftFixedWidthRightRatio(int& left, int& right)
{
    const int width = right - left;
    CalcLeftPadRightRatio(left, right);
    // From 400 to 600, edges 220 and 300 keep their width of 80: right becomes 450 and left 370.
    left = right - width;
}

// Vertical rows, the same rules with heights.

void CDlgKitAutoLayout::CalcTopPadBottomPad(int&, int& bottom)
{
    bottom += m_currentClientRect.Height() - m_originalClientRect.Height();
}

void CDlgKitAutoLayout::CalcTopPadBottomRatio(int&, int& bottom)
{
    bottom = m_currentClientRect.Height() - Trunc((m_originalClientRect.Height() - bottom) * m_verticalRatio);
}

void CDlgKitAutoLayout::CalcTopRatioBottomPad(int& top, int& bottom)
{
    top = Trunc(top * m_verticalRatio);
    CalcTopPadBottomPad(top, bottom);
}

void CDlgKitAutoLayout::CalcTopRatioBottomRatio(int& top, int& bottom)
{
    top = Trunc(top * m_verticalRatio);
    CalcTopPadBottomRatio(top, bottom);
}

void CDlgKitAutoLayout::CalcTopRatioBottomFixedHeight(int& top, int& bottom)
{
    const int height = bottom - top;
    top = Trunc(top * m_verticalRatio);
    bottom = top + height;
}

void CDlgKitAutoLayout::CalcTopFixedHeightBottomPad(int& top, int& bottom)
{
    const int height = bottom - top;
    CalcTopPadBottomPad(top, bottom);
    top = bottom - height;
}

void CDlgKitAutoLayout::CalcTopFixedHeightBottomRatio(int& top, int& bottom)
{
    const int height = bottom - top;
    CalcTopPadBottomRatio(top, bottom);
    top = bottom - height;
}

void CDlgKitAutoLayout::InitControlRectInMap(CWnd* control)
{
    // An existing entry is never overwritten here; it may come from an earlier call or from
    // UpateControlOriginalRect.
    if (!m_dialog || !control || IsExistControlRect(control))
        return;
    m_originalControlRects[control] = GetControlRect(control);
}

// Answers the remembered rectangle if there is one, otherwise the control's present position,
// brought from screen to dialog client coordinates.
CRect CDlgKitAutoLayout::GetControlRect(CWnd* control)
{
    if (!m_dialog || !control)
        return CRect();
    const auto found = m_originalControlRects.find(control);
    if (found != m_originalControlRects.end())
        return found->second;
    CRect rect;
    control->GetWindowRect(&rect);
    m_dialog->ScreenToClient(&rect);
    return rect;
}

bool CDlgKitAutoLayout::IsExistControlRect(CWnd* control)
{
    return m_originalControlRects.count(control) != 0;
}

void CDlgKitAutoLayout::GetRectCoord(CRect rect, int& left, int& right, int& top, int& bottom)
{
    left = rect.left;
    right = rect.right;
    top = rect.top;
    bottom = rect.bottom;
}

// Enforces the minimum size by moving the right and bottom edges, so left and top stay as
// computed. Edges 100 and 130 become 100 and 150; crossed edges, with right less than left, are
// widened the same way.
void CDlgKitAutoLayout::SetRectByCoord(CRect& rect, int left, int right, int top, int bottom)
{
    if (right - left < kMinWidth)
        right = left + kMinWidth;
    if (bottom - top < kMinHeight)
        bottom = top + kMinHeight;
    rect = CRect(left, top, right, bottom);
}

bool CDlgKitAutoLayout::IsEqual(double a, double b)
{
    // The sizes compared here are whole numbers, so within this tolerance only a true 0 counts as
    // 0.
    return std::fabs(a - b) <= 1e-15;
}

} // namespace dlgkit
