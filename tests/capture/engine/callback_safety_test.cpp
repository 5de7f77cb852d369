// The program's callbacks against the engine's own operations: a callback that calls
// back into the library while another thread stops, closes, unplugs or uninitialises,
// and stops asked for from inside the frame callback.
#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "capture/xu/test_access_code.h"
#include "engine.h"
#include "manager.h"
#include "oskora/platform/sys.h"
#include "oskora/platform/virtual_camera.h"
#include "zuncamera.h"

namespace virt = oskora::platform::video::virt;
using Clock = std::chrono::steady_clock;

namespace {

template <class Pred>
bool WaitFor(Pred pred, int seconds = 20) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (!pred()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Runs f on a thread of its own and gives it `seconds` to return. A call that hangs
// ends the test binary: the threads it waits for can never be joined.
void ReturnsWithin(double seconds, const char* what, const std::function<void()>& f) {
  std::atomic<bool> done{false};
  std::thread t([&] {
    f();
    done = true;
  });
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (!done.load() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (!done.load()) {
    ADD_FAILURE() << what << " did not return within " << seconds << " s";
    std::fflush(stdout);
    std::_Exit(1);
  }
  t.join();
}

int ThreadCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

// ---- still frames that query while another thread tears the preview down ---------------

std::atomic<bool> g_stillEntered{false};
std::atomic<bool> g_stillLeft{false};
std::atomic<int> g_stillQuery{-1};
std::atomic<int> g_previewFrames{0};

void SlowStill(int, int isStill, int, int, int, int, int, unsigned char*, int) {
  if (!isStill) {
    ++g_previewFrames;
    return;
  }
  g_stillEntered = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int count = 0;
  g_stillQuery = zuncamera_get_stream_count(0, &count);
  g_stillLeft = true;
}

std::atomic<bool> g_listChanged{false};
void OnListChanged(int) { g_listChanged = true; }

// ---- pin-0 frames that call back on the third one ---------------------------------------

std::atomic<int> g_frames{0};
std::atomic<int> g_afterCall{0};
std::atomic<bool> g_called{false};
std::atomic<int> g_callResult{-1};
std::function<int()> g_onThird;

void CallOnThird(int, int isStill, int, int, int, int, int, unsigned char*, int) {
  if (isStill) return;
  if (g_called.load()) {
    ++g_afterCall;
    return;
  }
  if (++g_frames == 3) {
    g_callResult = g_onThird();
    g_called = true;
  }
}

std::atomic<int> g_anyFrames{0};
void CountFrames(int, int, int, int, int, int, int, unsigned char*, int) { ++g_anyFrames; }

class CallbackSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    xutest::SetRandomAccessCode();
    g_stillEntered = false;
    g_stillLeft = false;
    g_stillQuery = -1;
    g_frames = 0;
    g_afterCall = 0;
    g_called = false;
    g_callResult = -1;
    g_anyFrames = 0;
  }
  void TearDown() override {
    zuncamera_set_device_changed_callback(nullptr);
    zunds::Manager().SetDeviceLister(nullptr);
    zuncamera_uninit();
    virt::UnplugAll();
  }

  // The family camera previewing H.264 1080p30 on stream 0, MJPEG 720p on the still pin.
  void StartFamilyPreview(PreviewCallback cb) {
    zuncamera_uninit();
    virt::UnplugAll();
    family_ = virt::Plug("rv1126-2007");
    ASSERT_FALSE(family_.empty());
    ASSERT_EQ(zuncamera_init(), 1);
    ASSERT_EQ(zuncamera_open(0), 1);
    int still = 0;
    ASSERT_EQ(zuncamera_is_support_still_capture(0, &still), 1);
    ASSERT_EQ(still, 1);
    ASSERT_EQ(zuncamera_set_preview_params(0, 0, 1, ZUN_MT_H264, 1920, 1080, 30), 1);
    ASSERT_EQ(zuncamera_set_still_pin_params(0, 1, ZUN_MT_MJPEG, 1280, 720, 30), 1);
    ASSERT_EQ(zuncamera_set_preview_callback(0, cb), 1);
    ASSERT_EQ(zuncamera_start_preview(0), 1);
  }

  std::string family_;
};

}  // namespace

TEST_F(CallbackSafety, StillCallbackQueriesWhileStopCloseOrUnplugRuns) {
  const struct {
    const char* what;
    std::function<void(const std::string& family)> run;
  } cases[] = {
      {"stop", [](const std::string&) { EXPECT_EQ(zuncamera_stop_preview(0), 1); }},
      {"close", [](const std::string&) { EXPECT_EQ(zuncamera_close(0), 1); }},
      {"unplug",
       [](const std::string& family) {
         // the library's notification thread removes the camera, then tells the program
         g_listChanged = false;
         zuncamera_set_device_changed_callback(OnListChanged);
         ASSERT_TRUE(virt::Unplug(family));
         while (!g_listChanged.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    g_previewFrames = 0;
    StartFamilyPreview(SlowStill);
    // the preview is under way (the camera has made its frames) before the still
    ASSERT_TRUE(WaitFor([] { return g_previewFrames.load() > 2; }));
    ASSERT_EQ(zuncamera_capture_still_image(0), 1);
    ASSERT_TRUE(WaitFor([] { return g_stillEntered.load(); }));
    const std::string family = family_;
    ReturnsWithin(2.0, c.what, [&] { c.run(family); });
    // the still callback, queries included, was over before the call returned
    EXPECT_TRUE(g_stillLeft.load());
    EXPECT_NE(g_stillQuery.load(), -1);
  }
}

TEST_F(CallbackSafety, StopCloseOrUninitFromThePin0CallbackAsksAndReturns) {
  const struct {
    const char* what;
    std::function<int()> call;
    bool initialised;  // afterwards
  } cases[] = {
      {"stop", [] { return zuncamera_stop_preview(0); }, true},
      {"close", [] { return zuncamera_close(0); }, true},
      {"uninit",
       [] {
         zuncamera_uninit();
         return 1;
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    g_onThird = c.call;
    StartFamilyPreview(CallOnThird);
    ASSERT_TRUE(WaitFor([] { return g_called.load(); }));
    EXPECT_EQ(g_callResult.load(), 1);
    // Another thread's stop waits for the work under way; then nothing comes any more.
    ReturnsWithin(5.0, "the stop after", [] { zuncamera_stop_preview(0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(g_afterCall.load(), 0);
    EXPECT_EQ(g_frames.load(), 3);

    // and the camera previews again
    char version[ZUNCAMERA_TEXT_MAX];
    EXPECT_EQ(zuncamera_get_version(version), c.initialised ? 1 : 0);
    if (!c.initialised) {
      ASSERT_EQ(zuncamera_init(), 1);
    }
    ASSERT_EQ(zuncamera_open(0), 1);
    ASSERT_EQ(zuncamera_set_preview_params(0, 0, 1, ZUN_MT_H264, 1280, 720, 30), 1);
    ASSERT_EQ(zuncamera_set_preview_callback(0, CountFrames), 1);
    ASSERT_EQ(zuncamera_start_preview(0), 1);
    EXPECT_TRUE(WaitFor([] { return g_anyFrames.load() > 2; }));
    EXPECT_EQ(zuncamera_stop_preview(0), 1);
  }
}

TEST_F(CallbackSafety, UninitJoinsEveryThreadTheEngineStarted) {
  zuncamera_uninit();
  virt::UnplugAll();
  const int before = ThreadCount();
  // a stop asked for from the frame callback starts the engine's request thread too
  g_onThird = [] { return zuncamera_stop_preview(0); };
  StartFamilyPreview(CallOnThird);
  ASSERT_TRUE(WaitFor([] { return g_called.load(); }));
  ASSERT_EQ(zuncamera_stop_preview(0), 1);  // waits for the asked-for stop
  ASSERT_EQ(zuncamera_set_preview_params(0, 0, 1, ZUN_MT_H264, 1280, 720, 30), 1);
  ASSERT_EQ(zuncamera_set_preview_callback(0, CountFrames), 1);
  ASSERT_EQ(zuncamera_start_preview(0), 1);
  ASSERT_TRUE(WaitFor([] { return g_anyFrames.load() > 0; }));
  EXPECT_GT(ThreadCount(), before);
  zuncamera_uninit();
  virt::UnplugAll();
  // A joined thread may stay listed for a moment after the join; a running one stays.
  EXPECT_TRUE(WaitFor([&] { return ThreadCount() == before; }, 1))
      << ThreadCount() << " threads, " << before << " before";
}

namespace {
std::atomic<bool> g_deviceEntered{false};
std::atomic<bool> g_deviceRelease{false};
std::atomic<bool> g_deviceLeft{false};
void HeldDeviceCallback(int) {
  g_deviceEntered = true;
  while (!g_deviceRelease.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  int n = 0;
  zuncamera_get_camera_count(&n);
  g_deviceLeft = true;
}

std::atomic<bool> g_unregisteredInside{false};
void UnregistersItself(int) {
  zuncamera_set_device_changed_callback(nullptr);
  g_unregisteredInside = true;
}

// A device list that grows by one fake device every time it is read.
zunds::DeviceLister GrowingList() {
  auto n = std::make_shared<int>(0);
  return [n](std::vector<oskora::platform::video::DeviceInfo>* out) {
    ++*n;
    for (int i = 0; i < *n; ++i)
      out->push_back({"Fake", "@device:fake:usb#vid_1234&pid_567" + std::to_string(i)});
    return true;
  };
}
}  // namespace

TEST_F(CallbackSafety, UnregisteringWaitsForTheRunningDeviceCallbackUnlessInsideIt) {
  zunds::Manager().SetDeviceLister(GrowingList());
  ASSERT_EQ(zuncamera_init(), 1);
  g_deviceEntered = false;
  g_deviceRelease = false;
  g_deviceLeft = false;
  zuncamera_set_device_changed_callback(HeldDeviceCallback);
  std::thread notice([] { zunds::HandleDeviceNotice(); });
  ASSERT_TRUE(WaitFor([] { return g_deviceEntered.load(); }));
  std::atomic<bool> unregistered{false};
  std::thread other([&] {
    zuncamera_set_device_changed_callback(nullptr);
    unregistered = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(unregistered.load()) << "returned while the callback ran";
  g_deviceRelease = true;
  other.join();
  EXPECT_TRUE(g_deviceLeft.load());
  notice.join();

  // From inside the callback it returns at once.
  zuncamera_set_device_changed_callback(UnregistersItself);
  ReturnsWithin(2.0, "unregistering from inside", [] { zunds::HandleDeviceNotice(); });
  EXPECT_TRUE(g_unregisteredInside.load());
  g_unregisteredInside = false;
  zunds::HandleDeviceNotice();  // the list changed again, and nobody is told
  EXPECT_FALSE(g_unregisteredInside.load());
}

// Without a request thread (it cannot be started) a stop or close asked for from the
// frame callback is done there and then: nothing comes after it, and the camera opens
// and starts again with nobody else stopping it first.
TEST_F(CallbackSafety, StopOrCloseFromTheCallbackWithoutARequestThread) {
  const struct {
    const char* what;
    std::function<int()> call;
  } cases[] = {
      {"stop", [] { return zuncamera_stop_preview(0); }},
      {"close", [] { return zuncamera_close(0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    g_onThird = [&c] {
      oskora::platform::sys::FailNextThreadStartsForTesting(1);  // the request thread's start
      const int r = c.call();
      oskora::platform::sys::FailNextThreadStartsForTesting(0);
      return r;
    };
    StartFamilyPreview(CallOnThird);
    ASSERT_TRUE(WaitFor([] { return g_called.load(); }));
    EXPECT_EQ(g_callResult.load(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(g_afterCall.load(), 0);

    ASSERT_EQ(zuncamera_open(0), 1);
    ASSERT_EQ(zuncamera_set_preview_params(0, 0, 1, ZUN_MT_H264, 1280, 720, 30), 1);
    ASSERT_EQ(zuncamera_set_preview_callback(0, CountFrames), 1);
    ASSERT_EQ(zuncamera_start_preview(0), 1);
    EXPECT_TRUE(WaitFor([] { return g_anyFrames.load() > 2; }));
    EXPECT_EQ(zuncamera_stop_preview(0), 1);
  }
}
