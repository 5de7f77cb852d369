/*
 * Tests three helpers: a wide-to-UTF-8 conversion that respects a buffer limit, a lock whose
 * copies share one underlying lock, and a frame-rate counter. The counter tests replace the tick
 * source with a variable they set themselves, so the elapsed times and the rates are exact. The
 * usual order there is to set the tick, start timing, add frames, move the tick, pause and then
 * read the rates.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>

#include "oskora/platform/sys.h"
#include "zuntools.h"

namespace sys = oskora::platform::sys;

extern "C" int c_caller_convert(const wchar_t* text, char* out);

namespace {

// ---------------------------------------------------------------- text conversion

TEST(ZuntoolsUnicodeToAnsi, LongCjkTextIsCutAt255BytesOnACharacterBoundary) {
  // 1 ASCII byte + 3-byte characters: 1 + 84 * 3 = 253 bytes fit, the 85th does not.
  std::wstring text = L"a" + std::wstring(200, L'中');
  char out[300];
  // A fill of 0x7F, which the text does not contain, makes a write past the limit visible.
  std::memset(out, 0x7F, sizeof out);
  const int n = zuntools_unicode_to_ansi(text.c_str(), out);
  EXPECT_EQ(n, 253);
  EXPECT_EQ(std::strlen(out), 253u);
  std::string expected = "a";
  for (int i = 0; i < 84; ++i) expected += "中";
  EXPECT_EQ(std::string(out), expected);
  // The text ends at index 253 with its terminator; checking starts at 256 because the two bytes
  // between still lie inside the limit.
  for (size_t i = 256; i < sizeof out; ++i) ASSERT_EQ(out[i], 0x7F) << "wrote past 256 bytes at " << i;

  // Exactly 255 bytes of text still fit with the terminator.
  std::wstring exact(85, L'中');
  std::memset(out, 0x7F, sizeof out);
  EXPECT_EQ(zuntools_unicode_to_ansi(exact.c_str(), out), 255);
  EXPECT_EQ(out[255], '\0');
  EXPECT_EQ(out[256], 0x7F);

  // An uncleared caller buffer still ends up a proper C string.
  std::memset(out, 'z', sizeof out);
  // Three 3-byte characters, a space and six letters make 16 bytes.
  EXPECT_EQ(c_caller_convert(L"摄像头 Camera", out), static_cast<int>(std::strlen("摄像头 Camera")));
  EXPECT_STREQ(out, "摄像头 Camera");
}

TEST(ZuntoolsUnicodeToAnsi, SizedFormHonoursTheCallersSize) {
  // The size includes the terminator. The characters take 1, 3 and 4 bytes, so the second needs
  // size 1 + 3 + 1 = 5 and the third 9. Sizes 4 and 8 are each one byte short, and the character
  // is left out whole, not split.
  struct Case {
    size_t size;
    const char* expected;
  } cases[] = {{1, ""}, {2, "x"}, {4, "x"}, {5, "x中"}, {8, "x中"}, {9, "x中\xF0\x9F\x98\x80"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    char out[16];
    std::memset(out, 0x7F, sizeof out);
    int n = zuntools_unicode_to_ansi_n(L"x中\U0001F600", out, c.size);
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.expected)));
    EXPECT_STREQ(out, c.expected);
    for (size_t i = c.size; i < sizeof out; ++i) ASSERT_EQ(out[i], 0x7F);
  }
  char out[4] = {'q', 'q', 'q', 'q'};
  // Size 0 leaves no room even for a terminator, so the buffer must stay untouched; the null text
  // after it does write an empty string.
  EXPECT_EQ(zuntools_unicode_to_ansi_n(L"abc", out, 0), 0);
  EXPECT_EQ(out[0], 'q');
  EXPECT_EQ(zuntools_unicode_to_ansi(nullptr, out), 0);
  EXPECT_STREQ(out, "");
}

// ---------------------------------------------------------------- lock

TEST(ZuntoolsLock, CopiesShareOneLockThatOutlivesEveryCopy) {
  auto original = std::make_unique<CZunLock>();
  auto copy = std::make_unique<CZunLock>(*original);
  CZunLock assigned;
  assigned = *original;
  assigned = assigned;  // self-assignment keeps the lock
  original.reset();     // the first owner goes first

  // Two threads through different copies must exclude each other: a plain counter
  // stays exact (and ThreadSanitizer sees no race) only if they share one lock.
  long counter = 0;
  constexpr int kEach = 20000;
  sys::Thread other = sys::Thread::Start([&]() -> unsigned {
    for (int i = 0; i < kEach; ++i) {
      copy->Lock();
      ++counter;
      copy->Unlock();
    }
    return 0;
  });
  ASSERT_TRUE(other);
  for (int i = 0; i < kEach; ++i) {
    assigned.Lock();
    ++counter;
    assigned.Unlock();
  }
  ASSERT_TRUE(other.Join());
  EXPECT_EQ(counter, 2L * kEach);
  copy.reset();
  assigned.Lock();  // the last copy still holds a working lock
  assigned.Unlock();
}

// ---------------------------------------------------------------- frame-rate counter

std::atomic<uint32_t> g_tick{0};
uint32_t FakeTick() { return g_tick.load(); }

class FpsHelperTest : public ::testing::Test {
 protected:
  void SetUp() override { sys::SetTickSourceForTesting(&FakeTick); }
  // The tick source is set outside the fixture object, so it must be put back or later tests would
  // read g_tick.
  void TearDown() override { sys::SetTickSourceForTesting(nullptr); }
};

TEST_F(FpsHelperTest, RatesFromStartTimingToTheLastPause) {
  // Rates are total * 1000 / elapsed ms. In the second case 15 frames in 500 ms give 30, and 15 *
  // 4 = 60 KB give 120. In the wrap case the unsigned difference 0x100 - 0xFFFFFF00 is 0x200 = 512
  // ms, so 256 frames give 500.
  struct Case {
    uint32_t start;
    uint32_t pause;
    int frames;
    unsigned long kbPerFrame;
    double fps;
    double kbps;
  } cases[] = {
      {1000, 2000, 30, 10, 30.0, 300.0},
      {5000, 5500, 15, 4, 30.0, 120.0},
      {0xFFFFFF00u, 0x00000100u, 256, 2, 500.0, 1000.0},  // across the 32-bit wrap: 512 ms
      {7000, 7000, 5, 1, 0.0, 0.0},                        // nothing elapsed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    CZunFpsHelper fps;
    EXPECT_FALSE(fps.IsHaveTimed());
    g_tick = c.start;
    fps.StartTiming();
    EXPECT_TRUE(fps.IsHaveTimed());
    for (int i = 0; i < c.frames; ++i) {
      // These pauses happen at the start tick. The pause after the loop must replace their zero
      // elapsed time.
      fps.PauseTiming();
      fps.AddFrameCount();
      fps.AddFrameBit(c.kbPerFrame);
    }
    g_tick = c.pause;
    fps.PauseTiming();
    EXPECT_DOUBLE_EQ(fps.GetFPS(), c.fps);
    EXPECT_DOUBLE_EQ(fps.GetBPS(), c.kbps);
  }
}

// Being timed cannot be judged from a nonzero start tick, because 0 is a valid tick value.
TEST_F(FpsHelperTest, StartAtTickZeroStillCountsAsTimedAndRestartClears) {
  CZunFpsHelper fps;
  g_tick = 0;
  fps.StartTiming();
  EXPECT_TRUE(fps.IsHaveTimed());
  fps.AddFrameCount();
  g_tick = 100;
  fps.PauseTiming();
  EXPECT_GT(fps.GetFPS(), 0.0);
  g_tick = 200;
  // Drops the earlier frame; if it were kept, the rate over the next 100 ms would be 10, not 0.
  fps.StartTiming();  // a new period
  g_tick = 300;
  fps.PauseTiming();
  EXPECT_DOUBLE_EQ(fps.GetFPS(), 0.0);
  CZunFpsHelper untimed;
  // Without a StartTiming there is no period to measure, so the rate stays 0 although the tick is
  // at 300.
  untimed.PauseTiming();
  untimed.AddFrameCount();
  EXPECT_DOUBLE_EQ(untimed.GetFPS(), 0.0);
}

TEST_F(FpsHelperTest, DecoderFormCountsOverSummedMilliseconds) {
  CZunFpsHelper fps;
  fps.ResetData();
  for (int i = 0; i < 10; ++i) {
    fps.AddFrameCount();
    fps.AddFrameTickCount(5);
  }
  EXPECT_DOUBLE_EQ(fps.GetFPS(), 200.0);  // 10 * 1000 / 50
  fps.ResetData();
  // A frame with no milliseconds added must give 0, not a division by zero.
  fps.AddFrameCount();
  EXPECT_DOUBLE_EQ(fps.GetFPS(), 0.0);
}

TEST_F(FpsHelperTest, InlineMembers) {
  CZunFpsHelper fps;
  fps.SetStartTime(1234);
  EXPECT_TRUE(fps.IsHaveTimed());
  EXPECT_EQ(fps.GetSatrtTime(), 1234ul);
  fps.ResetData();
  EXPECT_FALSE(fps.IsHaveTimed());
  EXPECT_EQ(fps.GetSatrtTime(), 0ul);
}

// Only the elapsed time and the KB total come from the source. The target keeps its 4 frames and
// start tick 100, so its rates become 4 * 1000 / 250 = 16 and 500 * 1000 / 250 = 2000.
TEST_F(FpsHelperTest, AssignmentTakesOnlyTheSecondAndThirdFields) {
  // Target: 4 frames, 40 KB over 1000 ms, started at 100.
  CZunFpsHelper target;
  g_tick = 100;
  target.StartTiming();
  for (int i = 0; i < 4; ++i) {
    target.AddFrameCount();
    target.AddFrameBit(10);
  }
  g_tick = 1100;
  target.PauseTiming();
  // Source: 50 frames, 500 KB over 250 ms, started at 9000.
  CZunFpsHelper source;
  g_tick = 9000;
  source.StartTiming();
  for (int i = 0; i < 50; ++i) {
    source.AddFrameCount();
    source.AddFrameBit(10);
  }
  g_tick = 9250;
  source.PauseTiming();

  // This initialises a new object, so it uses copy construction, not the partial assignment, and
  // the start tick 100 comes along.
  CZunFpsHelper returned = (target = source);
  EXPECT_EQ(target.GetSatrtTime(), 100ul);        // start tick kept
  EXPECT_DOUBLE_EQ(target.GetFPS(), 4 * 1000.0 / 250);  // own frames over the source's time
  EXPECT_DOUBLE_EQ(target.GetBPS(), 500 * 1000.0 / 250);
  EXPECT_DOUBLE_EQ(returned.GetFPS(), target.GetFPS());
  EXPECT_EQ(returned.GetSatrtTime(), 100ul);
  EXPECT_DOUBLE_EQ(source.GetFPS(), 200.0);  // the source is unchanged
}

TEST_F(FpsHelperTest, CountersTouchedFromTwoThreadsLoseNothing) {
  CZunFpsHelper fps;
  fps.ResetData();
  constexpr int kEach = 50000;
  auto work = [&]() -> unsigned {
    for (int i = 0; i < kEach; ++i) {
      fps.AddFrameCount();
      // One lost frame would give 99999 * 1000 / 100000 = 999.99, and one lost millisecond would
      // push the rate above 1000.
      fps.AddFrameTickCount(1);
    }
    return 0;
  };
  sys::Thread a = sys::Thread::Start(work);
  sys::Thread b = sys::Thread::Start(work);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a.Join());
  ASSERT_TRUE(b.Join());
  EXPECT_DOUBLE_EQ(fps.GetFPS(), 1000.0);  // 2k frames over 2k ms: exact only if no update was lost
}

}  // namespace
