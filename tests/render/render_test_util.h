// Test helpers: an X11 window to draw into, pixels read back from the X
// server, and solid-colour frames in every layout the renderer takes.
#ifndef TESTS_RENDER_TEST_UTIL_H
#define TESTS_RENDER_TEST_UTIL_H

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "zunrender.h"

namespace rendertest {

struct Rgb {
    int r, g, b;
};

inline bool near(const Rgb& a, const Rgb& b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

inline std::string str(const Rgb& c)
{
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// A snapshot of a window's contents taken with XGetImage.
class Snapshot {
public:
    explicit Snapshot(XImage* image) : m_image(image) {}
    ~Snapshot()
    {
        if (m_image)
            XDestroyImage(m_image);
    }
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;

    bool valid() const { return m_image != nullptr; }
    int width() const { return m_image->width; }
    int height() const { return m_image->height; }

    Rgb at(int x, int y) const
    {
        unsigned long p = XGetPixel(m_image, x, y);
        return {channel(p, m_image->red_mask), channel(p, m_image->green_mask), channel(p, m_image->blue_mask)};
    }

private:
    static int channel(unsigned long pixel, unsigned long mask)
    {
        if (!mask)
            return 0;
        int shift = 0;
        while (!((mask >> shift) & 1))
            ++shift;
        unsigned long v = (pixel & mask) >> shift;
        unsigned long max = mask >> shift;
        return static_cast<int>(v * 255 / max);
    }
    XImage* m_image;
};

// A mapped top-level window at the screen's origin, on its own connection.
class TestWindow {
public:
    TestWindow(int width, int height, int x = 0, int y = 0) : m_width(width), m_height(height)
    {
        // Opening a connection right after others closed fails now and then
        // under Xvfb; a second attempt succeeds.
        for (int attempt = 0; attempt < 50 && !m_display; ++attempt) {
            m_display = XOpenDisplay(nullptr);
            if (!m_display)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!m_display)
            return;
        XSetWindowAttributes attrs{};
        attrs.override_redirect = True;
        attrs.background_pixel = WhitePixel(m_display, DefaultScreen(m_display));
        attrs.event_mask = StructureNotifyMask;
        m_window = XCreateWindow(m_display, DefaultRootWindow(m_display), x, y, width, height, 0, CopyFromParent,
                                 InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask,
                                 &attrs);
        XMapRaised(m_display, m_window);
        XSync(m_display, False);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        XEvent ev;
        while (std::chrono::steady_clock::now() < deadline) {
            if (XCheckTypedWindowEvent(m_display, m_window, MapNotify, &ev)) {
                m_mapped = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~TestWindow()
    {
        if (m_display) {
            if (m_window)
                XDestroyWindow(m_display, m_window);
            XCloseDisplay(m_display);
        }
    }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    bool ok() const { return m_display && m_window && m_mapped; }
    unsigned long id() const { return m_window; }
    // The render target of this window, alive as long as the window.
    IWindow* target()
    {
        m_target.hwnd = m_window;
        __atomic_store_n(&m_target.width, m_width, __ATOMIC_RELAXED);
        __atomic_store_n(&m_target.height, m_height, __ATOMIC_RELAXED);
        return &m_target;
    }

    // Resizes the X window, waits until the server has done it, then tells the target,
    // as a view does after a new layout.
    bool resize(int width, int height)
    {
        XResizeWindow(m_display, m_window, width, height);
        XSync(m_display, False);
        bool done = false;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        XEvent ev;
        while (!done && std::chrono::steady_clock::now() < deadline) {
            while (XCheckTypedWindowEvent(m_display, m_window, ConfigureNotify, &ev))
                done = done || (ev.xconfigure.width == width && ev.xconfigure.height == height);
            if (!done)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        m_width = width;
        m_height = height;
        __atomic_store_n(&m_target.width, width, __ATOMIC_RELAXED);
        __atomic_store_n(&m_target.height, height, __ATOMIC_RELAXED);
        return done;
    }

    std::unique_ptr<Snapshot> snapshot()
    {
        XSync(m_display, False);
        return std::make_unique<Snapshot>(
            XGetImage(m_display, m_window, 0, 0, m_width, m_height, AllPlanes, ZPixmap));
    }

    // Draws and reads back until check passes or a few seconds are over; the
    // drawing connection is not ours, so its requests may land after our read.
    bool drawUntil(const std::function<void()>& draw, const std::function<bool(const Snapshot&)>& check,
                   std::string* last = nullptr, int seconds = 10)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            draw();
            auto snap = snapshot();
            if (snap->valid() && check(*snap))
                return true;
            if (std::chrono::steady_clock::now() >= deadline) {
                if (last && snap->valid())
                    *last = "centre " + str(snap->at(m_width / 2, m_height / 2));
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    }

private:
    Display* m_display = nullptr;
    Window m_window = 0;
    bool m_mapped = false;
    int m_width;
    int m_height;
    IWindow m_target{};
};

// BT.601 limited range, what SDL uses for frames of SD height.
inline void toYuv(const Rgb& c, uint8_t& y, uint8_t& u, uint8_t& v)
{
    auto clamp = [](double x) { return static_cast<uint8_t>(std::min(255.0, std::max(0.0, x + 0.5))); };
    y = clamp(16 + (65.481 * c.r + 128.553 * c.g + 24.966 * c.b) / 255);
    u = clamp(128 + (-37.797 * c.r - 74.203 * c.g + 112.0 * c.b) / 255);
    v = clamp(128 + (112.0 * c.r - 93.786 * c.g - 18.214 * c.b) / 255);
}

// A frame of even size whose upper half is `top` and lower half `bottom`.
inline std::vector<uint8_t> makeFrame(ZUNColorSpaceType cs, int w, int h, const Rgb& top, const Rgb& bottom)
{
    auto colourAt = [&](int row) -> const Rgb& { return row < h / 2 ? top : bottom; };
    std::vector<uint8_t> f;
    const int cw = w / 2, ch = h / 2;
    switch (cs) {
    case ZUN_COLORSPACE_RGB24:
        f.resize(static_cast<size_t>(w) * h * 3);
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = &f[(static_cast<size_t>(r) * w + x) * 3];
                p[0] = colourAt(r).b;
                p[1] = colourAt(r).g;
                p[2] = colourAt(r).r;
            }
        break;
    case ZUN_COLORSPACE_YUY2:
        f.resize(static_cast<size_t>(w) * h * 2);
        for (int r = 0; r < h; ++r) {
            uint8_t y, u, v;
            toYuv(colourAt(r), y, u, v);
            for (int x = 0; x < cw; ++x) {
                uint8_t* p = &f[static_cast<size_t>(r) * w * 2 + x * 4];
                p[0] = y;
                p[1] = u;
                p[2] = y;
                p[3] = v;
            }
        }
        break;
    case ZUN_COLORSPACE_NV12:
    case ZUN_COLORSPACE_NV21: {
        f.resize(static_cast<size_t>(w) * h * 3 / 2);
        uint8_t* uv = &f[static_cast<size_t>(w) * h];
        for (int r = 0; r < h; ++r) {
            uint8_t y, u, v;
            toYuv(colourAt(r), y, u, v);
            std::fill_n(&f[static_cast<size_t>(r) * w], w, y);
            if (r % 2 == 0)
                for (int x = 0; x < cw; ++x) {
                    uint8_t* p = uv + static_cast<size_t>(r / 2) * w + x * 2;
                    p[0] = cs == ZUN_COLORSPACE_NV12 ? u : v;
                    p[1] = cs == ZUN_COLORSPACE_NV12 ? v : u;
                }
        }
        break;
    }
    default: { // planar: YV12 has V first, I420 and everything above 6 U first
        f.resize(static_cast<size_t>(w) * h * 3 / 2);
        uint8_t* first = &f[static_cast<size_t>(w) * h];
        uint8_t* second = first + static_cast<size_t>(cw) * ch;
        for (int r = 0; r < h; ++r) {
            uint8_t y, u, v;
            toYuv(colourAt(r), y, u, v);
            std::fill_n(&f[static_cast<size_t>(r) * w], w, y);
            if (r % 2 == 0) {
                std::fill_n(first + static_cast<size_t>(r / 2) * cw, cw, cs == ZUN_COLORSPACE_YV12 ? v : u);
                std::fill_n(second + static_cast<size_t>(r / 2) * cw, cw, cs == ZUN_COLORSPACE_YV12 ? u : v);
            }
        }
        break;
    }
    }
    return f;
}

// Sets one environment variable for the renders created while it lives, then restores the
// value it had (the test run's own setting, for instance).
class EnvScope {
public:
    EnvScope(const char* name, const char* value) : m_name(name)
    {
        if (const char* before = getenv(name)) {
            m_had = true;
            m_before = before;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvScope()
    {
        if (m_had)
            setenv(m_name.c_str(), m_before.c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    bool m_had = false;
    std::string m_before;
};

// How a test case steers SDL's choice of renderer.
struct Driver {
    const char* label;
    const char* envName;  // environment variable to set, with
    const char* envValue; // this value (null: unset)
    const char* expected; // prefix of the renderer name that must draw
};

inline void PrintTo(const Driver& d, std::ostream* os)
{
    *os << d.label;
}

// GL asked for, the render's own choice (the software renderer where GL is a CPU
// rasteriser, as it always is under Xvfb), the software renderer asked for, and no GL
// library at all.
const Driver kDrivers[] = {
    {"gl", "SDL_RENDER_DRIVER", "opengl", "opengl"},
    {"auto", "SDL_RENDER_DRIVER", nullptr, "software"},
    {"software", "SDL_RENDER_DRIVER", "software", "software"},
    {"nogl", "SDL_OPENGL_LIBRARY", "/nonexistent/libGL.so.1", "software"},
};

} // namespace rendertest

#endif
