// Frame delivery: trailer routing, counting, the bounded queue, the worker and stills.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "alloc_counter.h"
#include "frame_sink.h"
#include "oskora/platform/sys.h"

using namespace zunds;
using oskora::platform::FourccGuid;
namespace sys = oskora::platform::sys;

namespace {

const Guid kMjpg = FourccGuid(0x47504A4D);
const Guid kH264 = FourccGuid(0x34363248);
const Guid kH265 = FourccGuid(0x35363248);

struct Call {
  int cameraId, isStill, stream, mediaType, width, height, flag;
  const unsigned char* data;
  int length;
};

std::mutex g_mutex;
std::vector<Call> g_calls;

void Record(int cameraId, int isStill, int stream, int mediaType, int width, int height, int flag,
            unsigned char* data, int length) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_calls.push_back({cameraId, isStill, stream, mediaType, width, height, flag, data, length});
}

std::vector<Call> Calls() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_calls;
}

std::vector<uint8_t> Frame(size_t payload, int stream = -1, int width = 0, int height = 0,
                           int flag = 0, bool goodMagic = true) {
  std::vector<uint8_t> f(payload, 0x11);
  if (stream < 0) return f;
  uint8_t t[28] = {0x55, 0x66, 0xAA, static_cast<uint8_t>(goodMagic ? 0xBB : 0xBA)};
  t[4] = static_cast<uint8_t>(stream);
  std::memcpy(t + 8, &width, 4);
  std::memcpy(t + 12, &height, 4);
  t[20] = static_cast<uint8_t>(flag);
  f.insert(f.end(), t, t + 28);
  return f;
}

std::atomic<uint32_t> g_tick{1000};
uint32_t Tick() { return g_tick.load(); }

class DeliveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.clear();
    sys::SetTickSourceForTesting(Tick);
    g_tick = 1000;
  }
  void TearDown() override { sys::SetTickSourceForTesting(nullptr); }
};

}  // namespace

TEST_F(DeliveryTest, RoutingTable) {
  struct Row {
    const char* what;
    int cameraType, addInfoSize;
    Guid subtype;
    std::vector<uint8_t> frame;
    int stream, mediaType, width, height, flag;
  } rows[] = {
      {"tagged H.264", 4, 28, kH264, Frame(100, 1, 640, 360, 1), 1, 3, 640, 360, 1},
      {"27-byte H.265", 4, 28, kH265, Frame(27), -2, 4, 0, 0, 0},
      {"broken magic", 4, 28, kH264, Frame(100, 1, 640, 360, 1, false), -2, 3, 0, 0, 0},
      {"stream above 2", 4, 28, kH264, Frame(100, 5, 320, 180, 2), 5, 3, 320, 180, 2},
      {"MJPEG of type 4", 4, 28, kMjpg, Frame(100, 1, 640, 360, 1), 0, 1, 1920, 1080, -1},
      {"other camera type", 8, 28, kH264, Frame(100, 1, 640, 360, 1), 0, 3, 1920, 1080, -1},
      {"no trailer firmware", 4, 0, kH264, Frame(100, 1, 640, 360, 1), 0, 3, 1920, 1080, -1},
  };
  for (auto& r : rows) {
    CSampleGrabberCBThread sink;
    sink.SetCallback(7, 0, Record);
    sink.SetXuInfo(r.cameraType, r.addInfoSize);
    sink.SetFormat(r.subtype, 1920, 1080);
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      g_calls.clear();
    }
    SampleGrabberFrameBufferObject item;
    item.data = r.frame.data();
    item.length = static_cast<int>(r.frame.size());
    sink.ProcessBuff(item);
    auto calls = Calls();
    ASSERT_EQ(calls.size(), 1u) << r.what;
    const Call& c = calls[0];
    EXPECT_EQ(c.cameraId, 7) << r.what;
    EXPECT_EQ(c.isStill, 0) << r.what;
    EXPECT_EQ(c.stream, r.stream) << r.what;
    EXPECT_EQ(c.mediaType, r.mediaType) << r.what;
    EXPECT_EQ(c.width, r.width) << r.what;
    EXPECT_EQ(c.height, r.height) << r.what;
    EXPECT_EQ(c.flag, r.flag) << r.what;
    EXPECT_EQ(c.length, static_cast<int>(r.frame.size())) << r.what;  // trailer included
  }
}

// Each stream's first frame opens its period and is not counted, however soon after another
// stream's frames it comes.
TEST_F(DeliveryTest, CountsEachStreamFromItsSecondFrame) {
  CSampleGrabberCBThread sink;
  sink.SetXuInfo(4, 28);
  sink.SetFormat(kH264, 1920, 1080);
  auto s1 = Frame(4096 - 28, 1, 640, 360, 1);  // 4 KB with its trailer
  auto s5 = Frame(100, 5, 640, 360, 1);
  auto bad = Frame(50);

  g_tick = 1000;
  EXPECT_TRUE(sink.PushFrame(s1.data(), s1.size()));  // opens stream 1, not counted
  g_tick = 2000;
  EXPECT_TRUE(sink.PushFrame(s1.data(), s1.size()));
  EXPECT_TRUE(sink.PushFrame(s1.data(), s1.size()));
  EXPECT_TRUE(sink.PushFrame(s5.data(), s5.size()));  // counted nowhere
  EXPECT_TRUE(sink.PushFrame(bad.data(), bad.size()));  // no trailer: opens stream 0
  EXPECT_DOUBLE_EQ(sink.GetFPS(0), 0.0);
  g_tick = 2500;
  EXPECT_TRUE(sink.PushFrame(bad.data(), bad.size()));

  EXPECT_DOUBLE_EQ(sink.GetFPS(1), 2.0);
  EXPECT_DOUBLE_EQ(sink.GetBPS(1), 8.0);
  EXPECT_DOUBLE_EQ(sink.GetFPS(0), 2.0);
  EXPECT_DOUBLE_EQ(sink.GetBPS(0), 0.0);  // 50 bytes are 0 whole KB
  EXPECT_DOUBLE_EQ(sink.GetFPS(2), 0.0);
  EXPECT_EQ(sink.QueuedCount(), 6u);

  // a new format restarts the counters and the first-frame rule
  sink.SetFormat(kH264, 1920, 1080);
  EXPECT_DOUBLE_EQ(sink.GetFPS(1), 0.0);
  g_tick = 3000;
  EXPECT_TRUE(sink.PushFrame(s1.data(), s1.size()));
  EXPECT_DOUBLE_EQ(sink.GetFPS(1), 0.0);
}

// A camera at 25 fps (one frame every 40 ms). The streaming thread may take several frames
// from the driver at once, or late; their capture times (from the first frame, in 100 ns) say
// when they were made, and the rate never reads above what the camera sent.
TEST_F(DeliveryTest, FramesTakenTogetherCountAtTheirCaptureTimes) {
  struct Push {
    uint32_t tick;    // arrival
    int64_t captured; // 100 ns after the first frame's capture; -1 unknown
  };
  struct Case {
    const char* what;
    std::vector<Push> pushes;
    double fps;  // after the last push
  } cases[] = {
      // the first four frames are taken together 120 ms late, then each on time
      {"late first take",
       {{1320, 0}, {1320, 400000}, {1320, 800000}, {1320, 1200000}, {1361, 1600000}, {1401, 2000000},
        {1441, 2400000}},
       25.0},
      {"on time", {{1201, 0}, {1241, 400000}, {1281, 800000}, {1321, 1200000}}, 25.0},
      // no capture times: the frames' arrivals
      {"no capture times", {{1320, -1}, {1320, -1}, {1361, -1}}, 2 * 1000.0 / 41},
  };
  auto f = Frame(4096);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CSampleGrabberCBThread sink;
    g_tick = 1000;
    sink.SetFormat(kMjpg, 1920, 1080);
    for (const Push& p : c.pushes) {
      g_tick = p.tick;
      ASSERT_TRUE(sink.PushFrame(f.data(), f.size(), p.captured));
      if (c.pushes[0].captured >= 0) {
        EXPECT_LE(sink.GetFPS(0), 25.0 + 1e-9) << "at tick " << p.tick;
      }
    }
    EXPECT_NEAR(sink.GetFPS(0), c.fps, 1e-9);
    EXPECT_NEAR(sink.GetBPS(0), 4 * c.fps, 1e-9);  // 4 KB frames
  }
}

// The rates are those of the last second and a half: a stream that came slowly for a while (a
// camera that skipped frames without a word, a stall) reads its rate again a second and a half
// after it came back. The camera's rate, by the middle interval of the last second, holds
// through frames skipped now and then, and through a stall.
TEST_F(DeliveryTest, RatesAreThoseOfTheLastSeconds) {
  CSampleGrabberCBThread sink;
  sink.SetFormat(kMjpg, 1920, 1080);
  auto f = Frame(4096);
  int64_t t = 0;  // capture time, 100 ns
  auto push = [&](int64_t step100ns, int count, int skipEvery = 0) {
    for (int i = 1; i <= count; ++i) {
      t += step100ns;
      if (skipEvery > 0 && i % skipEvery == 0) continue;  // made, never came
      ASSERT_TRUE(sink.PushFrame(f.data(), f.size(), t));
    }
  };
  ASSERT_NO_FATAL_FAILURE(push(400000, 100));  // 4 s at 25
  EXPECT_NEAR(sink.GetFPS(0), 25.0, 1e-9);
  EXPECT_NEAR(sink.GetIntervalFPS(0), 25.0, 1e-9);
  // a while in which the camera skips one frame in five, untold
  ASSERT_NO_FATAL_FAILURE(push(400000, 100, 5));
  EXPECT_NEAR(sink.GetFPS(0), 20.0, 0.3);
  EXPECT_NEAR(sink.GetIntervalFPS(0), 25.0, 1e-9);
  // a stall of a second, then frames again
  t += 10000000;
  ASSERT_NO_FATAL_FAILURE(push(400000, 6));
  EXPECT_LT(sink.GetFPS(0), 10.0);
  EXPECT_NEAR(sink.GetIntervalFPS(0), 25.0, 1e-9);
  // a second and a half later the stall is out of the window
  ASSERT_NO_FATAL_FAILURE(push(400000, 50));
  EXPECT_NEAR(sink.GetFPS(0), 25.0, 1e-9);
  // the camera goes to 15: its rate shows within a second, the average within a second and a
  // half
  ASSERT_NO_FATAL_FAILURE(push(666667, 10));
  EXPECT_NEAR(sink.GetIntervalFPS(0), 15.0, 0.01);
  ASSERT_NO_FATAL_FAILURE(push(666667, 13));
  EXPECT_NEAR(sink.GetFPS(0), 15.0, 0.01);
  // too few intervals tell no rate
  sink.RestartCounter(0);
  ASSERT_NO_FATAL_FAILURE(push(400000, 4));
  EXPECT_EQ(sink.GetIntervalFPS(0), 0.0);
  ASSERT_NO_FATAL_FAILURE(push(400000, 1));
  EXPECT_NEAR(sink.GetIntervalFPS(0), 25.0, 1e-9);
}

// A camera at 30 whose frames are lost for two seconds: the frames it made count, those lost
// among them too, as many as the device told. Lost frames never make it look slower: where
// their number or their stream cannot be told (a pin that carries other streams too), the time
// up to the next frame counts nowhere.
TEST_F(DeliveryTest, FramesLostCountAsMade) {
  constexpr int64_t kPeriod = 333333;  // 100 ns
  struct Case {
    const char* what;
    int cameraType;
    bool otherStream;  // stream 1 comes on the pin too, at 30
    int every;         // one frame in every lost
    int run;           // frames lost in a row
    uint32_t told;     // what the device tells of each run; 0: a number it cannot tell
    double fps, intervalFps;  // stream 0's, after two seconds of it
  } cases[] = {
      {"one in two skipped", 0, false, 2, 1, 1, 30.0, 30.0},
      {"two in three skipped", 0, false, 3, 2, 2, 30.0, 30.0},
      {"one in four in error", 0, false, 4, 1, 1, 30.0, 30.0},
      {"tagged, stream 0 alone", 4, false, 2, 1, 1, 30.0, 30.0},
      {"a number not told", 0, false, 2, 1, 0, 0.0, 0.0},
      {"more than a frame a millisecond", 0, false, 2, 1, 1000, 0.0, 0.0},
      {"tagged, another stream on the pin", 4, true, 2, 1, 1, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CSampleGrabberCBThread sink;
    sink.SetXuInfo(c.cameraType, c.cameraType == 4 ? 28 : 0);
    sink.SetFormat(kH264, 1920, 1080);
    const auto s0 = Frame(4096, c.cameraType == 4 ? 0 : -1, 1920, 1080);
    const auto s1 = Frame(4096, 1, 640, 360);
    int64_t t = 0;
    int lostLeft = 0;
    for (int i = 0; i < 120; ++i, t += kPeriod) {
      const bool losing = i >= 60;
      if (losing && lostLeft == 0 && i % c.every == 0) lostLeft = c.run;
      if (lostLeft > 0) {
        if (--lostLeft == 0) sink.OnFrameLost(c.told);
        continue;
      }
      ASSERT_TRUE(sink.PushFrame(s0.data(), s0.size(), t));
      if (c.otherStream) {
        ASSERT_TRUE(sink.PushFrame(s1.data(), s1.size(), t + kPeriod / 2));
      }
      if (i == 59) {
        ASSERT_NEAR(sink.GetFPS(0), 30.0, 0.01);
        ASSERT_NEAR(sink.GetIntervalFPS(0), 30.0, 0.01);
      }
    }
    EXPECT_NEAR(sink.GetFPS(0), c.fps, 0.01);
    EXPECT_NEAR(sink.GetIntervalFPS(0), c.intervalFps, 0.01);
    if (c.otherStream) {
      EXPECT_NEAR(sink.GetFPS(1), 0.0, 0.01);
      // The frames come whole again: each stream's rate is told from its next intervals.
      for (int i = 0; i < 6; ++i, t += kPeriod) {
        ASSERT_TRUE(sink.PushFrame(s0.data(), s0.size(), t));
        ASSERT_TRUE(sink.PushFrame(s1.data(), s1.size(), t + kPeriod / 2));
      }
      EXPECT_NEAR(sink.GetIntervalFPS(0), 30.0, 0.01);
      EXPECT_NEAR(sink.GetIntervalFPS(1), 30.0, 0.01);
    }
  }
}

// A rate change restarts one stream's counter: from its next frames it shows the new rate,
// not an average with the time before. The other streams' counters go on.
TEST_F(DeliveryTest, RestartedCounterMeasuresFromTheChange) {
  CSampleGrabberCBThread sink;
  sink.SetXuInfo(4, 28);
  sink.SetFormat(kH264, 1920, 1080);
  const auto s0 = Frame(4096, 0, 1920, 1080), s1 = Frame(4096, 1, 640, 360);
  // 3 s at 25 fps on streams 0 and 1
  for (int i = 0; i <= 75; ++i) {
    g_tick = 1000 + 40 * i;
    ASSERT_TRUE(sink.PushFrame(s0.data(), s0.size(), 400000LL * i));
    ASSERT_TRUE(sink.PushFrame(s1.data(), s1.size(), 400000LL * i));
  }
  EXPECT_NEAR(sink.GetFPS(0), 25.0, 1e-9);
  const double stream1 = sink.GetFPS(1);

  g_tick = 4100;
  sink.RestartCounter(0);
  EXPECT_DOUBLE_EQ(sink.GetFPS(0), 0.0);
  EXPECT_DOUBLE_EQ(sink.GetIntervalFPS(0), 0.0);
  // 10 fps from here; the first frame opens the period
  for (int k = 0; k <= 10; ++k) {
    g_tick = 4150 + 100 * k;
    ASSERT_TRUE(sink.PushFrame(s0.data(), s0.size(), 30000000 + 1000000LL * k));
  }
  EXPECT_NEAR(sink.GetFPS(0), 10.0, 1e-9);
  EXPECT_NEAR(sink.GetBPS(0), 40.0, 1e-9);
  EXPECT_NEAR(sink.GetIntervalFPS(0), 10.0, 1e-9);
  EXPECT_DOUBLE_EQ(sink.GetFPS(1), stream1);
}

namespace {

// An access unit of one NAL unit of the given header byte (H.264: 0x65 IDR, 0x41 other; H.265:
// 0x26 IDR, 0x2A CRA, 0x10 RASL, 0x02 trailing picture), with a trailer when stream >= 0.
std::vector<uint8_t> Unit(uint8_t header, int stream = -1) {
  std::vector<uint8_t> u = {0, 0, 0, 1, header, 0x01, 0x88, 0x84, 0x21, 0x43};
  if (stream < 0) return u;
  const std::vector<uint8_t> t = Frame(0, stream, 640, 360, 1);
  u.insert(u.end(), t.begin(), t.end());
  return u;
}

// The stream and the NAL header byte of each unit delivered to RecordUnit.
std::vector<std::pair<int, uint8_t>> g_units;

void RecordUnit(int, int, int stream, int, int, int, int, unsigned char* data, int length) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_units.emplace_back(stream, length > 4 ? data[4] : 0);
}

std::vector<std::pair<int, uint8_t>> Delivered() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_units;
}

void ClearCalls() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_units.clear();
}

}  // namespace

// After frames were lost (in error or empty at the device, skipped by its driver, or dropped
// from the full queue), an encoded stream's pictures wait for its next key picture: those
// before it refer to pictures that never came. Each stream waits for its own; raw and MJPEG
// frames stand alone.
TEST_F(DeliveryTest, AfterALossEachEncodedStreamWaitsForItsKeyPicture) {
  using Seq = std::vector<std::pair<int, uint8_t>>;
  struct Step {
    std::vector<uint8_t> unit;
    bool lossBefore;
  };
  struct Case {
    const char* what;
    Guid subtype;
    int cameraType;
    std::vector<Step> steps;
    Seq delivered;
  };
  const Case cases[] = {
      {"H.264",
       kH264,
       0,
       {{Unit(0x65), false}, {Unit(0x41), false}, {Unit(0x41), true}, {Unit(0x41), false}, {Unit(0x65), false},
        {Unit(0x41), false}},
       {{0, 0x65}, {0, 0x41}, {0, 0x65}, {0, 0x41}}},
      {"H.265 after a CRA: its skipped leading pictures too",
       kH265,
       0,
       {{Unit(0x26), false}, {Unit(0x02), true}, {Unit(0x10), false}, {Unit(0x2A), false}, {Unit(0x10), false},
        {Unit(0x02), false}, {Unit(0x10), false}},
       {{0, 0x26}, {0, 0x2A}, {0, 0x02}, {0, 0x10}}},
      {"tagged streams each wait for their own key picture",
       kH265,
       4,
       {{Unit(0x26, 0), false}, {Unit(0x26, 1), false}, {Unit(0x02, 1), true}, {Unit(0x26, 0), false},
        {Unit(0x02, 1), false}, {Unit(0x02, 0), false}, {Unit(0x26, 1), false}, {Unit(0x02, 1), false}},
       {{0, 0x26}, {1, 0x26}, {0, 0x26}, {0, 0x02}, {1, 0x26}, {1, 0x02}}},
      {"MJPEG", kMjpg, 0, {{Unit(0x41), false}, {Unit(0x41), true}, {Unit(0x41), false}}, {{0, 0x41}, {0, 0x41}, {0, 0x41}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CSampleGrabberCBThread sink;
    sink.SetCallback(1, 0, RecordUnit);
    sink.SetXuInfo(c.cameraType, c.cameraType == 4 ? 28 : 0);
    sink.SetFormat(c.subtype, 1920, 1080);
    ClearCalls();
    for (const Step& step : c.steps) {
      if (step.lossBefore) sink.OnFrameLost(1);
      ASSERT_TRUE(sink.PushFrame(step.unit.data(), step.unit.size()));
      sink.Precess();
    }
    EXPECT_EQ(Delivered(), c.delivered);
  }
}

// A full queue drops its backlog: the frame pushed then is the first after a gap. A new format
// forgets a wait.
TEST_F(DeliveryTest, ADroppedBacklogIsALoss) {
  CSampleGrabberCBThread sink;
  sink.SetCallback(1, 0, RecordUnit);
  sink.SetFormat(kH264, 1920, 1080);
  const auto key = Unit(0x65), other = Unit(0x41);
  ASSERT_TRUE(sink.PushFrame(key.data(), key.size()));
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(sink.PushFrame(other.data(), other.size()));
  ASSERT_TRUE(sink.PushFrame(other.data(), other.size()));  // finds ten: drops them
  ASSERT_EQ(sink.QueuedCount(), 1u);
  ClearCalls();
  while (sink.QueuedCount() > 0) sink.Precess();
  EXPECT_TRUE(Delivered().empty());
  for (const auto* u : {&other, &key, &other}) {
    ASSERT_TRUE(sink.PushFrame(u->data(), u->size()));
    sink.Precess();
  }
  EXPECT_EQ(Delivered(), (std::vector<std::pair<int, uint8_t>>{{0, 0x65}, {0, 0x41}}));

  sink.OnFrameLost(1);
  sink.SetFormat(kH264, 1920, 1080);
  ClearCalls();
  ASSERT_TRUE(sink.PushFrame(other.data(), other.size()));
  sink.Precess();
  EXPECT_EQ(Delivered().size(), 1u) << "the new format's stream waits for nothing";
}

TEST_F(DeliveryTest, EmptyFrameIsIgnored) {
  CSampleGrabberCBThread sink;
  uint8_t byte = 0;
  EXPECT_FALSE(sink.PushFrame(nullptr, 10));
  EXPECT_FALSE(sink.PushFrame(&byte, 0));
  EXPECT_EQ(sink.QueuedCount(), 0u);
}

TEST_F(DeliveryTest, FullQueueDropsTheWholeBacklog) {
  CSampleGrabberCBThread sink;
  sink.SetFormat(kMjpg, 640, 480);
  auto f = Frame(64);
  for (int i = 0; i < 10; ++i) sink.PushFrame(f.data(), f.size());
  EXPECT_EQ(sink.QueuedCount(), 10u);
  sink.PushFrame(f.data(), f.size());
  EXPECT_EQ(sink.QueuedCount(), 1u);
}

TEST_F(DeliveryTest, WorkerDeliversCopiesAndNothingAfterClose) {
  CSampleGrabberCBThread sink;
  sink.SetCallback(3, 0, Record);
  sink.SetFormat(kMjpg, 640, 480);
  ASSERT_TRUE(sink.BeginThread());
  EXPECT_FALSE(sink.BeginThread());
  std::vector<uint8_t> f = Frame(256);
  sink.PushFrame(f.data(), f.size());
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Calls().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(sink.CloseThread());
  auto calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(calls[0].data, f.data());  // a copy, not the streaming buffer
  EXPECT_EQ(calls[0].stream, 0);
  EXPECT_EQ(calls[0].width, 640);
  EXPECT_EQ(calls[0].flag, -1);

  sink.PushFrame(f.data(), f.size());
  EXPECT_FALSE(sink.CloseThread());
  EXPECT_EQ(Calls().size(), 1u);
  // a restarted worker delivers what is queued from then on
  ASSERT_TRUE(sink.BeginThread());
  sink.PushFrame(f.data(), f.size());
  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Calls().size() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(sink.CloseThread());
  EXPECT_GE(Calls().size(), 2u);
}

TEST_F(DeliveryTest, StillFramesGoStraightThrough) {
  SampleGrabberCallback still;
  uint8_t buf[32] = {};
  still.OnFrame(buf, sizeof buf, 0);  // no callback: dropped
  EXPECT_TRUE(Calls().empty());
  still.SetCallback(2, 0, Record);
  still.SetFormat(kMjpg, 1280, 720);
  still.OnFrame(buf, sizeof buf, 0);
  auto calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].cameraId, 2);
  EXPECT_EQ(calls[0].isStill, 1);
  EXPECT_EQ(calls[0].stream, 0);
  EXPECT_EQ(calls[0].mediaType, 1);
  EXPECT_EQ(calls[0].width, 1280);
  EXPECT_EQ(calls[0].height, 720);
  EXPECT_EQ(calls[0].flag, -1);
  EXPECT_EQ(calls[0].data, buf);  // the grabber's buffer itself
}

namespace {
std::atomic<long> g_delivered{0};
void CountOnly(int, int, int, int, int, int, int, unsigned char*, int) { ++g_delivered; }
}  // namespace

TEST_F(DeliveryTest, SteadyDeliveryAllocatesNothing) {
  CSampleGrabberCBThread sink;
  sink.SetCallback(1, 0, CountOnly);
  sink.SetXuInfo(4, 28);
  sink.SetFormat(kH264, 1920, 1080);
  // encoded frames of varying size, each queued and delivered in turn, as the worker does
  std::vector<std::vector<uint8_t>> frames;
  for (int i = 0; i < 8; ++i) frames.push_back(Frame(20000 + 3001 * i, i % 3, 640, 360, 1));
  auto cycle = [&](int n) {
    for (int i = 0; i < n; ++i) {
      const auto& f = frames[i % frames.size()];
      ASSERT_TRUE(sink.PushFrame(f.data(), f.size()));
      if (i % 4 == 3) {
        while (sink.QueuedCount() > 0) sink.Precess();
      }
    }
    while (sink.QueuedCount() > 0) sink.Precess();
  };
  cycle(40);  // the pool and the queue fill up once
  g_delivered = 0;
  long allocations = 0;
  {
    alloctest::CountAllocations counting;
    cycle(400);
    allocations = counting.Count();
  }
  EXPECT_EQ(g_delivered.load(), 400);
  EXPECT_EQ(allocations, 0);
}
