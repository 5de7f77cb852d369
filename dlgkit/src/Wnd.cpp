/*
 * Implements a window object on top of a QWidget. Attach registers the object with the widget's
 * WndHook, which then calls the On... handlers; the base handlers end in Default, which gives the
 * current event to the widget itself. An object is either bound by Attach, and then deletes its
 * widget when destroyed, or a wrapper made for FromHandle, which the hook owns. Without a widget,
 * the geometry and text calls do nothing or give empty values, while GetDC throws.
 */
#include "dlgkit/win/Wnd.h"

#include "MessageBoxInternal.h"
#include "WndHook.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QResizeEvent>
#include <QWidget>

#include <algorithm>

namespace dlgkit::win {

namespace {

// Screen and client coordinates differ by the client area's screen position.
void Translate(LPPOINT point, QPoint by)
{
    point->x += by.x();
    point->y += by.y();
}

void Translate(LPRECT rect, QPoint by)
{
    rect->left += by.x();
    rect->right += by.x();
    rect->top += by.y();
    rect->bottom += by.y();
}

} // namespace

CResourceException::CResourceException(const char* what) : m_what(what) {}

const char* CResourceException::what() const
{
    return m_what;
}

CWnd::CWnd() = default;

CWnd::~CWnd()
{
    if (m_wrapper)
        return; // its widget is deleting it
    // A bound window goes with its object.
    QWidget* widget = Detach();
    // Detach has already removed this object from the hook, so the dying widget sends it no
    // events. An object with static storage can outlive the application object, and then the
    // widget is left alone.
    if (widget && QCoreApplication::instance())
        delete widget;
}

// The bound object is preferred. A widget without one gets a wrapper, which the hook keeps and
// returns again on later calls, so callers must not delete the result.
CWnd* CWnd::FromHandle(QWidget* widget)
{
    if (!widget)
        return nullptr;
    WndHook* hook = WndHook::Ensure(widget);
    return hook->Receiver() ? hook->Receiver() : hook->Wrapper();
}

CWnd* CWnd::GetFocus()
{
    return FromHandle(QApplication::focusWidget());
}

QWidget* CWnd::GetSafeHwnd() const
{
    return m_hWnd;
}

// Fails for null, when this object already has a window, and when the widget already has a
// receiver. One widget thus has at most one bound object.
BOOL CWnd::Attach(QWidget* widget)
{
    if (!widget || m_hWnd)
        return 0;
    WndHook* hook = WndHook::Ensure(widget);
    if (hook->Receiver())
        return 0;
    hook->SetReceiver(this);
    m_hWnd = widget;
    m_hook = hook;
    // Moves arrive without a button held too.
    widget->setMouseTracking(true);
    return 1;
}

// Unbinds without deleting, so the caller becomes responsible for the widget. A wrapper gives
// null, because its binding belongs to the hook.
QWidget* CWnd::Detach()
{
    if (m_wrapper || !m_hWnd)
        return nullptr;
    QWidget* widget = m_hWnd;
    if (m_hook && m_hook->Receiver() == this)
        m_hook->SetReceiver(nullptr);
    m_hWnd = nullptr;
    m_hook = nullptr;
    return widget;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent)
{
    if (!parent)
        return 0;
    // A parent without a widget or a missing id gives a null child, which Attach refuses with 0.
    return Attach(FindChildWidget(parent->GetSafeHwnd(), int(id)));
}

BOOL CWnd::DestroyWindow()
{
    QWidget* widget = m_hWnd;
    if (!widget)
        return 0;
    // The widget's hook dies with it and clears m_hWnd and m_hook in a bound object, so no member
    // needs resetting here, and none may be touched.
    delete widget; // a wrapper is gone after this
    return 1;
}

CWnd* CWnd::GetParent() const
{
    return m_hWnd ? FromHandle(m_hWnd->parentWidget()) : nullptr;
}

CWnd* CWnd::GetDlgItem(int id) const
{
    return FromHandle(FindChildWidget(m_hWnd, id));
}

int CWnd::GetDlgCtrlID() const
{
    // A widget that never got an id reports 0, as an unset property converts to 0.
    return m_hWnd ? m_hWnd->property(kCtrlIdProperty).toInt() : 0;
}

int CWnd::SetDlgCtrlID(int id)
{
    if (!m_hWnd)
        return 0;
    const int previous = GetDlgCtrlID();
    m_hWnd->setProperty(kCtrlIdProperty, id);
    return previous;
}

void CWnd::GetWindowRect(LPRECT rect) const
{
    if (!rect)
        return;
    if (!m_hWnd) {
        *rect = CRect();
        return;
    }
    // For a top-level window the rectangle includes the frame; a child has none, so its own area
    // is mapped to the screen.
    if (m_hWnd->isWindow())
        *rect = CRect::FromQRect(m_hWnd->frameGeometry());
    else
        *rect = CRect::FromQRect(QRect(m_hWnd->mapToGlobal(QPoint(0, 0)), m_hWnd->size()));
}

void CWnd::GetClientRect(LPRECT rect) const
{
    if (!rect)
        return;
    *rect = m_hWnd ? CRect(0, 0, m_hWnd->width(), m_hWnd->height()) : CRect();
}

void CWnd::ScreenToClient(LPPOINT point) const
{
    // Mapping the origin gives the offset to add. With the client area at screen (100, 50) it is
    // (-100, -50), so screen point (130, 70) becomes (30, 20).
    if (point && m_hWnd)
        Translate(point, m_hWnd->mapFromGlobal(QPoint(0, 0)));
}

void CWnd::ScreenToClient(LPRECT rect) const
{
    if (rect && m_hWnd)
        Translate(rect, m_hWnd->mapFromGlobal(QPoint(0, 0)));
}

void CWnd::ClientToScreen(LPPOINT point) const
{
    if (point && m_hWnd)
        Translate(point, m_hWnd->mapToGlobal(QPoint(0, 0)));
}

void CWnd::ClientToScreen(LPRECT rect) const
{
    if (rect && m_hWnd)
        Translate(rect, m_hWnd->mapToGlobal(QPoint(0, 0)));
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint)
{
    if (!m_hWnd)
        return;
    width = std::max(0, width);
    height = std::max(0, height);
    // On a top-level window move() positions the frame, whereas setGeometry() would position the
    // area inside it.
    if (m_hWnd->isWindow()) {
        m_hWnd->move(x, y);
        m_hWnd->resize(width, height);
    } else {
        m_hWnd->setGeometry(x, y, width, height);
    }
    FlushPendingResize();
    // The size handler may have run just now and unbound the window, so m_hWnd is tested again.
    if (repaint && m_hWnd)
        m_hWnd->update();
}

void CWnd::MoveWindow(LPCRECT rect, BOOL repaint)
{
    if (rect)
        MoveWindow(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
}

// Qt holds back the resize of a hidden widget until it is shown; the size
// message goes out now instead.
void CWnd::FlushPendingResize()
{
    if (!m_hWnd || !m_hWnd->testAttribute(Qt::WA_PendingResizeEvent))
        return;
    // Cleared before sending, so that showing the widget later does not deliver the same resize
    // again.
    m_hWnd->setAttribute(Qt::WA_PendingResizeEvent, false);
    QResizeEvent event(m_hWnd->size(), QSize());
    QCoreApplication::sendEvent(m_hWnd, &event);
}

BOOL CWnd::ShowWindow(int cmd)
{
    if (!m_hWnd)
        return 0;
    // Asks whether the window would be visible if its parent were, so a child of a hidden dialog
    // still counts as shown.
    const BOOL wasVisible = m_hWnd->isVisibleTo(m_hWnd->parentWidget()) ? 1 : 0;
    if (cmd == SW_HIDE)
        m_hWnd->hide();
    else
        m_hWnd->show();
    return wasVisible;
}

BOOL CWnd::IsWindowVisible() const
{
    return m_hWnd && m_hWnd->isVisible() ? 1 : 0;
}

CWnd* CWnd::SetFocus()
{
    CWnd* previous = GetFocus();
    if (m_hWnd)
        m_hWnd->setFocus(Qt::OtherFocusReason);
    return previous;
}

void CWnd::Invalidate()
{
    if (m_hWnd)
        m_hWnd->update();
}

void CWnd::SetWindowText(const CString& text)
{
    if (!m_hWnd)
        return;
    if (auto* edit = qobject_cast<QLineEdit*>(m_hWnd))
        edit->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(m_hWnd))
        label->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(m_hWnd))
        button->setText(text);
    else
        m_hWnd->setWindowTitle(text);
}

CString CWnd::GetWindowText() const
{
    if (!m_hWnd)
        return CString();
    if (auto* edit = qobject_cast<QLineEdit*>(m_hWnd))
        return edit->text();
    if (auto* label = qobject_cast<QLabel*>(m_hWnd))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(m_hWnd))
        return button->text();
    return m_hWnd->windowTitle();
}

void CWnd::GetWindowText(CString& text) const
{
    text = GetWindowText();
}

int CWnd::GetWindowTextLength() const
{
    return int(GetWindowText().size());
}

int CWnd::MessageBox(const CString& text, const CString& caption, UINT type)
{
    return ShowMessageBox(this, text, caption, type);
}

CDC* CWnd::GetDC()
{
    // Each successful call needs a matching ReleaseDC: the hook counts the uses and repaints the
    // window only when the count is back at zero.
    if (!m_hWnd || !m_hook)
        throw CResourceException("the window has no widget");
    return m_hook->AcquireDC();
}

int CWnd::ReleaseDC(CDC* dc)
{
    return m_hook && m_hook->ReleaseDC(dc) ? 1 : 0;
}

// This and the handlers below pass the message on to the widget. An override that does not call
// its base version keeps the event from the widget.
void CWnd::OnSize(UINT, int, int)
{
    Default();
}

void CWnd::OnLButtonDown(UINT, CPoint)
{
    Default();
}

void CWnd::OnMouseMove(UINT, CPoint)
{
    Default();
}

void CWnd::OnLButtonUp(UINT, CPoint)
{
    Default();
}

BOOL CWnd::OnMouseWheel(UINT, short, CPoint)
{
    return Default() ? 1 : 0;
}

void CWnd::OnChar(UINT, UINT, UINT)
{
    Default();
}

void CWnd::OnKeyUp(UINT, UINT, UINT)
{
    Default();
}

BOOL CWnd::OnDropText(const CString&, CPoint)
{
    Default();
    // Nonzero tells the hook that the text was taken; on 0 it marks the drop as ignored.
    return 1;
}

// Calls the widget's event() directly, which bypasses the event filter and so does not enter the
// handler again. Outside a handler there is no current message and the result is 0.
LRESULT CWnd::Default()
{
    WndHook::Message* message = m_hook ? m_hook->Current() : nullptr;
    if (!message || !m_hWnd)
        return 0;
    if (!message->defaulted) {
        // Set before the call, so a second Default for the same message returns the stored result
        // and the widget does not handle the event twice. The message lives in Dispatch's stack
        // frame, so the result can be stored even if the widget dies in event(). The cast is
        // needed because event() is protected in QWidget but public in QObject.
        message->defaulted = true;
        message->result = static_cast<QObject*>(m_hWnd)->event(message->event) ? 1 : 0;
    }
    return message->result;
}

} // namespace dlgkit::win
