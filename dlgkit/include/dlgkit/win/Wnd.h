#pragma once

// CWnd: the kit's window object over a QWidget.
//
// A widget has at most one CWnd that receives its messages: either an object the
// host owns and binds with Attach/SubclassDlgItem/Create, or a wrapper made by
// FromHandle, which the widget owns and which dies with it. Destroying a bound
// object destroys its widget. Every call on a CWnd whose widget is gone does
// nothing and answers 0/empty.
//
// Messages reach the virtual handlers below; a handler's base version (or an
// explicit Default()) hands the message to the widget's own Qt handling at that
// point. The mouse is not captured: moves and releases outside the client area
// during a press are not this window's. Wheel messages that the default handling
// does not take go on to the parent widget with their signed delta.

#include "dlgkit/DlgKitExport.h"
#include "dlgkit/win/Types.h"

class QWidget;

namespace dlgkit::win {

class CDC;
class WndHook;

class DLGKIT_API CWnd {
public:
    CWnd();
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // The one receiving object of a widget; a widget-owned wrapper when none is
    // bound yet. Null for a null widget.
    static CWnd* FromHandle(QWidget* widget);
    // The window that has the keyboard focus, or null.
    static CWnd* GetFocus();

    QWidget* GetSafeHwnd() const;
    // Binds this object to an existing widget; fails when this object already has
    // a window or another bound object receives the widget's messages.
    BOOL Attach(QWidget* widget);
    QWidget* Detach();
    // Binds this object to the parent's child control with that id.
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    // Deletes the widget (and its children).
    BOOL DestroyWindow();

    CWnd* GetParent() const;
    // The first direct child widget carrying the control id, or null.
    CWnd* GetDlgItem(int id) const;
    int GetDlgCtrlID() const;
    // Sets the control id; answers the previous one.
    int SetDlgCtrlID(int id);

    void GetWindowRect(LPRECT rect) const; // screen coordinates
    void GetClientRect(LPRECT rect) const; // (0, 0, width, height)
    void ScreenToClient(LPPOINT point) const;
    void ScreenToClient(LPRECT rect) const;
    void ClientToScreen(LPPOINT point) const;
    void ClientToScreen(LPRECT rect) const;
    // Child windows move in their parent's client coordinates, top-level windows
    // in screen coordinates. A size change reaches OnSize before this returns,
    // also while the window is hidden.
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = 1);
    void MoveWindow(LPCRECT rect, BOOL repaint = 1);
    BOOL ShowWindow(int cmd);
    BOOL IsWindowVisible() const;
    // Answers the window that had the focus before.
    CWnd* SetFocus();
    void Invalidate();

    // Edit, label and button text; the title of other windows.
    void SetWindowText(const CString& text);
    CString GetWindowText() const;
    void GetWindowText(CString& text) const;
    int GetWindowTextLength() const;

    // A message box owned by this window; an empty caption shows the
    // application's name. Goes through the message-box hook when one is set.
    int MessageBox(const CString& text, const CString& caption = CString(), UINT type = MB_OK);

    // The window's drawing surface, usable outside its paint cycle; what is drawn
    // stays on top of the widget's own painting until the window is resized.
    // Throws CResourceException when the window has no widget. Every GetDC is
    // paired with a ReleaseDC, which shows what was drawn.
    CDC* GetDC();
    int ReleaseDC(CDC* dc);

protected:
    virtual void OnSize(UINT type, int cx, int cy);
    virtual void OnLButtonDown(UINT flags, CPoint point);
    virtual void OnMouseMove(UINT flags, CPoint point);
    virtual void OnLButtonUp(UINT flags, CPoint point);
    // point in screen coordinates; delta in 1/120 notches, positive away from the user.
    virtual BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    // The typed character; with Ctrl held, letters give their control codes
    // (Ctrl+A is 1, Ctrl+V is 0x16). Keys that type nothing (arrows, Delete,
    // function keys) and the dialog keys Tab, Enter and Escape give no character.
    // Text an input method commits arrives here too, one character (code point) per
    // message, with repeat 1 and flags 0, and so does text pasted into an edit control
    // (the X selection by the middle button, the clipboard by the context menu's Paste or
    // Shift+Insert), which goes in whole or, when a character is not handed on, not at all.
    virtual void OnChar(UINT ch, UINT repeat, UINT flags);
    virtual void OnKeyUp(UINT key, UINT repeat, UINT flags);
    // Something dragged was dropped at point (client coordinates); text is its text, empty
    // when it has none. TRUE takes the drop (the base version hands it to the widget),
    // FALSE refuses it.
    virtual BOOL OnDropText(const CString& text, CPoint point);
    // Hands the message being handled to the widget's own Qt handling (once).
    LRESULT Default();
    // Sends a size change Qt holds back for a hidden widget now.
    void FlushPendingResize();

private:
    friend class WndHook;

    QWidget* m_hWnd = nullptr;
    WndHook* m_hook = nullptr;
    bool m_wrapper = false; // made by FromHandle, owned by the widget
};

// Thrown by the window layer when a window resource cannot be had.
class DLGKIT_API CResourceException {
public:
    explicit CResourceException(const char* what);
    const char* what() const;

private:
    const char* m_what;
};

} // namespace dlgkit::win
