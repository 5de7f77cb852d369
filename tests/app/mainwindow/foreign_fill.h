#pragma once

// A renderer of its own for the views' tests: fills a native window in one colour through its
// own connection to the X server, as the video renderer draws its frames into a view (its
// drawing clipped by the window's children, like the renderer's).

#include "GuiTest.h"

#include <QColor>
#include <QImage>
#include <QSize>
#include <QWidget>

#include <X11/Xlib.h>

class ForeignFill {
public:
    ForeignFill(WId window, const QColor& colour)
        : m_display(XOpenDisplay(nullptr))
        , m_window(window)
    {
        if (!m_display)
            return;
        m_gc = XCreateGC(m_display, m_window, 0, nullptr);
        XSetForeground(m_display, m_gc, colour.rgb() & 0xFFFFFF);
    }
    ~ForeignFill()
    {
        if (!m_display)
            return;
        XFreeGC(m_display, m_gc);
        XCloseDisplay(m_display);
    }
    ForeignFill(const ForeignFill&) = delete;
    ForeignFill& operator=(const ForeignFill&) = delete;

    bool ok() const { return m_display != nullptr; }
    // One frame over the whole window, on the screen when this returns.
    void fill(const QSize& size)
    {
        XFillRectangle(m_display, m_window, m_gc, 0, 0, unsigned(size.width()), unsigned(size.height()));
        XSync(m_display, False);
    }

private:
    Display* m_display;
    unsigned long m_window;
    GC m_gc = nullptr;
};

// The pixels of shot in colour (within 8), every other one across and down: how much of a
// fill shows.
inline int fillPixels(const QImage& shot, const QColor& colour)
{
    int n = 0;
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2)
            n += guitest::sameColor(shot.pixelColor(x, y), colour, 8) ? 1 : 0;
    return n;
}
