/*
 * Filters a widget's Qt events and turns them into handler calls on the bound CWnd. The event
 * filter picks the translation, and Dispatch records the current message so that CWnd::Default can
 * pass the event to the widget from within the handler; returning true then keeps Qt from
 * delivering it again. Typed keys, committed input-method text and pastes reach OnChar one
 * character at a time. The hook also keeps the image that window device contexts draw on and lays
 * it over the widget's own painting. Without a receiver, input goes to the widget as usual.
 */
#include "WndHook.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>

namespace dlgkit::win {

const char* const kCtrlIdProperty = "dlgkitCtrlId";

QWidget* FindChildWidget(const QWidget* parent, int id)
{
    if (!parent)
        return nullptr;
    for (QObject* child : parent->children()) {
        if (!child->isWidgetType())
            continue;
        const QVariant value = child->property(kCtrlIdProperty);
        // The validity test matters for id 0: a child without the property would also convert to 0
        // and match.
        if (value.isValid() && value.toInt() == id)
            return static_cast<QWidget*>(child);
    }
    return nullptr;
}

namespace {

enum class Outcome { Handled, Defaulted, Gone };

UINT MouseFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    UINT flags = 0;
    if (buttons & Qt::LeftButton)
        flags |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        flags |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        flags |= MK_MBUTTON;
    if (modifiers & Qt::ShiftModifier)
        flags |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        flags |= MK_CONTROL;
    return flags;
}

// Scan code in the low byte, as the key handlers' flags carry it.
UINT KeyFlags(const QKeyEvent* key)
{
    return key->nativeScanCode() & 0xFF;
}

// The characters a key press types. Letters with Ctrl give their control codes;
// keys that type nothing and the dialog keys give none.
QString TypedChars(const QKeyEvent* key)
{
    const int code = key->key();
    switch (code) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        // An empty result makes OnKeyPress leave the key to the widget, so these keys keep their
        // usual Qt behaviour.
        return {};
    case Qt::Key_Backspace:
        return (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) ? QString() : QString(QChar(0x08));
    default:
        break;
    }
    if (key->modifiers() & Qt::AltModifier)
        return {};
    if (key->modifiers() & Qt::ControlModifier) {
        // Ctrl+A gives 1, Ctrl+C gives 3 and Ctrl+V gives 22.
        if (code >= Qt::Key_A && code <= Qt::Key_Z)
            return QString(QChar(code - Qt::Key_A + 1));
        return {};
    }
    const QString text = key->text();
    for (const QChar c : text) {
        // One control character rejects the whole text, so such a key counts as typing nothing.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return {};
    }
    return text;
}

// Maps a Qt key to its Windows virtual-key code, or to 0 when it has no entry. Digits, letters and
// function keys are consecutive in both sets, so an offset is enough: 7 gives 0x30 + 7 = 0x37, or
// 0x67 on the keypad, and F5 gives 0x70 + 4 = 0x74.
UINT VirtualKey(const QKeyEvent* key)
{
    const int code = key->key();
    const bool keypad = key->modifiers() & Qt::KeypadModifier;
    if (code >= Qt::Key_0 && code <= Qt::Key_9)
        return (keypad ? 0x60 : 0x30) + UINT(code - Qt::Key_0);
    if (code >= Qt::Key_A && code <= Qt::Key_Z)
        return 0x41 + UINT(code - Qt::Key_A);
    if (code >= Qt::Key_F1 && code <= Qt::Key_F24)
        return 0x70 + UINT(code - Qt::Key_F1);
    switch (code) {
    case Qt::Key_Period: return keypad ? VK_DECIMAL : VK_OEM_PERIOD;
    case Qt::Key_Comma: return keypad ? 0x6C : 0xBC;
    case Qt::Key_Minus: return keypad ? 0x6D : 0xBD;
    case Qt::Key_Plus: return keypad ? 0x6B : 0xBB;
    case Qt::Key_Asterisk: return 0x6A;
    case Qt::Key_Slash: return keypad ? 0x6F : 0xBF;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Delete: return VK_DELETE;
    default: return 0;
    }
}

} // namespace

// Having the widget as QObject parent is what lets Find locate the hook and what deletes it along
// with the widget.
WndHook::WndHook(QWidget* widget) : QObject(widget), m_widget(widget)
{
    widget->installEventFilter(this);
}

WndHook::~WndHook()
{
    m_dc.EndPainting();
    if (m_receiver) {
        // With its window pointer null, the receiver's own destructor later finds no widget to
        // delete.
        m_receiver->m_hWnd = nullptr;
        m_receiver->m_hook = nullptr;
        m_receiver = nullptr;
    }
    if (m_wrapper) {
        // Unlike the receiver, the wrapper belongs to the hook and is deleted here. Its destructor
        // returns early for wrappers, so it does not delete the widget a second time.
        CWnd* wrapper = m_wrapper;
        m_wrapper = nullptr;
        wrapper->m_hWnd = nullptr;
        wrapper->m_hook = nullptr;
        delete wrapper;
    }
}

WndHook* WndHook::Find(const QWidget* widget)
{
    // Searching direct children only keeps the hook of a nested child widget from being taken for
    // this widget's.
    return widget ? widget->findChild<WndHook*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

WndHook* WndHook::Ensure(QWidget* widget)
{
    WndHook* hook = Find(widget);
    return hook ? hook : new WndHook(widget);
}

CWnd* WndHook::Wrapper()
{
    if (!m_wrapper) {
        m_wrapper = new CWnd;
        m_wrapper->m_hWnd = m_widget;
        m_wrapper->m_hook = this;
        m_wrapper->m_wrapper = true;
    }
    return m_wrapper;
}

// Callers share one device context, counted in m_uses. The surface is replaced only while nobody
// uses it and the size has changed, so at an unchanged size earlier drawing stays and new drawing
// adds to it. A window of empty size gets a null surface.
CDC* WndHook::AcquireDC()
{
    const QSize size = m_widget->size();
    if (m_dc.m_uses == 0 && m_surface.size() != size) {
        m_surface = QImage();
        if (!size.isEmpty()) {
            m_surface = QImage(size, QImage::Format_ARGB32_Premultiplied);
            // Thrown before the count goes up, so a failed call owes no release.
            if (m_surface.isNull())
                throw CResourceException("no memory for the window surface");
            // Transparent pixels let the widget's own painting show through wherever nothing is
            // drawn.
            m_surface.fill(Qt::transparent);
        }
    }
    m_dc.m_surface = &m_surface;
    m_dc.m_window = m_widget;
    ++m_dc.m_uses;
    return &m_dc;
}

// Refuses a context that is not this window's and a release without a matching acquire. Only the
// last release ends the painting and requests the repaint that brings the surface to the screen.
bool WndHook::ReleaseDC(CDC* dc)
{
    if (dc != &m_dc || m_dc.m_uses == 0)
        return false;
    if (--m_dc.m_uses == 0) {
        m_dc.EndPainting();
        m_widget->update();
    }
    return true;
}

void WndHook::DropSurface()
{
    m_dc.EndPainting();
    m_surface = QImage();
}

// Makes event the current message while the handler runs. Handlers can nest, for instance when one
// moves its own window and causes a resize, so the outer message is put back afterwards. The
// handler may also delete the widget and this hook with it; the QPointer notices, and callers must
// then return without touching a member.
template <typename Call>
bool WndHook::Dispatch(QEvent* event, Call&& call, bool* defaulted)
{
    Message message;
    message.event = event;
    Message* outer = m_current;
    m_current = &message;
    QPointer<WndHook> alive(this);
    call();
    if (!alive)
        return false;
    m_current = outer;
    // An event the handler kept to itself is consumed. One that went through Default keeps the
    // accepted or ignored state the widget gave it.
    if (!message.defaulted)
        event->accept();
    if (defaulted)
        *defaulted = message.defaulted;
    return true;
}

bool WndHook::OnMouse(QMouseEvent* event)
{
    CWnd* wnd = m_receiver;
    if (!wnd)
        return false;
    const QEvent::Type type = event->type();
    // A double click has no handler of its own and arrives as another OnLButtonDown.
    const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
    // The middle button pastes the X selection where its press put the caret.
    if (type == QEvent::MouseButtonRelease && event->button() == Qt::MiddleButton
        && QGuiApplication::clipboard()->supportsSelection()) {
        auto* edit = qobject_cast<QLineEdit*>(m_widget);
        if (edit && !edit->isReadOnly()) {
            // Committed text replaces the selection, so it is dropped first and the paste only
            // inserts at the caret.
            edit->deselect();
            PasteTyped(QGuiApplication::clipboard()->text(QClipboard::Selection));
            event->accept();
            return true;
        }
    }
    // Presses and releases of the other buttons go to the widget unfiltered; moves pass whatever
    // button is held.
    if ((press || type == QEvent::MouseButtonRelease) && event->button() != Qt::LeftButton)
        return false;
    // No capture: during a press, moves and the release outside are not this window's.
    if (!press && !m_widget->rect().contains(event->pos()))
        return false;
    // On a release, buttons() no longer contains the button that went up, so OnLButtonUp sees
    // MK_LBUTTON clear.
    const UINT flags = MouseFlags(event->buttons(), event->modifiers());
    const CPoint at(event->pos());
    if (Dispatch(event, [&] {
            if (press)
                wnd->OnLButtonDown(flags, at);
            else if (type == QEvent::MouseMove)
                wnd->OnMouseMove(flags, at);
            else
                wnd->OnLButtonUp(flags, at);
        }))
        event->accept(); // mouse messages never travel on to the parent
    return true;
}

bool WndHook::OnKeyPress(QKeyEvent* event)
{
    CWnd* wnd = m_receiver;
    if (!wnd)
        return false;
    const QString chars = TypedChars(event);
    if (chars.isEmpty()) {
        // Shift+Insert pastes without typing a character (Ctrl+V types its control code).
        if (event->matches(QKeySequence::Paste) && PasteTyped(QGuiApplication::clipboard()->text())) {
            event->accept();
            return true;
        }
        return false;
    }
    const UINT repeat = UINT(std::max(1, event->count()));
    const UINT flags = KeyFlags(event);
    if (chars.size() == 1) {
        // The original event is dispatched, so Default gives the widget the real key press.
        Dispatch(event, [&] { wnd->OnChar(chars.at(0).unicode(), repeat, flags); });
        return true;
    }
    // Several characters from one key: one message each.
    for (const QChar c : chars) {
        // Each character travels in its own key event, so Default enters just that one and the
        // handler can refuse it separately.
        QKeyEvent single(QEvent::KeyPress, event->key(), event->modifiers(), event->nativeScanCode(),
                         event->nativeVirtualKey(), event->nativeModifiers(), QString(c), event->isAutoRepeat());
        // When the handler destroyed the window, true still has to be returned, or the event would
        // go on to a dead widget.
        if (!Dispatch(&single, [&] { wnd->OnChar(c.unicode(), repeat, flags); }))
            return true;
    }
    event->accept();
    return true;
}

bool WndHook::OnInputMethod(QInputMethodEvent* event)
{
    CWnd* wnd = m_receiver;
    if (!wnd || (event->commitString().isEmpty() && event->replacementLength() == 0))
        return false; // composing only: the widget shows it
    // Committed text goes through the character handler like typed text, one message per
    // character; what is still being composed reaches the widget after it.
    const QVector<uint> chars = event->commitString().toUcs4();
    // toUcs4 has joined surrogate pairs, so a character such as U+1F600 makes one call with the
    // value 0x1F600.
    for (const uint c : chars) {
        QInputMethodEvent single;
        single.setCommitString(QString::fromUcs4(&c, 1));
        if (!Dispatch(&single, [&] { wnd->OnChar(c, 1, 0); }))
            return true;
    }
    // The commit string is left out of this event, as its characters have already been through the
    // handler and would be entered twice.
    QInputMethodEvent composing(event->preeditString(), event->attributes());
    static_cast<QObject*>(m_widget)->event(&composing);
    event->accept();
    return true;
}

bool WndHook::OnDrop(QDropEvent* event)
{
    CWnd* wnd = m_receiver;
    if (!wnd)
        return false;
    const QMimeData* data = event->mimeData();
    const CString text = data && data->hasText() ? data->text() : CString();
    const CPoint at(event->pos());
    BOOL taken = 0;
    if (!Dispatch(event, [&] { taken = wnd->OnDropText(text, at); }))
        return true;
    // Default may already have accepted the drop, so a refusal has to override it. IgnoreAction
    // tells the drag source that nothing was taken, so a move does not remove the text there.
    if (!taken) {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
    }
    return true;
}

bool WndHook::OnContextMenu(QContextMenuEvent* event)
{
    auto* edit = qobject_cast<QLineEdit*>(m_widget);
    // Other widgets, and edits with a menu policy of their own, keep Qt's handling.
    if (!m_receiver || !edit || edit->contextMenuPolicy() != Qt::DefaultContextMenu)
        return false;
    // The edit's own menu, whose Paste goes through the character handler.
    QMenu* menu = edit->createStandardContextMenu();
    // The action is recognised by its translated label, without the shortcut after the tab:
    // "&Paste\tCtrl+V" is compared as "&Paste".
    const QString paste = QCoreApplication::translate("QLineEdit", "&Paste");
    for (QAction* action : menu->actions()) {
        if (action->text().section(QLatin1Char('\t'), 0, 0) != paste)
            continue;
        // Without this the edit's own paste would run too and insert the text past OnChar.
        action->disconnect(edit);
        // Having the hook as context object drops the connection if the hook dies while the menu
        // is open.
        connect(action, &QAction::triggered, this, [this] { PasteTyped(QGuiApplication::clipboard()->text()); });
    }
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
    return true;
}

// Returns true once the paste has been dealt with, also when the text is empty or a character was
// refused; false means there is no receiver or no writable edit.
bool WndHook::PasteTyped(const QString& text)
{
    CWnd* wnd = m_receiver;
    auto* edit = qobject_cast<QLineEdit*>(m_widget);
    if (!wnd || !edit || edit->isReadOnly())
        return false;
    // One character message per code point, as typed; the paste goes in whole or, when the
    // handler refuses a character, not at all.
    const QString before = edit->text();
    // Caret and selection are saved before the first character changes them, for the rollback
    // below.
    const int cursor = edit->cursorPosition();
    const int selectionStart = edit->selectionStart();
    const int selectionLength = edit->selectedText().size();
    const QVector<uint> chars = text.toUcs4();
    for (const uint c : chars) {
        QInputMethodEvent single;
        single.setCommitString(QString::fromUcs4(&c, 1));
        bool defaulted = false;
        if (!Dispatch(&single, [&] { wnd->OnChar(c, 1, 0); }, &defaulted))
            return true;
        // A handler that does not call Default has refused the character. If it takes digits only,
        // pasting "12a" enters 1 and 2, and the "a" then puts back the old text with its selection
        // or caret.
        if (!defaulted) {
            edit->setText(before);
            if (selectionLength > 0)
                edit->setSelection(selectionStart, selectionLength);
            else
                edit->setCursorPosition(cursor);
            break;
        }
    }
    return true;
}

bool WndHook::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_widget)
        return false;
    switch (event->type()) {
    case QEvent::Resize: {
        // What was drawn outside the paint cycle does not survive a resize.
        DropSurface();
        CWnd* wnd = m_receiver;
        if (!wnd)
            return false;
        const QSize size = static_cast<QResizeEvent*>(event)->size();
        // The widget itself sees the resize only if the handler calls Default.
        Dispatch(event, [&] { wnd->OnSize(SIZE_RESTORED, size.width(), size.height()); });
        return true;
    }
    case QEvent::Paint: {
        // Until something has been drawn through a device context there is no surface, and the
        // widget paints normally.
        if (m_surface.isNull())
            return false;
        // The widget paints first and the surface goes on top. The painter is opened only
        // afterwards, as a widget can have just one active painter at a time.
        static_cast<QObject*>(m_widget)->event(event);
        QPainter painter(m_widget);
        painter.drawImage(0, 0, m_surface);
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        return OnMouse(static_cast<QMouseEvent*>(event));
    case QEvent::Wheel: {
        CWnd* wnd = m_receiver;
        if (!wnd)
            return false;
        const auto* wheel = static_cast<QWheelEvent*>(event);
        // The clamp keeps a large delta from changing sign in the narrower type: 40000 would wrap
        // to -25536.
        const short delta = short(std::clamp(wheel->angleDelta().y(), -32768, 32767));
        const UINT flags = MouseFlags(wheel->buttons(), wheel->modifiers());
        // The wheel handler gets screen coordinates, unlike the button and move handlers, which
        // get client ones.
        const CPoint at(wheel->globalPosition().toPoint());
        // A defaulted wheel keeps the widget's answer; an ignored one goes on to the parent.
        Dispatch(event, [&] { wnd->OnMouseWheel(flags, delta, at); });
        return true;
    }
    case QEvent::KeyPress:
        return OnKeyPress(static_cast<QKeyEvent*>(event));
    case QEvent::InputMethod:
        return OnInputMethod(static_cast<QInputMethodEvent*>(event));
    case QEvent::Drop:
        return OnDrop(static_cast<QDropEvent*>(event));
    case QEvent::ContextMenu:
        return OnContextMenu(static_cast<QContextMenuEvent*>(event));
    case QEvent::KeyRelease: {
        CWnd* wnd = m_receiver;
        const auto* key = static_cast<QKeyEvent*>(event);
        // Qt also sends releases while a held key repeats; skipping them leaves one OnKeyUp for
        // the real release.
        if (!wnd || key->isAutoRepeat())
            return false;
        const UINT vk = VirtualKey(key);
        const UINT flags = KeyFlags(key) | 0xC000; // previous state down, key going up
        Dispatch(event, [&] { wnd->OnKeyUp(vk, 1, flags); });
        return true;
    }
    default:
        return false;
    }
}

} // namespace dlgkit::win
