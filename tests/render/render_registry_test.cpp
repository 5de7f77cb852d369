// The render table and the exported functions, with an injected render kind.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "IRender.h"
#include "ZunRender.h"
#include "zunrender.h"

namespace {

// Tests the render table through the exported functions, with no real window or drawing.
// RegistryTest gives pRender a factory that makes FakeRender objects, whose init results a test
// queues beforehand. The effects are read from return values, printed lines and the counters of
// the fakes. The factory belongs to one registry and has to be set again after each
// zunrender_init. The RenderLibrary tests expect pRender to be null at the start, so every test
// has to end with the registry taken down.
struct FakeRender final : IRender {
    explicit FakeRender(int result) : initResult(result) {}
    int init(ZUNColorSpaceType, int, int, IWindow*) override { return initResult; }
    int render(unsigned char*, int) override
    {
        // Draws after a release are refused and not counted, so draws tells how many frames really
        // reached the render.
        if (released)
            return 0;
        ++draws;
        return 1;
    }
    int release() override
    {
        ++releases;
        released = true;
        return 1;
    }
    int initResult;
    int draws = 0;
    int releases = 0;
    bool released = false;
};

class RegistryTest : public ::testing::Test {
protected:
    // ASSERT_EQ leaves SetUp when init fails, so inject does not go through a null pRender.
    void SetUp() override { ASSERT_EQ(zunrender_init(), 1); inject(); }
    void TearDown() override { zunrender_uninit(); }

    // Each creation takes the next init result from `results` (1 when empty).
    void inject()
    {
        // The lambda uses members of the fixture through this, so it must not be called after the
        // fixture is gone. TearDown ends the registry before that.
        pRender->setRenderFactory([this]() {
            int result = 1;
            if (!results.empty()) {
                result = results.front();
                results.pop_front();
            }
            auto r = std::make_shared<FakeRender>(result);
            // Only a weak pointer is kept. The registry's copy then decides how long a fake lives,
            // and expired() shows whether it was freed.
            made.push_back(r);
            return std::shared_ptr<IRender>(r);
        });
    }

    int create(char* name, long index = 0, ZUNColorSpaceType cs = ZUN_COLORSPACE_I420)
    {
        // The window exists only during the call. FakeRender::init ignores it and so keeps no
        // pointer to it.
        IWindow w{640, 480, 1};
        return zunrender_create_render(name, index, cs, 640, 480, &w);
    }

    std::deque<int> results;
    std::vector<std::weak_ptr<FakeRender>> made;
};

TEST(RenderLibrary, VersionWorksBeforeInit)
{
    // A registry left over from an earlier test would make this check meaningless, so the test
    // stops here if there is one.
    ASSERT_EQ(pRender, nullptr);
    char out[32] = {};
    EXPECT_EQ(zunrender_get_version(out), 1);
    EXPECT_STREQ(out, "1.0.0");
}

TEST(RenderLibrary, EveryCallButVersionFailsWhileNotInitialised)
{
    ASSERT_EQ(pRender, nullptr);
    char name[32] = "render-0";
    unsigned char frame[16] = {};
    IWindow w{640, 480, 1};
    // The exact text a call must print, and the call itself, wrapped so that one loop can run
    // functions with different parameters. An empty text means that the call fails silently.
    struct Case {
        const char* line;
        std::function<int()> call;
    };
    const Case cases[] = {
        {"zunrender_get_render_count moudle did not init! \n",
         [] { long c = 7; return zunrender_get_render_count(c); }},
        {"zunrender_get_render_name moudle did not init! \n", [&] { return zunrender_get_render_name(0, name); }},
        {"zunrender_create_render moudle did not init! \n",
         [&] { return zunrender_create_render(name, 0, ZUN_COLORSPACE_I420, 640, 480, &w); }},
        {"zunrender_render moudle did not init! \n", [&] { return zunrender_render(name, frame, 16); }},
        {"zunrender_release_render moudle did not init! \n", [&] { return zunrender_release_render(name); }},
        {"", [] { long s = 7; return zunrender_get_support_colorspace(0, ZUN_COLORSPACE_I420, s); }},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.call(), 0) << c.line;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    }
    // Without a registry this call has nothing to end, and the pointer stays null.
    zunrender_uninit();
    EXPECT_EQ(pRender, nullptr);
}

TEST(RenderLibrary, SecondInitFailsAndKeepsTheRegistry)
{
    ASSERT_EQ(zunrender_init(), 1);
    ZunRender* first = pRender;
    ASSERT_NE(first, nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(zunrender_init(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "moudle has init already! \n");
    EXPECT_EQ(pRender, first);
    zunrender_uninit();
    EXPECT_EQ(pRender, nullptr);
}

TEST_F(RegistryTest, DeviceTableHoldsTheSdlDevice)
{
    long count = 0;
    EXPECT_EQ(zunrender_get_render_count(count), 1);
    EXPECT_EQ(count, 1);
    char out[64] = "untouched";
    EXPECT_EQ(zunrender_get_render_name(0, out), 1);
    EXPECT_STREQ(out, "RENDER_DEVICE_SDL2");
    std::strcpy(out, "untouched");
    // Index 0 is the only valid one. The indexes on either side are refused and leave the buffer
    // as it was.
    EXPECT_EQ(zunrender_get_render_name(1, out), 0);
    EXPECT_EQ(zunrender_get_render_name(-1, out), 0);
    EXPECT_STREQ(out, "untouched");
}

TEST_F(RegistryTest, SupportedColourSpaces)
{
    struct Case {
        long renderIndex;
        int colourSpace;
        int result;
        long supported;
    };
    // Two kinds of no: a colour space that is not supported still returns 1 and sets supported to
    // 0, while a bad render index returns 0 and leaves the -5 in place.
    const Case cases[] = {
        {0, 0, 1, 0}, {0, 1, 1, 1}, {0, 2, 1, 1}, {0, 3, 1, 1}, {0, 4, 1, 1}, {0, 5, 1, 1},
        {0, 6, 1, 1}, {0, 7, 1, 0}, {0, -1, 1, 0}, {1, 4, 0, -5}, {-1, 4, 0, -5},
    };
    for (const Case& c : cases) {
        long supported = -5;
        EXPECT_EQ(zunrender_get_support_colorspace(c.renderIndex, static_cast<ZUNColorSpaceType>(c.colourSpace),
                                                   supported),
                  c.result)
            << c.renderIndex << "/" << c.colourSpace;
        EXPECT_EQ(supported, c.supported) << c.renderIndex << "/" << c.colourSpace;
    }
}

TEST_F(RegistryTest, NamesCountOnlySuccessfulCreations)
{
    // Only a result of 1 counts as success; the -1 shows that a nonzero value is not enough.
    // Creations 0, 2 and 4 succeed and get the numbers 0, 1 and 2.
    results = {1, 0, 1, -1, 1};
    std::vector<std::string> names;
    for (int i = 0; i < 5; ++i) {
        char name[260];
        std::strcpy(name, "untouched");
        testing::internal::CaptureStdout();
        int ok = create(name);
        std::string out = testing::internal::GetCapturedStdout();
        if (ok) {
            EXPECT_EQ(out, "createRender " + std::string(name) + " \n");
            names.push_back(name);
        } else {
            EXPECT_EQ(out, "createRender failed, can not init SDL2 \n");
            EXPECT_STREQ(name, "untouched");
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"render-0", "render-1", "render-2"}));
    EXPECT_EQ(made.size(), 5u);
    // The failed ones are not kept.
    EXPECT_TRUE(made[1].expired());
    EXPECT_TRUE(made[3].expired());
}

TEST_F(RegistryTest, RejectedArgumentsCreateNothing)
{
    char name[260];
    std::strcpy(name, "untouched");
    EXPECT_EQ(create(name, 1), 0);
    EXPECT_EQ(create(name, -1), 0);
    EXPECT_STREQ(name, "untouched");
    EXPECT_EQ(create(nullptr), 0);
    // The factory was never called, so the arguments are checked before a render is made. The next
    // creation still gets number 0.
    EXPECT_TRUE(made.empty());
    ASSERT_EQ(create(name), 1);
    EXPECT_STREQ(name, "render-0");
}

TEST_F(RegistryTest, DrawReleaseAndUnknownNames)
{
    char a[260], b[260];
    ASSERT_EQ(create(a), 1);
    ASSERT_EQ(create(b), 1);
    unsigned char frame[8] = {};

    EXPECT_EQ(zunrender_render(a, frame, 8), 1);
    EXPECT_EQ(zunrender_render(b, frame, 8), 1);
    char unknown[] = "render-9";
    testing::internal::CaptureStdout();
    EXPECT_EQ(zunrender_render(unknown, frame, 8), 0);
    EXPECT_EQ(zunrender_render(nullptr, frame, 8), 0);
    // A null name is answered like an unknown one, with the same printed line.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "render do not find it! \nrender do not find it! \n");

    testing::internal::CaptureStdout();
    EXPECT_EQ(zunrender_release_render(a), 1);
    EXPECT_EQ(zunrender_release_render(a), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "releaseRender key:render-0 \nreleaseRender do not find it! key:render-0\n");
    EXPECT_EQ(zunrender_release_render(nullptr), 0);

    // Released and no longer drawn by anyone: freed.
    EXPECT_TRUE(made[0].expired());
    EXPECT_EQ(zunrender_render(a, frame, 8), 0);
    // The other render still draws.
    EXPECT_EQ(zunrender_render(b, frame, 8), 1);
    auto second = made[1].lock();
    ASSERT_TRUE(second);
    // One draw came before the release of the first render and one after it. The refused calls in
    // between did not reach this render.
    EXPECT_EQ(second->draws, 2);
    EXPECT_EQ(second->releases, 0);
}

TEST_F(RegistryTest, DrawResultOfTheRenderIsNotPassedOn)
{
    char name[260];
    ASSERT_EQ(create(name), 1);
    auto render = made[0].lock();
    // Set directly instead of through the registry, so the name stays in the table while the
    // render refuses to draw.
    render->released = true; // the render answers 0 from now on
    unsigned char frame[8] = {};
    // The 1 says that the name was found, not that a frame was drawn, so callers cannot detect a
    // failed draw from it.
    EXPECT_EQ(zunrender_render(name, frame, 8), 1);
    EXPECT_EQ(render->draws, 0);
}

TEST_F(RegistryTest, NumberingStartsAgainAfterReinit)
{
    char name[260];
    // Both creations write into the same buffer, so name ends as render-1 and only that render is
    // released below.
    ASSERT_EQ(create(name), 1);
    ASSERT_EQ(create(name), 1);
    EXPECT_STREQ(name, "render-1");
    zunrender_release_render(name);
    zunrender_uninit();
    // render-0 was still registered: freed with the table.
    EXPECT_TRUE(made[0].expired());
    ASSERT_EQ(zunrender_init(), 1);
    // The factory went with the old registry, so the new one needs its own before anything is
    // created.
    inject();
    ASSERT_EQ(create(name), 1);
    EXPECT_STREQ(name, "render-0");
}

} // namespace
