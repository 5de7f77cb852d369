// Races: export calls against the notice handler, and start/stop rounds with no frame
// delivered after a stop returns.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine.h"
#include "frame_sink.h"
#include "manager.h"
#include "oskora/platform/virtual_camera.h"
#include "zuncamera.h"

namespace virt = oskora::platform::video::virt;

namespace {

// Drives the exported camera calls from the test thread, from callbacks and from competing
// threads, against virtual cameras. The first test repeats start and stop, using g_stopped to tell
// the frame callback whether a delivery comes too late. The second plugs and unplugs a camera
// while readers query it and another thread previews it. The counters are atomic because callbacks
// and test code may touch them from different threads.
std::atomic<bool> g_stopped{true};
std::atomic<int> g_late{0};
std::atomic<int> g_frames{0};
// The flag is read on entry, before anything slow. Calling an export from inside the callback also
// checks that delivery and stop don't block each other on a lock.
void OnFrame(int, int, int, int, int, int, int, unsigned char*, int) {
  if (g_stopped.load()) ++g_late;
  ++g_frames;
  double fps, bps;
  zuncamera_get_fps_bps(0, 0, &fps, &bps);
}

void AnyFrame(int, int, int, int, int, int, int, unsigned char*, int) {
  double fps, bps;
  zuncamera_get_fps_bps(1, 0, &fps, &bps);
}

std::atomic<int> g_changes{0};
void OnChanged(int) {
  ++g_changes;
  int n = 0;
  zuncamera_get_camera_count(&n);  // the program reads the new list from here
}

}  // namespace

TEST(ZundsStress, StartStopRoundsDeliverNothingAfterStop) {
  virt::UnplugAll();
  virt::Plug("rv1126-2007");
  ASSERT_EQ(zuncamera_init(), 1);
  ASSERT_EQ(zuncamera_open(0), 1);
  ASSERT_EQ(zuncamera_set_preview_callback(0, OnFrame), 1);
  zunds::CSampleGrabberCBThread* sink = nullptr;
  {
    // The manager's mutex covers the lookup only. The pointer is then kept for all rounds, which
    // relies on camera 0 keeping its record and pins throughout.
    std::lock_guard<std::mutex> lock(zunds::Manager().Mutex());
    sink = zunds::Manager().Camera(0)->Pin0Sink();
  }
  ASSERT_NE(sink, nullptr);
  for (int round = 0; round < 200; ++round) {
    ASSERT_EQ(zuncamera_set_preview_params(0, 0, 1, ZUN_MT_YUY2, 640, 360, 30), 1);
    // This has to come before the start call: a frame may arrive before that call returns and
    // would otherwise count as late. The frame count is sampled early for the same reason.
    g_stopped = false;
    const int f = g_frames.load();
    ASSERT_EQ(zuncamera_start_preview(0), 1) << round;
    // every round streams: a frame is waiting in pin 0's queue or has been delivered
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool streamed = false;
    while (!streamed && std::chrono::steady_clock::now() < deadline) {
      streamed = g_frames.load() > f || sink->QueuedCount() > 0;
      if (!streamed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(streamed) << round;
    ASSERT_EQ(zuncamera_stop_preview(0), 1) << round;
    // Set only once stop has returned, since a frame delivered while stop is still running is
    // allowed.
    g_stopped = true;
  }
  EXPECT_EQ(g_late.load(), 0);
  zuncamera_close(0);
  zuncamera_uninit();
}

TEST(ZundsStress, ExportsRaceTheNoticeHandler) {
  virt::UnplugAll();
  virt::Plug("uvc");
  ASSERT_EQ(zuncamera_init(), 1);
  zuncamera_set_device_changed_callback(OnChanged);
  std::atomic<bool> done{false};

  std::thread notifier([&] {
    for (int i = 0; i < 60; ++i) {
      std::string name = virt::Plug("hi3519");
      zunds::HandleDeviceNotice();
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
      virt::Unplug(name);
      zunds::HandleDeviceNotice();
    }
    done = true;
  });
  std::vector<std::thread> readers;
  for (int t = 0; t < 2; ++t) {
    readers.emplace_back([&, t] {
      char name[ZUNCAMERA_TEXT_MAX];
      while (!done.load()) {
        // With at most two cameras plugged, ids -1 and 2 are never valid and id 1 comes and goes,
        // so the calls meet bad, stable and vanishing ids.
        for (int id = -1; id < 3; ++id) {
          int n, a, b;
          zuncamera_get_camera_count(&n);
          zuncamera_get_camera_name(id, name);
          zuncamera_get_camera_vid_pid(id, &a, &b);
          zuncamera_get_media_type_count(id, &n);
          zuncamera_get_stream_count(id, &n);
          zuncamera_get_resolution_count(id, ZUN_MT_MJPEG, &n);
          double fps, bps;
          zuncamera_get_fps_bps(id, 0, &fps, &bps);
          if (t == 1) zuncamera_get_canvas(id, &n);
        }
      }
    });
  }
  // the camera that comes and goes is opened and previewed while it may vanish
  std::thread user([&] {
    while (!done.load()) {
      // The camera can disappear between any two of these calls, so later results aren't asserted.
      // Close follows each successful open, whether or not the preview started.
      if (zuncamera_open(1) == 1) {
        zuncamera_set_preview_params(1, 0, 1, ZUN_MT_MJPEG, 640, 360, 30);
        zuncamera_set_preview_callback(1, AnyFrame);
        if (zuncamera_start_preview(1) == 1) {
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          zuncamera_stop_preview(1);
        }
        zuncamera_close(1);
      }
      std::this_thread::yield();
    }
  });
  // The notifier is the thread that sets done, which ends the loops of the others.
  notifier.join();
  user.join();
  for (auto& r : readers) r.join();
  zunds::HandleDeviceNotice();
  int n = -1;
  EXPECT_EQ(zuncamera_get_camera_count(&n), 1);
  EXPECT_EQ(n, 1);
  // The loop sends 120 notices, but the test asks for just two callbacks and so doesn't depend on
  // how many notices lead to one.
  EXPECT_GE(g_changes.load(), 2);
  zuncamera_set_device_changed_callback(nullptr);
  zuncamera_uninit();
}
