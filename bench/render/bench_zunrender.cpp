// Time per 1920x1080 I420 frame drawn through zunrender_render into a
// 1920x1080 X window, with SDL's GL renderer and with its software renderer.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "zunrender.h"

namespace {

// A null driver removes SDL_RENDER_DRIVER and leaves the choice to SDL; a name asks for that
// renderer. Connection, window, renderer and frames are all set up before the state loop, so only
// the render calls are timed.
void drawFrames(benchmark::State& state, const char* driver)
{
    const int w = 1920, h = 1080;
    // Xvfb on a busy machine refuses a connection now and then.
    Display* dpy = nullptr;
    // Each failed attempt is followed by 50 ms of sleep, so about one second passes before giving
    // up.
    for (int attempt = 0; attempt < 20 && !dpy; ++attempt) {
        dpy = XOpenDisplay(nullptr);
        if (!dpy)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!dpy) {
        state.SkipWithError("no X display; run under xvfb-run");
        return;
    }
    XSetWindowAttributes attrs{};
    // Keeps a window manager from moving, framing or resizing the window, so it stays at the size
    // being measured.
    attrs.override_redirect = True;
    Window win = XCreateWindow(dpy, DefaultRootWindow(dpy), 0, 0, w, h, 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWOverrideRedirect, &attrs);
    XMapRaised(dpy, win);
    // Waits until the server has handled the creation and the mapping, so the window exists before
    // its id is handed to the renderer.
    XSync(dpy, False);

    // Must come before the renderer is created, because SDL looks at this variable when it picks a
    // driver.
    if (driver)
        setenv("SDL_RENDER_DRIVER", driver, 1);
    else
        unsetenv("SDL_RENDER_DRIVER");
    zunrender_init();
    IWindow target{w, h, win};
    char name[260] = {};
    if (!zunrender_create_render(name, 0, ZUN_COLORSPACE_I420, w, h, &target)) {
        state.SkipWithError("render not created");
    } else {
        // A moving gradient, so no two frames are alike.
        std::vector<std::vector<uint8_t>> frames(4, std::vector<uint8_t>(w * h * 3 / 2));
        // A buffer is 1920 * 1080 * 3 / 2 = 3110400 bytes: a full Y plane plus quarter-size U and
        // V planes. The cast keeps the low 8 bits, so the first bytes of the four frames are 0,
        // 31, 62 and 93.
        for (size_t f = 0; f < frames.size(); ++f)
            for (size_t i = 0; i < frames[f].size(); ++i)
                frames[f][i] = static_cast<uint8_t>(i * 7 + f * 31);
        size_t n = 0;
        for (auto _ : state) {
            std::vector<uint8_t>& frame = frames[n++ % frames.size()];
            benchmark::DoNotOptimize(zunrender_render(name, frame.data(), static_cast<int>(frame.size())));
        }
        // One item is one frame, so the reported items per second read as frames per second.
        state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
        zunrender_release_render(name);
    }
    zunrender_uninit();
    // The environment belongs to the whole process; without this the software choice would outlive
    // its benchmark.
    unsetenv("SDL_RENDER_DRIVER");
    XDestroyWindow(dpy, win);
    XCloseDisplay(dpy);
}

void BM_RenderI420_1080p_GL(benchmark::State& state)
{
    drawFrames(state, nullptr);
}

void BM_RenderI420_1080p_Software(benchmark::State& state)
{
    drawFrames(state, "software");
}

// Wall-clock time also counts waiting for the X server or the GPU, which this thread's CPU time
// would leave out.
BENCHMARK(BM_RenderI420_1080p_GL)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderI420_1080p_Software)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
