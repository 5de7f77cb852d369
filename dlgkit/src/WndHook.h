#pragma once

// The per-widget side of a CWnd: a child object of the widget that filters the
// widget's events into the bound CWnd's handlers, holds the widget's drawing
// surface and owns the widget's FromHandle wrapper. It dies with the widget and
// then cuts both CWnd objects loose.

#include "dlgkit/win/Dc.h"
#include "dlgkit/win/Wnd.h"

#include <QImage>
#include <QObject>

class QContextMenuEvent;
class QDropEvent;
class QEvent;
class QInputMethodEvent;
class QKeyEvent;
class QMouseEvent;
class QWidget;

namespace dlgkit::win {

// The widget property that holds a control id.
extern const char* const kCtrlIdProperty;

// The first direct child widget of parent carrying the id, or null.
QWidget* FindChildWidget(const QWidget* parent, int id);

class WndHook : public QObject {
    Q_OBJECT

public:
    static WndHook* Find(const QWidget* widget);
    static WndHook* Ensure(QWidget* widget);
    ~WndHook() override;

    QWidget* Widget() const { return m_widget; }
    // The bound object that receives the widget's messages, or null.
    CWnd* Receiver() const { return m_receiver; }
    void SetReceiver(CWnd* wnd) { m_receiver = wnd; }
    // The widget-owned wrapper, made on first use.
    CWnd* Wrapper();

    CDC* AcquireDC();
    bool ReleaseDC(CDC* dc);

    // The message a handler of the receiver is running for; null outside handlers.
    struct Message {
        QEvent* event = nullptr;
        bool defaulted = false;
        LRESULT result = 0;
    };
    Message* Current() const { return m_current; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WndHook(QWidget* widget);
    // Runs call as the handler of event; false when the hook died in it. defaulted, when
    // given, tells whether the handler handed the message to the widget.
    template <typename Call>
    bool Dispatch(QEvent* event, Call&& call, bool* defaulted = nullptr);
    bool OnMouse(QMouseEvent* event);
    bool OnKeyPress(QKeyEvent* event);
    bool OnInputMethod(QInputMethodEvent* event);
    bool OnDrop(QDropEvent* event);
    bool OnContextMenu(QContextMenuEvent* event);
    // Pastes text into an edit control as typed text; false for other widgets.
    bool PasteTyped(const QString& text);
    void DropSurface();

    QWidget* m_widget;
    CWnd* m_receiver = nullptr;
    CWnd* m_wrapper = nullptr;
    Message* m_current = nullptr;
    QImage m_surface;
    CDC m_dc;
};

} // namespace dlgkit::win
