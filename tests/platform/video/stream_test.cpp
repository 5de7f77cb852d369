// Pins, formats and streaming of virtual cameras through the V4L2 backend.
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <numeric>
#include <set>
#include <string>
#include <thread>

#include "oskora/platform/video_devio.h"
#include "support.h"

using namespace videotest;

namespace {

std::string RunTool(const std::string& command) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return "popen failed";
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  const int status = pclose(p);
  if (status != 0) out += "\n[exit status " + std::to_string(status) + "]";
  return out;
}

std::string TempFile(const std::string& stem) {
  return (std::string(::testing::TempDir()) + "oskora-" + std::to_string(getpid()) + "-" + stem);
}

std::vector<uint8_t> WithoutTrailer(const std::vector<uint8_t>& f) {
  if (ParseTrailer(f).valid) return {f.begin(), f.end() - static_cast<long>(virt::kTrailerSize)};
  return f;
}

class UvcCamera : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = virt::Plug("uvc");
    ASSERT_FALSE(name_.empty());
    dev_ = BindDevice(name_);
    ASSERT_TRUE(dev_);
  }
  void TearDown() override {
    dev_.reset();
    virt::Unplug(name_);
  }
  // Pin 0 streams YUYV 320x240 at 30 into sink.
  std::unique_ptr<IGraph> Stream(CollectingSink* sink) {
    IPin* pin = dev_->Pin(0);
    if (!pin->SetFormat(Format(V4L2_PIX_FMT_YUYV, 320, 240, 30))) return nullptr;
    auto graph = CreateGraph();
    if (!graph->Connect(dev_, pin, sink) || !graph->Run()) return nullptr;
    return graph;
  }
  std::string name_;
  std::shared_ptr<ICaptureDevice> dev_;
};

}  // namespace

TEST_F(UvcCamera, FramesArriveInOrderAtAboutTheSetRate) {
  IPin* pin = dev_->Pin(0);
  ASSERT_TRUE(pin->SetFormat(Format(V4L2_PIX_FMT_YUYV, 640, 480, 30)));
  auto graph = CreateGraph();
  CollectingSink sink;
  ASSERT_TRUE(graph->Connect(dev_, pin, &sink));
  ASSERT_TRUE(graph->Run());
  EXPECT_TRUE(graph->IsRunning());
  ASSERT_TRUE(sink.WaitFor(30));
  graph->Stop();
  EXPECT_FALSE(graph->IsRunning());
  auto frames = sink.Frames();
  ASSERT_GE(frames.size(), 30u);
  uint32_t previous = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    ASSERT_EQ(frames[i].size(), 640u * 480 * 2);
    uint32_t counter = 0;
    ASSERT_TRUE(virt::ReadFrameCounter(V4L2_PIX_FMT_YUYV, 640, 480, frames[i].data(), frames[i].size(), &counter));
    if (i > 0) {
      EXPECT_GT(counter, previous);
    }
    previous = counter;
  }
  // The frame times follow the set rate: 29 intervals of 1/30 s, never faster, and
  // with plenty of room for a loaded machine to be slower.
  const auto times = sink.Times();
  EXPECT_EQ(times[0], 0);
  // The second frame follows the first by an interval, however late the first came.
  EXPECT_GE(times[1], 333333 * 9 / 10);
  const double span = static_cast<double>(times[29] - times[0]) / 1e7;
  EXPECT_GE(span, 0.85);
  EXPECT_LE(span, 3.0);
  for (size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i], times[i - 1]);
}

// Frames the camera made that never came whole (in error, empty, or never handed out by the
// driver, which then skips their sequence numbers) are skipped and told to the sink as lost,
// right before the frame that follows them, as many as they were.
TEST_F(UvcCamera, FramesLostAreSkippedAndTold) {
  struct Case {
    const char* what;
    virt::Fault fault;
    int count, every;
    size_t gaps;    // where the frame counter jumps
    uint32_t width; // frames missing at each
  } cases[] = {{"in error or empty", virt::Fault::BadFrames, 4, 1, 1, 4},
               {"never handed out", virt::Fault::LostFrames, 3, 1, 1, 3},
               {"one in three never handed out", virt::Fault::LostFrames, 6, 3, 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CollectingSink sink;
    auto graph = Stream(&sink);
    ASSERT_TRUE(graph);
    ASSERT_TRUE(sink.WaitFor(3));
    ASSERT_TRUE(virt::InjectFault(name_, c.fault, c.count, c.every));
    ASSERT_TRUE(sink.WaitFor(sink.Count() + 8));
    graph->Stop();
    // The camera's frame counter of each frame delivered, whole.
    std::vector<uint32_t> counters;
    for (const auto& f : sink.Frames()) {
      uint32_t counter = 0;
      ASSERT_EQ(f.size(), 320u * 240 * 2);
      ASSERT_TRUE(virt::ReadFrameCounter(V4L2_PIX_FMT_YUYV, 320, 240, f.data(), f.size(), &counter));
      counters.push_back(counter);
    }
    std::map<size_t, uint32_t> jumps;
    for (size_t i = 1; i < counters.size(); ++i) {
      if (counters[i] != counters[i - 1] + 1) {
        EXPECT_EQ(counters[i], counters[i - 1] + 1 + c.width);
        jumps[i] = counters[i] - counters[i - 1] - 1;
      }
    }
    EXPECT_EQ(jumps.size(), c.gaps);
    EXPECT_EQ(sink.LostBefore(), jumps);
  }
}

// A camera that slows by itself (long exposures in low light) makes its frames further apart
// for a while, none of them lost, then comes back to its rate.
TEST_F(UvcCamera, ACameraSlowedByItselfComesBack) {
  CollectingSink sink;
  auto graph = Stream(&sink);
  ASSERT_TRUE(graph);
  ASSERT_TRUE(sink.WaitFor(3));
  EXPECT_FALSE(virt::SlowDown(name_, 8, 0));
  const size_t from = sink.Count();
  ASSERT_TRUE(virt::SlowDown(name_, 8, 10));
  ASSERT_TRUE(sink.WaitFor(from + 24));
  graph->Stop();
  const auto times = sink.Times();
  std::vector<int64_t> intervals;  // 100 ns
  for (size_t i = from; i < from + 24; ++i) intervals.push_back(times[i] - times[i - 1]);
  // The frames already due or made come at the rate before; then eight a tenth of a second
  // apart (a frame made late by a busy machine makes the next interval shorter, never their
  // sum); then frames at 30 again.
  const auto slow = [](int64_t interval) { return interval >= 660000; };
  const auto first = std::find_if(intervals.begin(), intervals.end(), slow);
  ASSERT_LE(first - intervals.begin(), 4) << "no slow frames";
  EXPECT_TRUE(std::all_of(first, first + 8, slow)) << ::testing::PrintToString(intervals);
  EXPECT_GE(std::accumulate(first, first + 8, int64_t{0}), 8 * 1000000 - 200000)
      << ::testing::PrintToString(intervals);
  std::vector<int64_t> after(first + 8, intervals.end());
  std::nth_element(after.begin(), after.begin() + static_cast<long>(after.size() / 2), after.end());
  EXPECT_LT(after[after.size() / 2], 600000) << "not back at 30";
  EXPECT_TRUE(sink.LostBefore().empty()) << "no frame is lost";
}

TEST_F(UvcCamera, CapabilitiesAndFormatReadBack) {
  ASSERT_EQ(dev_->PinCount(), 1);
  EXPECT_EQ(dev_->StillPin(), nullptr);
  EXPECT_FALSE(dev_->TriggerStill());
  std::vector<MediaFormat> caps;
  ASSERT_TRUE(dev_->Pin(0)->GetCapabilities(&caps));
  ASSERT_FALSE(caps.empty());
  std::set<uint32_t> subtypes;
  for (const auto& c : caps) {
    subtypes.insert(c.subtype.data1);
    EXPECT_EQ(c.formatType, kFormatVideoInfo);
    EXPECT_EQ(c.structSize, 128);
    if (c.width == 320) continue;  // YUYV 320x240's stepwise range: rates_test.cpp
    EXPECT_TRUE(c.frameInterval == 333333 || c.frameInterval == 666666) << c.frameInterval;
  }
  EXPECT_EQ(subtypes, (std::set<uint32_t>{FourccGuid(V4L2_PIX_FMT_MJPEG).data1, FourccGuid(V4L2_PIX_FMT_YUYV).data1,
                                          FourccGuid(V4L2_PIX_FMT_NV12).data1, FourccGuid(V4L2_PIX_FMT_NV21).data1}));

  IPin* pin = dev_->Pin(0);
  ASSERT_TRUE(pin->SetFormat(Format(V4L2_PIX_FMT_MJPEG, 1280, 720, 15)));
  MediaFormat cur;
  ASSERT_TRUE(pin->GetFormat(&cur));
  EXPECT_EQ(cur.subtype, FourccGuid(V4L2_PIX_FMT_MJPEG));
  EXPECT_EQ(cur.width, 1280);
  EXPECT_EQ(cur.height, 720);
  EXPECT_EQ(cur.frameInterval, 666666);
}

TEST_F(UvcCamera, FormatSettingFailsWhenTheDriverRefusesOrAdjusts) {
  IPin* pin = dev_->Pin(0);
  struct Case {
    const char* what;
    virt::Fault fault;
  };
  for (const Case& c : {Case{"refused", virt::Fault::SetFormat}, Case{"adjusted size", virt::Fault::AdjustFormat}}) {
    ASSERT_TRUE(virt::InjectFault(name_, c.fault));
    EXPECT_FALSE(pin->SetFormat(Format(V4L2_PIX_FMT_MJPEG, 640, 480, 30))) << c.what;
    EXPECT_TRUE(pin->SetFormat(Format(V4L2_PIX_FMT_MJPEG, 640, 480, 30))) << c.what << ": only once";
  }
  // A size the device does not offer is adjusted by the driver, so it fails too.
  EXPECT_FALSE(pin->SetFormat(Format(V4L2_PIX_FMT_MJPEG, 800, 600, 30)));
  // A subtype the device does not offer.
  EXPECT_FALSE(pin->SetFormat(Format(V4L2_PIX_FMT_H264, 640, 480, 30)));
}

TEST_F(UvcCamera, StoredIntervalReadsBackUnrounded) {
  IPin* pin = dev_->Pin(0);
  ASSERT_TRUE(virt::InjectFault(name_, virt::Fault::IntervalSkew));
  ASSERT_TRUE(pin->SetFormat(Format(V4L2_PIX_FMT_YUYV, 640, 480, 30)));
  MediaFormat cur;
  ASSERT_TRUE(pin->GetFormat(&cur));
  EXPECT_EQ(cur.frameInterval, 333334);
  EXPECT_EQ(10000000 / cur.frameInterval, 29);
}

TEST_F(UvcCamera, NoFormatChangeWhileStreaming) {
  IPin* pin = dev_->Pin(0);
  ASSERT_TRUE(pin->SetFormat(Format(V4L2_PIX_FMT_YUYV, 320, 240, 30)));
  auto graph = CreateGraph();
  CollectingSink sink;
  ASSERT_TRUE(graph->Connect(dev_, pin, &sink));
  EXPECT_FALSE(graph->Connect(dev_, pin, &sink));  // one chain per pin
  ASSERT_TRUE(graph->Run());
  EXPECT_FALSE(pin->SetFormat(Format(V4L2_PIX_FMT_YUYV, 640, 480, 30)));
  graph->Stop();
  EXPECT_TRUE(pin->SetFormat(Format(V4L2_PIX_FMT_YUYV, 640, 480, 30)));
}

TEST_F(UvcCamera, UnplugMidStreamEndsTheStreamCleanly) {
  IPin* pin = dev_->Pin(0);
  ASSERT_TRUE(pin->SetFormat(Format(V4L2_PIX_FMT_YUYV, 320, 240, 30)));
  ASSERT_TRUE(virt::InjectFault(name_, virt::Fault::UnplugMidStream, 5));
  std::mutex mu;
  std::condition_variable cv;
  bool gone = false;
  const int observer = virt::AddPlugObserver([&](bool plugged, const std::string& name) {
    std::lock_guard<std::mutex> lock(mu);
    if (!plugged && name == name_) gone = true;
    cv.notify_all();
  });
  auto graph = CreateGraph();
  CollectingSink sink;
  ASSERT_TRUE(graph->Connect(dev_, pin, &sink));
  ASSERT_TRUE(graph->Run());
  ASSERT_TRUE(sink.WaitFor(5));
  {
    std::unique_lock<std::mutex> lock(mu);
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return gone; }));
  }
  virt::RemovePlugObserver(observer);
  // The camera is gone from the list; the bound device answers with errors.
  std::vector<DeviceInfo> list;
  ListDevices(&list);
  for (const auto& d : list) EXPECT_NE(d.displayName, name_);
  graph->Stop();
  EXPECT_EQ(sink.Count(), 5u);
  long value = 0, flags = 0;
  EXPECT_FALSE(dev_->GetControl(Control::Brightness, &value, &flags));
  uint8_t b[4];
  EXPECT_EQ(dev_->XuQuery(TestUnitGuid(), 1, XuRequest::GetCur, b, 4), -ENOENT);
  MediaFormat f;
  EXPECT_FALSE(pin->GetFormat(&f));
  EXPECT_FALSE(BindDevice(name_));
  // Running again fails instead of hanging.
  EXPECT_FALSE(graph->Run());
}

TEST(FamilyCamera, PinsStillPinAndEncodedFormats) {
  TestCamera cam;
  auto dev = BindDevice(cam.Name());
  ASSERT_TRUE(dev);
  EXPECT_EQ(dev->Info().friendlyName, "Test Camera");
  EXPECT_NE(dev->Info().displayName.find("vid_1234&pid_5678"), std::string::npos);
  ASSERT_EQ(dev->PinCount(), 2);
  EXPECT_EQ(dev->Pin(0)->Kind(), PinKind::Capture);
  EXPECT_EQ(dev->Pin(1)->Kind(), PinKind::Still);
  EXPECT_EQ(dev->StillPin(), dev->Pin(1));
  std::vector<MediaFormat> caps;
  ASSERT_TRUE(dev->Pin(0)->GetCapabilities(&caps));
  std::vector<uint32_t> order;
  for (const auto& c : caps)
    if (order.empty() || order.back() != c.subtype.data1) order.push_back(c.subtype.data1);
  EXPECT_EQ(order, (std::vector<uint32_t>{FourccGuid(V4L2_PIX_FMT_MJPEG).data1, FourccGuid(V4L2_PIX_FMT_YUYV).data1,
                                          FourccGuid(V4L2_PIX_FMT_H264).data1, FourccGuid(V4L2_PIX_FMT_HEVC).data1}));
  EXPECT_EQ(GuidToString(caps.back().subtype), "{35363248-0000-0010-8000-00AA00389B71}");
}

TEST(FamilyCamera, FamilyPersonalityWithoutAModelStillStreams) {
  // rv1126-ktn may have no registered model yet; the camera works without extension units.
  const std::string name = virt::Plug("rv1126-ktn");
  ASSERT_FALSE(name.empty());
  auto dev = BindDevice(name);
  ASSERT_TRUE(dev);
  EXPECT_EQ(dev->PinCount(), 2);
  ASSERT_TRUE(dev->Pin(0)->SetFormat(Format(V4L2_PIX_FMT_MJPEG, 640, 360, 30)));
  auto graph = CreateGraph();
  CollectingSink sink;
  ASSERT_TRUE(graph->Connect(dev, dev->Pin(0), &sink));
  ASSERT_TRUE(graph->Run());
  EXPECT_TRUE(sink.WaitFor(3));
  graph->Stop();
  dev.reset();
  virt::Unplug(name);
}

// The frames of each encoded format, trailer removed, decode without a message.
class EncodedFrames : public ::testing::TestWithParam<std::tuple<uint32_t, const char*>> {};

TEST_P(EncodedFrames, DecodeCleanlyWithFfmpeg) {
  const auto [fourcc, demuxer] = GetParam();
  TestCamera cam;
  {
    std::lock_guard<std::mutex> lock(cam.State().mu);
    cam.State().trailer = true;
  }
  auto dev = BindDevice(cam.Name());
  ASSERT_TRUE(dev);
  ASSERT_TRUE(dev->Pin(0)->SetFormat(Format(fourcc, 640, 360, 30)));
  auto graph = CreateGraph();
  CollectingSink sink;
  ASSERT_TRUE(graph->Connect(dev, dev->Pin(0), &sink));
  ASSERT_TRUE(graph->Run());
  ASSERT_TRUE(sink.WaitFor(20, std::chrono::seconds(60)));  // past the end of the loop
  graph->Stop();
  const std::string path = TempFile(std::string("frames.") + demuxer);
  {
    std::ofstream out(path, std::ios::binary);
    for (const auto& f : sink.Frames()) {
      const Trailer t = ParseTrailer(f);
      if (fourcc == V4L2_PIX_FMT_MJPEG) {
        EXPECT_FALSE(t.valid);
      } else {
        ASSERT_TRUE(t.valid);
        EXPECT_EQ(t.stream, 0);
        EXPECT_EQ(t.width, 640);
        EXPECT_EQ(t.height, 360);
      }
      const auto body = WithoutTrailer(f);
      out.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
    }
  }
  EXPECT_EQ(RunTool(std::string("ffmpeg -nostdin -v error -f ") + demuxer + " -i " + path + " -f null -"), "");
  EXPECT_EQ(RunTool(std::string("ffprobe -v error -f ") + demuxer + " -select_streams v:0 -count_frames " +
                    "-show_entries stream=width,height,nb_read_frames -of csv=p=0 " + path),
            "640,360," + std::to_string(sink.Count()) + "\n");
  std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Formats, EncodedFrames,
                         ::testing::Values(std::make_tuple(V4L2_PIX_FMT_H264, "h264"),
                                           std::make_tuple(V4L2_PIX_FMT_HEVC, "hevc"),
                                           std::make_tuple(V4L2_PIX_FMT_MJPEG, "mjpeg")));

TEST(FamilyCamera, ExtraStreamsArriveInterleavedOnPinZeroTaggedByTheTrailer) {
  TestCamera cam;
  {
    std::lock_guard<std::mutex> lock(cam.State().mu);
    cam.State().trailer = true;
    cam.State().extra[1] = {true, 4, 640, 360, 15};
  }
  auto dev = BindDevice(cam.Name());
  ASSERT_TRUE(dev);
  ASSERT_TRUE(dev->Pin(0)->SetFormat(Format(V4L2_PIX_FMT_H264, 1280, 720, 30)));
  auto graph = CreateGraph();
  CollectingSink sink;
  ASSERT_TRUE(graph->Connect(dev, dev->Pin(0), &sink));
  ASSERT_TRUE(graph->Run());
  ASSERT_TRUE(sink.WaitFor(45, std::chrono::seconds(60)));
  graph->Stop();
  int counts[3] = {};
  std::vector<uint8_t> extra;
  for (const auto& f : sink.Frames()) {
    const Trailer t = ParseTrailer(f);
    ASSERT_TRUE(t.valid);
    ASSERT_TRUE(t.stream == 0 || t.stream == 1) << t.stream;
    ++counts[t.stream];
    if (t.stream == 0) {
      EXPECT_EQ(t.width, 1280);
    } else {
      EXPECT_EQ(t.width, 640);
      EXPECT_EQ(t.height, 360);
      const auto body = WithoutTrailer(f);
      extra.insert(extra.end(), body.begin(), body.end());
    }
  }
  EXPECT_GT(counts[0], 0);
  EXPECT_GT(counts[1], 0);
  EXPECT_EQ(counts[2], 0);
  // Half the rate of stream 0; generous bounds for a loaded machine.
  EXPECT_GT(counts[0], counts[1]);
  const std::string path = TempFile("extra.hevc");
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(extra.data()), static_cast<std::streamsize>(extra.size()));
  }
  EXPECT_EQ(RunTool("ffmpeg -nostdin -v error -f hevc -i " + path + " -f null -"), "");
  std::remove(path.c_str());
}

TEST(FamilyCamera, StillPinDeliversOnePicturePerTrigger) {
  TestCamera cam;
  auto dev = BindDevice(cam.Name());
  ASSERT_TRUE(dev);
  IPin* still = dev->StillPin();
  ASSERT_NE(still, nullptr);
  EXPECT_FALSE(dev->TriggerStill());  // not streaming: refused
  ASSERT_TRUE(still->SetFormat(Format(V4L2_PIX_FMT_MJPEG, 1280, 720, 15)));
  ASSERT_TRUE(dev->Pin(0)->SetFormat(Format(V4L2_PIX_FMT_YUYV, 640, 360, 30)));
  auto graph = CreateGraph();
  CollectingSink preview, stills;
  ASSERT_TRUE(graph->Connect(dev, dev->Pin(0), &preview));
  ASSERT_TRUE(graph->Connect(dev, still, &stills));
  ASSERT_TRUE(graph->Run());
  ASSERT_TRUE(preview.WaitFor(3));
  EXPECT_EQ(stills.Count(), 0u);
  ASSERT_TRUE(dev->TriggerStill());
  ASSERT_TRUE(stills.WaitFor(1));
  ASSERT_TRUE(dev->TriggerStill());
  ASSERT_TRUE(stills.WaitFor(2));
  graph->Stop();
  ASSERT_EQ(stills.Count(), 2u);
  const auto f = stills.Frames()[0];
  ASSERT_GT(f.size(), 4u);
  EXPECT_EQ(f[0], 0xFF);
  EXPECT_EQ(f[1], 0xD8);  // a JPEG picture
  const std::string path = TempFile("still.jpg");
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
  }
  EXPECT_EQ(RunTool("ffprobe -v error -show_entries stream=width,height -of csv=p=0 " + path), "1280,720\n");
  std::remove(path.c_str());
}

TEST(VirtualList, CamerasAreListedAfterTheRealOnesInPlugOrder) {
  const std::string a = virt::Plug("uvc");
  const std::string b = virt::Plug("hi3519");
  EXPECT_TRUE(virt::Plug("no-such-camera").empty());
  std::vector<DeviceInfo> list;
  ASSERT_TRUE(ListDevices(&list));
  int ia = -1, ib = -1;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].displayName == a) ia = static_cast<int>(i);
    if (list[i].displayName == b) ib = static_cast<int>(i);
  }
  ASSERT_GE(ia, 0);
  ASSERT_GT(ib, ia);
  EXPECT_EQ(a.find("vid"), a.find("vid_"));
  EXPECT_EQ(a.find("pid"), a.find("pid_"));
  EXPECT_EQ(list[static_cast<size_t>(ia)].friendlyName, "Virtual UVC Webcam");
  EXPECT_TRUE(virt::Unplug(a));
  EXPECT_FALSE(virt::Unplug(a));
  EXPECT_TRUE(virt::Unplug(b));
  EXPECT_FALSE(BindDevice(a));
  EXPECT_FALSE(BindDevice("@device:v4l2:usb#vid_0000&pid_0000&mi_00#9-9@99"));
}

namespace {

struct LookCase {
  const char* name;
  Control control;
  long value;
  int x;               // where the YUY2 frame is read, in the bottom part (bars only)
  int luma, u, v;      // expected there; -1: not checked
};

}  // namespace

// A family camera applies its standard controls to its picture: the test picture's bars
// (bar 0 grey at luma 180, bar 1 at 168/44/136, bar 2 at 145) read back from YUY2 frames.
TEST(FamilyCamera, StandardControlsChangeThePicture) {
  const LookCase cases[] = {
      {"defaults", Control::Brightness, 0, 80, 180, 128, 128},
      {"brightness max", Control::Brightness, 64, 80, 244, -1, -1},
      {"contrast 0", Control::Contrast, 0, 1200, 128, -1, -1},
      {"saturation 0", Control::Saturation, 0, 240, -1, 128, 128},
      {"hue 180", Control::Hue, 180, 240, 168, 212, 120},
      {"gamma 200", Control::Gamma, 200, 80, 205, -1, -1},
      {"zoom 200", Control::Zoom, 200, 80, 145, -1, -1},  // bar 2 where bar 0 was
  };
  for (const LookCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = virt::Plug("rv1126-2007");
    ASSERT_FALSE(name.empty());
    {
      auto dev = BindDevice(name);
      ASSERT_TRUE(dev);
      ASSERT_TRUE(dev->SetControl(c.control, c.value, kControlFlagsManual));
      IPin* pin = dev->Pin(0);
      ASSERT_TRUE(pin->SetFormat(Format(V4L2_PIX_FMT_YUYV, 1280, 720, 30)));
      auto graph = CreateGraph();
      CollectingSink sink;
      ASSERT_TRUE(graph->Connect(dev, pin, &sink));
      ASSERT_TRUE(graph->Run());
      ASSERT_TRUE(sink.WaitFor(2));
      graph->Stop();
      const std::vector<uint8_t> f = sink.Frames().back();
      ASSERT_EQ(f.size(), 1280u * 720 * 2);
      const size_t at = (static_cast<size_t>(600) * 1280 + (c.x & ~1)) * 2;
      if (c.luma >= 0) {
        EXPECT_NEAR(f[at], c.luma, 2);
      }
      if (c.u >= 0) {
        EXPECT_NEAR(f[at + 1], c.u, 2);
      }
      if (c.v >= 0) {
        EXPECT_NEAR(f[at + 3], c.v, 2);
      }
    }
    virt::Unplug(name);
  }
}

namespace {

using Clock = std::chrono::steady_clock;

long MsSince(Clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// A family camera's pin 0 at 1920x1080 with the given brightness: a brightness no stream has
// used yet makes a picture whose loop is encoded afresh.
class BigStream {
 public:
  BigStream(uint32_t fourcc, long brightness) : name_(virt::Plug("rv1126-2007")), graph_(CreateGraph()) {
    dev_ = BindDevice(name_);
    ok_ = dev_ && Set(Control::Brightness, brightness) && dev_->Pin(0)->SetFormat(Format(fourcc, 1920, 1080, 30)) &&
          graph_->Connect(dev_, dev_->Pin(0), &sink_);
  }
  ~BigStream() {
    graph_->Stop();
    dev_.reset();
    virt::Unplug(name_);
  }
  bool Ok() const { return ok_; }
  bool Set(Control control, long value) { return dev_->SetControl(control, value, kControlFlagsManual); }
  bool Run() { return graph_->Run(); }
  // Milliseconds the stop took.
  long Stop() {
    const auto start = Clock::now();
    graph_->Stop();
    return MsSince(start);
  }
  CollectingSink& Sink() { return sink_; }

 private:
  std::string name_;
  std::shared_ptr<ICaptureDevice> dev_;
  std::unique_ptr<IGraph> graph_;
  CollectingSink sink_;
  bool ok_ = false;
};

}  // namespace

// A stream encodes its test picture's loop (15 frames) at its first frame. A stop soon after
// the run ends the stream well before the loop could be encoded; run again, the stream
// encodes the loop afresh (its first frame takes the whole encoding) and delivers it. Each
// format gets three tries (a new picture each): a stop that waits for the loop is slow in
// every one, while a busy machine can slow one.
TEST(FamilyCamera, AStopDoesNotWaitForTheLoopToBeEncoded) {
  const uint32_t formats[] = {V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_H264};
  long brightness = 20;
  for (const uint32_t fourcc : formats) {
    SCOPED_TRACE(fourcc == V4L2_PIX_FMT_MJPEG ? "MJPEG" : "H.264");
    std::string tries;
    bool quick = false;
    for (int i = 0; i < 3 && !quick; ++i) {
      BigStream stream(fourcc, brightness++);
      ASSERT_TRUE(stream.Ok());
      ASSERT_TRUE(stream.Run());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const long stopMs = stream.Stop();
      EXPECT_EQ(stream.Sink().Count(), 0u);
      const auto start = Clock::now();
      ASSERT_TRUE(stream.Run());
      ASSERT_TRUE(stream.Sink().WaitFor(1, std::chrono::seconds(60)));
      const long encodeMs = MsSince(start);
      quick = stopMs < encodeMs / 2;
      tries += " stop " + std::to_string(stopMs) + " ms, loop " + std::to_string(encodeMs) + " ms;";
    }
    EXPECT_TRUE(quick) << tries;
  }
}

// A stream whose picture changes to one another camera is encoding waits for that loop; a
// stop while it waits does not, and the other camera goes on to deliver the loop. (The zoom
// makes the encoding take longer than the waiting stream's next frame takes to come.)
TEST(FamilyCamera, AStopDoesNotWaitForAnotherCameraEncodingTheLoop) {
  BigStream waiting(V4L2_PIX_FMT_MJPEG, 30);
  BigStream encoding(V4L2_PIX_FMT_MJPEG, 31);
  ASSERT_TRUE(waiting.Ok() && encoding.Ok());
  ASSERT_TRUE(encoding.Set(Control::Zoom, 200));
  ASSERT_TRUE(waiting.Run());
  ASSERT_TRUE(waiting.Sink().WaitFor(1, std::chrono::seconds(60)));
  const auto start = Clock::now();
  ASSERT_TRUE(encoding.Run());
  // The waiting stream's next frame needs the loop the other camera encodes.
  ASSERT_TRUE(waiting.Set(Control::Brightness, 31) && waiting.Set(Control::Zoom, 200));
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  const long stopAt = MsSince(start);
  const long stopMs = waiting.Stop();
  ASSERT_TRUE(encoding.Sink().WaitFor(1, std::chrono::seconds(60)));
  const long encodeLeftMs = MsSince(start) - stopAt;
  EXPECT_LT(stopMs, encodeLeftMs / 2) << "the encoding went on for " << encodeLeftMs << " ms after the stop began";
}
