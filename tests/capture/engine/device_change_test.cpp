// Enumeration and device change through the exports, on virtual cameras. The notice
// handler is run directly so each step completes before the checks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine.h"
#include "manager.h"
#include "oskora/platform/virtual_camera.h"
#include "zuncamera.h"

namespace virt = oskora::platform::video::virt;
using namespace zunds;

namespace {

// These counters are atomic because the callbacks may run on a library thread while the test
// thread polls them through WaitFor.
std::atomic<int> g_changed{0};
std::atomic<int> g_lastEvent{0};
void OnChanged(int event) {
  // The event is stored before the count goes up, so a test that has seen the new count also reads
  // the event that belongs to it.
  g_lastEvent = event;
  ++g_changed;
}

std::atomic<int> g_frames{0};
void OnFrame(int, int, int, int, int, int, int, unsigned char*, int) { ++g_frames; }

// Polls pred about every 5 ms. The predicate is tested before the clock, so a condition that
// already holds returns true without sleeping, and false means it was still unmet after the
// deadline.
template <class Pred>
bool WaitFor(Pred pred, int seconds = 10) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string Name(int id) {
  char buf[ZUNCAMERA_TEXT_MAX] = {};
  return zuncamera_get_camera_name(id, buf) == 1 ? std::string(buf) : std::string("<none>");
}

// The export's answer is dropped here, so a refusal shows up only through the number it leaves.
// Tests that care about the answer call the export themselves.
int Count() {
  int n = -1;
  zuncamera_get_camera_count(&n);
  return n;
}

class DeviceChange : public ::testing::Test {
 protected:
  // Starts from an uninitialised library with no callback, whatever the previous test left. The
  // plug order fixes the ids the tests rely on: the rv1126-2007 camera is 0 and the webcam is 1.
  void SetUp() override {
    zuncamera_uninit();
    zuncamera_set_device_changed_callback(nullptr);
    virt::UnplugAll();
    family_ = virt::Plug("rv1126-2007");
    webcam_ = virt::Plug("uvc");
    ASSERT_FALSE(family_.empty());
    ASSERT_EQ(zuncamera_init(), 1);
    // Zeroed before the callback is registered, so a change reported from here on counts from 0.
    g_changed = 0;
    g_lastEvent = 0;
    zuncamera_set_device_changed_callback(OnChanged);
  }
  void TearDown() override {
    zuncamera_set_device_changed_callback(nullptr);
    // Manager() outlives the fixture, so a lister installed by one test would otherwise feed the
    // next one's enumeration.
    Manager().SetDeviceLister(nullptr);
    zuncamera_uninit();
  }
  std::string family_, webcam_;
};

}  // namespace

TEST_F(DeviceChange, InitialListNamesAndIds) {
  ASSERT_EQ(Count(), 2);
  EXPECT_EQ(Name(1), "Virtual UVC Webcam");
  int vid = -1, pid = -1;
  EXPECT_EQ(zuncamera_get_camera_vid_pid(1, &vid, &pid), 1);
  EXPECT_EQ(vid, 0xF0CB);
  EXPECT_EQ(pid, 0x0001);
  int streams = -1;
  EXPECT_EQ(zuncamera_get_stream_count(0, &streams), 1);
  EXPECT_EQ(streams, 0);  // not opened yet
  int still = -1;
  EXPECT_EQ(zuncamera_is_support_still_capture(0, &still), 1);
  EXPECT_EQ(still, 0);
}

TEST_F(DeviceChange, UnplugOfTheOpenCameraStopsClosesRemovesAndRenumbers) {
  ASSERT_EQ(zuncamera_open(0), 1);
  ASSERT_EQ(zuncamera_set_preview_params(0, 0, 1, ZUN_MT_MJPEG, 1280, 720, 30), 1);
  g_frames = 0;
  ASSERT_EQ(zuncamera_set_preview_callback(0, OnFrame), 1);
  ASSERT_EQ(zuncamera_start_preview(0), 1);
  // Frames must be flowing before the unplug, or the later check that they stop would prove
  // nothing.
  ASSERT_TRUE(WaitFor([] { return g_frames.load() > 2; }));

  ASSERT_TRUE(virt::Unplug(family_));
  HandleDeviceNotice();
  // Taken as soon as the handler returns and compared again after the waits below, so a late frame
  // from the removed camera would show as a difference.
  int framesAtRemoval = g_frames.load();

  ASSERT_TRUE(WaitFor([] { return g_changed.load() >= 1; }));
  EXPECT_EQ(g_lastEvent.load(), 2);
  EXPECT_EQ(Count(), 1);
  // The webcam had id 1 and moves down to 0 when the camera before it goes, which leaves id 1
  // unused.
  EXPECT_EQ(Name(0), "Virtual UVC Webcam");
  EXPECT_EQ(Name(1), "<none>");
  // the removed camera's worker has ended: no frame follows the removal
  EXPECT_EQ(g_frames.load(), framesAtRemoval);
  HandleDeviceNotice();  // the same set again calls nothing
  EXPECT_EQ(g_changed.load(), 1);
  EXPECT_EQ(g_frames.load(), framesAtRemoval);
}

TEST_F(DeviceChange, PlugAppendsAndKeepsIds) {
  std::string added = virt::Plug("hi3519");
  HandleDeviceNotice();
  ASSERT_TRUE(WaitFor([] { return g_changed.load() >= 1; }));
  ASSERT_EQ(Count(), 3);
  EXPECT_EQ(Name(1), "Virtual UVC Webcam");
  unsigned wantVid = 0, wantPid = 0;
  size_t at = added.find("vid_");
  // Without this check, a name lacking "vid_" would make the next line read from an offset far
  // outside the string.
  ASSERT_NE(at, std::string::npos);
  // Takes up to four hex digits after each prefix; "vid_1234&pid_5678" would give 0x1234 and
  // 0x5678. The ids are read from the plugged name, so the test needs no fixed values for this
  // camera.
  ASSERT_EQ(std::sscanf(added.c_str() + at, "vid_%4x&pid_%4x", &wantVid, &wantPid), 2);
  int vid = 0, pid = 0;
  EXPECT_EQ(zuncamera_get_camera_vid_pid(2, &vid, &pid), 1);
  EXPECT_EQ(vid, static_cast<int>(wantVid));
  EXPECT_EQ(pid, static_cast<int>(wantPid));
  HandleDeviceNotice();
  EXPECT_EQ(g_changed.load(), 1);
}

TEST_F(DeviceChange, SameSetCallsNothing) {
  HandleDeviceNotice();
  HandleDeviceNotice();
  EXPECT_EQ(g_changed.load(), 0);
  EXPECT_EQ(Count(), 2);
}

TEST_F(DeviceChange, NoticeBetweenUninitAndInitChangesNothing) {
  zuncamera_uninit();
  virt::Plug("hi3519");
  HandleDeviceNotice();
  EXPECT_EQ(g_changed.load(), 0);
  int vid = -1, pid = -1;
  EXPECT_EQ(zuncamera_get_camera_vid_pid(2, &vid, &pid), 0);  // the kept list has two
  // The refused call still overwrote the -1 with 0.
  EXPECT_EQ(vid, 0);
  EXPECT_EQ(zuncamera_get_camera_vid_pid(1, &vid, &pid), 1);  // and still answers
  EXPECT_EQ(vid, 0xF0CB);
  // Init enumerates afresh and so finds the camera plugged while the library was down.
  ASSERT_EQ(zuncamera_init(), 1);
  EXPECT_EQ(Count(), 3);
}

TEST_F(DeviceChange, FailedInitialEnumerationKeepsCountAtZero) {
  zuncamera_uninit();
  Manager().SetDeviceLister([](std::vector<oskora::platform::video::DeviceInfo>*) { return false; });
  ASSERT_EQ(zuncamera_init(), 1);  // the graph exists, so init succeeds
  int n = -1;
  // The export answers 0 yet still writes the count, replacing -1 with 0.
  EXPECT_EQ(zuncamera_get_camera_count(&n), 0);
  EXPECT_EQ(n, 0);
  HandleDeviceNotice();  // a failed enumeration changes nothing
  EXPECT_EQ(g_changed.load(), 0);

  // Brings back the normal lister, so the next notice goes from an empty list to the two plugged
  // cameras and reports a change.
  Manager().SetDeviceLister(nullptr);
  HandleDeviceNotice();
  ASSERT_TRUE(WaitFor([] { return g_changed.load() >= 1; }));
  EXPECT_EQ(zuncamera_get_camera_count(&n), 0);  // still not enumerated
  EXPECT_EQ(n, 0);
  EXPECT_EQ(Name(1), "Virtual UVC Webcam");  // but the ids are valid
}

TEST_F(DeviceChange, EmptyDeviceListIsAnEnumeration) {
  zuncamera_uninit();
  virt::UnplugAll();
  ASSERT_EQ(zuncamera_init(), 1);
  int n = -1;
  EXPECT_EQ(zuncamera_get_camera_count(&n), 1);
  EXPECT_EQ(n, 0);
}

TEST_F(DeviceChange, RenumerationCutsVidPidByItsOwnRule) {
  // Before the first "vid" of this name stands nothing, so the rule of the initial
  // enumeration finds no VID; the rule of the re-enumeration takes the digits after "vid_".
  const std::string name = "vid_1234&pid_5678#x";
  struct Devices {
    std::mutex mu;  // the notification thread may list too
    std::vector<oskora::platform::video::DeviceInfo> list{{"Listed", "@device:a:vid_0001&pid_0002"}};
  };
  // Shared ownership: the lister holds its own reference, so the list and its mutex stay valid for
  // as long as the lister does, even if another thread is using it.
  auto devices = std::make_shared<Devices>();
  Manager().SetDeviceLister([devices](std::vector<oskora::platform::video::DeviceInfo>* out) {
    std::lock_guard<std::mutex> lock(devices->mu);
    *out = devices->list;
    return true;
  });
  zuncamera_uninit();
  ASSERT_EQ(zuncamera_init(), 1);
  {
    std::lock_guard<std::mutex> lock(devices->mu);
    devices->list.push_back({"Plugged", name});
  }
  // The second camera enters through re-enumeration here, so its ids come from that rule; the
  // first was already listed by init.
  HandleDeviceNotice();
  ASSERT_EQ(Count(), 2);
  int vid = -1, pid = -1;
  EXPECT_EQ(zuncamera_get_camera_vid_pid(1, &vid, &pid), 1);
  EXPECT_EQ(vid, 0x1234);
  EXPECT_EQ(pid, 0x5678);

  zuncamera_uninit();
  ASSERT_EQ(zuncamera_init(), 1);  // the same name found by the initial enumeration
  EXPECT_EQ(zuncamera_get_camera_vid_pid(1, &vid, &pid), 1);
  // The PID is unaffected because "pid" has text before it in this name.
  EXPECT_EQ(vid, 0);
  EXPECT_EQ(pid, 0x5678);
  // both rules agree on a name with something before "vid"
  EXPECT_EQ(zuncamera_get_camera_vid_pid(0, &vid, &pid), 1);
  EXPECT_EQ(vid, 1);
  EXPECT_EQ(pid, 2);
}
