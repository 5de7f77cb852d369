// Device arrival and removal reaching a listener: cameras and microphones.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "oskora/platform/audio_test.h"
#include "oskora/platform/devnotify.h"
#include "oskora/platform/virtual_camera.h"
#include "temp_dir.h"

using namespace oskora::platform;
using devnotify::Change;

namespace {

class Recorder {
 public:
  devnotify::Listener Listener() {
    return [this](Change c) {
      std::lock_guard<std::mutex> lock(mu_);
      changes_.push_back(c);
      threads_.push_back(std::this_thread::get_id());
      cv_.notify_all();
    };
  }
  bool WaitFor(size_t n) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return changes_.size() >= n; });
  }
  std::vector<Change> Changes() {
    std::lock_guard<std::mutex> lock(mu_);
    return changes_;
  }
  std::vector<std::thread::id> Threads() {
    std::lock_guard<std::mutex> lock(mu_);
    return threads_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Change> changes_;
  std::vector<std::thread::id> threads_;
};

// The inotify fallback on dir, without udev.
devnotify::MonitorOptions InotifyOn(const std::filesystem::path& dir, devnotify::Devices devices) {
  devnotify::MonitorOptions options;
  options.devices = devices;
  options.useUdev = false;
  options.devDir = dir.string();
  return options;
}

}  // namespace

TEST(DeviceMonitor, VirtualPlugAndUnplugReachTheListenerOnce) {
  Recorder rec;
  auto monitor = devnotify::StartMonitor(rec.Listener());
  ASSERT_TRUE(monitor);
  const std::string name = video::virt::Plug("uvc");
  ASSERT_FALSE(name.empty());
  ASSERT_TRUE(rec.WaitFor(1));
  ASSERT_TRUE(video::virt::Unplug(name));
  ASSERT_TRUE(rec.WaitFor(2));
  // The removal came after the arrival on the same thread, so the arrival was reported once.
  const auto changes = rec.Changes();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0], Change::Arrival);
  EXPECT_EQ(changes[1], Change::Removal);
  const auto threads = rec.Threads();
  EXPECT_EQ(threads[0], threads[1]);
  EXPECT_NE(threads[0], std::this_thread::get_id());
}

TEST(DeviceMonitor, NoCallAfterTheMonitorIsDestroyed) {
  Recorder rec;
  auto monitor = devnotify::StartMonitor(rec.Listener());
  ASSERT_TRUE(monitor);
  monitor.reset();
  const std::string name = video::virt::Plug("uvc");
  video::virt::Unplug(name);
  // A second monitor that sees these changes shows they were delivered to observers.
  Recorder other;
  auto second = devnotify::StartMonitor(other.Listener());
  ASSERT_TRUE(second);
  const std::string again = video::virt::Plug("uvc");
  ASSERT_TRUE(other.WaitFor(1));
  second.reset();
  video::virt::Unplug(again);
  EXPECT_TRUE(rec.Changes().empty());
}

TEST(DeviceMonitor, InotifyFallbackReportsVideoNodesOnly) {
  namespace fs = std::filesystem;
  const oskora_test::TempDir tmp("oskora-dev");
  ASSERT_TRUE(tmp.ok());
  const fs::path dir = tmp.path();
  Recorder rec;
  auto monitor = devnotify::StartMonitorWith(rec.Listener(), InotifyOn(dir, devnotify::Devices::Cameras));
  ASSERT_TRUE(monitor);
  std::ofstream(dir / "media0").put('x');   // not a video node
  std::ofstream(dir / "videoX").put('x');   // nor this
  std::ofstream(dir / "video7").put('x');
  ASSERT_TRUE(rec.WaitFor(1));
  fs::remove(dir / "media0");
  fs::remove(dir / "video7");
  ASSERT_TRUE(rec.WaitFor(2));
  monitor.reset();
  const auto changes = rec.Changes();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0], Change::Arrival);
  EXPECT_EQ(changes[1], Change::Removal);
}

TEST(DeviceMonitor, AMissingDeviceFolderStillGivesAMonitor) {
  Recorder rec;
  devnotify::MonitorOptions options;
  options.useUdev = false;
  options.devDir = "/nonexistent/oskora";
  auto monitor = devnotify::StartMonitorWith(rec.Listener(), options);
  ASSERT_TRUE(monitor);  // virtual devices are still reported
  const std::string name = video::virt::Plug("hi3519");
  ASSERT_TRUE(rec.WaitFor(1));
  video::virt::Unplug(name);
  ASSERT_TRUE(rec.WaitFor(2));
  EXPECT_FALSE(devnotify::StartMonitor(nullptr));
}

// A microphone monitor: plugs of virtual microphones that change their state, and in the device
// folder the capture PCM and control nodes only. A camera monitor beside it sees none of these,
// and the microphone monitor none of the camera's plug.
TEST(DeviceMonitor, MicrophoneMonitorReportsMicrophonesOnly) {
  namespace fs = std::filesystem;
  const oskora_test::TempDir tmp("oskora-snd");
  ASSERT_TRUE(tmp.ok());
  const fs::path dir = tmp.path();
  Recorder mics;
  Recorder cams;
  auto micMonitor = devnotify::StartMonitorWith(mics.Listener(), InotifyOn(dir, devnotify::Devices::Microphones));
  ASSERT_TRUE(micMonitor);
  auto camMonitor = devnotify::StartMonitorWith(cams.Listener(), InotifyOn(dir, devnotify::Devices::Cameras));
  ASSERT_TRUE(camMonitor);

  audio::test::SetVirtualMicrophonePlugged(3, false);
  audio::test::SetVirtualMicrophonePlugged(3, false);  // no change
  audio::test::SetVirtualMicrophonePlugged(3, true);
  ASSERT_TRUE(mics.WaitFor(2));
  const std::string camera = video::virt::Plug("uvc");
  ASSERT_FALSE(camera.empty());
  ASSERT_TRUE(cams.WaitFor(1));
  ASSERT_TRUE(video::virt::Unplug(camera));
  ASSERT_TRUE(cams.WaitFor(2));

  for (const char* other : {"pcmC1D0p", "hwC1D0", "midiC1D0", "pcmC1D0", "pcmCxD0c", "pcmC1Dc", "pcmC1D0cc",
                            "controlC", "controlC1x", "seq", "timer", "video0"})
    std::ofstream(dir / other).put('x');
  std::ofstream(dir / "pcmC1D0c").put('x');
  std::ofstream(dir / "controlC1").put('x');
  ASSERT_TRUE(mics.WaitFor(4));
  fs::remove(dir / "pcmC1D0c");
  ASSERT_TRUE(mics.WaitFor(5));
  ASSERT_TRUE(cams.WaitFor(3));
  micMonitor.reset();
  camMonitor.reset();
  EXPECT_EQ(mics.Changes(),
            (std::vector<Change>{Change::Removal, Change::Arrival, Change::Arrival, Change::Arrival, Change::Removal}));
  // video0 is a camera node: the camera monitor's third report.
  EXPECT_EQ(cams.Changes(), (std::vector<Change>{Change::Arrival, Change::Removal, Change::Arrival}));
}
