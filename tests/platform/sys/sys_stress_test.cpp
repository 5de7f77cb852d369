// Many threads against one auto-reset event and one message queue: no wake-up and no
// message may be lost, whatever the interleaving.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "oskora/platform/sys.h"

namespace sys = oskora::platform::sys;

namespace {

TEST(SysStress, AutoResetEventLosesNoWakeUp) {
  constexpr int kProducers = 4;
  constexpr int kItemsEach = 5000;
  sys::Event data = sys::Event::Create();
  std::atomic<int> pending{0};
  std::atomic<int> produced{0};
  std::vector<sys::Thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.push_back(sys::Thread::Start([&, p]() -> unsigned {
      std::mt19937 rng(p);
      for (int i = 0; i < kItemsEach; ++i) {
        pending.fetch_add(1);
        produced.fetch_add(1);
        data.Set();
        if (rng() % 64 == 0) std::this_thread::yield();
      }
      return 0;
    }));
    ASSERT_TRUE(producers.back());
  }
  // The consumer waits only when it has seen nothing pending: with a sticky event it
  // must still see every item; a lost wake-up shows as a 20 s stall.
  int consumed = 0;
  while (consumed < kProducers * kItemsEach) {
    int n = pending.exchange(0);
    if (n == 0) {
      ASSERT_TRUE(data.Wait(20000)) << "lost wake-up after " << consumed << " items";
      continue;
    }
    consumed += n;
  }
  for (auto& t : producers) ASSERT_TRUE(t.Join());
  EXPECT_EQ(consumed, produced.load());
  EXPECT_EQ(pending.load(), 0);
}

TEST(SysStress, MessagesFromManyThreadsArriveCompleteAndInOrderPerSender) {
  constexpr int kSenders = 4;
  constexpr int kEach = 3000;
  auto queue = sys::MessageQueue::ForCurrentThread();
  sys::Message m;
  while (queue->Peek(&m)) {
  }
  const uint64_t me = sys::CurrentThreadId();
  std::vector<sys::Thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.push_back(sys::Thread::Start([me, s]() -> unsigned {
      for (int i = 0; i < kEach; ++i)
        if (!sys::PostThreadMessage(me, sys::kMsgUser, static_cast<uintptr_t>(s), i)) return 1;
      return 0;
    }));
    ASSERT_TRUE(senders.back());
  }
  std::vector<intptr_t> next(kSenders, 0);
  int received = 0;
  while (received < kSenders * kEach) {
    if (!sys::PeekMessage(&m)) {
      ASSERT_EQ(sys::WaitAny(nullptr, 0, 20000, true), 0) << "no input after " << received;
      continue;
    }
    ASSERT_LT(m.wParam, static_cast<uintptr_t>(kSenders));
    ASSERT_EQ(m.lParam, next[m.wParam]++);
    ++received;
  }
  for (auto& t : senders) {
    ASSERT_TRUE(t.Join());
    EXPECT_EQ(t.ExitCode(), 0u);
  }
  EXPECT_FALSE(sys::PeekMessage(&m));
}

TEST(SysStress, ManyShortThreadsAllEndAndJoin) {
  std::atomic<int> ran{0};
  for (int round = 0; round < 20; ++round) {
    std::vector<sys::Thread> threads;
    for (int i = 0; i < 16; ++i) {
      threads.push_back(sys::Thread::Start([&]() -> unsigned {
        ran.fetch_add(1);
        return 0;
      }));
      ASSERT_TRUE(threads.back());
    }
    std::vector<const sys::WaitHandle*> handles;
    for (auto& t : threads) handles.push_back(&t);
    // Every handle ends up signalled; WaitAny returns one at a time.
    for (auto& t : threads) {
      ASSERT_TRUE(t.Join());
      const sys::WaitHandle* h[] = {&t};
      ASSERT_EQ(sys::WaitAny(h, 1, 0), 0);
    }
    ASSERT_GE(sys::WaitAny(handles.data(), handles.size(), 0), 0);
  }
  EXPECT_EQ(ran.load(), 20 * 16);
}

}  // namespace
