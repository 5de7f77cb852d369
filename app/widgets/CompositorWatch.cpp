/*
 * Opens a separate X connection and asks XFixes to report changes in who owns the compositing
 * selection. The constructor works out the first state; afterwards a socket notifier hands
 * incoming data to readEvents, which emits activeChanged only when the state differs from the
 * stored one.
 */
#include "CompositorWatch.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

CompositorWatch* CompositorWatch::instance()
{
    static QPointer<CompositorWatch> watch;
    // The QPointer turns null when the application deletes its child, so a later call cannot
    // return a dangling watch.
    if (!watch)
        watch = new CompositorWatch(QCoreApplication::instance());
    return watch;
}

CompositorWatch::CompositorWatch(QObject* parent)
    : QObject(parent)
{
    // Elsewhere m_display stays null and m_active keeps its initial true.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    // A connection of our own: Qt's keeps the same knowledge to itself.
    m_display = XOpenDisplay(nullptr);
    if (!m_display) {
        m_active = false;
        return;
    }
    const int screen = DefaultScreen(m_display);
    XVisualInfo visual;
    m_argbVisual = XMatchVisualInfo(m_display, screen, 32, TrueColor, &visual) != 0;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    m_selection = XInternAtom(m_display, name.constData(), False);
    int errorBase = 0;
    if (XFixesQueryExtension(m_display, &m_fixesEventBase, &errorBase)) {
        XFixesSelectSelectionInput(m_display, RootWindow(m_display, screen), m_selection,
            XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask
                | XFixesSelectionClientCloseNotifyMask);
        m_notifier = new QSocketNotifier(ConnectionNumber(m_display), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { readEvents(); });
    }
    m_active = m_argbVisual && ownerPresent();
    // Without an ARGB visual ownerPresent is not called, so the selection request could otherwise
    // stay in Xlib's output buffer.
    XFlush(m_display);
}

CompositorWatch::~CompositorWatch()
{
    // The notifier watches the connection's descriptor, so it must go before the connection
    // closes.
    delete m_notifier;
    if (m_display)
        XCloseDisplay(m_display);
}

bool CompositorWatch::ownerPresent() const
{
    return XGetSelectionOwner(m_display, m_selection) != None;
}

void CompositorWatch::readEvents()
{
    bool ownerEvent = false;
    // Xlib may take several events off the socket at once, and the notifier does not fire for
    // those already queued, so the queue is emptied here.
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type == m_fixesEventBase + XFixesSelectionNotify)
            ownerEvent = true;
    }
    if (!ownerEvent)
        return;
    const bool active = m_argbVisual && ownerPresent();
    if (active == m_active)
        return;
    m_active = active;
    emit activeChanged(active);
}
