// The exported interface as the program sees it: libzunds.so and zuncamera.h, with the
// virtual cameras of the platform layer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "oskora/platform/virtual_camera.h"
#include "zuncamera.h"

namespace virt = oskora::platform::video::virt;

namespace {

// Differs from the 0 that presets write, so an untouched output and a preset one can be told
// apart.
constexpr int kUnset = 77;

// One set of output arguments, filled with known markers before a call. The 7.5 is exact in
// binary, so the doubles can be compared with ==. The text is filled with 'x' and has no
// terminator, so it isn't a valid string until an export writes one.
struct Out {
  int a = kUnset, b = kUnset, c = kUnset, d = kUnset, e = kUnset, f = kUnset;
  int mask[64];
  double x = 7.5, y = 7.5;
  char text[ZUNCAMERA_TEXT_MAX];
  Out() {
    for (int& m : mask) m = kUnset;
    std::memset(text, 'x', sizeof text);
  }
};

// One export: its call with camera id `cam`, and which outputs it presets to 0.
struct Row {
  // Used in the failure messages, as the loop over the table would otherwise not tell which export
  // failed.
  const char* name;
  std::function<int(Out&, int cam)> call;
  // Pointers to members name a field rather than an address, so the same row works with whichever
  // Out object the call is given.
  std::vector<int Out::*> presets;
  // False for exports without a camera argument. These can succeed once the library is initialised
  // whatever id is passed, so the invalid id test has to skip them.
  bool takesCamera = true;
};

// The calls are wrapped to share one signature: unused parameters stay unnamed, and exports that
// answer with a bool are turned into 1 or 0. The preset lists are part of the expected behaviour.
// For example, get_media_type_count must write 0 to its output when it fails, while
// get_stream_count must leave 77 there. A new export needs a row here to be covered by the failure
// checks.
std::vector<Row> AllExports() {
  using O = Out;
  return {
      {"get_version", [](O& o, int) { return zuncamera_get_version(o.text); }, {}, false},
      {"get_camera_count", [](O& o, int) { return zuncamera_get_camera_count(&o.a); }, {}, false},
      {"get_camera_name", [](O& o, int c) { return zuncamera_get_camera_name(c, o.text); }, {}},
      {"get_camera_vid_pid", [](O& o, int c) { return zuncamera_get_camera_vid_pid(c, &o.a, &o.b); },
       {&O::a, &O::b}},
      {"open", [](O&, int c) { return zuncamera_open(c); }, {}},
      {"get_stream_count", [](O& o, int c) { return zuncamera_get_stream_count(c, &o.a); }, {}},
      {"close", [](O&, int c) { return zuncamera_close(c); }, {}},
      {"get_media_type_count", [](O& o, int c) { return zuncamera_get_media_type_count(c, &o.a); },
       {&O::a}},
      {"get_media_type_value",
       [](O& o, int c) { return zuncamera_get_media_type_value(c, 0, &o.a); }, {&O::a}},
      {"get_resolution_count",
       [](O& o, int c) { return zuncamera_get_resolution_count(c, 1, &o.a); }, {&O::a}},
      {"get_resolution_value",
       [](O& o, int c) { return zuncamera_get_resolution_value(c, 1, 0, &o.a, &o.b); },
       {&O::a, &O::b}},
      {"get_fps_count",
       [](O& o, int c) { return zuncamera_get_fps_count(c, 1, 640, 480, &o.a); }, {&O::a}},
      {"get_fps_value",
       [](O& o, int c) { return zuncamera_get_fps_value(c, 1, 640, 480, 0, &o.a); }, {&O::a}},
      {"get_stream_media_type_count",
       [](O& o, int c) { return zuncamera_get_stream_media_type_count(c, 0, &o.a); }, {&O::a}},
      {"get_stream_media_type_value",
       [](O& o, int c) { return zuncamera_get_stream_media_type_value(c, 0, 0, &o.a); }, {&O::a}},
      {"get_stream_resolution_count",
       [](O& o, int c) { return zuncamera_get_stream_resolution_count(c, 0, 3, &o.a); }, {&O::a}},
      {"get_stream_resolution_value",
       [](O& o, int c) { return zuncamera_get_stream_resolution_value(c, 0, 3, 0, &o.a, &o.b); },
       {&O::a, &O::b}},
      {"get_stream_fps_count",
       [](O& o, int c) { return zuncamera_get_stream_fps_count(c, 0, 3, 1920, 1080, &o.a); },
       {&O::a}},
      {"get_stream_fps_value",
       [](O& o, int c) { return zuncamera_get_stream_fps_value(c, 0, 3, 1920, 1080, 0, &o.a); },
       {&O::a}},
      {"is_support_still_capture",
       [](O& o, int c) { return zuncamera_is_support_still_capture(c, &o.a); }, {}},
      {"get_still_pin_media_type_count",
       [](O& o, int c) { return zuncamera_get_still_pin_media_type_count(c, &o.a); }, {}},
      {"get_still_pin_media_type_value",
       [](O& o, int c) { return zuncamera_get_still_pin_media_type_value(c, 0, &o.a); }, {&O::a}},
      {"get_still_pin_resolution_count",
       [](O& o, int c) { return zuncamera_get_still_pin_resolution_count(c, 1, &o.a); }, {&O::a}},
      {"get_still_pin_resolution_value",
       [](O& o, int c) { return zuncamera_get_still_pin_resolution_value(c, 1, 0, &o.a, &o.b); },
       {&O::a, &O::b}},
      {"get_still_pin_fps_count",
       [](O& o, int c) { return zuncamera_get_still_pin_fps_count(c, 1, 1920, 1080, &o.a); },
       {&O::a}},
      {"get_still_pin_fps_value",
       [](O& o, int c) { return zuncamera_get_still_pin_fps_value(c, 1, 1920, 1080, 0, &o.a); },
       {&O::a}},
      {"set_preview_params",
       [](O&, int c) { return zuncamera_set_preview_params(c, 0, 1, 1, 640, 480, 30); }, {}},
      {"get_preview_params",
       [](O& o, int c) { return zuncamera_get_preview_params(c, 0, &o.a, &o.b, &o.c, &o.d, &o.e); },
       {}},
      {"set_still_pin_params",
       [](O&, int c) { return zuncamera_set_still_pin_params(c, 1, 1, 640, 480, 15); }, {}},
      {"set_preview_callback", [](O&, int c) { return zuncamera_set_preview_callback(c, nullptr); },
       {}},
      {"start_preview", [](O&, int c) { return zuncamera_start_preview(c); }, {}},
      {"stop_preview", [](O&, int c) { return zuncamera_stop_preview(c); }, {}},
      {"capture_still_image", [](O&, int c) { return zuncamera_capture_still_image(c); }, {}},
      {"get_fps_bps", [](O& o, int c) { return zuncamera_get_fps_bps(c, 0, &o.x, &o.y); }, {}},
      {"get_interval_fps", [](O& o, int c) { return zuncamera_get_interval_fps(c, 0, &o.x); }, {}},
      {"pu_ct_get_range",
       [](O& o, int c) {
         // This call needs six integer outputs, which is why Out has fields a to f.
         return zuncamera_pu_ct_get_range(c, 0, &o.a, &o.b, &o.c, &o.d, &o.e, &o.f);
       },
       {}},
      {"pu_ct_get", [](O& o, int c) { return zuncamera_pu_ct_get(c, 0, &o.a, &o.b); }, {}},
      {"pu_ct_set", [](O&, int c) { return zuncamera_pu_ct_set(c, 0, 1, 2); }, {}},
      {"set_frequency", [](O&, int c) { return zuncamera_set_frequency(c, 1); }, {}},
      {"get_frequency", [](O& o, int c) { return zuncamera_get_frequency(c, &o.a); }, {}},
      {"domodal_device_settings_pages",
       [](O&, int c) { return zuncamera_domodal_device_settings_pages(c, nullptr); }, {}},
      {"domodal_image_settings_pages",
       [](O&, int c) { return zuncamera_domodal_image_settings_pages(c, nullptr); }, {}},
      {"eu_support", [](O& o, int c) { return zuncamera_eu_support(c, 0, &o.a); }, {}},
      {"set_bps", [](O&, int c) { return zuncamera_set_bps(c, 0, 1000); }, {}},
      {"set_gop", [](O&, int c) { return zuncamera_set_gop(c, 0, 30); }, {}},
      {"set_fps", [](O&, int c) { return zuncamera_set_fps(c, 0, 30); }, {}},
      {"set_flip", [](O&, int c) { return zuncamera_set_flip(c, 1); }, {}},
      {"get_flip", [](O& o, int c) { return zuncamera_get_flip(c, &o.a); }, {}},
      {"set_mirror", [](O&, int c) { return zuncamera_set_mirror(c, 1); }, {}},
      {"get_mirror", [](O& o, int c) { return zuncamera_get_mirror(c, &o.a); }, {}},
      {"set_face_tracking", [](O&, int c) { return zuncamera_set_face_tracking(c, 1); }, {}},
      {"get_face_tracking", [](O& o, int c) { return zuncamera_get_face_tracking(c, &o.a); }, {}},
      {"set_sound_tracking", [](O&, int c) { return zuncamera_set_sound_tracking(c, 1); }, {}},
      {"get_sound_tracking", [](O& o, int c) { return zuncamera_get_sound_tracking(c, &o.a); }, {}},
      {"get_fw_version", [](O& o, int c) { return zuncamera_get_fw_version(c, o.text); }, {}},
      {"get_mid", [](O& o, int c) { return zuncamera_get_mid(c, o.text); }, {}},
      {"set_auto_focus", [](O&, int c) { return zuncamera_set_auto_focus(c, 1); }, {}},
      {"get_auto_focus", [](O& o, int c) { return zuncamera_get_auto_focus(c, &o.a); }, {}},
      {"get_auto_focus_mode", [](O& o, int c) { return zuncamera_get_auto_focus_mode(c, &o.a); }, {}},
      {"set_pip", [](O&, int c) { return zuncamera_set_pip(c, 1); }, {}},
      {"get_pip", [](O& o, int c) { return zuncamera_get_pip(c, &o.a); }, {}},
      {"set_hide_mode", [](O&, int c) { return zuncamera_set_hide_mode(c, 1); }, {}},
      {"get_hide_mode", [](O& o, int c) { return zuncamera_get_hide_mode(c, &o.a); }, {}},
      {"set_sensor", [](O&, int c) { return zuncamera_set_sensor(c, 1); }, {}},
      {"get_sensor", [](O& o, int c) { return zuncamera_get_sensor(c, &o.a); }, {}},
      {"set_doa_test", [](O&, int c) { return zuncamera_set_doa_test(c, 1); }, {}},
      {"get_doa_test", [](O& o, int c) { return zuncamera_get_doa_test(c, &o.a); }, {}},
      {"get_sensor_count", [](O& o, int c) { return zuncamera_get_sensor_count(c, &o.a) ? 1 : 0; },
       {}},
      {"get_sensor_type",
       [](O& o, int c) { return zuncamera_get_sensor_type(c, 0, &o.a) ? 1 : 0; }, {}},
      {"get_canvas_mask", [](O& o, int c) { return zuncamera_get_canvas_mask(c, o.mask, &o.a); }, {}},
      {"get_canvas", [](O& o, int c) { return zuncamera_get_canvas(c, &o.a); }, {}},
      {"set_canvas", [](O&, int c) { return zuncamera_set_canvas(c, 1); }, {}},
      {"get_hand_gesture_mask",
       [](O& o, int c) { return zuncamera_get_hand_gesture_mask(c, o.mask, &o.a); }, {}},
      {"get_hand_gesture", [](O& o, int c) { return zuncamera_get_hand_gesture(c, &o.a); }, {}},
      {"set_hand_gesture", [](O&, int c) { return zuncamera_set_hand_gesture(c, 1); }, {}},
      {"get_sub1_ai_mask", [](O& o, int c) { return zuncamera_get_sub1_ai_mask(c, o.mask, &o.a); },
       {}},
      {"get_sub1_ai", [](O& o, int c) { return zuncamera_get_sub1_ai(c, &o.a); }, {}},
      {"set_sub1_ai", [](O&, int c) { return zuncamera_set_sub1_ai(c, 1); }, {}},
      {"get_mosaic_mask", [](O& o, int c) { return zuncamera_get_mosaic_mask(c, o.mask, &o.a); }, {}},
      {"get_mosaic", [](O& o, int c) { return zuncamera_get_mosaic(c, &o.a); }, {}},
      {"set_mosaic", [](O&, int c) { return zuncamera_set_mosaic(c, 1); }, {}},
      {"get_acoustic_baffle_count",
       [](O& o, int c) { return zuncamera_get_acoustic_baffle_count(c, &o.a); }, {}},
      {"get_acoustic_baffle_name",
       [](O& o, int c) { return zuncamera_get_acoustic_baffle_name(c, 0, &o.a); }, {}},
      {"get_audio_mode_mask",
       [](O& o, int c) { return zuncamera_get_audio_mode_mask(c, o.mask, &o.a); }, {}},
      {"get_audio_mode",
       [](O& o, int c) { return zuncamera_get_audio_mode(c, &o.a, &o.b, &o.c); }, {}},
      {"set_audio_mode", [](O&, int c) { return zuncamera_set_audio_mode(c, 1, 1, 1); }, {}},
      {"get_factory_test_mask",
       [](O& o, int c) { return zuncamera_get_factory_test_mask(c, o.mask, &o.a); }, {}},
      {"set_factory_test", [](O& o, int c) { return zuncamera_set_factory_test(c, o.mask, 1); }, {}},
      {"get_factory_test",
       [](O& o, int c) { return zuncamera_get_factory_test(c, o.mask, &o.a); }, {}},
  };
}

// Every call answers 0; preset outputs read 0 and every other output is untouched.
void ExpectAllFail(int cam, bool cameraExportsOnly) {
  for (const auto& row : AllExports()) {
    // Lets the caller leave out the exports that don't depend on an id.
    if (cameraExportsOnly && !row.takesCamera) continue;
    // A new object for each row, so a value written by one export can't be blamed on, or hidden
    // by, the next.
    Out o;
    EXPECT_EQ(row.call(o, cam), 0) << row.name << " camera " << cam;
    // Compares all six integers, including those the export never received. For
    // get_camera_vid_pid, a and b must read 0 while c to f still hold 77.
    for (int Out::*m : {&Out::a, &Out::b, &Out::c, &Out::d, &Out::e, &Out::f}) {
      bool preset = false;
      for (auto p : row.presets) preset = preset || p == m;
      EXPECT_EQ(o.*m, preset ? 0 : kUnset) << row.name << " camera " << cam;
    }
    // No row presets the mask, the double or the text, so these must still hold the constructor's
    // markers.
    EXPECT_EQ(o.mask[0], kUnset) << row.name;
    EXPECT_EQ(o.x, 7.5) << row.name;
    EXPECT_EQ(o.text[0], 'x') << row.name;
  }
}

// Written by the frame callback and read by the test thread, hence atomic.
std::atomic<int> g_frames{0};
std::atomic<int> g_badStream{0};
std::atomic<int> g_width{0};
void OnFrame(int, int isStill, int stream, int mediaType, int width, int, int, unsigned char*,
             int) {
  // Still images are left out of the counters, so the tests measure preview frames alone.
  if (isStill) return;
  // Mismatches are counted here and asserted in the test body. The MJPEG preview of the
  // notification test raises this counter as well, so the H264 test zeroes it first and is the one
  // that reads it.
  if (stream != 0 || mediaType != ZUN_MT_H264) ++g_badStream;
  // Stored before the frame is counted, so a test that has waited for a frame finds a width
  // already set.
  g_width = width;
  ++g_frames;
}

// Checks pred first and the clock second, sleeping 5 ms between rounds. A condition that already
// holds costs no wait, and one that never holds ends in false once the given seconds have passed.
template <class Pred>
bool WaitFor(Pred pred, int seconds = 10) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace

// Before any test: the library is loaded but has not been initialised in this process.
class BeforeInit : public ::testing::Environment {
 public:
  // GoogleTest runs the set-up of global environments before the first test, which makes this the
  // place to see the library before any init. The state can't be recreated later in the process,
  // because uninit keeps the camera list.
  void SetUp() override {
    // Found without a Plug call, so the virtual platform already has this camera at start.
    const std::string family = virt::FindCamera("rv1126-2007");
    ASSERT_FALSE(family.empty());
    // An empty log shows that neither loading the library nor its static initialisers touched the
    // camera.
    EXPECT_TRUE(virt::CallLog(family).empty()) << "loading the library did device I/O";
    // With false, the version and the camera count are checked too: before init they fail like the
    // rest.
    ExpectAllFail(0, false);
    zuncamera_set_device_changed_callback(nullptr);  // no gate, nothing to answer
    zuncamera_uninit();                                // harmless before init
    // Repeated to show that the two calls above did not bring the library into a state where an
    // export answers.
    ExpectAllFail(0, false);
    // Checked again at the end, so the refused exports are known to have failed without talking to
    // the device.
    EXPECT_TRUE(virt::CallLog(family).empty());
  }
};
// The initialiser runs before main, so the environment is registered in time for RUN_ALL_TESTS.
// GoogleTest takes ownership of the object and deletes it; nothing here may delete it.
const auto* const g_beforeInit = ::testing::AddGlobalTestEnvironment(new BeforeInit);

// Every test starts from the same three cameras, in this order.
class ZunCameraExports : public ::testing::Test {
 protected:
  // Only the cameras are prepared; each test calls zuncamera_init itself, after the plugging, so
  // that its enumeration finds them. The order gives id 0 to rv1126-2007, 1 to hi3519 and 2 to the
  // webcam, and the tests use these numbers directly.
  void SetUp() override {
    virt::UnplugAll();
    for (const char* p : {"rv1126-2007", "hi3519", "uvc"}) ASSERT_FALSE(virt::Plug(p).empty());
  }
};

TEST_F(ZunCameraExports, InitTwiceVersionAndUninit) {
  ASSERT_EQ(zuncamera_init(), 1);
  // A second init without an uninit between is refused, so each test has to end with
  // zuncamera_uninit for the next one's init to answer 1.
  EXPECT_EQ(zuncamera_init(), 0);
  char v[ZUNCAMERA_TEXT_MAX];
  // A null buffer is refused even while the library is initialised.
  EXPECT_EQ(zuncamera_get_version(nullptr), 0);
  ASSERT_EQ(zuncamera_get_version(v), 1);
  EXPECT_STREQ(v, "1.4.108");
  int n = -1;
  EXPECT_EQ(zuncamera_get_camera_count(&n), 1);
  EXPECT_EQ(n, 3);
  zuncamera_uninit();
  // The version is gated by init: the same call with the same buffer answered 1 before the uninit.
  EXPECT_EQ(zuncamera_get_version(v), 0);
  int vid = 0, pid = 0;
  // Id 2 is the webcam, the last one plugged. Its ids remain readable because uninit doesn't empty
  // the list.
  EXPECT_EQ(zuncamera_get_camera_vid_pid(2, &vid, &pid), 1);  // the kept list answers
  EXPECT_EQ(vid, 0xF0CB);
}

TEST_F(ZunCameraExports, InvalidIdsFailEveryCameraExport) {
  ASSERT_EQ(zuncamera_init(), 1);
  int n = 0;
  ASSERT_EQ(zuncamera_get_camera_count(&n), 1);
  // The two ids lie just outside the valid range: with three cameras the valid ones are 0 to 2, so
  // -1 and 3 must be refused. The version and count exports are skipped because they work after
  // init.
  ExpectAllFail(-1, true);
  ExpectAllFail(n, true);
  zuncamera_uninit();
}

TEST_F(ZunCameraExports, FormatsStreamsAndParameters) {
  ASSERT_EQ(zuncamera_init(), 1);
  int count = -1;
  // A closed camera with a valid id is no error here: the call succeeds with a count of 0, unlike
  // the same call before init or with a bad id.
  EXPECT_EQ(zuncamera_get_media_type_count(0, &count), 1);  // not open: empty list
  EXPECT_EQ(count, 0);
  ASSERT_EQ(zuncamera_open(0), 1);
  ASSERT_EQ(zuncamera_get_media_type_count(0, &count), 1);
  // Must be fatal, because the loop below fills an array of exactly four elements.
  ASSERT_EQ(count, 4);
  int types[4];
  for (int i = 0; i < 4; ++i) ASSERT_EQ(zuncamera_get_media_type_value(0, i, &types[i]), 1);
  EXPECT_EQ(types[0], ZUN_MT_MJPEG);
  EXPECT_EQ(types[1], ZUN_MT_YUY2);
  EXPECT_EQ(types[2], ZUN_MT_H264);
  EXPECT_EQ(types[3], ZUN_MT_H265);
  int mt = 5;
  // A negative index is refused, and the output is preset all the same, so the 5 becomes 0.
  EXPECT_EQ(zuncamera_get_media_type_value(0, -1, &mt), 0);
  EXPECT_EQ(mt, 0);

  int w = 0, h = 0;
  ASSERT_EQ(zuncamera_get_resolution_value(0, ZUN_MT_MJPEG, 0, &w, &h), 1);
  EXPECT_EQ(w, 1920);
  EXPECT_EQ(h, 1080);
  EXPECT_EQ(zuncamera_get_fps_count(0, ZUN_MT_MJPEG, 1920, 1080, &count), 1);
  // Three rates make the valid indexes 0 to 2. Index 2 gives 15 below, and index 3 is the first to
  // be refused.
  EXPECT_EQ(count, 3);
  int fps = 0;
  EXPECT_EQ(zuncamera_get_fps_value(0, ZUN_MT_MJPEG, 1920, 1080, 2, &fps), 1);
  EXPECT_EQ(fps, 15);
  EXPECT_EQ(zuncamera_get_fps_value(0, ZUN_MT_MJPEG, 1920, 1080, 3, &fps), 0);
  // A size the camera doesn't offer is a failure, not an empty list, and the count is preset from
  // 3 to 0.
  EXPECT_EQ(zuncamera_get_fps_count(0, ZUN_MT_MJPEG, 333, 111, &count), 0);
  EXPECT_EQ(count, 0);
  // NV12 isn't among the four types listed above, so asking for its sizes fails.
  EXPECT_EQ(zuncamera_get_resolution_count(0, ZUN_MT_NV12, &count), 0);

  int streams = 0;
  ASSERT_EQ(zuncamera_get_stream_count(0, &streams), 1);
  ASSERT_EQ(streams, 3);
  // Three streams with two types each make six entries, so the four types counted for the whole
  // camera are not simply the sum over its streams.
  for (int s = 0; s < 3; ++s) {
    EXPECT_EQ(zuncamera_get_stream_media_type_count(0, s, &count), 1);
    EXPECT_EQ(count, 2) << s;
  }
  // Streams are numbered from 0, so 3 is the first invalid one.
  EXPECT_EQ(zuncamera_get_stream_media_type_count(0, 3, &count), 0);

  // The 9s make sure the zeros checked next were written by the call and not left from the start.
  int e = 9, t = 9, pw = 9, ph = 9, pf = 9;
  EXPECT_EQ(zuncamera_get_preview_params(0, 1, &e, &t, &pw, &ph, &pf), 1);
  EXPECT_EQ(e + t + pw + ph + pf, 0);  // never set: all zero
  // The stream index is checked against the streams of the open camera, so 3 is refused here as
  // well.
  EXPECT_EQ(zuncamera_set_preview_params(0, 3, 1, ZUN_MT_H264, 640, 360, 15), 0);
  // The enable argument is taken as a truth value: 5 is accepted and reads back as 1.
  EXPECT_EQ(zuncamera_set_preview_params(0, 1, 5, ZUN_MT_H264, 640, 360, 15), 1);
  EXPECT_EQ(zuncamera_get_preview_params(0, 1, &e, &t, &pw, &ph, &pf), 1);
  EXPECT_EQ(e, 1);
  EXPECT_EQ(t, ZUN_MT_H264);
  EXPECT_EQ(pw, 640);
  EXPECT_EQ(pf, 15);

  int still = 0;
  // The camera has to be open for this answer; the device change tests get 0 for the same camera
  // model before open.
  EXPECT_EQ(zuncamera_is_support_still_capture(0, &still), 1);
  EXPECT_EQ(still, 1);
  EXPECT_EQ(zuncamera_get_still_pin_media_type_count(0, &count), 1);
  EXPECT_EQ(count, 2);
  // the webcam: no still pin, still parameters accepted all the same
  ASSERT_EQ(zuncamera_open(2), 1);
  EXPECT_EQ(zuncamera_set_still_pin_params(2, 1, 1, 640, 480, 15), 1);
  // This export doesn't preset its output, so on failure the 42 must survive. Compare the
  // resolution and rate counts above, which are set to 0 when they fail.
  count = 42;
  EXPECT_EQ(zuncamera_get_still_pin_media_type_count(2, &count), 0);
  EXPECT_EQ(count, 42);
  // The answer is a bool here rather than the 1 or 0 of the other exports.
  EXPECT_EQ(zuncamera_get_sensor_count(2, &count), false);  // no extension unit
  EXPECT_EQ(zuncamera_close(0), 1);
  EXPECT_EQ(zuncamera_close(2), 1);
  zuncamera_uninit();
}

TEST_F(ZunCameraExports, CameraWithoutTrailerPreviewsH264OnStream0) {
  ASSERT_EQ(zuncamera_init(), 1);
  ASSERT_EQ(zuncamera_open(1), 1);  // hi3519
  int streams = 0;
  ASSERT_EQ(zuncamera_get_stream_count(1, &streams), 1);
  // Stream 0 must exist, and the count is used again below as the first invalid stream index.
  ASSERT_GE(streams, 1);
  ASSERT_EQ(zuncamera_set_preview_params(1, 0, 1, ZUN_MT_H264, 1280, 720, 30), 1);
  // Registered before the start, so the first frames already reach the counters.
  ASSERT_EQ(zuncamera_set_preview_callback(1, OnFrame), 1);
  // The counters are shared by the tests of this process and may hold values from an earlier one.
  // They are zeroed before the start, when no preview is running that could add to them.
  g_frames = 0;
  g_badStream = 0;
  ASSERT_EQ(zuncamera_start_preview(1), 1);
  EXPECT_TRUE(WaitFor([] { return g_frames.load() >= 5; }));
  ASSERT_EQ(zuncamera_stop_preview(1), 1);
  // Read right after the stop returned and compared at the end of the test. The calls in between
  // give a late frame time to show up.
  int after = g_frames.load();
  EXPECT_EQ(g_badStream.load(), 0);
  EXPECT_EQ(g_width.load(), 1280);
  // Starting from -1, a result above 0 can only have been written by the call.
  double fps = -1, bps = -1;
  // The preview is already stopped at this point, so the measured values must outlast it.
  EXPECT_EQ(zuncamera_get_fps_bps(1, 0, &fps, &bps), 1);
  EXPECT_GT(fps, 0.0);
  double cameraFps = -1;
  EXPECT_EQ(zuncamera_get_interval_fps(1, 0, &cameraFps), 1);
  EXPECT_GT(cameraFps, 0.0);
  // Set back to -1 so the refused calls can be checked for leaving it alone. With stream indexes
  // starting at 0, the stream count itself is the first index out of range.
  fps = -1;
  EXPECT_EQ(zuncamera_get_fps_bps(1, streams, &fps, &bps), 0);
  EXPECT_EQ(fps, -1);
  EXPECT_EQ(zuncamera_get_interval_fps(1, streams, &fps), 0);
  EXPECT_EQ(fps, -1);
  EXPECT_EQ(g_frames.load(), after);  // nothing after the stop returned
  zuncamera_close(1);
  zuncamera_uninit();
}

namespace {
// Kept apart from the frame counters above; the notification thread writes these while the test
// polls them.
std::atomic<int> g_changed{0};
std::atomic<int> g_event{0};
void OnChanged(int event) {
  // Stored before the count is raised, so whoever sees the new count reads the matching event.
  g_event = event;
  ++g_changed;
}
// Gives an empty string for a refused id. The test below therefore checks that its first result
// isn't empty before it compares other names with it.
std::string NameOf(int id) {
  char buf[ZUNCAMERA_TEXT_MAX] = {};
  return zuncamera_get_camera_name(id, buf) == 1 ? std::string(buf) : std::string();
}
}  // namespace

// The library's own notification thread sees the changes; the wait before re-enumerating
// is shortened for the test.
TEST_F(ZunCameraExports, NotificationThreadFollowsUnplugAndPlug) {
  ASSERT_EQ(zuncamera_init(), 1);
  g_changed = 0;
  // Registered after init and before the first unplug, so the count covers just the two changes
  // made below.
  zuncamera_set_device_changed_callback(OnChanged);
  // Ids shift when a camera goes, so the name is kept as the means to recognise this camera later.
  std::string family = NameOf(0);
  ASSERT_FALSE(family.empty());
  ASSERT_EQ(zuncamera_open(0), 1);
  ASSERT_EQ(zuncamera_set_preview_params(0, 0, 1, ZUN_MT_MJPEG, 1280, 720, 30), 1);
  ASSERT_EQ(zuncamera_set_preview_callback(0, OnFrame), 1);
  g_frames = 0;
  ASSERT_EQ(zuncamera_start_preview(0), 1);
  // At least one frame shows that the camera is streaming when it is pulled, so the removal has to
  // end a running preview.
  ASSERT_TRUE(WaitFor([] { return g_frames.load() > 0; }));

  // Unplug takes the platform's identifier of the device, which is looked up here instead of
  // reusing the name the export returned.
  std::string device = virt::FindCamera("rv1126-2007");
  ASSERT_TRUE(virt::Unplug(device));
  // Waits up to 30 seconds instead of the default 10, since the change has to be noticed by the
  // library's own thread and no handler is called directly.
  ASSERT_TRUE(WaitFor([] { return g_changed.load() >= 1; }, 30));
  EXPECT_EQ(g_event.load(), 2);
  // One unplug must be reported once, however the library learned of it.
  EXPECT_EQ(g_changed.load(), 1);
  int n = 0;
  // By the time the callback has run, the list is already the new one, so the count can be read
  // without another wait.
  EXPECT_EQ(zuncamera_get_camera_count(&n), 1);
  EXPECT_EQ(n, 2);
  // The remaining cameras moved down by one, so id 0 now belongs to hi3519.
  EXPECT_NE(NameOf(0), family);
  // Taken after the removal was reported, when the preview should have ended; the check after the
  // replug compares against it.
  int frames = g_frames.load();

  virt::Plug("rv1126-2007");
  // The count goes on from the unplug, so the second change is awaited as 2 and not as 1.
  ASSERT_TRUE(WaitFor([] { return g_changed.load() >= 2; }, 30));
  EXPECT_EQ(zuncamera_get_camera_count(&n), 1);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(NameOf(2), family);  // appended after the cameras that stayed
  // A camera that comes back is listed but not reopened, so its old preview must not resume and no
  // frame is added.
  EXPECT_EQ(g_frames.load(), frames);
  // Cleared before uninit, so that nothing during shutdown can reach the test's counters.
  zuncamera_set_device_changed_callback(nullptr);
  zuncamera_uninit();
}
