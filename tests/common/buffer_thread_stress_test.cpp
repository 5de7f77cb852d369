// A randomised producer against the worker: bursts, pauses, stops and restarts. Every
// pushed item is either processed or released, exactly once, with no buffer lost.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "common/buffer_queue_fixture.h"

namespace sys = oskora::platform::sys;

namespace {

sys::Event* g_callbackDone = nullptr;

TEST(BufferThreadStress, ProcessedPlusReleasedEqualsPushed) {
  g_liveBuffers = 0;
  std::mt19937 rng(20261214);
  TestQueue q;
  std::atomic<unsigned> workerSpin{0};
  q.onProcess = [&](const TestItem& item) {
    // Uneven processing time so that the queue sometimes overflows.
    unsigned n = (static_cast<unsigned>(item.id) * 2654435761u) % 4000;
    for (unsigned i = 0; i < n; ++i) workerSpin.fetch_add(1, std::memory_order_relaxed);
    if (item.id % 17 == 0) std::this_thread::yield();
  };
  sys::Event callbackDone = sys::Event::Create();
  g_callbackDone = &callbackDone;

  int pushed = 0;
  size_t maxQueued = 0;
  for (int round = 0; round < 40; ++round) {
    ASSERT_TRUE(q.BeginThread());
    const int items = 50 + static_cast<int>(rng() % 400);
    for (int i = 0; i < items; ++i) {
      q.PushBuff(MakeItem(++pushed));
      maxQueued = std::max(maxQueued, q.Queued());
      if (rng() % 8 == 0) std::this_thread::yield();
    }
    if (round % 3 == 2) {
      sys::Thread worker = q.m_hThread;
      ASSERT_TRUE(q.CloseThread([](char*, bool) { g_callbackDone->Set(); }));
      ASSERT_TRUE(callbackDone.Wait(60000));
      ASSERT_TRUE(worker.Join());
      q.m_pfnExitCallback = nullptr;
    } else {
      ASSERT_TRUE(q.CloseThread());
    }
    ASSERT_EQ(q.Queued(), 0u);
  }
  // Items pushed while stopped are freed by the destructor: push a few and let it go.
  auto processed = q.Locked([&] { return q.processed; });
  auto released = q.Locked([&] { return q.released; });
  EXPECT_EQ(processed.size() + released.size(), static_cast<size_t>(pushed));
  EXPECT_LE(maxQueued, 10u);
  EXPECT_FALSE(q.corrupt);
  // Arrival order: processed ids only grow, and nothing is handled twice.
  for (size_t i = 1; i < processed.size(); ++i) ASSERT_LT(processed[i - 1], processed[i]);
  std::vector<bool> seen(static_cast<size_t>(pushed) + 1, false);
  for (int id : processed) seen[static_cast<size_t>(id)] = true;
  for (int id : released) {
    ASSERT_FALSE(seen[static_cast<size_t>(id)]) << "item " << id << " handled twice";
    seen[static_cast<size_t>(id)] = true;
  }
  EXPECT_EQ(g_liveBuffers.load(), 0);
  EXPECT_GT(processed.size(), 0u);
}

TEST(BufferThreadStress, ProducerThreadAgainstAStoppingController) {
  g_liveBuffers = 0;
  for (int round = 0; round < 30; ++round) {
    auto q = std::make_unique<TestQueue>();
    ASSERT_TRUE(q->BeginThread());
    std::atomic<int> pushed{0};
    sys::Event produced = sys::Event::Create();
    sys::Thread producer = sys::Thread::Start([&]() -> unsigned {
      std::mt19937 rng(static_cast<unsigned>(round));
      const int n = 200 + static_cast<int>(rng() % 300);
      for (int i = 0; i < n; ++i) {
        q->PushBuff(MakeItem(pushed.fetch_add(1) + 1));
        if (i == n / 2) produced.Set();
      }
      return 0;
    });
    ASSERT_TRUE(producer);
    ASSERT_TRUE(produced.Wait(60000));
    // Stop while the producer still pushes; items after the stop stay queued.
    ASSERT_TRUE(q->CloseThread());
    ASSERT_TRUE(producer.Join());
    const size_t handled = q->Locked([&] { return q->processed.size() + q->released.size(); });
    EXPECT_EQ(handled + q->Queued(), static_cast<size_t>(pushed.load()));
    q.reset();  // frees what is still queued
    EXPECT_EQ(g_liveBuffers.load(), 0);
  }
}

}  // namespace
