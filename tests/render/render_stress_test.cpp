// Draws racing releases and creations, on real windows.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "SDL2Render.h"
#include "render_test_util.h"
#include "zunrender.h"

using namespace rendertest;

namespace {

// Runs release, and the creation and release of other renders, on the test thread while a second
// thread keeps drawing. A Drawer loops over the by-name API and counts calls at their start and at
// their end, so a test can tell which calls began after a release had returned. The render object
// test does the same with a flag raised after release. Results are judged once the drawing thread
// is joined. Each test runs once per chosen driver, with the environment set before init and
// restored after uninit.
class RenderStress : public ::testing::TestWithParam<Driver> {
protected:
    // The environment is set once, before any drawing thread reads it.
    void SetUp() override
    {
        m_driver = std::make_unique<EnvScope>(GetParam().envName, GetParam().envValue);
        ASSERT_EQ(zunrender_init(), 1);
    }
    void TearDown() override
    {
        zunrender_uninit();
        m_driver.reset();
    }

private:
    std::unique_ptr<EnvScope> m_driver;
};

// Keeps drawing one render by name and records each result in call order.
class Drawer {
public:
    // Keeps the pointer and the reference without copying, so the name buffer and the frame must
    // outlive this object.
    Drawer(char* name, std::vector<uint8_t>& frame) : m_name(name), m_frame(frame)
    {
        // Started in the body, when the counters and the result list declared further down are
        // already initialised.
        m_thread = std::thread([this] {
            while (!m_stop.load()) {
                // Counted before the call, so a call whose index is at least a value read from
                // started() had not yet begun at that read.
                m_started.fetch_add(1);
                int r = zunrender_render(m_name, m_frame.data(), static_cast<int>(m_frame.size()));
                m_results.push_back(r);
                m_done.fetch_add(1);
            }
        });
    }
    // Joins even when a failed ASSERT leaves the test early; destroying a joinable std::thread
    // would terminate the process.
    ~Drawer() { stop(); }

    void waitForCalls(int n) const
    {
        while (m_done.load() < n)
            std::this_thread::yield();
    }
    int started() const { return m_started.load(); }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // Read this only after stop(): the vector has no lock and the thread appends to it until
    // joined.
    const std::vector<int>& results() const { return m_results; }

private:
    char* m_name;
    std::vector<uint8_t>& m_frame;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_started{0};
    std::atomic<int> m_done{0};
    std::vector<int> m_results;
    std::thread m_thread;
};

TEST_P(RenderStress, DrawRacingReleaseNeverDrawsAfterTheRelease)
{
    TestWindow win(320, 240);
    ASSERT_TRUE(win.ok());
    std::vector<uint8_t> frame = makeFrame(ZUN_COLORSPACE_I420, 320, 240, {200, 60, 40}, {40, 150, 220});
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        char name[260] = {};
        IWindow* target = win.target();
        ASSERT_EQ(zunrender_create_render(name, 0, ZUN_COLORSPACE_I420, 320, 240, target), 1);
        Drawer drawer(name, frame);
        // Lets 1 to 4 draws finish first, so the release meets the drawing at different points
        // from round to round.
        drawer.waitForCalls(1 + round % 4);
        EXPECT_EQ(zunrender_release_render(name), 1);
        const int startedBeforeReturn = drawer.started();
        // Makes sure at least three calls fall wholly after the release. With 5 started, calls 0
        // to 4 may overlap it, and waiting for 8 completes calls 5, 6 and 7.
        drawer.waitForCalls(startedBeforeReturn + 3);
        drawer.stop();

        const std::vector<int>& results = drawer.results();
        // Found until the release, not found after it, never back again.
        size_t firstMiss = results.size();
        for (size_t i = 0; i < results.size(); ++i)
            if (results[i] == 0) {
                firstMiss = i;
                break;
            }
        for (size_t i = firstMiss; i < results.size(); ++i)
            ASSERT_EQ(results[i], 0) << "call " << i;
        for (size_t i = static_cast<size_t>(startedBeforeReturn); i < results.size(); ++i)
            ASSERT_EQ(results[i], 0) << "call " << i << " began after the release";
    }
}

TEST_P(RenderStress, RenderObjectStopsDrawingOnceReleaseReturns)
{
    TestWindow win(320, 240);
    ASSERT_TRUE(win.ok());
    std::vector<uint8_t> frame = makeFrame(ZUN_COLORSPACE_YUY2, 320, 240, {200, 60, 40}, {40, 150, 220});
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        SDL2Render render;
        IWindow* target = win.target();
        ASSERT_EQ(render.init(ZUN_COLORSPACE_YUY2, 320, 240, target), 1);
        std::atomic<bool> released{false};
        std::atomic<int> drawnAfterRelease{0};
        std::atomic<int> calls{0};
        std::thread drawer([&] {
            for (int i = 0; i < 200; ++i) {
                // Sampled before drawing: true means release() had already returned, while a call
                // that saw false may overlap it and may succeed.
                const bool before = released.load();
                if (render.render(frame.data(), static_cast<int>(frame.size())) == 1 && before)
                    drawnAfterRelease.fetch_add(1);
                calls.fetch_add(1);
                if (before)
                    break;
            }
        });
        while (calls.load() < 1 + round % 3)
            std::this_thread::yield();
        EXPECT_EQ(render.release(), 1);
        released = true;
        drawer.join();
        EXPECT_EQ(drawnAfterRelease.load(), 0);
    }
}

TEST_P(RenderStress, CreatingAndReleasingOthersWhileOneDraws)
{
    TestWindow steady(320, 240, 0, 0);
    // Placed at x = 400, clear of the steady window's columns 0 to 319, so it cannot cover the
    // pixels read back at the end.
    TestWindow churn(320, 240, 400, 0);
    ASSERT_TRUE(steady.ok() && churn.ok());
    const Rgb colour{40, 150, 220};
    std::vector<uint8_t> frame = makeFrame(ZUN_COLORSPACE_I420, 320, 240, colour, colour);
    char name[260] = {};
    IWindow* steadyTarget = steady.target();
    ASSERT_EQ(zunrender_create_render(name, 0, ZUN_COLORSPACE_I420, 320, 240, steadyTarget), 1);
    Drawer drawer(name, frame);
    for (int round = 0; round < 12; ++round) {
        char other[260] = {};
        IWindow* target = churn.target();
        ASSERT_EQ(zunrender_create_render(other, 0, ZUN_COLORSPACE_NV12, 320, 240, target), 1);
        std::vector<uint8_t> otherFrame = makeFrame(ZUN_COLORSPACE_NV12, 320, 240, colour, colour);
        EXPECT_EQ(zunrender_render(other, otherFrame.data(), static_cast<int>(otherFrame.size())), 1);
        EXPECT_EQ(zunrender_release_render(other), 1);
    }
    // Joined first, so the results can be read and the draws below come from this thread alone.
    drawer.stop();
    for (int r : drawer.results())
        ASSERT_EQ(r, 1);
    // Checks real pixels as well as return codes. The tolerance of 14 per channel leaves room for
    // the RGB to YUV round trip; a red of 40 passes from 26 to 54.
    EXPECT_TRUE(steady.drawUntil([&] { zunrender_render(name, frame.data(), static_cast<int>(frame.size())); },
                                 [&](const Snapshot& s) { return near(s.at(160, 120), colour, 14); }));
    EXPECT_EQ(zunrender_release_render(name), 1);
}

INSTANTIATE_TEST_SUITE_P(Drivers, RenderStress, ::testing::Values(kDrivers[0], kDrivers[1]),
                         [](const ::testing::TestParamInfo<Driver>& info) { return std::string(info.param.label); });

} // namespace
