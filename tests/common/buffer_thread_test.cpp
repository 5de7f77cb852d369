/*
 * Tests a worker thread that empties a bounded queue, covering overflow, both forms of stop,
 * restart, a failed start and destruction. The queue records which ids were processed and which
 * were released, and the tests read the outcome from those lists. Where timing matters, a gate
 * blocks the worker inside one item, so the stop request arrives at a known point. Exit callbacks
 * have no context argument, so they reach test state through statics and file-level pointers,
 * which must be set before the stop request.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/buffer_queue_fixture.h"

namespace sys = oskora::platform::sys;

namespace {

class BufferThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { g_liveBuffers = 0; }
  // The test body's locals are gone by now, so a TestQueue on its stack has already run its
  // destructor and had its chance to free what was queued.
  void TearDown() override { EXPECT_EQ(g_liveBuffers.load(), 0) << "leaked or double-freed item buffers"; }
};

std::vector<int> Range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}

// With no worker, ten items fill the queue without a release. Item 11 then finds it full: items 1
// to 10 all go to ReleaseBuff and 11 is queued alone, so the whole backlog is given up, not just
// the oldest item.
TEST_F(BufferThreadTest, FullQueueDropsTheWholeBacklogInArrivalOrder) {
  static_assert(CZunBufferProcessThread<TestItem>::s_nBufferMaxSize == 10);
  TestQueue q;  // no worker: the queue only fills
  for (int i = 1; i <= 9; ++i) ASSERT_TRUE(q.PushBuff(MakeItem(i)));
  EXPECT_EQ(q.Queued(), 9u);
  ASSERT_TRUE(q.PushBuff(MakeItem(10)));
  EXPECT_EQ(q.Queued(), 10u);
  EXPECT_TRUE(q.released.empty());

  ASSERT_TRUE(q.PushBuff(MakeItem(11)));
  EXPECT_EQ(q.released, Range(1, 10));
  ASSERT_EQ(q.Queued(), 1u);
  TestItem front;
  ASSERT_TRUE(q.PopBuff(front));
  EXPECT_EQ(front.id, 11);
  // PopBuff took the item off the queue, so the test now owns its buffer and must free it for
  // TearDown's count.
  front.FreeData();
}

TEST_F(BufferThreadTest, PopOnEmptyLeavesItsArgument) {
  TestQueue q;
  unsigned char local[4] = {1, 2, 3, 4};
  TestItem item;
  item.id = 77;
  item.data = local;
  item.length = 4;
  EXPECT_FALSE(q.PopBuff(item));
  EXPECT_EQ(item.id, 77);
  EXPECT_EQ(item.data, local);
  EXPECT_EQ(item.length, 4);
}

TEST_F(BufferThreadTest, StopRequestsOnAnIdleObjectReturnFalse) {
  TestQueue q;
  EXPECT_FALSE(q.CloseThread());
  // Static because the lambda captures nothing and is passed as a plain function; reset below
  // since a static keeps its value when the test is repeated in one process.
  static std::atomic<int> calls{0};
  calls = 0;
  EXPECT_FALSE(q.CloseThread([](char*, bool) { calls++; }));
  EXPECT_EQ(calls.load(), 0);
  EXPECT_NE(q.m_pfnExitCallback.load(), nullptr);  // stored all the same
  q.m_pfnExitCallback = nullptr;
  EXPECT_FALSE(q.m_bRunning.load());
}

TEST_F(BufferThreadTest, CloseReturnsOnlyAfterTheItemInHandAndTheWorkerEnded) {
  TestQueue q;
  Gate gate;
  gate.Install(q, 1);
  ASSERT_TRUE(q.BeginThread());
  // A copy of the handle, since CloseThread empties m_hThread and the worker's end is checked
  // afterwards.
  sys::Thread worker = q.m_hThread;
  q.PushBuff(MakeItem(1));
  ASSERT_TRUE(gate.entered.Wait(30000));
  // The worker is held in item 1, so 2 and 3 are still queued when the stop comes and must be
  // released, not processed.
  q.PushBuff(MakeItem(2));
  q.PushBuff(MakeItem(3));

  std::atomic<int> result{-1};
  sys::Thread closer = sys::Thread::Start([&]() -> unsigned {
    result = q.CloseThread() ? 1 : 0;
    return 0;
  });
  ASSERT_TRUE(closer);
  // While item 1 is in hand CloseThread must not return.
  const sys::WaitHandle* h[] = {&closer};
  // The timeout is the expected result: the closer thread is still inside CloseThread, so result
  // keeps its initial -1.
  EXPECT_EQ(sys::WaitAny(h, 1, 150), sys::kWaitTimeout);
  EXPECT_EQ(result.load(), -1);
  gate.open.Set();
  ASSERT_TRUE(closer.Join());

  EXPECT_EQ(result.load(), 1);
  EXPECT_TRUE(worker.Ended());
  EXPECT_FALSE(q.m_hThread);
  EXPECT_FALSE(q.m_bRunning.load());
  EXPECT_EQ(q.Queued(), 0u);
  EXPECT_EQ(q.processed, std::vector<int>{1});
  EXPECT_EQ(q.released, (std::vector<int>{2, 3}));
  EXPECT_FALSE(q.corrupt);
}

// What the exit callback saw, written on the worker and read by the test. The mutex covers the
// fields that RecordExit fills, and done tells the test that they are complete.
struct CallbackRecord {
  std::mutex mutex;
  int calls = 0;
  std::string handle;
  bool exited = false;
  std::vector<std::string> logAtCall;
  TestQueue* queue = nullptr;
  sys::Event done = sys::Event::Create();
  int Calls() {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
  }
};
CallbackRecord* g_record = nullptr;

void RecordExit(char* handle, bool exited) {
  {
    std::lock_guard<std::mutex> lock(g_record->mutex);
    g_record->calls++;
    g_record->handle = handle ? handle : "<null>";
    g_record->exited = exited;
    // Copies the log at the moment of the call, so later entries cannot blur the order check. This
    // takes the queue's record mutex while holding the one in g_record.
    g_record->logAtCall = g_record->queue->Locked([&] { return g_record->queue->log; });
  }
  g_record->done.Set();
}

TEST_F(BufferThreadTest, CallbackFormReturnsAtOnceAndCallsBackExactlyOnce) {
  for (const char* handle : {"", "1700000000123"}) {
    SCOPED_TRACE(handle);
    CallbackRecord record;
    g_record = &record;
    TestQueue q;
    record.queue = &q;
    q.m_strHandle = handle;
    Gate gate;
    gate.Install(q, 1);
    ASSERT_TRUE(q.BeginThread());
    sys::Thread worker = q.m_hThread;
    q.PushBuff(MakeItem(1));
    ASSERT_TRUE(gate.entered.Wait(30000));
    q.PushBuff(MakeItem(2));

    EXPECT_TRUE(q.CloseThread(&RecordExit));  // returns with item 1 still in hand
    EXPECT_EQ(record.Calls(), 0);
    gate.open.Set();
    ASSERT_TRUE(record.done.Wait(30000));
    // The join comes before record and q go out of scope, because the worker may still be
    // finishing after done was set.
    ASSERT_TRUE(worker.Join());
    EXPECT_EQ(record.Calls(), 1);
    EXPECT_EQ(record.handle, std::string(handle));
    EXPECT_TRUE(record.exited);
    // Remaining items went to ReleaseBuff before the callback.
    EXPECT_EQ(record.logAtCall, (std::vector<std::string>{"P1", "R2"}));
    EXPECT_FALSE(q.m_bRunning.load());
    EXPECT_FALSE(q.CloseThread());
    EXPECT_FALSE(q.m_hThread);
    g_record = nullptr;
  }
}

TEST_F(BufferThreadTest, PlainCloseAfterTheCallbackFormStillWaitsForTheWorker) {
  CallbackRecord record;
  g_record = &record;
  TestQueue q;
  record.queue = &q;
  Gate gate;
  gate.Install(q, 1);
  ASSERT_TRUE(q.BeginThread());
  sys::Thread worker = q.m_hThread;
  q.PushBuff(MakeItem(1));
  ASSERT_TRUE(gate.entered.Wait(30000));
  ASSERT_TRUE(q.CloseThread(&RecordExit));

  std::atomic<int> result{-1};
  sys::Thread closer = sys::Thread::Start([&]() -> unsigned {
    result = q.CloseThread() ? 1 : 0;
    return 0;
  });
  ASSERT_TRUE(closer);
  const sys::WaitHandle* h[] = {&closer};
  EXPECT_EQ(sys::WaitAny(h, 1, 150), sys::kWaitTimeout);
  gate.open.Set();
  ASSERT_TRUE(closer.Join());
  EXPECT_NE(result.load(), -1);
  EXPECT_TRUE(worker.Ended());  // it returned only after the worker's end ...
  EXPECT_EQ(record.Calls(), 1);  // ... which includes the callback
  EXPECT_FALSE(q.m_hThread);
  g_record = nullptr;
}

TestQueue* g_doomed = nullptr;
sys::Event* g_deleted = nullptr;

// The object is destroyed on its own worker, so after the stop request the test relies on its
// local event and its own copy of the thread handle.
TEST_F(BufferThreadTest, ExitCallbackMayDeleteTheObject) {
  sys::Event deleted = sys::Event::Create();
  g_deleted = &deleted;
  g_doomed = new TestQueue;
  ASSERT_TRUE(g_doomed->BeginThread());
  sys::Thread worker = g_doomed->m_hThread;
  g_doomed->PushBuff(MakeItem(1));
  ASSERT_TRUE(g_doomed->CloseThread([](char*, bool) {
    delete g_doomed;  // its destructor's CloseThread runs on the worker itself
    g_doomed = nullptr;
    g_deleted->Set();
  }));
  ASSERT_TRUE(deleted.Wait(30000));
  ASSERT_TRUE(worker.Join());
  EXPECT_EQ(g_doomed, nullptr);
}

TEST_F(BufferThreadTest, RestartsAfterAStopAndRefusesASecondStart) {
  TestQueue q;
  ASSERT_TRUE(q.BeginThread());
  EXPECT_FALSE(q.BeginThread());
  for (int i = 1; i <= 3; ++i) q.PushBuff(MakeItem(i));
  // Waits until all three are processed; a stop with items still queued would release them and
  // break the counts below.
  ASSERT_TRUE(q.WaitFor([&] { return q.processed.size() == 3; }));
  ASSERT_TRUE(q.CloseThread());
  const auto firstRun = q.workerIds;
  ASSERT_EQ(firstRun.size(), 3u);
  EXPECT_EQ(firstRun[0], firstRun[1]);  // one worker only
  EXPECT_EQ(firstRun[1], firstRun[2]);

  ASSERT_TRUE(q.BeginThread());
  q.PushBuff(MakeItem(4));
  ASSERT_TRUE(q.WaitFor([&] { return q.processed.size() == 4; }));
  EXPECT_EQ(q.processed, Range(1, 4));
  EXPECT_NE(q.workerIds.back(), firstRun[0]);  // a fresh worker
  EXPECT_TRUE(q.CloseThread());
  EXPECT_TRUE(q.released.empty());
}

TEST_F(BufferThreadTest, FailedStartLeavesTheObjectIdle) {
  TestQueue q;
  sys::FailNextThreadStartsForTesting(1);
  EXPECT_FALSE(q.BeginThread());
  EXPECT_FALSE(q.m_bRunning.load());
  EXPECT_FALSE(q.m_hThread);
  EXPECT_FALSE(q.CloseThread());
  EXPECT_TRUE(q.BeginThread());
  EXPECT_TRUE(q.CloseThread());
}

TEST_F(BufferThreadTest, DestructorFreesWhatIsStillQueued) {
  auto q = std::make_unique<TestQueue>();
  for (int i = 1; i <= 3; ++i) q->PushBuff(MakeItem(i));
  EXPECT_EQ(g_liveBuffers.load(), 3);
  q.reset();
  EXPECT_EQ(g_liveBuffers.load(), 0);
}

TEST_F(BufferThreadTest, CloseOnTheWorkerItselfAsksForTheStopWithoutJoining) {
  TestQueue q;
  std::atomic<int> innerResult{-1};
  sys::Event stopAsked = sys::Event::Create();
  q.onProcess = [&](const TestItem& item) {
    if (item.id != 1) return;
    // Runs on the worker, which cannot wait for its own end, so this call has to return while the
    // thread is still running.
    innerResult = q.CloseThread() ? 1 : 0;
    stopAsked.Set();
  };
  ASSERT_TRUE(q.BeginThread());
  sys::Thread worker = q.m_hThread;
  q.PushBuff(MakeItem(1));
  ASSERT_TRUE(stopAsked.Wait(30000));
  ASSERT_TRUE(worker.Join());  // the worker ended by itself
  EXPECT_EQ(innerResult.load(), 1);
  EXPECT_FALSE(q.m_bRunning.load());
  EXPECT_FALSE(q.CloseThread());  // nothing left to stop, and no hang
  EXPECT_FALSE(q.m_hThread);
  // A new start does not trip over the old, finished worker.
  ASSERT_TRUE(q.BeginThread());
  q.PushBuff(MakeItem(2));
  // The processed list keeps its entries across restarts, so item 2 brings the size to 2, not 1.
  ASSERT_TRUE(q.WaitFor([&] { return q.processed.size() == 2; }));
  EXPECT_TRUE(q.CloseThread());
}

}  // namespace
