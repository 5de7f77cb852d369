#pragma once

// Anchored layout of a dialog's child controls.
//
// Each edge of a control follows one rule while the dialog is resized: keep its
// distance to the dialog's edge on that side (Pad), scale that distance with the
// dialog (Ratio), or keep the control's width or height from the opposite edge
// (Fixed). A control's rectangle is taken the first time it is laid out and every
// layout computes from it, so repeated resizing never accumulates rounding.
//
// Order of use: SetDialogHandle once the dialog exists; on every client-size
// change InitLayout(cx, cy), then SetControlAutoChangeMode for each control. The
// first InitLayout with a non-zero size fixes the original size.

#include "dlgkit/DlgKitExport.h"
#include "dlgkit/win/Wnd.h"

#include <map>

namespace dlgkit {

class DLGKIT_API CDlgKitAutoLayout {
public:
    enum ChangeMode { Pad = 0, Ratio = 1, Fixed = 2 };

    CDlgKitAutoLayout();
    CDlgKitAutoLayout(const CDlgKitAutoLayout& other);
    CDlgKitAutoLayout& operator=(const CDlgKitAutoLayout& other);
    ~CDlgKitAutoLayout();

    void SetDialogHandle(win::CWnd* dialog);
    void SetAutoLayoutEnable(bool enable);
    void InitLayout(int cx, int cy);
    // Moves the dialog's child control id; nothing when disabled, without a
    // dialog or without such a control.
    void SetControlAutoChangeMode(int id, int leftMode, int rightMode, int topMode, int bottomMode);
    // Replaces (or adds) the control's original rectangle.
    void UpateControlOriginalRect(win::CWnd* control, win::CRect rect);

    // Key of a mode pair: first * 256 + second.
    static int GetHorizontalChangeMode(int leftMode, int rightMode);
    static int GetVerticalChangeMode(int topMode, int bottomMode);

private:
    void SetClientWindowRectOriginal(int cx, int cy);
    void SetClientWindowRectNow(int cx, int cy);
    void CalcHorizontalRatio();
    void CalcVerticalRatio();

    void CalcHorizontalCoord(int leftMode, int rightMode, int& left, int& right);
    void CalcVerticalCoord(int topMode, int bottomMode, int& top, int& bottom);

    void CalcLeftPadRightPad(int& left, int& right);
    void CalcLeftPadRightRatio(int& left, int& right);
    void CalcLeftRatioRightPad(int& left, int& right);
    void CalcLeftRatioRightRatio(int& left, int& right);
    void CalcLeftRatioRightFixedWidth(int& left, int& right);
    void CalcLeftFixedWidthRightPad(int& left, int& right);
    void CalcLeftFixedWidthRightRatio(int& left, int& right);

    void CalcTopPadBottomPad(int& top, int& bottom);
    void CalcTopPadBottomRatio(int& top, int& bottom);
    void CalcTopRatioBottomPad(int& top, int& bottom);
    void CalcTopRatioBottomRatio(int& top, int& bottom);
    void CalcTopRatioBottomFixedHeight(int& top, int& bottom);
    void CalcTopFixedHeightBottomPad(int& top, int& bottom);
    void CalcTopFixedHeightBottomRatio(int& top, int& bottom);

    void InitControlRectInMap(win::CWnd* control);
    win::CRect GetControlRect(win::CWnd* control);
    bool IsExistControlRect(win::CWnd* control);
    void GetRectCoord(win::CRect rect, int& left, int& right, int& top, int& bottom);
    void SetRectByCoord(win::CRect& rect, int left, int right, int top, int bottom);
    bool IsEqual(double a, double b);

    win::CWnd* m_dialog;
    bool m_enabled;
    win::CRect m_originalClientRect;
    win::CRect m_currentClientRect;
    double m_horizontalRatio;
    double m_verticalRatio;
    std::map<win::CWnd*, win::CRect> m_originalControlRects;
};

} // namespace dlgkit
