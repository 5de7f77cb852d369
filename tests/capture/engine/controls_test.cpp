// Standard controls, the power-line frequency and the property-page round trip: the
// dispatch and flag rules on a scripted device, values on the virtual cameras, and the
// pages with an injected property frame.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "controls.h"
#include "manager.h"
#include "media.h"
#include "oskora/platform/virtual_camera.h"
#include "property_frame.h"
#include "xu.h"
#include "zuncamera.h"

namespace virt = oskora::platform::video::virt;
using namespace zunds;
using video::Control;

namespace {

// Outputs are preloaded with this value, so a call that writes nothing can be told from one that
// writes 0 or 1. No expected result in these tests equals 77.
constexpr int kUnset = 77;

// A capture device whose controls answer from fields and record what was asked.
class ScriptedDevice : public video::ICaptureDevice {
 public:
  const video::DeviceInfo& Info() const override { return info_; }
  int PinCount() const override { return 0; }
  video::IPin* Pin(int) override { return nullptr; }
  video::IPin* StillPin() override { return nullptr; }
  bool TriggerStill() override { return false; }
  // The request is recorded before the answer is checked, so a refusal by the device leaves an
  // entry in asked, while a refusal before the device leaves none.
  bool GetControlRange(Control c, video::ControlRange* r) override {
    asked.push_back(c);
    if (!answer) return false;
    *r = range;
    return true;
  }
  bool GetControl(Control c, long* value, long* f) override {
    asked.push_back(c);
    if (!answer) return false;
    *value = current;
    *f = flags;
    return true;
  }
  // Value and flags are kept even when the device refuses, exactly as they arrived, so a test can
  // see what was passed down.
  bool SetControl(Control c, long value, long f) override {
    asked.push_back(c);
    setValue = value;
    setFlags = f;
    return answer;
  }
  // The two frequency calls do not write to asked. An empty asked therefore says nothing about
  // whether they were reached.
  bool GetPowerLineFrequency(int* value) override {
    if (!answer) return false;
    *value = frequency;
    return true;
  }
  // A refused set leaves the stored frequency as it was.
  bool SetPowerLineFrequency(int value) override {
    if (answer) frequency = value;
    return answer;
  }
  int XuQuery(const oskora::platform::Guid&, uint8_t, video::XuRequest, void*, uint16_t) override {
    return -1;
  }

  // One switch for the control and frequency calls: false makes each of them fail without writing
  // its outputs.
  bool answer = true;
  video::ControlRange range;
  long current = 0;
  long flags = video::kControlFlagsManual;
  int frequency = 1;
  long setValue = kUnset;
  long setFlags = kUnset;
  std::vector<Control> asked;

 private:
  video::DeviceInfo info_{"scripted", "vid_0000&pid_0000"};
};

// An open camera built by hand, with no manager involved. The device member is initialised before
// the constructor body runs, so it already exists when the body hands it to cam.
struct ScriptedCamera {
  ScriptedCamera() {
    cam.opened = true;
    cam.captureFilter = device;
  }
  std::shared_ptr<ScriptedDevice> device = std::make_shared<ScriptedDevice>();
  CMCamera cam;
};

struct RangeOut {
  int supported = kUnset, min = kUnset, max = kUnset, step = kUnset, def = kUnset, autoCap = kUnset;
  // True only while all six outputs still hold kUnset, so a single stray write on a failing call
  // is enough to fail a test.
  bool Untouched() const {
    return supported == kUnset && min == kUnset && max == kUnset && step == kUnset &&
           def == kUnset && autoCap == kUnset;
  }
};

bool GetRange(CMCamera& cam, int property, RangeOut* o) {
  return PuCtGetRange(cam, property, &o->supported, &o->min, &o->max, &o->step, &o->def,
                      &o->autoCap);
}

}  // namespace

// The known cases take both ends of the property numbers, 0 and 16, and the neighbours 9 and 10.
// The refused ones lie just outside, at -1 and 17, with INT_MIN as the extreme negative that a
// careless index calculation would trip over.
TEST(PuCtDispatch, PropertyReachesItsControlAndOutOfRangeIsRefused) {
  struct Case {
    int property;
    bool known;
    Control control;
  } cases[] = {
      {0, true, Control::Brightness}, {6, true, Control::ColorEnable}, {9, true, Control::Gain},
      {10, true, Control::Pan},       {14, true, Control::Exposure},   {16, true, Control::Focus},
      {-1, false, {}},                {17, false, {}},                 {INT_MIN, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.property);
    ScriptedCamera s;
    // The fields are minimum, maximum, step, default and capability flags, in that order. The four
    // numbers all differ, so two outputs swapped on the way out would show below.
    s.device->range = {-10, 10, 2, 4, video::kControlFlagsManual};
    RangeOut r;
    int value = kUnset, isAuto = kUnset;
    EXPECT_EQ(GetRange(s.cam, c.property, &r), c.known);
    EXPECT_EQ(PuCtGet(s.cam, c.property, &value, &isAuto), c.known);
    EXPECT_EQ(PuCtSet(s.cam, c.property, -5, 0), c.known);
    if (c.known) {
      // Range, get and set must each ask the device exactly once for the same control. An extra
      // probe, such as reading the range before a set, would make four entries and fail here.
      EXPECT_EQ(s.device->asked, std::vector<Control>(3, c.control));
      EXPECT_EQ(r.supported, 1);
      EXPECT_EQ(r.min, -10);
      EXPECT_EQ(r.max, 10);
      EXPECT_EQ(r.step, 2);
      EXPECT_EQ(r.def, 4);
      EXPECT_EQ(s.device->setValue, -5);
      EXPECT_EQ(s.device->setFlags, 0);  // flags go to the device as given
    } else {
      // An unknown property has to be turned away before the device is asked, and with every
      // output left alone.
      EXPECT_TRUE(s.device->asked.empty());
      EXPECT_TRUE(r.Untouched());
      EXPECT_EQ(value, kUnset);
      EXPECT_EQ(isAuto, kUnset);
    }
  }
}

// The same word is used once as the range's capabilities and once as the current mode, and the two
// are judged differently. Word 3 has both mode bits: as capabilities it gives autoCap 1, but as a
// mode it gives isAuto 0, because only the exact value 1 counts as automatic. Word 1 is the
// reverse: isAuto 1, yet autoCap 0, since a control that is always automatic cannot be switched.
TEST(PuCtDispatch, AutoCapableOnlyForBothModesAndAutoOnlyForExactlyOne) {
  struct Case {
    long word;
    int autoCapable;
    int isAuto;
  } cases[] = {{1, 0, 1}, {2, 0, 0}, {3, 1, 0}, {0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    ScriptedCamera s;
    s.device->range.caps = c.word;
    s.device->flags = c.word;
    s.device->current = 42;
    RangeOut r;
    int value = kUnset, isAuto = kUnset;
    ASSERT_TRUE(GetRange(s.cam, ZUN_PU_GAIN, &r));
    ASSERT_TRUE(PuCtGet(s.cam, ZUN_CT_EXPOSURE, &value, &isAuto));
    EXPECT_EQ(r.autoCap, c.autoCapable);
    EXPECT_EQ(isAuto, c.isAuto);
    EXPECT_EQ(value, 42);
  }
}

// In the closed case the scripted device is still attached and would answer, so the refusal can
// only come from the opened flag. In the refused case the camera is open and the device itself
// says no. Callers must see the same result both ways: false, and outputs untouched.
TEST(PuCtDispatch, RefusedOrClosedDeviceLeavesOutputsUntouched) {
  for (bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "closed" : "refused");
    ScriptedCamera s;
    if (closed) {
      s.cam.opened = false;
    } else {
      s.device->answer = false;
    }
    RangeOut r;
    int value = kUnset, isAuto = kUnset, frequency = kUnset;
    EXPECT_FALSE(GetRange(s.cam, ZUN_PU_BRIGHTNESS, &r));
    EXPECT_FALSE(PuCtGet(s.cam, ZUN_PU_BRIGHTNESS, &value, &isAuto));
    EXPECT_FALSE(PuCtSet(s.cam, ZUN_PU_BRIGHTNESS, 1, 2));
    EXPECT_FALSE(SetFrequency(s.cam, 2));
    EXPECT_FALSE(GetFrequency(s.cam, &frequency));
    EXPECT_TRUE(r.Untouched());
    EXPECT_EQ(value, kUnset);
    EXPECT_EQ(isAuto, kUnset);
    EXPECT_EQ(frequency, kUnset);
    if (closed) {
      // Nothing may reach the device of a closed camera. In the refused case asked does fill up,
      // which is why this is checked for closed only.
      EXPECT_TRUE(s.device->asked.empty());
    }
  }
}

// ---- the virtual cameras through the exports --------------------------------------------

namespace {

// An id is the camera's position in the manager's list, which ends at the first null. The lock is
// released on return, so the id holds only until the list changes; the mutex is not recursive, so
// a caller must not hold it already.
int IdOf(const std::string& displayName) {
  std::lock_guard<std::mutex> lock(Manager().Mutex());
  for (int i = 0; Manager().Camera(i) != nullptr; ++i)
    if (Manager().Camera(i)->displayName == displayName) return i;
  return -1;
}

// These tests go through the exported functions and so share one process-wide manager. SetUp
// clears what an earlier test may have left, and plugs both virtual cameras before the init call
// so that they are there to be listed.
class ControlExports : public ::testing::Test {
 protected:
  void SetUp() override {
    zuncamera_uninit();
    virt::UnplugAll();
    family_ = virt::Plug("rv1126-2007");
    webcam_ = virt::Plug("uvc");
    ASSERT_FALSE(family_.empty());
    ASSERT_FALSE(webcam_.empty());
    ASSERT_EQ(zuncamera_init(), 1);
  }
  void TearDown() override {
    // The ids are looked up afresh by name, and a camera that is no longer listed gives -1 and is
    // skipped. Closing comes before the uninit, while the ids still mean something.
    for (const auto& n : {family_, webcam_}) {
      int id = IdOf(n);
      if (id >= 0) zuncamera_close(id);
    }
    zuncamera_uninit();
    virt::UnplugAll();
  }
  std::string family_, webcam_;
};

}  // namespace

TEST_F(ControlExports, CameraNotOpenAnswersZeroAndLeavesOutputs) {
  const int id = IdOf(webcam_);
  ASSERT_GE(id, 0);
  // One listed camera that was not opened, one negative id and one past the end of the list. All
  // three must look alike to the caller: 0, and no output written.
  for (int camera : {id, -1, 99}) {
    SCOPED_TRACE(camera);
    RangeOut r;
    int value = kUnset, isAuto = kUnset, frequency = kUnset;
    EXPECT_EQ(zuncamera_pu_ct_get_range(camera, ZUN_PU_BRIGHTNESS, &r.supported, &r.min, &r.max,
                                        &r.step, &r.def, &r.autoCap),
              0);
    EXPECT_EQ(zuncamera_pu_ct_get(camera, ZUN_PU_BRIGHTNESS, &value, &isAuto), 0);
    EXPECT_EQ(zuncamera_pu_ct_set(camera, ZUN_PU_BRIGHTNESS, 3, 2), 0);
    EXPECT_EQ(zuncamera_set_frequency(camera, 2), 0);
    EXPECT_EQ(zuncamera_get_frequency(camera, &frequency), 0);
    EXPECT_EQ(zuncamera_domodal_device_settings_pages(camera, nullptr), 0);
    EXPECT_EQ(zuncamera_domodal_image_settings_pages(camera, nullptr), 0);
    EXPECT_TRUE(r.Untouched());
    EXPECT_EQ(value, kUnset);
    EXPECT_EQ(isAuto, kUnset);
    EXPECT_EQ(frequency, kUnset);
  }
}

// For each property the range call decides what is expected of the other two. Where it succeeds,
// values and modes must survive a set and a get; where it fails, get and set must fail as well.
// The properties seen are gathered in sets and compared at the end, so a missing control and an
// unexpected one both fail.
TEST_F(ControlExports, ValuesAndAutoFlagsRoundTripOnEveryReportedControl) {
  struct Case {
    std::string* camera;
    std::set<int> supported;
    std::set<int> autoCapable;
  } cases[] = {
      {&family_, {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 13, 14, 16}, {2, 7, 14, 16}},
      {&webcam_, {0, 1, 2, 3, 4, 5, 7, 8, 9, 14}, {2, 7, 14}},
  };
  for (const Case& c : cases) {
    const int id = IdOf(*c.camera);
    SCOPED_TRACE(*c.camera);
    ASSERT_EQ(zuncamera_open(id), 1);
    std::set<int> seen, seenAuto;
    for (int p = 0; p < kPuCtPropertyCount; ++p) {
      SCOPED_TRACE(p);
      RangeOut r;
      if (!zuncamera_pu_ct_get_range(id, p, &r.supported, &r.min, &r.max, &r.step, &r.def,
                                     &r.autoCap)) {
        EXPECT_TRUE(r.Untouched());
        int value = kUnset, isAuto = kUnset;
        EXPECT_EQ(zuncamera_pu_ct_get(id, p, &value, &isAuto), 0);
        EXPECT_EQ(zuncamera_pu_ct_set(id, p, 1, video::kControlFlagsManual), 0);
        continue;
      }
      seen.insert(p);
      EXPECT_EQ(r.supported, 1);
      // A strict minimum below maximum guarantees that the target chosen below differs from the
      // current value. With a range of 0 to 100, a current 100 gives target 0, and anything else
      // gives 100, so a set that did nothing would be noticed.
      ASSERT_LT(r.min, r.max);
      int before = kUnset, auto0 = kUnset;
      ASSERT_EQ(zuncamera_pu_ct_get(id, p, &before, &auto0), 1);
      // a manual value: the automatic mode goes off first where there is one
      const int target = before == r.max ? r.min : r.max;
      ASSERT_EQ(zuncamera_pu_ct_set(id, p, target, video::kControlFlagsManual), 1);
      int value = kUnset, isAuto = kUnset;
      ASSERT_EQ(zuncamera_pu_ct_get(id, p, &value, &isAuto), 1);
      EXPECT_EQ(value, target);
      EXPECT_EQ(isAuto, 0);
      if (r.autoCap == 1) {
        seenAuto.insert(p);
        // Only the mode is checked after switching to automatic, because the value is then the
        // device's to choose. The next set goes back to manual with the original value, and there
        // both mode and value are checked.
        ASSERT_EQ(zuncamera_pu_ct_set(id, p, target, video::kControlFlagsAuto), 1);
        ASSERT_EQ(zuncamera_pu_ct_get(id, p, &value, &isAuto), 1);
        EXPECT_EQ(isAuto, 1);
        ASSERT_EQ(zuncamera_pu_ct_set(id, p, before, video::kControlFlagsManual), 1);
        ASSERT_EQ(zuncamera_pu_ct_get(id, p, &value, &isAuto), 1);
        EXPECT_EQ(isAuto, 0);
        EXPECT_EQ(value, before);
      } else {
        // A control that did not report itself as auto-capable must refuse the automatic mode
        // rather than accept and ignore it.
        EXPECT_EQ(zuncamera_pu_ct_set(id, p, target, video::kControlFlagsAuto), 0);
      }
    }
    EXPECT_EQ(seen, c.supported);
    EXPECT_EQ(seenAuto, c.autoCapable);
    EXPECT_EQ(seen.count(ZUN_PU_COLOR_ENABLE), 0u);
    EXPECT_EQ(seen.count(ZUN_CT_ROLL), 0u);
    ASSERT_EQ(zuncamera_close(id), 1);
  }
}

// The two ranges are read from the same open camera and must not be mixed up: exposure is
// auto-capable here and gain is not.
TEST_F(ControlExports, ExposureAndGainReportTheirOwnRanges) {
  const int id = IdOf(family_);
  ASSERT_EQ(zuncamera_open(id), 1);
  RangeOut exposure, gain;
  ASSERT_EQ(zuncamera_pu_ct_get_range(id, ZUN_CT_EXPOSURE, &exposure.supported, &exposure.min,
                                      &exposure.max, &exposure.step, &exposure.def,
                                      &exposure.autoCap),
            1);
  ASSERT_EQ(zuncamera_pu_ct_get_range(id, ZUN_PU_GAIN, &gain.supported, &gain.min, &gain.max,
                                      &gain.step, &gain.def, &gain.autoCap),
            1);
  // the exposure time in the device's 100 µs units, gain in its own
  EXPECT_EQ(exposure.min, 3);
  // In units of 100 µs the limits 3 and 2047 are 0.3 ms and 204.7 ms.
  EXPECT_EQ(exposure.max, 2047);
  EXPECT_EQ(exposure.autoCap, 1);
  EXPECT_EQ(gain.min, 0);
  EXPECT_EQ(gain.max, 100);
  EXPECT_EQ(gain.autoCap, 0);
}

// Each accepted code is set and read back. The refused ones follow, and after each of them the
// last accepted code, 1 for both cameras, must still be read. Code 3 separates the cameras: the
// family camera takes it and the webcam does not.
TEST_F(ControlExports, PowerLineFrequencyCodesRoundTrip) {
  struct Case {
    std::string* camera;
    std::vector<int> accepted;
    std::vector<int> refused;
  } cases[] = {
      {&family_, {2, 3, 0, 1}, {4, -1}},
      {&webcam_, {2, 0, 1}, {3, 4, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.camera);
    const int id = IdOf(*c.camera);
    ASSERT_EQ(zuncamera_open(id), 1);
    int v = kUnset;
    for (int code : c.accepted) {
      ASSERT_EQ(zuncamera_set_frequency(id, code), 1) << code;
      ASSERT_EQ(zuncamera_get_frequency(id, &v), 1);
      EXPECT_EQ(v, code);
    }
    const int last = c.accepted.back();
    for (int code : c.refused) {
      EXPECT_EQ(zuncamera_set_frequency(id, code), 0) << code;
      ASSERT_EQ(zuncamera_get_frequency(id, &v), 1);
      EXPECT_EQ(v, last);
    }
  }
}

TEST_F(ControlExports, PagesWithoutAFrameProviderShowNothing) {
  const int id = IdOf(webcam_);
  ASSERT_EQ(zuncamera_open(id), 1);
  // Valid stream parameters are set first, since all-zero ones would already keep the pages from
  // showing. The 0 below is then due to the absent frame provider.
  ASSERT_EQ(zuncamera_set_preview_params(id, 0, 1, ZUN_MT_YUY2, 640, 480, 30), 1);
  EXPECT_EQ(zuncamera_domodal_device_settings_pages(id, nullptr), 0);
  EXPECT_EQ(zuncamera_domodal_image_settings_pages(id, nullptr), 0);
}

// ---- the property-page round trip with an injected frame --------------------------------

namespace {

// The preview callback writes these while the test thread polls them, hence the atomics. OnFrame
// stores the size before it raises the count, so whoever sees a new count also sees a size at
// least as recent.
std::atomic<int> g_frames{0};
std::atomic<int> g_lastWidth{0};
std::atomic<int> g_lastHeight{0};
void OnFrame(int, int isStill, int, int, int width, int height, int, unsigned char*, int) {
  if (isStill) return;
  g_lastWidth = width;
  g_lastHeight = height;
  ++g_frames;
}

// Polls every 5 ms until the condition holds or the time is up. The condition is tested before the
// deadline, so one that is already true succeeds at once.
template <class Pred>
bool WaitFor(Pred pred, int seconds = 20) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The user's side of the frame: picks a format on the pin, or leaves it.
class ScriptedFrame : public IPropertyFrame {
 public:
  bool ShowPinPages(video::ICaptureDevice& device, video::IPin& pin, void*) override {
    // The call is counted first, so pinCalls shows that the pages were reached even when the frame
    // goes on to answer false.
    ++pinCalls;
    shownDevice = device.Info().displayName;
    if (pick) {
      video::MediaFormat f;
      // The pin's current format is the starting point and only type, width and height are
      // replaced. The rate therefore stays the one set before the pages opened.
      if (!pin.GetFormat(&f)) return false;
      f.subtype = SubtypeOfMediaType(pick->mediaType);
      f.width = pick->width;
      f.height = pick->height;
      pin.SetFormat(f);
    }
    // The hook runs after the pick has been applied. Tests rely on this order to change what the
    // pin reads back, or to unplug the camera, once the new format is already set.
    if (during) during();
    return answer;
  }
  bool ShowDevicePages(video::ICaptureDevice& device, void*) override {
    ++deviceCalls;
    shownDevice = device.Info().displayName;
    return answer;
  }
  bool answer = true;
  // Borrowed, not owned: what it points to must outlive the call that shows the pages. Null means
  // the user leaves the format alone.
  const StreamParams* pick = nullptr;
  std::function<void()> during;
  int pinCalls = 0;
  int deviceCalls = 0;
  std::string shownDevice;
};

// Forwards to the device's pin; reads back a size no list has once told to.
class SkewedPin : public video::IPin {
 public:
  // The wrapped pin is not owned and must outlive this object.
  explicit SkewedPin(video::IPin* inner) : inner_(inner) {}
  video::PinKind Kind() const override { return inner_->Kind(); }
  bool GetCapabilities(std::vector<video::MediaFormat>* caps) override {
    return inner_->GetCapabilities(caps);
  }
  bool SetFormat(const video::MediaFormat& f) override { return inner_->SetFormat(f); }
  bool GetFormat(video::MediaFormat* f) override {
    if (!inner_->GetFormat(f)) return false;
    // Only the read-back is falsified. A pin set to 1280 by 720 then reports 1282 by 720, a size
    // that matches no listed resolution.
    if (skew) f->width += 2;
    return true;
  }
  bool skew = false;

 private:
  video::IPin* inner_;
};

// Each test has its own manager, created by Make rather than SetUp, so that a test can supply its
// own XU factory. The scripted frame, by contrast, is installed globally and has to be taken out
// again in TearDown.
class PropertyPages : public ::testing::Test {
 protected:
  void SetUp() override {
    virt::UnplugAll();
    family_ = virt::Plug("rv1126-2007");
    webcam_ = virt::Plug("uvc");
    g_frames = 0;
    g_lastWidth = 0;
    g_lastHeight = 0;
    frame_ = std::make_shared<ScriptedFrame>();
    SetPropertyFrame(frame_);
  }
  void TearDown() override {
    SetPropertyFrame(nullptr);
    // A test may end before Make has created the manager. Where it exists, previews are stopped
    // before it is destroyed, and a camera that is not running or has no id is simply asked in
    // vain.
    if (m_) {
      for (int id : {kFamily, kWebcam}) m_->StopPreview(id);
    }
    m_.reset();
    for (const auto& n : {family_, webcam_}) virt::ClearFaults(n);
  }

  void Make(XuFactory factory = nullptr) {
    m_ = std::make_unique<CMCameraManager>();
    // Without a factory from the test, every camera gets a null XU controller.
    m_->SetXuFactory(factory ? factory : [](int, int, video::ICaptureDevice*) -> IXuCtrl* {
      return nullptr;
    });
    ASSERT_TRUE(m_->Init());
    {
      std::lock_guard<std::mutex> lock(m_->Mutex());
      // The ids are found by name, so the tests do not depend on the order in which the cameras
      // are listed. Only the webcam is opened afterwards; several tests use the family camera as
      // their example of a listed but closed one.
      for (int i = 0; m_->Camera(i) != nullptr; ++i) {
        if (m_->Camera(i)->displayName == family_) kFamily = i;
        if (m_->Camera(i)->displayName == webcam_) kWebcam = i;
      }
    }
    ASSERT_GE(kFamily, 0);
    ASSERT_GE(kWebcam, 0);
    ASSERT_TRUE(m_->OpenCamera(kWebcam));
    ASSERT_TRUE(m_->SetPreviewCallback(kWebcam, 0, OnFrame));
  }
  // Writes the parameters straight into the camera, bypassing the manager's own setter and
  // whatever it checks. Like the two helpers below, it takes the manager's mutex and must not be
  // called with it held.
  void SetParams(int cam, int stream, StreamParams p) {
    std::lock_guard<std::mutex> lock(m_->Mutex());
    m_->Camera(cam)->streamParams[stream] = p;
  }
  StreamParams Params(int cam, int stream) {
    std::lock_guard<std::mutex> lock(m_->Mutex());
    return m_->Camera(cam)->streamParams[stream];
  }
  bool Running(int cam) {
    std::lock_guard<std::mutex> lock(m_->Mutex());
    return m_->Camera(cam)->pins[0]->grabberAdded;
  }
  // Frames of that size arrive, and go on arriving.
  bool FramesFlowAt(int width, int height) {
    if (!WaitFor([&] { return g_lastWidth == width && g_lastHeight == height; })) return false;
    // Demands more than one further frame: from a count of 10 it waits for 12. The size is then
    // compared again, so a late frame from before a format change cannot pass for the new stream.
    const int f = g_frames.load();
    return WaitFor([f] { return g_frames.load() > f + 1; }) && g_lastWidth == width &&
           g_lastHeight == height;
  }

  int kFamily = -1;
  int kWebcam = -1;
  // The two formats differ in type and size but share rate and enable flag. Picking the second
  // while the first is set must therefore end in exactly the second.
  const StreamParams kYuy2{ZUN_MT_YUY2, 640, 480, 30, true};
  const StreamParams kMjpg{ZUN_MT_MJPEG, 1280, 720, 30, true};
  std::string family_, webcam_;
  std::shared_ptr<ScriptedFrame> frame_;
  std::unique_ptr<CMCameraManager> m_;
};

bool SameFormat(const StreamParams& a, const StreamParams& b) {
  return a.mediaType == b.mediaType && a.width == b.width && a.height == b.height &&
         a.fps == b.fps && a.enable == b.enable;
}

}  // namespace

// A freshly opened camera has default parameters. The pages must not open on them, and the attempt
// must not fill them in.
TEST_F(PropertyPages, ZeroParametersShowNothing) {
  Make();
  EXPECT_FALSE(ShowDeviceSettingsPages(*m_, kWebcam, 0, nullptr));
  EXPECT_EQ(frame_->pinCalls, 0);
  EXPECT_TRUE(SameFormat(Params(kWebcam, 0), StreamParams()));
}

TEST_F(PropertyPages, RateThatReadsBackDifferentShowsNothing) {
  Make();
  SetParams(kWebcam, 0, kMjpg);
  // The pin accepts the format, but its read-back shows another rate than the one asked for. That
  // counts as failure, and the frame is never called.
  ASSERT_TRUE(virt::InjectFault(webcam_, virt::Fault::IntervalSkew, 1));  // 30 reads back 29
  EXPECT_FALSE(ShowDeviceSettingsPages(*m_, kWebcam, 0, nullptr));
  EXPECT_EQ(frame_->pinCalls, 0);
  EXPECT_FALSE(Running(kWebcam));
}

TEST_F(PropertyPages, InvalidPinOrCameraShowsNothing) {
  Make();
  // The parameters are valid, so each refusal below can only come from the pin index, the camera
  // id or the camera not being open.
  SetParams(kWebcam, 0, kYuy2);
  EXPECT_FALSE(ShowDeviceSettingsPages(*m_, kWebcam, 5, nullptr));
  EXPECT_FALSE(ShowDeviceSettingsPages(*m_, kWebcam, -1, nullptr));
  EXPECT_FALSE(ShowDeviceSettingsPages(*m_, 7, 0, nullptr));
  EXPECT_FALSE(ShowDeviceSettingsPages(*m_, kFamily, 0, nullptr));  // not open
  EXPECT_EQ(frame_->pinCalls, 0);
}

// Follows the whole round trip. The preview stops, the pages show, the pin's new format is found
// in the camera's lists and becomes stream 0's parameters, and the preview starts again with it.
TEST_F(PropertyPages, PickedListedFormatIsTakenAndTheRunningPreviewRestartsWithIt) {
  Make();
  SetParams(kWebcam, 0, kYuy2);
  ASSERT_TRUE(m_->StartPreview(kWebcam));
  ASSERT_TRUE(FramesFlowAt(640, 480));
  frame_->pick = &kMjpg;
  // Running locks the manager's mutex on the thread that shows the pages. The pages must therefore
  // be shown with that mutex released, or this would deadlock.
  frame_->during = [this] { EXPECT_FALSE(Running(kWebcam)) << "stopped while the pages show"; };
  EXPECT_TRUE(ShowDeviceSettingsPages(*m_, kWebcam, 0, nullptr));
  EXPECT_EQ(frame_->pinCalls, 1);
  EXPECT_EQ(frame_->shownDevice, webcam_);
  // the rate and the enable flag stay
  EXPECT_TRUE(SameFormat(Params(kWebcam, 0), kMjpg));
  EXPECT_TRUE(Running(kWebcam));
  EXPECT_TRUE(FramesFlowAt(1280, 720));
}

TEST_F(PropertyPages, PinIsSetToStreamZeroBeforeThePagesShow) {
  Make();
  SetParams(kWebcam, 0, kMjpg);
  video::MediaFormat seen;
  // The format is read inside the hook, at the moment a user would see the pages. Nothing is
  // picked, so what is read was set by the code under test.
  frame_->during = [&] {
    std::lock_guard<std::mutex> lock(m_->Mutex());
    m_->Camera(kWebcam)->pins[0]->pin->GetFormat(&seen);
  };
  EXPECT_TRUE(ShowDeviceSettingsPages(*m_, kWebcam, 0, nullptr));
  EXPECT_EQ(seen.width, 1280);
  EXPECT_EQ(seen.height, 720);
  EXPECT_EQ(MediaTypeOfSubtype(seen.subtype), ZUN_MT_MJPEG);
  EXPECT_FALSE(Running(kWebcam)) << "a stopped preview is not started by the pages";
}

TEST_F(PropertyPages, FormatOutsideTheListsChangesNothing) {
  Make();
  SetParams(kWebcam, 0, kYuy2);
  video::IPin* real = nullptr;
  std::unique_ptr<SkewedPin> skewed;
  {
    std::lock_guard<std::mutex> lock(m_->Mutex());
    real = m_->Camera(kWebcam)->pins[0]->pin;
    skewed = std::make_unique<SkewedPin>(real);
    m_->Camera(kWebcam)->pins[0]->pin = skewed.get();
  }
  frame_->pick = &kMjpg;
  // The skew starts only once the pages are up. Earlier, the read-back check that precedes them
  // would already have failed. The picked size comes back as 1282 by 720, so the old parameters
  // stay, yet the call returns true because the frame itself succeeded.
  frame_->during = [&] { skewed->skew = true; };
  EXPECT_TRUE(ShowDeviceSettingsPages(*m_, kWebcam, 0, nullptr));
  EXPECT_TRUE(SameFormat(Params(kWebcam, 0), kYuy2));
  // The real pin goes back before the wrapper is destroyed at the end of the test; otherwise
  // TearDown would stop the preview through a dangling pointer.
  std::lock_guard<std::mutex> lock(m_->Mutex());
  m_->Camera(kWebcam)->pins[0]->pin = real;
}

// Two ways to fail after the preview has been stopped: the pin refuses the format, so the pages
// never show, or the frame answers false. Either way the call returns false, the parameters stay,
// and the preview must be running again.
TEST_F(PropertyPages, RefusedFormatOrClosedFrameRestartsTheRunningPreview) {
  struct Case {
    const char* what;
    bool refuseFormat;
    bool frameAnswers;
    int pinCalls;
  } cases[] = {
      {"format refused", true, true, 0},
      {"frame not shown", false, false, 1},
  };
  Make();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    frame_->pinCalls = 0;
    frame_->answer = c.frameAnswers;
    SetParams(kWebcam, 0, kYuy2);
    ASSERT_TRUE(m_->StartPreview(kWebcam));
    ASSERT_TRUE(FramesFlowAt(640, 480));
    if (c.refuseFormat) {
      // Injected only once frames are flowing, so that it meets the format set for the pages and
      // not the one of the first start.
      ASSERT_TRUE(virt::InjectFault(webcam_, virt::Fault::SetFormat, 1));
    }
    EXPECT_FALSE(ShowDeviceSettingsPages(*m_, kWebcam, 0, nullptr));
    EXPECT_EQ(frame_->pinCalls, c.pinCalls);
    EXPECT_TRUE(SameFormat(Params(kWebcam, 0), kYuy2));
    EXPECT_TRUE(Running(kWebcam));
    const int f = g_frames.load();
    // The last size seen was already 640 by 480 before the pages, so it proves nothing here. Only
    // a rising count shows that the restarted preview delivers.
    EXPECT_TRUE(WaitFor([f] { return g_frames.load() > f + 1; }));
    ASSERT_TRUE(m_->StopPreview(kWebcam));
  }
}

namespace {
// A two-stream unit: stream 1 is started by command, stream 0 on pin 0.
class TwoStreamXu : public IXuCtrl {
 public:
  TwoStreamXu() : IXuCtrl(0, 0) {}
  int GetStreamMode() override { return 2; }
  int GetStreamCount() override { return 2; }
  bool SetStreamFormat(int, int, int, int, int) override { return true; }
  bool StartStream(int) override {
    ++starts;
    return true;
  }
  bool StopStream(int) override { return true; }
  bool IsWork() override { return true; }
  // Static, so the test can read it without a pointer to the object the factory made. It outlives
  // that object and must be zeroed before counting.
  static std::atomic<int> starts;
};
std::atomic<int> TwoStreamXu::starts{0};
}  // namespace

TEST_F(PropertyPages, MultiStreamRestartKeepsTheEnableFlags) {
  Make([this](int, int, video::ICaptureDevice* dev) -> IXuCtrl* {
    // Only the family camera gets the two-stream unit; the webcam is left without one.
    return dev->Info().displayName == family_ ? new TwoStreamXu : nullptr;
  });
  m_->SetPauseMs(0);
  ASSERT_TRUE(m_->OpenCamera(kFamily));
  ASSERT_TRUE(m_->SetPreviewCallback(kFamily, 0, OnFrame));
  const StreamParams s0{ZUN_MT_H264, 1920, 1080, 30, true};
  const StreamParams s1{ZUN_MT_H264, 640, 360, 15, true};
  SetParams(kFamily, 0, s0);
  SetParams(kFamily, 1, s1);
  ASSERT_TRUE(m_->StartPreview(kFamily));
  // The first StartPreview has already counted. Zeroed here, the counter holds only the restart's
  // commands: one, for stream 1, as stream 0 runs on the pin without a start command.
  TwoStreamXu::starts = 0;
  EXPECT_TRUE(ShowDeviceSettingsPages(*m_, kFamily, 0, nullptr));
  EXPECT_TRUE(Params(kFamily, 0).enable);
  EXPECT_TRUE(Params(kFamily, 1).enable);
  EXPECT_EQ(TwoStreamXu::starts.load(), 1) << "stream 1 started again";
  EXPECT_TRUE(Running(kFamily));
  ASSERT_TRUE(m_->StopPreview(kFamily));
}

// No stream parameters are set, as these pages concern the device and not a pin. Of the five calls
// only the first and the one answered false reach the frame, which makes deviceCalls 2 at the end.
TEST_F(PropertyPages, ImagePagesShowTheOpenDevice) {
  Make();
  EXPECT_TRUE(ShowImageSettingsPages(*m_, kWebcam, nullptr));
  EXPECT_EQ(frame_->deviceCalls, 1);
  EXPECT_EQ(frame_->shownDevice, webcam_);
  EXPECT_FALSE(ShowImageSettingsPages(*m_, kFamily, nullptr));  // not open
  EXPECT_FALSE(ShowImageSettingsPages(*m_, 9, nullptr));
  frame_->answer = false;
  EXPECT_FALSE(ShowImageSettingsPages(*m_, kWebcam, nullptr));
  SetPropertyFrame(nullptr);
  EXPECT_FALSE(ShowImageSettingsPages(*m_, kWebcam, nullptr));
  EXPECT_EQ(frame_->deviceCalls, 2);
}

// Removing the webcam while its pages show can hand its id to the family camera. The code must
// notice that the camera it began with is gone, and neither restart nor reconfigure whatever now
// sits at that id.
TEST_F(PropertyPages, CameraUnpluggedWhileThePagesShowIsNotRestarted) {
  Make();
  ASSERT_TRUE(m_->OpenCamera(kFamily));
  SetParams(kWebcam, 0, kYuy2);
  ASSERT_TRUE(m_->StartPreview(kWebcam));
  ASSERT_TRUE(FramesFlowAt(640, 480));
  const int webcam = kWebcam;
  frame_->pick = &kMjpg;
  frame_->during = [&] {
    ASSERT_TRUE(virt::Unplug(webcam_));
    bool changed = false;
    ASSERT_TRUE(m_->OnDeviceChanged(&changed));
    EXPECT_TRUE(changed);
  };
  EXPECT_FALSE(ShowDeviceSettingsPages(*m_, webcam, 0, nullptr));
  EXPECT_EQ(frame_->pinCalls, 1);
  // the camera left the list; the family camera, whatever its id now, was not touched
  std::lock_guard<std::mutex> lock(m_->Mutex());
  int found = 0;
  for (int i = 0; m_->Camera(i) != nullptr; ++i) {
    const CMCamera& cam = *m_->Camera(i);
    EXPECT_NE(cam.displayName, webcam_);
    if (cam.displayName != family_) continue;
    ++found;
    kFamily = i;
    // A restart or the picked MJPG format applied to the wrong camera would show here: the family
    // camera was opened but never started, and its parameters were never set.
    EXPECT_FALSE(cam.pins[0]->grabberAdded);
    EXPECT_TRUE(SameFormat(cam.streamParams[0], StreamParams()));
  }
  EXPECT_EQ(found, 1);
  // The ids are brought up to date for TearDown, which stops the previews by id.
  kWebcam = -1;
}

// The lookups run with the manager's mutex held by the caller, so they must not lock it
// themselves. This also keeps the list reference below valid throughout the test.
TEST_F(PropertyPages, FormatIndexLookups) {
  Make();
  std::lock_guard<std::mutex> lock(m_->Mutex());
  const MediaTypeList& list = m_->Camera(kWebcam)->pins[0]->mediaTypes;
  ASSERT_GE(list.size(), 2u);
  const Guid mjpg = SubtypeMjpg(), yuy2 = SubtypeYuy2();
  struct Case {
    const char* what;
    int camera, pin;
    Guid subtype;
    int expected;
  } types[] = {
      {"MJPG first", kWebcam, 0, mjpg, 0},
      {"YUY2 second", kWebcam, 0, yuy2, 1},
      {"absent subtype", kWebcam, 0, SubtypeOfMediaType(ZUN_MT_H265), -1},
      {"invalid pin", kWebcam, 3, mjpg, -1},
      {"invalid camera", 9, 0, mjpg, -1},
      {"camera not open", kFamily, 0, mjpg, -1},
  };
  for (const Case& c : types) {
    EXPECT_EQ(FindMediaTypeIndex(*m_, c.camera, c.pin, c.subtype), c.expected) << c.what;
  }
  const CMResolution& lastRes = list[0].resolutions.back();
  // The last entry is looked up because it tests the full length of the search; a width one pixel
  // larger must then find nothing.
  const int last = static_cast<int>(list[0].resolutions.size()) - 1;
  EXPECT_EQ(FindResolutionIndex(*m_, kWebcam, 0, 0, lastRes.width, lastRes.height), last);
  EXPECT_EQ(FindResolutionIndex(*m_, kWebcam, 0, 0, lastRes.width + 1, lastRes.height), -1);
  EXPECT_EQ(FindResolutionIndex(*m_, kWebcam, 0, -1, lastRes.width, lastRes.height), -1);
  // The type index is tried just outside both ends. With two types listed, 0 and 1 are valid, and
  // -1 and 2 must both give -1.
  EXPECT_EQ(FindResolutionIndex(*m_, kWebcam, 0, static_cast<int>(list.size()), lastRes.width,
                                lastRes.height),
            -1);
  EXPECT_EQ(FindResolutionIndex(*m_, kWebcam, 7, 0, lastRes.width, lastRes.height), -1);
}
