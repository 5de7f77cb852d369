// Multi-stream start and stop order as the virtual family firmware sees it: the camera is
// opened and previewed through the zuncamera_ exports, and every extension-unit transfer
// is stamped with the monotonic time it was answered.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camera_type.h"
#include "capture/xu/test_access_code.h"
#include "oskora/platform/firmware_2007.h"
#include "oskora/platform/virtual_camera.h"
#include "zuncamera.h"

namespace virt = oskora::platform::video::virt;
using Clock = std::chrono::steady_clock;
using oskora::platform::Guid;

namespace {

// The rv1126-2007 firmware, keeping for each transfer-log entry the time it was logged.
class TimedFirmware : public virt::Firmware2007 {
 public:
  TimedFirmware() : Firmware2007(Firmware2007::Rv1126Config()) {}

  int GetCur(const Guid& unit, uint8_t selector, uint8_t* data, uint16_t size) override {
    std::lock_guard<std::mutex> lock(mu_);
    int rc = Firmware2007::GetCur(unit, selector, data, size);
    StampNewEntries();
    return rc;
  }
  int SetCur(const Guid& unit, uint8_t selector, const uint8_t* data,
             uint16_t size) override {
    std::lock_guard<std::mutex> lock(mu_);
    int rc = Firmware2007::SetCur(unit, selector, data, size);
    StampNewEntries();
    return rc;
  }

  struct Timed {
    virt::XuTransfer t;
    Clock::time_point at;
  };
  // The transfer log from entry `from` on, each entry with its time.
  std::vector<Timed> TimedLog(size_t from) const {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<virt::XuTransfer> log = TransferLog();
    std::vector<Timed> out;
    for (size_t i = from; i < log.size() && i < stamps_.size(); ++i)
      out.push_back({log[i], stamps_[i]});
    return out;
  }
  size_t LogSize() const {
    std::lock_guard<std::mutex> lock(mu_);
    return stamps_.size();
  }

 private:
  // Called with mu_ held, so no other transfer is logged in between.
  void StampNewEntries() {
    const size_t n = TransferLog().size();
    if (n > stamps_.size()) stamps_.resize(n, Clock::now());
  }

  mutable std::mutex mu_;
  std::vector<Clock::time_point> stamps_;
};

constexpr uint8_t kSelCodec = 0x0C;
constexpr uint8_t kSelProfile = 0x0D;
constexpr uint8_t kSelResolution = 0x0E;
constexpr uint8_t kSelStreamOn = 0x0F;
constexpr uint8_t kSelFps = 0x11;
constexpr uint8_t kSelAddInfo = 0x15;

bool IsStreamSelector(uint8_t s) {
  return s == kSelCodec || s == kSelResolution || s == kSelStreamOn || s == kSelFps || s == 0x10 ||
         s == 0x12;
}

// A stream command as the firmware received it: "format" (one or more format selectors
// in a row), "on" or "off", for one stream, from the first to the last of its transfers.
struct Command {
  std::string what;
  int stream;
  Clock::time_point first;
  Clock::time_point last;
  std::vector<virt::XuTransfer> transfers;
};

std::vector<Command> StreamCommands(const std::vector<TimedFirmware::Timed>& log) {
  std::vector<Command> out;
  for (const auto& e : log) {
    if (!e.t.set || !IsStreamSelector(e.t.selector) || e.t.data.size() < 2) continue;
    const int stream = e.t.data[0];
    std::string what = e.t.selector != kSelStreamOn ? "format" : e.t.data[1] ? "on" : "off";
    if (what == "format" && !out.empty() && out.back().what == "format" &&
        out.back().stream == stream) {
      out.back().last = e.at;
      out.back().transfers.push_back(e.t);
      continue;
    }
    out.push_back({what, stream, e.at, e.at, {e.t}});
  }
  return out;
}

long long Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
}

// The format transfers of one stream set H.264 at that size and rate.
void ExpectFormat(const Command& c, int width, int height, int fps) {
  bool size = false, codec = false, rate = false;
  for (const auto& t : c.transfers) {
    const auto& d = t.data;
    EXPECT_EQ(t.result, 0) << "selector " << int(t.selector);
    if (t.selector == kSelResolution)
      size = (d[1] | d[2] << 8) == width && (d[3] | d[4] << 8) == height;
    if (t.selector == kSelCodec) codec = d[1] == 5;
    if (t.selector == kSelFps) rate = d[1] == fps;
  }
  EXPECT_TRUE(size) << "stream " << c.stream;
  EXPECT_TRUE(codec) << "stream " << c.stream;
  EXPECT_TRUE(rate) << "stream " << c.stream;
}

std::atomic<int> g_frames[3];
std::atomic<int> g_otherStream{0};
std::atomic<long long> g_firstFrameNs{0};

void OnFrame(int, int isStill, int stream, int, int, int, int, unsigned char*, int) {
  if (isStill) return;
  long long expected = 0;
  const long long now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
  g_firstFrameNs.compare_exchange_strong(expected, now);
  if (stream >= 0 && stream < 3) {
    ++g_frames[stream];
  } else {
    ++g_otherStream;
  }
}

template <class Pred>
bool WaitFor(Pred pred, int seconds) {
  auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (!pred()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace

TEST(StreamOrder, FirmwareSeesExtraStreamsStartInModeOrderWithPausesAndStopInReverse) {
  xutest::SetRandomAccessCode();
  virt::UnplugAll();
  const std::string name =
      virt::PlugWithFirmware("rv1126-2007", [] { return std::make_unique<TimedFirmware>(); });
  ASSERT_FALSE(name.empty());
  auto* fw = dynamic_cast<TimedFirmware*>(virt::FirmwareOf(name));
  ASSERT_NE(fw, nullptr);

  // The camera's stream layout follows from the firmware's VID/PID.
  const virt::Firmware2007Config cfg = fw->Config();
  const int type = GetCameraType(cfg.vid, cfg.pid);
  ASSERT_EQ(GetTypeStreamMode(type), 3);  // extra streams last to first, before pin 0
  ASSERT_EQ(GetTypeStreamCount(type), 3);

  ASSERT_EQ(zuncamera_init(), 1);
  int count = 0;
  ASSERT_EQ(zuncamera_get_camera_count(&count), 1);
  ASSERT_EQ(count, 1);
  int vid = 0, pid = 0;
  ASSERT_EQ(zuncamera_get_camera_vid_pid(0, &vid, &pid), 1);
  ASSERT_EQ(vid, cfg.vid);
  ASSERT_EQ(pid, cfg.pid);
  ASSERT_EQ(zuncamera_open(0), 1);
  int streams = 0;
  ASSERT_EQ(zuncamera_get_stream_count(0, &streams), 1);
  ASSERT_EQ(streams, 3);

  struct Format {
    int width, height, fps;
  };
  const Format formats[3] = {{1920, 1080, 30}, {1280, 720, 30}, {640, 360, 15}};
  for (int s = 0; s < 3; ++s) {
    ASSERT_EQ(zuncamera_set_preview_params(0, s, 1, ZUN_MT_H264, formats[s].width,
                                           formats[s].height, formats[s].fps),
              1)
        << s;
  }
  ASSERT_EQ(zuncamera_set_preview_callback(0, OnFrame), 1);
  for (auto& f : g_frames) f = 0;
  g_otherStream = 0;
  g_firstFrameNs = 0;

  const size_t startFrom = fw->LogSize();
  ASSERT_EQ(zuncamera_start_preview(0), 1);
  const auto startLog = fw->TimedLog(startFrom);

  // Stream 2's format and start, stream 1's format and start, nothing else.
  const auto cmds = StreamCommands(startLog);
  ASSERT_EQ(cmds.size(), 4u);
  const std::pair<const char*, int> order[] = {{"format", 2}, {"on", 2}, {"format", 1}, {"on", 1}};
  for (size_t i = 0; i < cmds.size(); ++i) {
    EXPECT_EQ(cmds[i].what, order[i].first) << i;
    EXPECT_EQ(cmds[i].stream, order[i].second) << i;
  }
  ExpectFormat(cmds[0], formats[2].width, formats[2].height, formats[2].fps);
  ExpectFormat(cmds[2], formats[1].width, formats[1].height, formats[1].fps);
  EXPECT_GE(Ms(cmds[1].last, cmds[2].first), 100);

  // Pin 0's chain (trailer switch, encode profiles) runs only after stream 1 and its pause.
  std::vector<TimedFirmware::Timed> chain;
  for (const auto& e : startLog) {
    if (e.t.selector == kSelAddInfo || e.t.selector == kSelProfile) chain.push_back(e);
  }
  ASSERT_FALSE(chain.empty());
  EXPECT_GE(Ms(cmds[3].last, chain.front().at), 100);
  for (const auto& e : startLog) {
    if (e.at < chain.front().at) continue;
    EXPECT_TRUE(e.t.selector == kSelAddInfo || e.t.selector == kSelProfile)
        << "selector " << int(e.t.selector) << " inside pin 0's chain";
  }
  const virt::Firmware2007State running = fw->State();
  EXPECT_TRUE(running.addInfo);
  for (int s = 1; s < 3; ++s) {
    const virt::ExtraStream x = fw->Extra(s);
    EXPECT_TRUE(x.enabled) << s;
    EXPECT_EQ(x.width, formats[s].width) << s;
    EXPECT_EQ(x.height, formats[s].height) << s;
    EXPECT_EQ(x.fps, formats[s].fps) << s;
  }

  // All three streams reach the callback, none before stream 1 and its pause.
  EXPECT_TRUE(WaitFor([] { return g_frames[0] > 0 && g_frames[1] > 0 && g_frames[2] > 0; }, 30))
      << g_frames[0] << " " << g_frames[1] << " " << g_frames[2];
  EXPECT_EQ(g_otherStream.load(), 0);
  const auto firstFrame = Clock::time_point(std::chrono::nanoseconds(g_firstFrameNs.load()));
  EXPECT_GE(Ms(cmds[3].last, firstFrame), 100);

  // Stop: stream 2 off, then stream 1 off after the pause.
  const size_t stopFrom = fw->LogSize();
  ASSERT_EQ(zuncamera_stop_preview(0), 1);
  const auto stops = StreamCommands(fw->TimedLog(stopFrom));
  ASSERT_EQ(stops.size(), 2u);
  EXPECT_EQ(stops[0].what, "off");
  EXPECT_EQ(stops[0].stream, 2);
  EXPECT_EQ(stops[1].what, "off");
  EXPECT_EQ(stops[1].stream, 1);
  for (const auto& c : stops) EXPECT_EQ(c.transfers[0].result, 0);
  EXPECT_GE(Ms(stops[0].last, stops[1].first), 100);
  EXPECT_FALSE(fw->Extra(1).enabled);
  EXPECT_FALSE(fw->Extra(2).enabled);
  EXPECT_EQ(fw->PairingViolations(), 0);

  EXPECT_EQ(zuncamera_close(0), 1);
  zuncamera_uninit();
  virt::UnplugAll();
}
