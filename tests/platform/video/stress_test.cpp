// 200 start/stop rounds: Stop returns only after every streaming thread has ended.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <atomic>

#include "support.h"

using namespace videotest;

namespace {

// Counts frames and any call that comes after the graph was stopped.
class GuardedSink : public IFrameSink {
 public:
  void OnFrame(const uint8_t* data, size_t length, int64_t) override {
    if (stopped_.load()) late_.fetch_add(1);
    if (!data || length == 0) bad_.fetch_add(1);
    {
      std::lock_guard<std::mutex> lock(mu_);
      ++frames_;
    }
    cv_.notify_all();
  }
  bool WaitBeyond(uint64_t n) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return frames_ > n; });
  }
  uint64_t Frames() {
    std::lock_guard<std::mutex> lock(mu_);
    return frames_;
  }
  std::atomic<bool> stopped_{true};
  std::atomic<int> late_{0};
  std::atomic<int> bad_{0};

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  uint64_t frames_ = 0;
};

}  // namespace

TEST(GraphStress, TwoHundredStartStopRoundsWithNoSinkCallAfterStop) {
  const std::string plain = virt::Plug("uvc");
  TestCamera family;
  {
    std::lock_guard<std::mutex> lock(family.State().mu);
    family.State().trailer = true;
  }
  auto a = BindDevice(plain);
  auto b = BindDevice(family.Name());
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->Pin(0)->SetFormat(Format(V4L2_PIX_FMT_YUYV, 320, 240, 30)));
  ASSERT_TRUE(b->Pin(0)->SetFormat(Format(V4L2_PIX_FMT_MJPEG, 640, 360, 30)));
  auto graph = CreateGraph();
  GuardedSink sa, sb;
  ASSERT_TRUE(graph->Connect(a, a->Pin(0), &sa));
  ASSERT_TRUE(graph->Connect(b, b->Pin(0), &sb));
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    sa.stopped_ = false;
    sb.stopped_ = false;
    const uint64_t before = sa.Frames();
    ASSERT_TRUE(graph->Run());
    // Every fourth round streams until a frame arrived; the others stop at once,
    // often while the streaming threads are still starting.
    if (round % 4 == 0) {
      ASSERT_TRUE(sa.WaitBeyond(before));
    }
    if (round % 10 == 5) {
      // Take a chain out and put it back while running.
      graph->Disconnect(b->Pin(0));
      sb.stopped_ = true;
      ASSERT_TRUE(graph->Connect(b, b->Pin(0), &sb));
    }
    graph->Stop();
    sa.stopped_ = true;
    sb.stopped_ = true;
    ASSERT_EQ(sa.late_.load(), 0);
    ASSERT_EQ(sb.late_.load(), 0);
  }
  EXPECT_EQ(sa.bad_.load(), 0);
  EXPECT_GE(sa.Frames(), 50u);
  graph.reset();
  a.reset();
  b.reset();
  virt::Unplug(plain);
}

namespace {
// Stops the graph from inside its own frame callback.
class StoppingSink : public IFrameSink {
 public:
  IGraph* graph = nullptr;
  std::atomic<int> calls{0};
  void OnFrame(const uint8_t*, size_t, int64_t) override {
    if (calls.fetch_add(1) == 0) graph->Stop();
  }
};
}  // namespace

TEST(GraphStress, StopFromInsideASinkEndsTheStreamWithoutDeadlock) {
  const std::string name = virt::Plug("uvc");
  auto dev = BindDevice(name);
  ASSERT_TRUE(dev);
  ASSERT_TRUE(dev->Pin(0)->SetFormat(Format(V4L2_PIX_FMT_YUYV, 320, 240, 30)));
  auto graph = CreateGraph();
  StoppingSink sink;
  sink.graph = graph.get();
  CollectingSink witness;  // a second camera proves time passes while the first stays quiet
  const std::string other = virt::Plug("uvc");
  auto dev2 = BindDevice(other);
  ASSERT_TRUE(dev2 && dev2->Pin(0)->SetFormat(Format(V4L2_PIX_FMT_YUYV, 320, 240, 30)));
  ASSERT_TRUE(graph->Connect(dev, dev->Pin(0), &sink));
  ASSERT_TRUE(graph->Run());
  auto graph2 = CreateGraph();  // the witness runs in a graph of its own
  ASSERT_TRUE(graph2->Connect(dev2, dev2->Pin(0), &witness));
  ASSERT_TRUE(graph2->Run());
  ASSERT_TRUE(witness.WaitFor(10));
  EXPECT_EQ(sink.calls.load(), 1);
  graph2->Stop();
  graph->Stop();  // joins the ended thread
  ASSERT_TRUE(graph->Run());  // and the pin streams again
  graph->Stop();
  graph.reset();
  graph2.reset();
  dev.reset();
  dev2.reset();
  virt::Unplug(name);
  virt::Unplug(other);
}
