// Frame intervals: what the V4L2 backend lists for discrete intervals and interval ranges,
// what the virtual cameras take, and the family encoder's live rate.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "oskora/platform/firmware_2007.h"
#include "oskora/platform/video_devio.h"
#include "support.h"

using namespace videotest;
namespace devio = oskora::platform::video::devio;

namespace {

// One node offering YUYV 640x480 with the given frame-interval entries.
class FakeIo : public devio::IDeviceIo {
 public:
  explicit FakeIo(std::vector<v4l2_frmivalenum> entries) : entries_(std::move(entries)) {}
  const char* Scheme() const override { return "fake"; }
  bool ListNodes(std::vector<devio::NodeInfo>* out) override {
    devio::NodeInfo n;
    n.name = "video0";
    n.number = 0;
    n.devNode = "fake0";
    n.groupKey = "fake";
    n.vid = 0x1111;
    n.pid = 0x2222;
    n.product = "Fake";
    out->assign(1, n);
    return true;
  }
  int Open(const std::string&) override { return 3; }
  void Close(int) override {}
  int Ioctl(int, unsigned long request, void* arg) override {
    switch (request) {
      case VIDIOC_QUERYCAP: {
        auto* cap = static_cast<v4l2_capability*>(arg);
        *cap = {};
        cap->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        cap->capabilities = cap->device_caps | V4L2_CAP_DEVICE_CAPS;
        return 0;
      }
      case VIDIOC_ENUM_FMT: {
        auto* fd = static_cast<v4l2_fmtdesc*>(arg);
        if (fd->index != 0) return -EINVAL;
        fd->pixelformat = V4L2_PIX_FMT_YUYV;
        return 0;
      }
      case VIDIOC_ENUM_FRAMESIZES: {
        auto* fs = static_cast<v4l2_frmsizeenum*>(arg);
        if (fs->index != 0) return -EINVAL;
        fs->type = V4L2_FRMSIZE_TYPE_DISCRETE;
        fs->discrete = {640, 480};
        return 0;
      }
      case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto* fi = static_cast<v4l2_frmivalenum*>(arg);
        if (fi->index >= entries_.size()) return -EINVAL;
        v4l2_frmivalenum e = entries_[fi->index];
        e.index = fi->index;
        e.pixel_format = fi->pixel_format;
        e.width = fi->width;
        e.height = fi->height;
        *fi = e;
        return 0;
      }
      default:
        return -ENOTTY;
    }
  }
  void* Map(int, size_t, int64_t) override { return nullptr; }
  void Unmap(void*, size_t) override {}
  int WaitFrame(int, int, int) override { return -ENODEV; }
  int TriggerStill(int) override { return -ENOTTY; }

 private:
  std::vector<v4l2_frmivalenum> entries_;
};

v4l2_frmivalenum Discrete(uint32_t num, uint32_t den) {
  v4l2_frmivalenum e{};
  e.type = V4L2_FRMIVAL_TYPE_DISCRETE;
  e.discrete = {num, den};
  return e;
}

v4l2_frmivalenum Range(uint32_t type, v4l2_fract min, v4l2_fract max, v4l2_fract step) {
  v4l2_frmivalenum e{};
  e.type = type;
  e.stepwise = {min, max, step};
  return e;
}

std::vector<int64_t> ListedIntervals(std::vector<v4l2_frmivalenum> entries) {
  auto io = std::make_shared<FakeIo>(std::move(entries));
  std::vector<DeviceInfo> devices;
  EXPECT_TRUE(devio::ListDevicesOn(*io, &devices));
  EXPECT_EQ(devices.size(), 1u);
  if (devices.empty()) return {};
  auto dev = devio::BindDeviceOn(io, devices[0].displayName);
  EXPECT_TRUE(dev);
  if (!dev) return {};
  std::vector<MediaFormat> caps;
  EXPECT_TRUE(dev->Pin(0)->GetCapabilities(&caps));
  std::vector<int64_t> out;
  for (const auto& c : caps) {
    EXPECT_EQ(c.width, 640);
    EXPECT_GT(c.frameInterval, 0);
    out.push_back(c.frameInterval);
  }
  return out;
}

// The uvc webcam's 320x240 YUYV range (1/30 s to 1/5 s in 10 ms steps), as its driver
// takes whole rates: 30, 23, 18, 15, 13, 12, 10, 9, 8, 8, 6, 6 and 5 fps.
const std::vector<int64_t> kUvcRange = {333333,  433333,  533333,  633333,  733333,  833333, 933333,
                                        1033333, 1133333, 1233333, 1433333, 1633333, 2000000};

// Capture times (100 ns from the first frame). The camera makes each frame an interval
// after the one before was due, so the mean interval from the first frame is never below
// the camera's; a window of n intervals that starts at a late frame (at most 2 intervals
// late, or the schedule starts afresh) may show one 2/n shorter.
double MeanIntervalFromFirst(CollectingSink& sink) {
  const auto t = sink.Times();
  return t.size() < 2 ? 0 : static_cast<double>(t.back() - t.front()) / static_cast<double>(t.size() - 1);
}
double LastMeanInterval(CollectingSink& sink, size_t count) {
  const auto t = sink.Times();
  if (t.size() < count + 1) return 0;
  return static_cast<double>(t.back() - t[t.size() - 1 - count]) / static_cast<double>(count);
}

}  // namespace

TEST(Intervals, DiscreteAndRangesAreListedAsTheDriverTakesThem) {
  const uint32_t kStep = V4L2_FRMIVAL_TYPE_STEPWISE, kCont = V4L2_FRMIVAL_TYPE_CONTINUOUS;
  struct Row {
    const char* what;
    std::vector<v4l2_frmivalenum> entries;
    std::vector<int64_t> intervals;
  } rows[] = {
      {"discrete, with 29.97 and 7.5 fps",
       {Discrete(1, 30), Discrete(1001, 30000), Discrete(2, 15)},
       {333333, 333666, 1333333}},
      {"discrete, two of one whole rate", {Discrete(1, 30), Discrete(333000, 10000000)}, {333333, 333000}},
      {"discrete, zero ones skipped", {Discrete(0, 30), Discrete(1, 15), Discrete(1, 0)}, {666666}},
      {"stepwise, steps that miss most whole rates", {Range(kStep, {1, 30}, {1, 5}, {1, 100})}, kUvcRange},
      {"stepwise by the 1/60 s of a sensor",
       {Range(kStep, {1, 60}, {1, 10}, {1, 60})},
       {166666, 333332, 499998, 666664, 833330, 999996}},
      {"continuous: every whole rate", {Range(kCont, {1, 30}, {1, 25}, {1, 1})},
       {333333, 344827, 357142, 370370, 384615, 400000}},
      {"stepwise with a zero step counts as continuous", {Range(kStep, {1, 10}, {1, 8}, {0, 1})},
       {1000000, 1111111, 1250000}},
      {"range between two whole rates: its slowest", {Range(kCont, {334000, 10000000}, {340000, 10000000}, {1, 1})},
       {340000}},
      {"range slower than 1 fps: its fastest", {Range(kStep, {2, 1}, {4, 1}, {1, 1})}, {20000000}},
      {"maximum below minimum: the minimum", {Range(kStep, {1, 15}, {1, 30}, {1, 100})}, {666666}},
      {"zero minimum: nothing", {Range(kStep, {0, 1}, {1, 5}, {1, 100})}, {}},
      {"entries after a range are not read", {Range(kStep, {1, 10}, {1, 10}, {1, 1}), Discrete(1, 30)}, {1000000}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(ListedIntervals(r.entries), r.intervals);
  }
}

TEST(Intervals, AFastContinuousRangeIsBounded) {
  const auto list = ListedIntervals({Range(V4L2_FRMIVAL_TYPE_CONTINUOUS, {1, 100000}, {1, 1}, {1, 1})});
  ASSERT_EQ(list.size(), 300u);
  EXPECT_EQ(list.front(), 33333);  // 300 fps
  EXPECT_EQ(list.back(), 10000000);
}

// The stepwise range of the uvc webcam, end to end: the backend lists the intervals its
// driver takes, each one reads back as itself and paces the frames; other requests snap
// as uvcvideo snaps them.
TEST(Intervals, UvcWebcamRangeTakesEveryListedInterval) {
  const std::string name = virt::Plug("uvc");
  ASSERT_FALSE(name.empty());
  auto dev = BindDevice(name);
  ASSERT_TRUE(dev);
  IPin* pin = dev->Pin(0);
  std::vector<MediaFormat> caps;
  ASSERT_TRUE(pin->GetCapabilities(&caps));
  std::vector<int64_t> listed;
  for (const auto& c : caps)
    if (c.subtype == FourccGuid(V4L2_PIX_FMT_YUYV) && c.width == 320 && c.height == 240)
      listed.push_back(c.frameInterval);
  EXPECT_EQ(listed, kUvcRange);

  auto graph = CreateGraph();
  for (int64_t interval : listed) {
    SCOPED_TRACE(interval);
    MediaFormat want = Format(V4L2_PIX_FMT_YUYV, 320, 240, 0);
    want.frameInterval = interval;
    ASSERT_TRUE(pin->SetFormat(want));
    MediaFormat got;
    ASSERT_TRUE(pin->GetFormat(&got));
    EXPECT_EQ(got.frameInterval, interval);
    CollectingSink sink;
    ASSERT_TRUE(graph->Connect(dev, pin, &sink));
    ASSERT_TRUE(graph->Run());
    ASSERT_TRUE(sink.WaitFor(5));
    graph->Stop();
    graph->Disconnect(pin);
    // Never faster than the interval; slower only on a loaded machine.
    const double mean = MeanIntervalFromFirst(sink);
    EXPECT_GE(mean, 0.99 * static_cast<double>(interval));
    EXPECT_LE(mean, 2.5 * static_cast<double>(interval));
  }

  const struct {
    int64_t asked, taken;
  } snaps[] = {{1000000, 1033333}, {383333, 433333}, {383332, 333333}, {100000, 333333}, {5000000, 2000000}};
  for (const auto& s : snaps) {
    MediaFormat want = Format(V4L2_PIX_FMT_YUYV, 320, 240, 0);
    want.frameInterval = s.asked;
    ASSERT_TRUE(pin->SetFormat(want));
    MediaFormat got;
    ASSERT_TRUE(pin->GetFormat(&got));
    EXPECT_EQ(got.frameInterval, s.taken) << s.asked;
  }
  const auto log = virt::CallLog(name);
  EXPECT_NE(std::find(log.begin(), log.end(), "VIDIOC_S_PARM 1/2"), log.end());  // 5000000 asked
  dev.reset();
  virt::Unplug(name);
}

// The stream-0 encoder rate written through the extension unit (selector 0x11) while an
// encoded main stream runs slows it, from 1 up to the committed rate; the next stream start
// runs at the committed rate again. MJPEG ignores it.
TEST(FamilyCamera, EncoderRateWrittenWhileStreamingPacesAnEncodedMainStream) {
  const std::string name = virt::Plug("rv1126-2007");
  ASSERT_FALSE(name.empty());
  auto dev = BindDevice(name);
  ASSERT_TRUE(dev);
  Guid unit;
  ASSERT_TRUE(ParseGuid(virt::Firmware2007::Rv1126Config().unitGuid.c_str(), &unit));
  IPin* pin = dev->Pin(0);
  auto graph = CreateGraph();
  constexpr double kCommitted = 333333;
  const struct {
    const char* what;
    uint32_t fourcc;
    int written;
    double interval;  // expected afterwards
  } rows[] = {
      {"H.264 slowed to 10 fps", V4L2_PIX_FMT_H264, 10, 1000000},
      {"H.265 slowed to 5 fps", V4L2_PIX_FMT_HEVC, 5, 2000000},
      {"0 keeps the committed rate", V4L2_PIX_FMT_H264, 0, kCommitted},
      {"faster than committed keeps it", V4L2_PIX_FMT_H264, 60, kCommitted},
      {"MJPEG keeps the committed rate", V4L2_PIX_FMT_MJPEG, 10, kCommitted},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_TRUE(pin->SetFormat(Format(r.fourcc, 640, 360, 30)));
    CollectingSink sink;
    ASSERT_TRUE(graph->Connect(dev, pin, &sink));
    ASSERT_TRUE(graph->Run());
    ASSERT_TRUE(sink.WaitFor(3, std::chrono::seconds(120)));
    uint8_t data[2] = {0, static_cast<uint8_t>(r.written)};
    ASSERT_EQ(dev->XuQuery(unit, 0x11, XuRequest::SetCur, data, sizeof data), 0);
    // Frames queued or scheduled before the write come first; the last eight follow it.
    ASSERT_TRUE(sink.WaitFor(sink.Count() + 13, std::chrono::seconds(120)));
    const double after = LastMeanInterval(sink, 8);
    EXPECT_GE(after, 0.75 * r.interval);
    EXPECT_LE(after, 2.0 * r.interval);
    graph->Stop();
    graph->Disconnect(pin);

    // A new start: the committed rate, with the written one still in the firmware.
    CollectingSink again;
    ASSERT_TRUE(graph->Connect(dev, pin, &again));
    ASSERT_TRUE(graph->Run());
    ASSERT_TRUE(again.WaitFor(8, std::chrono::seconds(120)));
    graph->Stop();
    graph->Disconnect(pin);
    const double restarted = MeanIntervalFromFirst(again);
    EXPECT_GE(restarted, 0.99 * kCommitted);
    EXPECT_LE(restarted, 2.0 * kCommitted);
  }
  dev.reset();
  virt::Unplug(name);
}
