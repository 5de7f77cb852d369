// Streaming from virtual cameras through the V4L2 backend.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "oskora/platform/video.h"
#include "oskora/platform/video_devio.h"
#include "oskora/platform/virtual_camera.h"

using namespace oskora::platform;
using namespace oskora::platform::video;

namespace {

// Collects frames and lets the test wait for a count without sleeping.
class CollectingSink : public IFrameSink {
 public:
  void OnFrame(const uint8_t* data, size_t length, int64_t time100ns) override {
    std::lock_guard<std::mutex> lock(mu_);
    frames_.emplace_back(data, data + length);
    times_.push_back(time100ns);
    cv_.notify_all();
  }
  bool WaitFor(size_t n, std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return frames_.size() >= n; });
  }
  std::vector<std::vector<uint8_t>> Frames() {
    std::lock_guard<std::mutex> lock(mu_);
    return frames_;
  }
  std::vector<int64_t> Times() {
    std::lock_guard<std::mutex> lock(mu_);
    return times_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::vector<uint8_t>> frames_;
  std::vector<int64_t> times_;
};

MediaFormat Format(uint32_t fourcc, int w, int h, int fps) {
  MediaFormat f;
  f.subtype = FourccGuid(fourcc);
  f.formatType = kFormatVideoInfo;
  f.width = w;
  f.height = h;
  f.frameInterval = 10000000 / fps;
  return f;
}

class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override { name_ = virt::Plug("uvc"); ASSERT_FALSE(name_.empty()); }
  void TearDown() override { virt::Unplug(name_); }
  std::string name_;
};

TEST_F(StreamTest, FramesArriveInOrderAtAboutTheSetRate) {
  auto dev = BindDevice(name_);
  ASSERT_TRUE(dev);
  IPin* pin = dev->Pin(0);
  ASSERT_TRUE(pin->SetFormat(Format(V4L2_PIX_FMT_YUYV, 640, 480, 30)));
  auto graph = CreateGraph();
  CollectingSink sink;
  ASSERT_TRUE(graph->Connect(dev, pin, &sink));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(graph->Run());
  ASSERT_TRUE(sink.WaitFor(30, std::chrono::seconds(20)));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  graph->Stop();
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
  // 30 frames at 30 fps take about a second; allow a loaded machine plenty.
  EXPECT_GT(seconds, 0.8);
  const auto times = sink.Times();
  EXPECT_NEAR(static_cast<double>(times[29] - times[0]) / 1e7, 29.0 / 30, 0.5);
}

}  // namespace
