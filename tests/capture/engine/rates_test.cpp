// Frame rates through the exported interface with the virtual cameras: every rate a list
// offers is one the camera takes, starts the preview with the camera's own interval and
// paces the frames; an encoder rate changed through the extension unit shows in the
// frames and in the statistics.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "oskora/platform/video_devio.h"
#include "oskora/platform/virtual_camera.h"
#include "zuncamera.h"

namespace video = oskora::platform::video;
namespace virt = oskora::platform::video::virt;
namespace devio = oskora::platform::video::devio;
using Clock = std::chrono::steady_clock;

namespace {

// The cameras of OSKORA_VIRTUAL_CAMERAS, in that order.
constexpr int kFamily = 0;
constexpr int kWebcam = 1;

// The webcam's YUYV 320x240 range (1/30 s to 1/5 s in 10 ms steps) as its driver takes it.
const std::vector<int> kWebcamRangeRates = {30, 23, 18, 15, 13, 12, 10, 9, 8, 6, 5};

std::mutex g_mu;
std::vector<Clock::time_point> g_arrivals;  // preview frames of stream 0

void OnFrame(int, int isStill, int stream, int, int, int, int, unsigned char*, int) {
  if (isStill || stream != 0) return;
  std::lock_guard<std::mutex> lock(g_mu);
  g_arrivals.push_back(Clock::now());
}

void ClearArrivals() {
  std::lock_guard<std::mutex> lock(g_mu);
  g_arrivals.clear();
}

size_t Arrived() {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_arrivals.size();
}

// Generous: a camera encodes its frame loop before the first frame, slowly under sanitizers.
template <class Pred>
bool WaitFor(Pred pred, int seconds = 120) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (!pred()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Frames per second of the arrivals from frame `from` on, over at least 6 intervals and a
// second; 0 when they do not come.
double ArrivalRate(size_t from) {
  double rate = 0;
  WaitFor([&] {
    std::lock_guard<std::mutex> lock(g_mu);
    if (g_arrivals.size() < from + 7) return false;
    const double span = std::chrono::duration<double>(g_arrivals.back() - g_arrivals[from]).count();
    if (span < 1.0) return false;
    rate = static_cast<double>(g_arrivals.size() - from - 1) / span;
    return true;
  });
  return rate;
}

// Never faster than the camera's rate (a frame late at the window's start aside); slower
// only as much as a loaded machine makes it.
void ExpectArrivalRate(double measured, int fps) {
  EXPECT_LE(measured, 1.15 * fps + 0.5) << "at " << fps << " fps";
  EXPECT_GE(measured, 0.5 * fps) << "at " << fps << " fps";
}

// The engine's reported rate of stream 0 comes within 20 % of fps.
bool ReportedRateReaches(int camera, int fps, int seconds) {
  return WaitFor(
      [&] {
        double f = 0, b = 0;
        return zuncamera_get_fps_bps(camera, 0, &f, &b) == 1 && f > 0.8 * fps && f < 1.2 * fps;
      },
      seconds);
}

struct Entry {
  int type, width, height;
  std::vector<int> rates;
};

// Every media type, size and rate of one list family (camera, stream or still pin).
struct ListCalls {
  std::function<int(int*)> typeCount;
  std::function<int(int, int*)> typeValue;
  std::function<int(int, int*)> sizeCount;
  std::function<int(int, int, int*, int*)> sizeValue;
  std::function<int(int, int, int, int*)> rateCount;
  std::function<int(int, int, int, int, int*)> rateValue;
};

std::vector<Entry> Collect(const ListCalls& c) {
  std::vector<Entry> out;
  int types = 0;
  if (c.typeCount(&types) != 1) return out;
  for (int t = 0; t < types; ++t) {
    int type = 0, sizes = 0;
    EXPECT_EQ(c.typeValue(t, &type), 1);
    EXPECT_EQ(c.sizeCount(type, &sizes), 1);
    for (int s = 0; s < sizes; ++s) {
      Entry e{type, 0, 0, {}};
      EXPECT_EQ(c.sizeValue(type, s, &e.width, &e.height), 1);
      int rates = 0;
      EXPECT_EQ(c.rateCount(type, e.width, e.height, &rates), 1);
      for (int r = 0; r < rates; ++r) {
        int fps = 0;
        EXPECT_EQ(c.rateValue(type, e.width, e.height, r, &fps), 1);
        e.rates.push_back(fps);
      }
      out.push_back(e);
    }
  }
  return out;
}

std::vector<Entry> CameraLists(int cam) {
  return Collect({[=](int* n) { return zuncamera_get_media_type_count(cam, n); },
                  [=](int i, int* t) { return zuncamera_get_media_type_value(cam, i, t); },
                  [=](int t, int* n) { return zuncamera_get_resolution_count(cam, t, n); },
                  [=](int t, int i, int* w, int* h) { return zuncamera_get_resolution_value(cam, t, i, w, h); },
                  [=](int t, int w, int h, int* n) { return zuncamera_get_fps_count(cam, t, w, h, n); },
                  [=](int t, int w, int h, int i, int* f) { return zuncamera_get_fps_value(cam, t, w, h, i, f); }});
}

std::vector<Entry> StreamLists(int cam, int s) {
  return Collect(
      {[=](int* n) { return zuncamera_get_stream_media_type_count(cam, s, n); },
       [=](int i, int* t) { return zuncamera_get_stream_media_type_value(cam, s, i, t); },
       [=](int t, int* n) { return zuncamera_get_stream_resolution_count(cam, s, t, n); },
       [=](int t, int i, int* w, int* h) { return zuncamera_get_stream_resolution_value(cam, s, t, i, w, h); },
       [=](int t, int w, int h, int* n) { return zuncamera_get_stream_fps_count(cam, s, t, w, h, n); },
       [=](int t, int w, int h, int i, int* f) { return zuncamera_get_stream_fps_value(cam, s, t, w, h, i, f); }});
}

std::vector<Entry> StillLists(int cam) {
  return Collect(
      {[=](int* n) { return zuncamera_get_still_pin_media_type_count(cam, n); },
       [=](int i, int* t) { return zuncamera_get_still_pin_media_type_value(cam, i, t); },
       [=](int t, int* n) { return zuncamera_get_still_pin_resolution_count(cam, t, n); },
       [=](int t, int i, int* w, int* h) { return zuncamera_get_still_pin_resolution_value(cam, t, i, w, h); },
       [=](int t, int w, int h, int* n) { return zuncamera_get_still_pin_fps_count(cam, t, w, h, n); },
       [=](int t, int w, int h, int i, int* f) { return zuncamera_get_still_pin_fps_value(cam, t, w, h, i, f); }});
}

uint32_t FourccOf(int type) {
  switch (type) {
    case ZUN_MT_MJPEG: return V4L2_PIX_FMT_MJPEG;
    case ZUN_MT_YUY2: return V4L2_PIX_FMT_YUYV;
    case ZUN_MT_H264: return V4L2_PIX_FMT_H264;
    case ZUN_MT_H265: return V4L2_PIX_FMT_HEVC;
    case ZUN_MT_NV12: return V4L2_PIX_FMT_NV12;
    case ZUN_MT_NV21: return V4L2_PIX_FMT_NV21;
    default: return 0;
  }
}

using SizeKey = std::tuple<uint32_t, int, int>;  // subtype's first field, width, height

// The frame intervals the device reports for each format and size of its capture pin.
std::map<SizeKey, std::set<int64_t>> DeviceIntervals(const std::string& name) {
  std::map<SizeKey, std::set<int64_t>> out;
  auto dev = video::BindDevice(name);
  EXPECT_TRUE(dev);
  if (!dev) return out;
  std::vector<video::MediaFormat> caps;
  EXPECT_TRUE(dev->Pin(0)->GetCapabilities(&caps));
  for (const auto& c : caps) out[{c.subtype.data1, c.width, c.height}].insert(c.frameInterval);
  return out;
}

// The interval of the last S_PARM the camera saw; 0 when there was none.
int64_t LastAskedInterval(const std::string& name) {
  const auto log = virt::CallLog(name);
  for (auto it = log.rbegin(); it != log.rend(); ++it) {
    unsigned num = 0, den = 0;
    if (std::sscanf(it->c_str(), "VIDIOC_S_PARM %u/%u", &num, &den) == 2) return devio::IntervalFromFraction(num, den);
  }
  return 0;
}

class Rates : public ::testing::Test {
 protected:
  void SetUp() override {
    family_ = virt::FindCamera("rv1126-2007");
    webcam_ = virt::FindCamera("uvc");
    ASSERT_FALSE(family_.empty());
    ASSERT_FALSE(webcam_.empty());
    ASSERT_EQ(zuncamera_init(), 1);
    ASSERT_EQ(zuncamera_open(kFamily), 1);
    ASSERT_EQ(zuncamera_open(kWebcam), 1);
  }
  void TearDown() override { zuncamera_uninit(); }
  std::string family_, webcam_;
};

}  // namespace

TEST_F(Rates, ListsHoldTheRatesTheCamerasTakeAndNoOther) {
  const std::vector<int> family = {30, 25, 15};
  const auto familyLists = CameraLists(kFamily);
  EXPECT_EQ(familyLists.size(), 11u);  // MJPEG 3, YUY2 2, H.264 3, H.265 3 sizes
  for (const auto& e : familyLists) EXPECT_EQ(e.rates, family) << e.type << " " << e.width;
  int streams = 0;
  ASSERT_EQ(zuncamera_get_stream_count(kFamily, &streams), 1);
  for (int s = 0; s < streams; ++s)
    for (const auto& e : StreamLists(kFamily, s)) EXPECT_EQ(e.rates, family) << "stream " << s;
  const auto still = StillLists(kFamily);
  EXPECT_EQ(still.size(), 3u);
  for (const auto& e : still) EXPECT_EQ(e.rates, std::vector<int>{15}) << e.type << " " << e.width;

  const auto webcamLists = CameraLists(kWebcam);
  EXPECT_EQ(webcamLists.size(), 6u);
  for (const auto& e : webcamLists) {
    SCOPED_TRACE(std::to_string(e.type) + " " + std::to_string(e.width));
    if (e.type == ZUN_MT_YUY2 && e.width == 320) {
      EXPECT_EQ(e.rates, kWebcamRangeRates);
    } else if (e.type == ZUN_MT_NV12 || e.type == ZUN_MT_NV21) {
      EXPECT_EQ(e.rates, std::vector<int>{30});
    } else {
      EXPECT_EQ(e.rates, (std::vector<int>{30, 15}));
    }
  }
}

// Each listed rate: the start asks the device for one of its own intervals, of that whole
// rate, and the frames come at it.
TEST_F(Rates, EveryListedRateStartsThePreviewAndPacesTheFrames) {
  const struct {
    int camera;
    std::string name;
  } cameras[] = {{kFamily, family_}, {kWebcam, webcam_}};
  for (const auto& c : cameras) {
    const auto device = DeviceIntervals(c.name);
    ASSERT_EQ(zuncamera_set_preview_callback(c.camera, OnFrame), 1);
    for (const auto& e : CameraLists(c.camera)) {
      const std::set<int64_t>& offered = device.at({oskora::platform::FourccGuid(FourccOf(e.type)).data1, e.width, e.height});
      for (int fps : e.rates) {
        SCOPED_TRACE(c.name + " type " + std::to_string(e.type) + " " + std::to_string(e.width) + "x" +
                     std::to_string(e.height) + " at " + std::to_string(fps));
        ASSERT_EQ(zuncamera_set_preview_params(c.camera, 0, 1, e.type, e.width, e.height, fps), 1);
        virt::ClearCallLog(c.name);
        ClearArrivals();
        ASSERT_EQ(zuncamera_start_preview(c.camera), 1);
        const int64_t asked = LastAskedInterval(c.name);
        EXPECT_EQ(offered.count(asked), 1u) << asked;
        EXPECT_EQ(asked > 0 ? 10000000 / asked : 0, fps) << asked;
        ExpectArrivalRate(ArrivalRate(1), fps);
        ASSERT_EQ(zuncamera_stop_preview(c.camera), 1);
      }
    }
  }
}

// zuncamera_set_fps on the main stream: an H.264 stream slows to the new rate and the
// reported rate follows it soon, not after averaging it with the time before; a new start
// runs at the committed rate again. An MJPEG stream keeps its rate.
TEST_F(Rates, EncoderRateChangeWhileStreaming) {
  ASSERT_EQ(zuncamera_set_preview_callback(kFamily, OnFrame), 1);
  const struct {
    int type;
    int after;  // the rate the frames come at once 10 is set
  } rows[] = {{ZUN_MT_H264, 10}, {ZUN_MT_MJPEG, 30}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.type);
    ASSERT_EQ(zuncamera_set_preview_params(kFamily, 0, 1, r.type, 1280, 720, 30), 1);
    ClearArrivals();
    ASSERT_EQ(zuncamera_start_preview(kFamily), 1);
    ExpectArrivalRate(ArrivalRate(1), 30);
    ASSERT_TRUE(ReportedRateReaches(kFamily, 30, 30));
    // Two seconds and more at 30 fps: an average from the start would stay far from 10
    // for half a minute.
    Clock::time_point first;
    {
      std::lock_guard<std::mutex> lock(g_mu);
      first = g_arrivals.front();
    }
    std::this_thread::sleep_until(first + std::chrono::seconds(2));

    ASSERT_EQ(zuncamera_set_fps(kFamily, 0, 10), 1);
    EXPECT_TRUE(ReportedRateReaches(kFamily, r.after, 10));
    const size_t from = Arrived() + 2;  // past the frames already on their way
    ExpectArrivalRate(ArrivalRate(from), r.after);
    ASSERT_EQ(zuncamera_stop_preview(kFamily), 1);

    ClearArrivals();
    ASSERT_EQ(zuncamera_set_preview_params(kFamily, 0, 1, r.type, 1280, 720, 30), 1);
    ASSERT_EQ(zuncamera_start_preview(kFamily), 1);
    ExpectArrivalRate(ArrivalRate(1), 30);
    EXPECT_TRUE(ReportedRateReaches(kFamily, 30, 30));
    ASSERT_EQ(zuncamera_stop_preview(kFamily), 1);
  }
}
