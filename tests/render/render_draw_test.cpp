// Frames drawn into real X windows and read back from the X server, through
// the GL renderer and through SDL's software renderer.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "SDL2Render.h"
#include "platform/sys/trace_capture.h"
#include "render_test_util.h"
#include "zunrender.h"

using namespace rendertest;

namespace {

// The name of the SDL renderer that draws into the given X window.
std::string rendererOf(unsigned long xid)
{
    // The search goes by X window id, so it tries SDL's own ids in turn, from 1 to 4095. An id
    // without a window is skipped instead of ending the loop, because destroyed windows leave gaps
    // in the numbering.
    for (Uint32 id = 1; id < 4096; ++id) {
        SDL_Window* w = SDL_GetWindowFromID(id);
        if (!w)
            continue;
        SDL_SysWMinfo info;
        // SDL reads the version the caller was built with from this field before it fills in the
        // struct, so it has to be set before SDL_GetWindowWMInfo.
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11 || info.info.x11.window != xid)
            continue;
        SDL_RendererInfo ri;
        SDL_Renderer* r = SDL_GetRenderer(w);
        if (r && SDL_GetRendererInfo(r, &ri) == 0)
            return ri.name;
    }
    // Reached when no SDL window wraps this X window or when it has no renderer yet. The prefix
    // checks of the callers then fail for any expected name that is not empty.
    return "";
}

const Rgb kWhite{255, 255, 255};
const Rgb kBlack{0, 0, 0};

// Each TEST_P below runs once for every entry of kDrivers. SetUp and TearDown put zunrender_init
// and zunrender_uninit around each run, so a test starts with a fresh registry and leaves none
// behind for the next one.
class DrawTest : public ::testing::TestWithParam<Driver> {
protected:
    void SetUp() override { ASSERT_EQ(zunrender_init(), 1); }
    void TearDown() override { zunrender_uninit(); }

    // Creates a render into `win` and checks the renderer kind of this case.
    bool create(TestWindow& win, ZUNColorSpaceType cs, int w, int h, char* name)
    {
        // Declared before the creation, so that the driver setting is in place when the render
        // picks its renderer.
        EnvScope driver(GetParam().envName, GetParam().envValue);
        if (zunrender_create_render(name, 0, cs, w, h, win.target()) != 1)
            return false;
        std::string kind = rendererOf(win.id());
        // With a start position of 0, rfind can match only at the beginning, which makes this a
        // prefix test. A mismatch marks the test as failed, yet create still returns true and the
        // drawing goes on; false is kept for a render that could not be made.
        EXPECT_EQ(kind.rfind(GetParam().expected, 0), 0u) << "renderer " << kind;
        return true;
    }
};

// A frame size, a window size and the rectangle, in window pixels, that the picture must fill.
struct Letterbox {
    int texW, texH, winW, winH;
    int x, y, w, h; // where the picture lands
};

TEST_P(DrawTest, PictureKeepsItsAspectBetweenBlackBars)
{
    // The tighter side sets the scale. In the first case that is the width: 1000 * 720 / 1280 =
    // 562.5, drawn as 563 rows, with (1000 - 563) / 2 = 218 rows above. In the second it is the
    // height: 1080 * 640 / 480 = 1440 columns, with (1920 - 1440) / 2 = 240 at the left.
    const Letterbox cases[] = {
        {1280, 720, 1000, 1000, 0, 218, 1000, 563},
        {640, 480, 1920, 1080, 240, 0, 1440, 1080},
    };
    for (const Letterbox& c : cases) {
        SCOPED_TRACE(std::to_string(c.texW) + "x" + std::to_string(c.texH) + " in " + std::to_string(c.winW) + "x" +
                     std::to_string(c.winH));
        TestWindow win(c.winW, c.winH);
        ASSERT_TRUE(win.ok());
        char name[260] = {};
        ASSERT_TRUE(create(win, ZUN_COLORSPACE_I420, c.texW, c.texH, name));
        std::vector<uint8_t> frame = makeFrame(ZUN_COLORSPACE_I420, c.texW, c.texH, kWhite, kWhite);

        // Points just inside and just outside each edge of the picture, across its span.
        auto check = [&](const Snapshot& s) {
            // Five points along each edge, both corners included: a width of 1000 from x = 0 gives
            // 0, 249, 499, 749 and 999. The check answers with a bool instead of using EXPECT, so
            // a snapshot that does not match is no failure by itself; the result of drawUntil
            // decides.
            for (int i = 0; i <= 4; ++i) {
                int px = c.x + (c.w - 1) * i / 4;
                int py = c.y + (c.h - 1) * i / 4;
                if (!near(s.at(px, c.y), kWhite, 8) || !near(s.at(px, c.y + c.h - 1), kWhite, 8) ||
                    !near(s.at(c.x, py), kWhite, 8) || !near(s.at(c.x + c.w - 1, py), kWhite, 8))
                    return false;
                // Each bar is tested next to the picture and at the border of the window. The
                // guards skip sides without a bar, where the neighbouring pixel would lie outside
                // the window. For the first case, rows 217 and 781 must be black, as must rows 0
                // and 999.
                if (c.y > 0 && (!near(s.at(px, c.y - 1), kBlack, 8) || !near(s.at(px, 0), kBlack, 8)))
                    return false;
                if (c.y + c.h < c.winH &&
                    (!near(s.at(px, c.y + c.h), kBlack, 8) || !near(s.at(px, c.winH - 1), kBlack, 8)))
                    return false;
                if (c.x > 0 && (!near(s.at(c.x - 1, py), kBlack, 8) || !near(s.at(0, py), kBlack, 8)))
                    return false;
                if (c.x + c.w < c.winW &&
                    (!near(s.at(c.x + c.w, py), kBlack, 8) || !near(s.at(c.winW - 1, py), kBlack, 8)))
                    return false;
            }
            return true;
        };
        std::string last;
        EXPECT_TRUE(win.drawUntil(
            [&] { EXPECT_EQ(zunrender_render(name, frame.data(), static_cast<int>(frame.size())), 1); }, check,
            &last))
            << last;
        // The window is destroyed at the end of this pass, so the render that draws into it is
        // released first.
        EXPECT_EQ(zunrender_release_render(name), 1);
    }
}

TEST_P(DrawTest, EveryColourSpaceDrawsItsColours)
{
    const Rgb top{200, 60, 40};
    const Rgb bottom{40, 150, 220};
    // The values 1 to 6 are the ones the registry test finds reported as supported. 9 lies above
    // them, and a render is still expected to be created and to draw.
    const int cases[] = {1, 2, 3, 4, 5, 6, 9};
    TestWindow win(640, 480);
    ASSERT_TRUE(win.ok());
    for (int cs : cases) {
        SCOPED_TRACE("colour space " + std::to_string(cs));
        char name[260] = {};
        auto space = static_cast<ZUNColorSpaceType>(cs);
        ASSERT_TRUE(create(win, space, 320, 240, name));
        std::vector<uint8_t> frame = makeFrame(space, 320, 240, top, bottom);
        std::string seen;
        bool ok = win.drawUntil([&] { zunrender_render(name, frame.data(), static_cast<int>(frame.size())); },
                                [&](const Snapshot& s) {
                                    // Overwritten for each snapshot, so a failure message shows
                                    // the colours of the last one.
                                    seen = str(s.at(320, 100)) + " " + str(s.at(320, 380));
                                    // Frame and window are both 4:3, so the picture fills the
                                    // window without bars. One point of each pair lies on the
                                    // centre column and one near a corner, all well away from the
                                    // middle row.
                                    return near(s.at(320, 100), top, 14) && near(s.at(20, 20), top, 14) &&
                                           near(s.at(320, 380), bottom, 14) && near(s.at(620, 460), bottom, 14);
                                });
        EXPECT_TRUE(ok) << "want " << str(top) << " " << str(bottom) << ", saw " << seen;
        EXPECT_EQ(zunrender_release_render(name), 1);
    }
}

TEST_P(DrawTest, CreateDrawAndReleaseOnThreeThreads)
{
    TestWindow win(640, 360);
    ASSERT_TRUE(win.ok());
    char name[260] = {};
    bool created = false;
    // Each thread is joined at once, so the calls never overlap and the plain variables they write
    // need no lock. What is tested is the change of thread: a GL context can be current in only
    // one thread at a time, so a render that stayed bound to its creating thread could not draw
    // from another.
    std::thread([&] { created = create(win, ZUN_COLORSPACE_I420, 640, 360, name); }).join();
    ASSERT_TRUE(created);

    const Rgb colour{40, 150, 220};
    std::vector<uint8_t> frame = makeFrame(ZUN_COLORSPACE_I420, 640, 360, colour, colour);
    int drawn = 0;
    std::string last;
    EXPECT_TRUE(win.drawUntil(
        [&] {
            // Every draw gets a new thread, so consecutive frames come from different threads as
            // well.
            std::thread([&] { drawn = zunrender_render(name, frame.data(), static_cast<int>(frame.size())); })
                .join();
        },
        [&](const Snapshot& s) { return near(s.at(320, 180), colour, 14) && near(s.at(5, 5), colour, 14); }, &last))
        << last;
    EXPECT_EQ(drawn, 1);

    int released = 0;
    std::thread([&] { released = zunrender_release_render(name); }).join();
    EXPECT_EQ(released, 1);
    // Release took the name out of the table, so the same call that drew before now returns 0.
    EXPECT_EQ(zunrender_render(name, frame.data(), static_cast<int>(frame.size())), 0);
}

TEST_P(DrawTest, ReleasingOneRenderLeavesTheOtherDrawing)
{
    TestWindow left(320, 240, 0, 0);
    // The x position of 400 lies beyond the 320 columns of the left window, so neither window
    // covers the other when its pixels are read back.
    TestWindow right(320, 240, 400, 0);
    ASSERT_TRUE(left.ok() && right.ok());
    char a[260] = {}, b[260] = {};
    ASSERT_TRUE(create(left, ZUN_COLORSPACE_I420, 320, 240, a));
    ASSERT_TRUE(create(right, ZUN_COLORSPACE_I420, 320, 240, b));
    const Rgb red{200, 60, 40}, blue{40, 150, 220};
    std::vector<uint8_t> redFrame = makeFrame(ZUN_COLORSPACE_I420, 320, 240, red, red);
    std::vector<uint8_t> blueFrame = makeFrame(ZUN_COLORSPACE_I420, 320, 240, blue, blue);
    // One size serves both frames, which share format and dimensions: 320 * 240 * 3 / 2 = 115200
    // bytes.
    const int size = static_cast<int>(redFrame.size());

    EXPECT_TRUE(left.drawUntil([&] { zunrender_render(a, redFrame.data(), size); },
                               [&](const Snapshot& s) { return near(s.at(160, 120), red, 14); }));
    EXPECT_EQ(zunrender_release_render(a), 1);
    // Drawn after the other render is gone: this would fail if releasing one render shut down SDL
    // state that the remaining one still needs.
    EXPECT_TRUE(right.drawUntil([&] { EXPECT_EQ(zunrender_render(b, blueFrame.data(), size), 1); },
                                [&](const Snapshot& s) { return near(s.at(160, 120), blue, 14); }));
    EXPECT_EQ(zunrender_render(a, redFrame.data(), size), 0);
    EXPECT_EQ(zunrender_release_render(b), 1);
}

TEST_P(DrawTest, RenderRefusesFramesItWouldReadPastAndDrawsNothingAfterRelease)
{
    TestWindow win(320, 240);
    ASSERT_TRUE(win.ok());
    // This test uses SDL2Render directly and bypasses create, so it sets the driver itself, for
    // all the cases below.
    EnvScope driver(GetParam().envName, GetParam().envValue);
    struct Case {
        ZUNColorSpaceType cs;
        int w, h;
        int bytes; // one whole frame
    };
    // The planar 4:2:0 formats take 3 / 2 bytes per pixel, YUY2 takes 2 and RGB24 takes 3. The
    // last case has odd sides, which RGB24 allows because its pixels share no chroma samples: 321
    // * 241 * 3 = 232083 bytes.
    const Case cases[] = {
        {ZUN_COLORSPACE_RGB24, 320, 240, 320 * 240 * 3},
        {ZUN_COLORSPACE_YUY2, 320, 240, 320 * 240 * 2},
        {ZUN_COLORSPACE_I420, 320, 240, 320 * 240 * 3 / 2},
        {ZUN_COLORSPACE_NV12, 320, 240, 320 * 240 * 3 / 2},
        {ZUN_COLORSPACE_RGB24, 321, 241, 321 * 241 * 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("colour space " + std::to_string(c.cs));
        SDL2Render render;
        std::vector<uint8_t> frame(c.bytes, 128);
        EXPECT_EQ(render.render(frame.data(), c.bytes), 0); // not initialised
        ASSERT_EQ(render.init(c.cs, c.w, c.h, win.target()), 1);
        // One byte short is refused and the exact size is accepted two lines on, which pins the
        // limit to one whole frame.
        EXPECT_EQ(render.render(frame.data(), c.bytes - 1), 0);
        EXPECT_EQ(render.render(nullptr, c.bytes), 0);
        EXPECT_EQ(render.render(frame.data(), c.bytes), 1);
        EXPECT_EQ(render.release(), 1);
        EXPECT_EQ(render.render(frame.data(), c.bytes), 0);
        // A second release also returns 1, so callers may repeat it.
        EXPECT_EQ(render.release(), 1);
    }
}

// The window is resized after the render was made: the next frames are letterboxed into
// the new size, read from the IWindow.
TEST_P(DrawTest, PictureFollowsTheWindowToItsNewSize)
{
    TestWindow win(640, 360);
    ASSERT_TRUE(win.ok());
    char name[260] = {};
    ASSERT_TRUE(create(win, ZUN_COLORSPACE_I420, 480, 360, name)); // 4:3 in 16:9: bars at the sides
    std::vector<uint8_t> frame = makeFrame(ZUN_COLORSPACE_I420, 480, 360, kWhite, kWhite);
    const int size = static_cast<int>(frame.size());
    // The picture takes the full height here, so only its left edge and width are stored. A 4:3
    // frame in 800x450 is 450 * 4 / 3 = 600 wide and starts at (800 - 600) / 2 = 100.
    struct Box {
        int winW, winH, x, w;
    };
    // Builds the check for one window size. The returned lambda holds its own copy of the box and
    // so does not depend on the temporary passed in.
    auto pillarbox = [&](const Box& b) {
        return [b](const Snapshot& s) {
            // The size is compared first: a snapshot from before the resize is turned down here,
            // before pixels are asked for that it does not have.
            if (s.width() != b.winW || s.height() != b.winH)
                return false;
            // The top, middle and bottom rows must look alike, which also shows that there are no
            // bars above or below.
            for (int y : {0, b.winH / 2, b.winH - 1}) {
                if (!near(s.at(b.x - 1, y), kBlack, 8) || !near(s.at(b.x, y), kWhite, 8) ||
                    !near(s.at(b.x + b.w - 1, y), kWhite, 8) || !near(s.at(b.x + b.w, y), kBlack, 8) ||
                    !near(s.at(0, y), kBlack, 8) || !near(s.at(b.winW - 1, y), kBlack, 8))
                    return false;
            }
            return true;
        };
    };
    std::string last;
    EXPECT_TRUE(win.drawUntil([&] { EXPECT_EQ(zunrender_render(name, frame.data(), size), 1); },
                              pillarbox({640, 360, 80, 480}), &last))
        << last;
    // Only the window changes. The render keeps its name and gets the same frame, so the new
    // position has to come from the window's current size.
    ASSERT_TRUE(win.resize(1280, 720));
    EXPECT_TRUE(win.drawUntil([&] { EXPECT_EQ(zunrender_render(name, frame.data(), size), 1); },
                              pillarbox({1280, 720, 160, 960}), &last))
        << last;
    // And back: a smaller size is followed as well.
    ASSERT_TRUE(win.resize(800, 450));
    EXPECT_TRUE(win.drawUntil([&] { EXPECT_EQ(zunrender_render(name, frame.data(), size), 1); },
                              pillarbox({800, 450, 100, 600}), &last))
        << last;
    EXPECT_EQ(zunrender_release_render(name), 1);
}

// The labels become part of the test names. GoogleTest wants those unique and made of letters,
// digits and underscores, so a new entry in kDrivers has to keep to that.
INSTANTIATE_TEST_SUITE_P(Drivers, DrawTest, ::testing::ValuesIn(kDrivers),
                         [](const ::testing::TestParamInfo<Driver>& info) { return std::string(info.param.label); });

TEST(RenderInit, RefusesMissingWindowsSizesAndColourSpace)
{
    TestWindow win(320, 240);
    ASSERT_TRUE(win.ok());
    IWindow* good = win.target();
    // Each of these three windows has one bad field, the id, the width or the height, and is
    // otherwise usable, so a refusal can be put down to that field.
    IWindow noId{320, 240, 0};
    IWindow noWidth{0, 240, win.id()};
    IWindow noHeight{320, -1, win.id()};
    struct Case {
        const char* what;
        ZUNColorSpaceType cs;
        int w, h;
        IWindow* window;
        const char* printed; // before the registry's line
        const char* traced;  // start of the trace line, or null
    };
    // I420 and NV12 share one chroma sample among 2x2 pixels, so both sides must be even. YUY2
    // shares it between two neighbours in a row, so only its width must be. Colour space 7 is
    // refused for its odd height, not for its number.
    const Case cases[] = {
        {"colour space 0", ZUN_COLORSPACE_NONE, 320, 240, good, "createRender unkown color space!\n", nullptr},
        {"null window", ZUN_COLORSPACE_I420, 320, 240, nullptr, "", "createRender no window!"},
        {"window id 0", ZUN_COLORSPACE_I420, 320, 240, &noId, "", "createRender no window!"},
        {"frame width 0", ZUN_COLORSPACE_I420, 0, 240, good, "", "createRender invalid size!"},
        {"frame height -2", ZUN_COLORSPACE_I420, 320, -2, good, "", "createRender invalid size!"},
        {"window width 0", ZUN_COLORSPACE_I420, 320, 240, &noWidth, "", "createRender invalid size!"},
        {"window height -1", ZUN_COLORSPACE_I420, 320, 240, &noHeight, "", "createRender invalid size!"},
        {"odd I420 width", ZUN_COLORSPACE_I420, 321, 240, good, "", "createRender 321x240"},
        {"odd I420 height", ZUN_COLORSPACE_I420, 320, 239, good, "", "createRender 320x239"},
        {"odd NV12 height", ZUN_COLORSPACE_NV12, 320, 239, good, "", "createRender 320x239"},
        {"odd YUY2 width", ZUN_COLORSPACE_YUY2, 319, 240, good, "", "createRender 319x240"},
        {"odd size above 6", static_cast<ZUNColorSpaceType>(7), 320, 241, good, "", "createRender 320x241"},
    };
    ASSERT_EQ(zunrender_init(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char name[260];
        // A marker in the buffer shows that a failed creation writes no name.
        std::strcpy(name, "untouched");
        TraceCapture trace;
        testing::internal::CaptureStdout();
        EXPECT_EQ(zunrender_create_render(name, 0, c.cs, c.w, c.h, c.window), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  std::string(c.printed) + "createRender failed, can not init SDL2 \n");
        EXPECT_STREQ(name, "untouched");
        const std::vector<std::string> traced = trace.Lines();
        // A null entry leaves the trace unchecked. Otherwise there must be exactly one line, of
        // which only the start is compared.
        if (c.traced) {
            ASSERT_EQ(traced.size(), 1u);
            EXPECT_EQ(traced[0].rfind(c.traced, 0), 0u) << traced[0];
        }
    }
    // None of them used up a number; the sizes that hold whole chroma samples draw.
    const struct {
        ZUNColorSpaceType cs;
        int w, h;
    } fine[] = {{ZUN_COLORSPACE_I420, 320, 240}, {ZUN_COLORSPACE_RGB24, 321, 241}, {ZUN_COLORSPACE_YUY2, 320, 241}};
    // A release does not give a number back: the second render is render-1 although render-0 is
    // already gone.
    for (int i = 0; i < 3; ++i) {
        char name[260] = {};
        ASSERT_EQ(zunrender_create_render(name, 0, fine[i].cs, fine[i].w, fine[i].h, good), 1);
        EXPECT_EQ(std::string(name), "render-" + std::to_string(i));
        EXPECT_EQ(zunrender_release_render(name), 1);
    }
    zunrender_uninit();
}

// The host's own SDL hints and signal handlers stay as the host set them.
TEST(RenderInit, LeavesTheHostsHintsAndSignalHandlers)
{
    TestWindow win(320, 240);
    ASSERT_TRUE(win.ok());
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "1");
    struct sigaction before[2] = {}, after[2] = {};
    // With a null new action, sigaction only reads the current handler. SDL may install its own
    // handlers for these two signals when it starts, unless told not to, which is why they are
    // compared.
    sigaction(SIGINT, nullptr, &before[0]);
    sigaction(SIGTERM, nullptr, &before[1]);
    // The second round starts after a release, so the check covers starting again as well as the
    // first start.
    for (int round = 0; round < 2; ++round) {
        SDL2Render render;
        ASSERT_EQ(render.init(ZUN_COLORSPACE_I420, 320, 240, win.target()), 1);
        EXPECT_STREQ(SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION), "1");
        sigaction(SIGINT, nullptr, &after[0]);
        sigaction(SIGTERM, nullptr, &after[1]);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(after[i].sa_handler, before[i].sa_handler) << "signal " << i;
        EXPECT_EQ(render.release(), 1);
    }
    // The value the library's default would have given, for the tests that follow.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
}

TEST(RenderInit, SecondInitOfOneRenderFails)
{
    TestWindow win(320, 240);
    ASSERT_TRUE(win.ok());
    SDL2Render render;
    ASSERT_EQ(render.init(ZUN_COLORSPACE_I420, 320, 240, win.target()), 1);
    // Refused even with the same arguments: while a render is initialised, it cannot be set up
    // again.
    EXPECT_EQ(render.init(ZUN_COLORSPACE_I420, 320, 240, win.target()), 0);
    EXPECT_EQ(render.release(), 1);
}

// Shaders in Mesa's shader cache under dir: every file but its index.
int cachedShaders(const std::string& dir)
{
    // With an error code passed in, a folder that cannot be opened gives an empty range, so the
    // count is 0 and nothing is thrown.
    int n = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, error)) {
        if (entry.is_regular_file() && entry.path().filename() != "index")
            ++n;
    }
    return n;
}

// The render's own choice learns what GL is without SDL's GL renderer, which compiled its
// shaders only to be thrown away (their cache writes then held up the release of the last
// render). Mesa opens its shader cache when the process first uses GL: this test runs in a
// process of its own, its cache an empty folder. The GL renderer asked for fills that cache,
// which shows it works here.
TEST(RenderGlProbe, ChoosingTheRendererCompilesNoShaders)
{
    std::string dir = std::string(testing::TempDir()) + "oskora-shader-cache-XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs the string's own buffer, and dir
    // holds the real path afterwards.
    ASSERT_NE(mkdtemp(&dir[0]), nullptr);
    setenv("MESA_SHADER_CACHE_DIR", dir.c_str(), 1);
    TestWindow win(320, 240);
    ASSERT_TRUE(win.ok());
    ASSERT_EQ(zunrender_init(), 1);
    std::vector<uint8_t> frame = makeFrame(ZUN_COLORSPACE_I420, 320, 240, kWhite, kBlack);
    int shaders[2] = {};
    // The order matters: both runs share one cache folder, and files left by the GL run would be
    // counted against the automatic choice if it came second.
    const Driver* drivers[2] = {&kDrivers[1], &kDrivers[0]}; // auto, then gl
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(drivers[i]->label);
        EnvScope driver(drivers[i]->envName, drivers[i]->envValue);
        char name[32] = {};
        ASSERT_EQ(zunrender_create_render(name, 0, ZUN_COLORSPACE_I420, 320, 240, win.target()), 1);
        EXPECT_EQ(rendererOf(win.id()).rfind(drivers[i]->expected, 0), 0u);
        EXPECT_EQ(zunrender_render(name, frame.data(), static_cast<int>(frame.size())), 1);
        // The last render's release ends SDL's video, and with it GL, whose cache is then written.
        EXPECT_EQ(zunrender_release_render(name), 1);
        shaders[i] = cachedShaders(dir);
    }
    zunrender_uninit();
    std::filesystem::remove_all(dir);
    // Without files from the GL run, a zero for the automatic choice would prove nothing, so the
    // test is skipped. The folder is removed before this, because GTEST_SKIP returns from the
    // test.
    if (shaders[1] == 0)
        GTEST_SKIP() << "Mesa keeps no shader cache here";
    EXPECT_EQ(shaders[0], 0);
}

} // namespace
