#pragma once

#include <QObject>

class QSocketNotifier;
struct _XDisplay;

// Whether translucent windows are blended with what lies below them: on X11 that takes an
// ARGB visual and a compositing manager owning the screen's _NET_WM_CM_Sn selection. Without
// one, X shows a translucent window's pixels as they are (over black), so windows that float
// over the video draw nothing that depends on blending. The watch follows compositing managers
// that start and stop while the program runs. Other platforms count as compositing.
//
// GUI thread only.
class CompositorWatch : public QObject {
    Q_OBJECT
public:
    // The watch of the running application (made on first use, a child of the application).
    static CompositorWatch* instance();
    ~CompositorWatch() override;

    bool active() const { return m_active; }

signals:
    void activeChanged(bool active);

private:
    explicit CompositorWatch(QObject* parent);
    void readEvents();
    bool ownerPresent() const;

    _XDisplay* m_display = nullptr;
    unsigned long m_selection = 0;
    int m_fixesEventBase = 0;
    bool m_argbVisual = false;
    bool m_active = true;
    QSocketNotifier* m_notifier = nullptr;
};
