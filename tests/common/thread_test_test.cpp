/*
 * Checks two thread classes through start, stop, restart and failed start, and how their
 * CloseThread treats the caller's message queue while it waits. The pump cases park the worker at
 * a gate that a message on the test thread's own queue opens, so a prompt stop depends on
 * CloseThread dispatching messages. The two classes differ in what they do with quit and close. A
 * last test covers a 16-byte copy.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "oskora/common/thread_test.h"
#include "oskora/common/zun_running.h"
#include "platform/sys/trace_capture.h"

namespace sys = oskora::platform::sys;

namespace {

// Each PeekMessage takes one message off this thread's queue, so the loop ends when it is empty.
// The queue outlives a single test, and a leftover quit would otherwise show up in the next one.
void DrainOwnQueue() {
  sys::Message m;
  while (sys::PeekMessage(&m)) {
  }
}

template <typename C>
class ThreadTestClasses : public ::testing::Test {
 protected:
  void SetUp() override { DrainOwnQueue(); }
  void TearDown() override { DrainOwnQueue(); }
};
using Classes = ::testing::Types<CThreadTest2, CThreadTest3>;
TYPED_TEST_SUITE(ThreadTestClasses, Classes);

TYPED_TEST(ThreadTestClasses, CloseOnANeverStartedObjectIsFalseAndSilent) {
  TraceCapture capture;
  TypeParam t;
  EXPECT_FALSE(t.CloseThread());
  EXPECT_TRUE(capture.Lines().empty());
}

TYPED_TEST(ThreadTestClasses, StartStopRestartWithTheirTraces) {
  TraceCapture capture;
  TypeParam t;
  ASSERT_TRUE(t.BeginThread());
  EXPECT_FALSE(t.BeginThread());
  sys::Thread first = t.m_hThread;
  EXPECT_TRUE(t.CloseThread());
  EXPECT_TRUE(first.Ended());
  EXPECT_FALSE(t.m_hThread);
  EXPECT_FALSE(t.m_bRunning.load());
  // The Process() lines are left out because their number depends on how long the worker ran.
  auto lines = capture.LinesExcept("Process() \n");
  std::vector<std::string> expected = {"BeginThread begin\n",   "BeginThread end\n",  "ThreadFunction begin \n",
                                       "CloseThread begin \n", "ThreadFunction end \n", "CloseThread end \n"};
  // The worker's lines interleave with the caller's; compare as sets, then the order
  // each thread guarantees.
  auto sorted = lines;
  std::sort(sorted.begin(), sorted.end());
  auto sortedExpected = expected;
  std::sort(sortedExpected.begin(), sortedExpected.end());
  EXPECT_EQ(sorted, sortedExpected);
  EXPECT_EQ(lines.front(), "BeginThread begin\n");
  EXPECT_EQ(lines.back(), "CloseThread end \n");

  ASSERT_TRUE(t.BeginThread());
  EXPECT_TRUE(t.CloseThread());
  EXPECT_FALSE(t.CloseThread());

  sys::FailNextThreadStartsForTesting(1);
  EXPECT_FALSE(t.BeginThread());
  EXPECT_FALSE(t.m_bRunning.load());
}

// Holds the worker inside its first Process() trace until a dispatched message opens
// the gate, so the thread cannot end before CloseThread has pumped.
class GatedTrace : public TraceCapture {
 public:
  sys::Event entered = sys::Event::Create(true);
  sys::Event open = sys::Event::Create(true);

 protected:
  void OnLine(const std::string& line) override {
    if (line != "Process() \n") return;
    entered.Set();
    open.Wait(30000);
  }
};

struct PumpCase {
  bool includeClose;
  std::vector<std::string> expectDispatched;
  bool expectQuitReposted;
};

template <typename C>
void RunPumpCase(const PumpCase& c) {
  GatedTrace trace;
  std::vector<std::string> dispatched;
  // The wParam of 9 lets the quit be recognised when it comes back. name and opens are captured by
  // value because the target runs after post has returned.
  auto post = [&](uint32_t id, const std::string& name, bool opens) {
    sys::Message m;
    m.message = id;
    m.wParam = 9;
    m.target = [&dispatched, &trace, name, opens](const sys::Message&) {
      dispatched.push_back(name);
      if (opens) trace.open.Set();
    };
    sys::MessageQueue::ForCurrentThread()->Post(m);
  };
  // Declared after trace and dispatched, so it is destroyed before them, while they can still be
  // used.
  C t;
  ASSERT_TRUE(t.BeginThread());
  ASSERT_TRUE(trace.entered.Wait(30000));
  post(sys::kMsgUser, "A", false);
  post(sys::kMsgQuit, "quit", false);
  if (c.includeClose) post(sys::kMsgClose, "close", false);
  // B comes last and alone opens the gate, so CloseThread has to get past quit and close to reach
  // it.
  post(sys::kMsgUser, "B", true);
  EXPECT_TRUE(t.CloseThread());  // would hang for 30 s if it did not pump
  EXPECT_EQ(dispatched, c.expectDispatched);
  sys::Message left;
  if (c.expectQuitReposted) {
    ASSERT_TRUE(sys::PeekMessage(&left));
    EXPECT_EQ(left.message, sys::kMsgQuit);
    EXPECT_EQ(left.wParam, 9u);
  }
  // Nothing more may be left: an undispatched close is dropped, unlike the quit.
  EXPECT_FALSE(sys::PeekMessage(&left));
}

TEST(ThreadTestPumping, Test2DispatchesEveryMessageOnePerWakeUp) {
  DrainOwnQueue();
  RunPumpCase<CThreadTest2>({true, {"A", "quit", "close", "B"}, false});
}

TEST(ThreadTestPumping, Test3KeepsQuitAndCloseUndispatchedAndReturnsTheQuit) {
  DrainOwnQueue();
  RunPumpCase<CThreadTest3>({true, {"A", "B"}, true});
  RunPumpCase<CThreadTest3>({false, {"A", "B"}, true});
}

TEST(ZunRunning, AssignmentCopiesAllSixteenBytes) {
  CZunRunning a;
  CZunRunning b;
  // Gives 0xA0 to 0xAF, sixteen different values, so a shifted or repeated byte would show.
  for (int i = 0; i < 16; ++i) a.m_data[i] = static_cast<unsigned char>(0xA0 + i);
  b = a;
  EXPECT_EQ(std::memcmp(a.m_data, b.m_data, 16), 0);
}

}  // namespace
