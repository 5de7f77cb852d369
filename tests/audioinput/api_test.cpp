// The exported functions: level formula, states and failures, and capture from a
// virtual microphone. ALSA sees an empty private configuration, so the device list is
// the two virtual microphones.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "oskora/platform/audio_test.h"
#include "zunaudioinput.h"

namespace {

using Clock = std::chrono::steady_clock;

// What the callback saw; it flags any call made while the test says capture is off.
struct Sink {
  std::mutex m;
  std::condition_variable cv;
  std::vector<int> lengths;
  std::atomic<bool> off{true};
  std::atomic<int> callsWhileOff{0};

  void Reset() {
    std::lock_guard<std::mutex> l(m);
    lengths.clear();
  }
  bool WaitFor(size_t n, std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> l(m);
    return cv.wait_for(l, limit, [&] { return lengths.size() >= n; });
  }
  std::vector<int> Lengths() {
    std::lock_guard<std::mutex> l(m);
    return lengths;
  }
} g_sink;

void OnBlock(unsigned char* data, int len) {
  if (g_sink.off) g_sink.callsWhileOff++;
  int level = -1;
  zunaudioinput_calculate_volume(data, len, &level);  // as the program does, on this thread
  std::lock_guard<std::mutex> l(g_sink.m);
  g_sink.lengths.push_back(len);
  g_sink.cv.notify_all();
}

std::vector<unsigned char> Samples(int count, int value) {
  std::vector<unsigned char> out;
  for (int i = 0; i < count; ++i) {
    const uint16_t v = static_cast<uint16_t>(static_cast<int16_t>(value));
    out.push_back(static_cast<unsigned char>(v & 0xff));
    out.push_back(static_cast<unsigned char>(v >> 8));
  }
  return out;
}

TEST(Level, FollowsTheFormulaOnWholeSamples) {
  struct Case {
    const char* name;
    std::vector<unsigned char> data;
    int want;
  } cases[] = {
      {"silence", Samples(24000, 0), 0},
      {"all 1000", Samples(24000, 1000), 23},
      {"all -32768", Samples(24000, -32768), 39},
      {"all 32767", Samples(24000, 32767), 39},
      {"-1 counts as 0", Samples(100, -1), 0},
      {"length 3: one sample, divided by 3", {0xE8, 0x03, 0xFF}, 22},
      {"one byte is no sample", {0xFF}, 0},
      {"length 0", {}, 0},
  };
  for (const auto& c : cases) {
    int level = -7;
    static const unsigned char empty = 0;
    const unsigned char* p = c.data.empty() ? &empty : c.data.data();
    EXPECT_EQ(zunaudioinput_calculate_volume(p, static_cast<int>(c.data.size()), &level), 1) << c.name;
    EXPECT_EQ(level, c.want) << c.name;
  }
  int level = -7;
  EXPECT_EQ(zunaudioinput_calculate_volume(nullptr, 10, &level), 0);
  EXPECT_EQ(level, -7);
  const unsigned char two[2] = {1, 0};
  EXPECT_EQ(zunaudioinput_calculate_volume(two, 2, nullptr), 0);
  EXPECT_EQ(zunaudioinput_calculate_volume(two, -5, &level), 1);
  EXPECT_EQ(level, 0);
}

TEST(Lifecycle, StateTable) {
  // Before init: everything but the level answers 0 and writes nothing.
  int count = 77;
  char name[ZUNAUDIOINPUT_DEVICE_NAME_SIZE] = "unchanged";
  char version[ZUNAUDIOINPUT_VERSION_SIZE] = "ZZZZZZZ";
  int recording = 5;
  EXPECT_EQ(zunaudioinput_get_device_count(&count), 0);
  EXPECT_EQ(count, 77);
  EXPECT_EQ(zunaudioinput_get_device_name(0, name), 0);
  EXPECT_STREQ(name, "unchanged");
  EXPECT_EQ(zunaudioinput_get_version(version), 0);
  EXPECT_EQ(zunaudioinput_set_callback(OnBlock), 0);
  EXPECT_EQ(zunaudioinput_start_recording(0, 2, 48000, 16), 0);
  EXPECT_EQ(zunaudioinput_stop_recording(), 0);
  EXPECT_EQ(zunaudioinput_is_recording(&recording), 0);
  EXPECT_EQ(recording, 5);
  zunaudioinput_set_device_changed_callback(nullptr);

  ASSERT_EQ(zunaudioinput_init(), 1);
  ASSERT_EQ(zunaudioinput_get_device_count(&count), 1);
  ASSERT_EQ(count, 2);
  ASSERT_EQ(zunaudioinput_get_device_name(0, name), 1);
  EXPECT_STREQ(name, "Virtual Microphone 1");
  ASSERT_EQ(zunaudioinput_get_device_name(1, name), 1);
  EXPECT_STREQ(name, "Virtual Microphone 2");
  EXPECT_EQ(zunaudioinput_get_device_name(-1, name), 0);
  EXPECT_EQ(zunaudioinput_get_device_name(count, name), 0);
  EXPECT_EQ(zunaudioinput_get_device_name(0, nullptr), 0);
  EXPECT_EQ(zunaudioinput_get_version(version), 1);
  EXPECT_EQ(std::string(version, sizeof version), std::string("1.4.108\0", 8));
  EXPECT_EQ(zunaudioinput_is_recording(&recording), 1);
  EXPECT_EQ(recording, 0);

  // Starts that cannot run leave the library stopped.
  ASSERT_EQ(zunaudioinput_set_callback(OnBlock), 1);
  EXPECT_EQ(zunaudioinput_start_recording(-1, 2, 48000, 16), 0);
  EXPECT_EQ(zunaudioinput_start_recording(count, 2, 48000, 16), 0);
  EXPECT_EQ(zunaudioinput_start_recording(0, 2, 48000, 12), 0);
  EXPECT_EQ(zunaudioinput_is_recording(&recording), 1);
  EXPECT_EQ(recording, 0);

  // Zeros open 1 channel, 8000 Hz, 16 bits: blocks of 2000 bytes.
  g_sink.Reset();
  g_sink.off = false;
  EXPECT_EQ(zunaudioinput_start_recording(0, 0, 0, 0), 1);
  EXPECT_EQ(zunaudioinput_start_recording(0, 0, 0, 0), 0);
  EXPECT_EQ(zunaudioinput_is_recording(&recording), 1);
  EXPECT_EQ(recording, 1);
  ASSERT_TRUE(g_sink.WaitFor(1));
  for (int len : g_sink.Lengths()) EXPECT_EQ(len % 2000, 0) << len;
  EXPECT_EQ(zunaudioinput_stop_recording(), 1);
  g_sink.off = true;
  EXPECT_EQ(zunaudioinput_stop_recording(), 0);
  EXPECT_EQ(zunaudioinput_is_recording(&recording), 1);
  EXPECT_EQ(recording, 0);

  // init while capturing stops the capture first.
  g_sink.Reset();
  g_sink.off = false;
  ASSERT_EQ(zunaudioinput_start_recording(1, 2, 48000, 16), 1);
  ASSERT_TRUE(g_sink.WaitFor(1));
  EXPECT_EQ(zunaudioinput_init(), 1);
  g_sink.off = true;
  EXPECT_EQ(zunaudioinput_is_recording(&recording), 1);
  EXPECT_EQ(recording, 0);
  EXPECT_EQ(zunaudioinput_stop_recording(), 0);

  // So does uninit, which also ends the initialised state.
  g_sink.off = false;
  ASSERT_EQ(zunaudioinput_start_recording(0, 2, 48000, 16), 1);
  zunaudioinput_uninit();
  g_sink.off = true;
  EXPECT_EQ(zunaudioinput_is_recording(&recording), 0);
  EXPECT_EQ(zunaudioinput_get_device_count(&count), 0);
  EXPECT_EQ(g_sink.callsWhileOff.load(), 0);
}

TEST(Capture, VirtualMicrophoneDelivers48kStereoBlocksAtRealTimePace) {
  ASSERT_EQ(zunaudioinput_init(), 1);
  ASSERT_EQ(zunaudioinput_set_callback(OnBlock), 1);
  g_sink.Reset();
  g_sink.off = false;
  const auto start = Clock::now();
  ASSERT_EQ(zunaudioinput_start_recording(0, 2, 48000, 16), 1);
  // Eight blocks of 125 ms: one second of audio.
  const bool got = g_sink.WaitFor(8, std::chrono::seconds(30));
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_EQ(zunaudioinput_stop_recording(), 1);
  g_sink.off = true;
  ASSERT_TRUE(got);
  int bytes = 0;
  for (int len : g_sink.Lengths()) {
    EXPECT_EQ(len % 24000, 0) << len;
    bytes += len;
  }
  // Never ahead of the clock: the bytes delivered fit in the time taken.
  EXPECT_LE(bytes / 192000.0, elapsed + 0.05);
  EXPECT_GE(elapsed, 0.95);
  EXPECT_EQ(g_sink.callsWhileOff.load(), 0);
}

TEST(Capture, StartOnADeviceThatCannotOpenAnswersZero) {
  ASSERT_EQ(zunaudioinput_init(), 1);
  int count = 0;
  ASSERT_EQ(zunaudioinput_get_device_count(&count), 1);
  ASSERT_EQ(count, 2);
  // Removed after the list was made: the index is valid, the device is gone.
  oskora::platform::audio::test::SetVirtualMicrophonePlugged(1, false);
  EXPECT_EQ(zunaudioinput_start_recording(1, 2, 48000, 16), 0);
  int recording = 5;
  EXPECT_EQ(zunaudioinput_is_recording(&recording), 1);
  EXPECT_EQ(recording, 0);
  EXPECT_EQ(zunaudioinput_stop_recording(), 0);
  // The next listing no longer has it.
  ASSERT_EQ(zunaudioinput_get_device_count(&count), 1);
  EXPECT_EQ(count, 1);
  oskora::platform::audio::test::SetVirtualMicrophonePlugged(1, true);
  ASSERT_EQ(zunaudioinput_get_device_count(&count), 1);
  EXPECT_EQ(count, 2);
}

// A callback that holds its first call after Arm(): it reports that it is inside, sleeps
// 200 ms, runs the inner action and then reports that it has left.
struct HeldCall {
  std::mutex m;
  std::function<void()> inner;
  std::atomic<bool> armed{false};
  std::atomic<bool> left{false};
  std::atomic<int> callsAfterLeft{0};
  std::promise<void> entered;

  void Arm(std::function<void()> action) {
    inner = std::move(action);
    entered = std::promise<void>();
    left = false;
    callsAfterLeft = 0;
    armed = true;
  }
} g_held;

void OnBlockHeld(unsigned char*, int) {
  if (g_held.left) g_held.callsAfterLeft++;
  if (!g_held.armed.exchange(false)) return;
  g_held.entered.set_value();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  g_held.inner();
  g_held.left = true;
}

// Runs fn on another thread; a call that does not return within the limit is a deadlock,
// which ends the test binary (the stuck thread holds the library's locks).
double SecondsOrDie(const std::function<void()>& fn, double limit) {
  const auto start = Clock::now();
  auto done = std::async(std::launch::async, fn);
  if (done.wait_for(std::chrono::duration<double>(limit)) != std::future_status::ready) {
    fprintf(stderr, "call still blocked after %.1f s: deadlock\n", limit);
    std::_Exit(1);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A stop holds the control lock while it joins the capture thread; the callback's own calls
// must answer 0 at once instead of waiting for that lock.
TEST(Reentrancy, CallsFromTheCallbackDuringAStopAnswerZero) {
  struct Case {
    const char* name;
    std::function<int()> call;
  } cases[] = {
      {"init", [] { return zunaudioinput_init(); }},
      {"uninit", [] { zunaudioinput_uninit(); return 0; }},
      {"start", [] { return zunaudioinput_start_recording(0, 2, 48000, 16); }},
      {"stop", [] { return zunaudioinput_stop_recording(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(zunaudioinput_init(), 1);
    ASSERT_EQ(zunaudioinput_set_callback(OnBlockHeld), 1);
    std::atomic<int> inner{-1};
    g_held.Arm([&] { inner = c.call(); });
    std::future<void> entered = g_held.entered.get_future();
    ASSERT_EQ(zunaudioinput_start_recording(0, 2, 48000, 16), 1);
    ASSERT_EQ(entered.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    int stopped = -1;
    const double took = SecondsOrDie([&] { stopped = zunaudioinput_stop_recording(); }, 10);
    EXPECT_EQ(stopped, 1);
    EXPECT_LT(took, 1.0);
    EXPECT_TRUE(g_held.left);
    EXPECT_EQ(inner, 0);
    int recording = 5;
    EXPECT_EQ(zunaudioinput_is_recording(&recording), 1);
    EXPECT_EQ(recording, 0);
  }
}

// Unregistering from another thread waits for the running call; from inside the callback
// it returns at once. Either way no call follows.
TEST(Reentrancy, UnregisteringWaitsForTheRunningCallExceptFromInsideIt) {
  ASSERT_EQ(zunaudioinput_init(), 1);
  for (const bool fromInside : {false, true}) {
    SCOPED_TRACE(fromInside ? "from inside" : "from another thread");
    ASSERT_EQ(zunaudioinput_set_callback(OnBlockHeld), 1);
    std::atomic<int> inner{-1};
    g_held.Arm([&] { inner = fromInside ? zunaudioinput_set_callback(nullptr) : 1; });
    std::future<void> entered = g_held.entered.get_future();
    ASSERT_EQ(zunaudioinput_start_recording(0, 1, 8000, 16), 1);
    ASSERT_EQ(entered.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    if (!fromInside) {
      int set = -1;
      SecondsOrDie([&] { set = zunaudioinput_set_callback(nullptr); }, 10);
      EXPECT_EQ(set, 1);
      EXPECT_TRUE(g_held.left) << "returned while the callback was still running";
    }
    // Blocks of 1024 bytes come every 64 ms: several would have arrived by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(g_held.left);
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(g_held.callsAfterLeft.load(), 0);
    EXPECT_EQ(zunaudioinput_stop_recording(), 1);
  }
}

// What the device-changed callback saw; inner, when set, runs inside each call first.
struct Changes {
  std::mutex m;
  std::condition_variable cv;
  int calls = 0;
  std::vector<std::thread::id> threads;
  std::function<void()> inner;

  void Reset(std::function<void()> action = nullptr) {
    std::lock_guard<std::mutex> l(m);
    calls = 0;
    threads.clear();
    inner = std::move(action);
  }
  bool WaitFor(int n) {
    std::unique_lock<std::mutex> l(m);
    return cv.wait_for(l, std::chrono::seconds(20), [&] { return calls >= n; });
  }
  int Calls() {
    std::lock_guard<std::mutex> l(m);
    return calls;
  }
} g_changes;

void OnDevicesChanged() {
  std::function<void()> inner;
  {
    std::lock_guard<std::mutex> l(g_changes.m);
    inner = g_changes.inner;
  }
  if (inner) inner();
  std::lock_guard<std::mutex> l(g_changes.m);
  ++g_changes.calls;
  g_changes.threads.push_back(std::this_thread::get_id());
  g_changes.cv.notify_all();
}

void SetPlugged(int index, bool plugged) {
  oskora::platform::audio::test::SetVirtualMicrophonePlugged(index, plugged);
}

// Between init and uninit a change of the device list is reported once, on a thread of the
// library; a change that leaves the list as it was is not; the indexes keep naming the last
// listing until it is made again.
TEST(DeviceChange, ReportedForEachChangeOfTheListBetweenInitAndUninit) {
  ASSERT_EQ(zunaudioinput_init(), 1);
  zunaudioinput_set_device_changed_callback(OnDevicesChanged);
  g_changes.Reset();
  SetPlugged(0, false);
  ASSERT_TRUE(g_changes.WaitFor(1));
  char name[ZUNAUDIOINPUT_DEVICE_NAME_SIZE] = {};
  ASSERT_EQ(zunaudioinput_get_device_name(1, name), 1);
  EXPECT_STREQ(name, "Virtual Microphone 2");
  int count = 0;
  ASSERT_EQ(zunaudioinput_get_device_count(&count), 1);
  ASSERT_EQ(count, 1);
  ASSERT_EQ(zunaudioinput_get_device_name(0, name), 1);
  EXPECT_STREQ(name, "Virtual Microphone 2");
  // Microphone 6 is not listed (two are asked for): its plug changes nothing. The next real
  // change is the second call.
  SetPlugged(5, false);
  SetPlugged(5, true);
  SetPlugged(0, true);
  ASSERT_TRUE(g_changes.WaitFor(2));
  {
    std::lock_guard<std::mutex> l(g_changes.m);
    EXPECT_EQ(g_changes.calls, 2);
    EXPECT_EQ(g_changes.threads[0], g_changes.threads[1]);
    EXPECT_NE(g_changes.threads[0], std::this_thread::get_id());
  }

  // Nothing while uninitialised: after the next init the first change is the third call.
  zunaudioinput_uninit();
  SetPlugged(1, false);
  SetPlugged(1, true);
  ASSERT_EQ(zunaudioinput_init(), 1);
  SetPlugged(1, false);
  ASSERT_TRUE(g_changes.WaitFor(3));
  EXPECT_EQ(g_changes.Calls(), 3);

  // Nor once the callback is taken back.
  zunaudioinput_set_device_changed_callback(nullptr);
  SetPlugged(1, true);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(g_changes.Calls(), 3);
  zunaudioinput_uninit();
}

// The callback may call the library. uninit from another thread returns once a running call
// has ended; from inside the call it returns at once. Either way no call follows.
TEST(Reentrancy, UninitWaitsForTheDeviceCallbackExceptFromInsideIt) {
  for (const bool fromInside : {false, true}) {
    SCOPED_TRACE(fromInside ? "from inside" : "from another thread");
    ASSERT_EQ(zunaudioinput_init(), 1);
    zunaudioinput_set_device_changed_callback(OnDevicesChanged);
    std::promise<void> entered;
    std::atomic<bool> once{false};
    std::atomic<bool> left{false};
    std::atomic<int> listed{-1};
    g_changes.Reset([&] {
      if (once.exchange(true)) return;
      entered.set_value();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      int count = -1;
      zunaudioinput_get_device_count(&count);
      listed = count;
      if (fromInside) zunaudioinput_uninit();
      left = true;
    });
    SetPlugged(1, false);
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    if (!fromInside) {
      SecondsOrDie([] { zunaudioinput_uninit(); }, 10);
      EXPECT_TRUE(left) << "uninit returned while the callback was still running";
    }
    ASSERT_TRUE(g_changes.WaitFor(1));
    EXPECT_TRUE(left);
    // From another thread the call-in meets the uninit under way (and answers 0).
    if (fromInside) {
      EXPECT_EQ(listed, 1);
    }
    int count = 0;
    EXPECT_EQ(zunaudioinput_get_device_count(&count), 0) << "still initialised";
    SetPlugged(1, true);
  }
  // The plugs made while uninitialised were not reported: the next change is the only call.
  g_changes.Reset();
  ASSERT_EQ(zunaudioinput_init(), 1);
  SetPlugged(0, false);
  ASSERT_TRUE(g_changes.WaitFor(1));
  SetPlugged(0, true);
  ASSERT_TRUE(g_changes.WaitFor(2));
  zunaudioinput_uninit();
  EXPECT_EQ(g_changes.Calls(), 2);
  zunaudioinput_set_device_changed_callback(nullptr);
}

}  // namespace
