/*
 * Checks the platform primitives one behaviour at a time: events, WaitAny, threads, per-thread
 * message queues, the tick count, the debug trace and UTF-8 conversion. Waits with a zero timeout
 * probe a state without blocking, while 20-second waits bound the steps that depend on another
 * thread. The queue cases use the queue of the thread that runs the tests, which outlives a single
 * case, so leftovers have to be drained first. Cases that install a tick source, a trace sink or
 * start failures leave the normal state behind them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "oskora/platform/sys.h"
#include "platform/sys/trace_capture.h"

namespace sys = oskora::platform::sys;
using namespace std::chrono_literals;

namespace {

// Uses the steady clock, so a change of the system time cannot spoil a measured interval.
uint64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Empties the caller's queue so that a case does not see messages left by an earlier one. The true
// argument removes each message; with false the loop would peek the same first message forever.
void DrainOwnQueue() {
  sys::Message m;
  while (sys::PeekMessage(&m, true)) {
  }
}

// ---------------------------------------------------------------- events

TEST(SysEvent, AutoResetSignalIsConsumedByExactlyOneWait) {
  // Create() without arguments gives an auto-reset event that starts unsignalled.
  sys::Event e = sys::Event::Create();
  ASSERT_TRUE(e);
  EXPECT_FALSE(e.Wait(0));
  ASSERT_TRUE(e.Set());
  ASSERT_TRUE(e.Set());  // two signals before a wait count once
  EXPECT_TRUE(e.Wait(0));
  EXPECT_FALSE(e.Wait(0));
  // Sticky: a signal given before anybody waits is not lost.
  e.Set();
  // An infinite wait is possible here because the signal is already stored; if it were lost, the
  // test would hang.
  EXPECT_TRUE(e.Wait(sys::kInfinite));
}

TEST(SysEvent, InitialStateAndReset) {
  // The first argument of Create selects manual reset, the second the initial state. An initial
  // signal on an auto-reset event is used up by one wait, just like one from Set().
  sys::Event set = sys::Event::Create(false, true);
  EXPECT_TRUE(set.Wait(0));
  EXPECT_FALSE(set.Wait(0));

  sys::Event manual = sys::Event::Create(true, false);
  EXPECT_FALSE(manual.Wait(0));
  manual.Set();
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(manual.Wait(0));  // stays set
  manual.Reset();
  EXPECT_FALSE(manual.Wait(0));

  sys::Event autoEvent = sys::Event::Create();
  autoEvent.Set();
  // Reset withdraws a signal that no wait has consumed yet.
  autoEvent.Reset();
  EXPECT_FALSE(autoEvent.Wait(0));
}

TEST(SysEvent, CopiesShareTheEventAndNullHandlesFail) {
  sys::Event a = sys::Event::Create();
  sys::Event b = a;
  EXPECT_TRUE(a.SameObject(b));
  // The signal goes in through a and is read through b after a is closed, so the wait covers both
  // the shared state and the shared lifetime.
  a.Set();
  a.Close();  // b keeps it alive
  EXPECT_TRUE(b.Wait(0));

  // A default-constructed handle refers to no event. WaitAny answers kWaitFailed for it, not
  // kWaitTimeout, so a caller can tell a bad handle from a quiet one.
  sys::Event null;
  EXPECT_FALSE(null.Set());
  EXPECT_FALSE(null.Wait(0));
  const sys::WaitHandle* handles[] = {&null};
  EXPECT_EQ(sys::WaitAny(handles, 1, 0), sys::kWaitFailed);
}

TEST(SysEvent, TimedWaitLastsAtLeastItsTime) {
  sys::Event e = sys::Event::Create();
  const uint64_t start = NowMs();
  EXPECT_FALSE(e.Wait(60));
  // Truncating both readings to whole milliseconds cannot make a full wait look short: 100.9 to
  // 160.9 ms reads as 100 and 160, still 60.
  EXPECT_GE(NowMs() - start, 60u);
}

TEST(SysEvent, OneSignalWakesOneOfTwoWaiters) {
  sys::Event e = sys::Event::Create();
  std::atomic<int> woken{0};
  auto waiter = [&]() -> unsigned {
    // The count goes up before the thread ends, so whoever sees the thread handle signalled also
    // sees the new count.
    if (e.Wait(20000)) woken.fetch_add(1);
    return 0;
  };
  sys::Thread t1 = sys::Thread::Start(waiter);
  sys::Thread t2 = sys::Thread::Start(waiter);
  ASSERT_TRUE(t1 && t2);
  // It does not matter whether the waiters are already blocked: the signal is kept for the first
  // one that arrives.
  e.Set();
  // Exactly one waiter ends; the other is still waiting until the second signal.
  const sys::WaitHandle* threads[] = {&t1, &t2};
  // A thread handle is signalled when its thread ends, so the index tells which waiter took the
  // signal.
  int first = sys::WaitAny(threads, 2, 20000);
  ASSERT_TRUE(first == 0 || first == 1);
  EXPECT_EQ(woken.load(), 1);
  const sys::Thread& other = first == 0 ? t2 : t1;
  EXPECT_FALSE(other.Ended());
  // Given only after the first signal was consumed. Two Set calls in a row could merge into one
  // and leave a waiter to run into its timeout.
  e.Set();
  ASSERT_TRUE(t1.Join());
  ASSERT_TRUE(t2.Join());
  EXPECT_EQ(woken.load(), 2);
}

TEST(SysWaitAny, ReportsTheLowestSignalledHandleAndConsumesOnlyIt) {
  sys::Event a = sys::Event::Create();
  sys::Event b = sys::Event::Create();
  sys::Event m = sys::Event::Create(true);
  const sys::WaitHandle* handles[] = {&a, &b, &m};
  EXPECT_EQ(sys::WaitAny(handles, 3, 0), sys::kWaitTimeout);
  // b is signalled first, yet index 0 is reported first: the position in the array decides, not
  // the order of the signals. The next call still finds b, so the first one did not consume it.
  b.Set();
  a.Set();
  EXPECT_EQ(sys::WaitAny(handles, 3, 0), 0);
  EXPECT_EQ(sys::WaitAny(handles, 3, 0), 1);
  EXPECT_EQ(sys::WaitAny(handles, 3, 0), sys::kWaitTimeout);
  m.Set();
  EXPECT_EQ(sys::WaitAny(handles, 3, 0), 2);
  EXPECT_EQ(sys::WaitAny(handles, 3, 0), 2);  // manual reset stays set
  // With no handles and no input flag there is nothing that could end the wait, so it fails at
  // once.
  EXPECT_EQ(sys::WaitAny(nullptr, 0, 0), sys::kWaitFailed);
}

TEST(SysWaitAny, WakesOnInputPostedByAnotherThread) {
  DrainOwnQueue();
  const uint64_t me = sys::CurrentThreadId();
  // The queue has to exist before another thread posts to this id, because PostThreadMessage fails
  // for a thread without one.
  sys::MessageQueue::ForCurrentThread();
  sys::Event never = sys::Event::Create();
  const sys::WaitHandle* handles[] = {&never};
  EXPECT_EQ(sys::WaitAny(handles, 1, 0, true), sys::kWaitTimeout);
  sys::Thread poster = sys::Thread::Start([me]() -> unsigned { return sys::PostThreadMessage(me, sys::kMsgUser + 1, 7) ? 0 : 1; });
  ASSERT_TRUE(poster);
  // Waiting input is reported as the index after the last handle: with one handle that is 1.
  EXPECT_EQ(sys::WaitAny(handles, 1, 20000, true), 1);
  ASSERT_TRUE(poster.Join());
  EXPECT_EQ(poster.ExitCode(), 0u);
  sys::Message msg;
  ASSERT_TRUE(sys::PeekMessage(&msg));
  EXPECT_EQ(msg.message, sys::kMsgUser + 1);
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_EQ(sys::WaitAny(handles, 1, 0, true), sys::kWaitTimeout);  // nothing left waiting
}

// ---------------------------------------------------------------- threads

TEST(SysThread, RunsJoinsAndReportsItsEnd) {
  // Holds the thread inside its body, so the checks before go.Set() see a thread that is surely
  // still running.
  sys::Event go = sys::Event::Create();
  std::atomic<uint64_t> seenId{0};
  sys::Thread t = sys::Thread::Start([&]() -> unsigned {
    seenId = sys::CurrentThreadId();
    go.Wait();
    return 42;
  });
  ASSERT_TRUE(t);
  EXPECT_NE(t.Id(), 0u);
  EXPECT_NE(t.Id(), sys::CurrentThreadId());
  EXPECT_FALSE(t.IsCurrent());
  const sys::WaitHandle* h[] = {&t};
  EXPECT_EQ(sys::WaitAny(h, 1, 0), sys::kWaitTimeout);
  go.Set();
  EXPECT_EQ(sys::WaitAny(h, 1, 20000), 0);
  EXPECT_EQ(sys::WaitAny(h, 1, 0), 0);  // an ended thread stays signalled
  EXPECT_TRUE(t.Join());
  EXPECT_TRUE(t.Join());  // joining twice is harmless
  EXPECT_TRUE(t.Ended());
  // The exit code is the value returned by the thread function.
  EXPECT_EQ(t.ExitCode(), 42u);
  EXPECT_EQ(seenId.load(), t.Id());
}

TEST(SysThread, JoinOnItselfRefusesInsteadOfHanging) {
  sys::Event ready = sys::Event::Create();
  sys::Thread self;
  // Starts at -1 so that a Join that never returned a result differs from a refusal, which stores
  // 0.
  std::atomic<int> result{-1};
  sys::Thread t = sys::Thread::Start([&]() -> unsigned {
    // The thread must not touch self until the assignment below is done. Otherwise it could join
    // an empty handle, which also returns false, and the test would pass without a self-join.
    ready.Wait();
    result = self.Join() ? 1 : 0;
    return 0;
  });
  ASSERT_TRUE(t);
  self = t;
  ready.Set();
  ASSERT_TRUE(t.Join());
  EXPECT_EQ(result.load(), 0);
}

TEST(SysThread, DroppedHandleLeavesTheThreadRunningAndInjectedFailuresGiveNull) {
  sys::Event done = sys::Event::Create();
  {
    // The event is captured by value: the thread owns a handle of its own and can finish Set()
    // even if the test has already returned.
    sys::Thread t = sys::Thread::Start([done]() -> unsigned {
      done.Set();
      return 0;
    });
    ASSERT_TRUE(t);
  }
  EXPECT_TRUE(done.Wait(20000));

  // The next two starts give a null handle and the third succeeds, so the injected failures are
  // used up and do not leak into later cases.
  sys::FailNextThreadStartsForTesting(2);
  EXPECT_FALSE(sys::Thread::Start([] { return 0u; }));
  EXPECT_FALSE(sys::Thread::Start([] { return 0u; }));
  sys::Thread ok = sys::Thread::Start([] { return 0u; });
  EXPECT_TRUE(ok);
  EXPECT_TRUE(ok.Join());
  // A start without a function also gives a null handle, and joining a null handle returns false
  // instead of blocking.
  EXPECT_FALSE(sys::Thread::Start(nullptr));
  EXPECT_FALSE(sys::Thread().Join());
}

// ---------------------------------------------------------------- message queues

TEST(SysMessageQueue, FifoPeekDispatchAndWakeUpHandle) {
  DrainOwnQueue();
  auto q = sys::MessageQueue::ForCurrentThread();
  // The same queue object comes back each time, whether it is looked up from the thread itself or
  // by thread id.
  EXPECT_EQ(q, sys::MessageQueue::ForCurrentThread());
  EXPECT_EQ(q, sys::MessageQueue::ForThread(sys::CurrentThreadId()));
  sys::WaitHandle wake = q->WakeUpHandle();
  const sys::WaitHandle* h[] = {&wake};
  EXPECT_EQ(sys::WaitAny(h, 1, 0), sys::kWaitTimeout);

  std::vector<int> dispatched;
  for (int i = 1; i <= 3; ++i) {
    sys::Message m;
    m.message = sys::kMsgUser;
    m.wParam = static_cast<uintptr_t>(i);
    // The target runs inside DispatchMessage, which this thread calls below, so the vector needs
    // no lock.
    m.target = [&dispatched](const sys::Message& msg) { dispatched.push_back(static_cast<int>(msg.wParam)); };
    q->Post(m);
  }
  EXPECT_EQ(q->Size(), 3u);
  EXPECT_EQ(sys::WaitAny(h, 1, 0), 0);
  EXPECT_EQ(sys::WaitAny(h, 1, 0), 0);  // stays signalled while messages wait

  sys::Message m;
  // With false the message stays at the head of the queue: the size remains 3 and the loop below
  // receives message 1 again.
  ASSERT_TRUE(sys::PeekMessage(&m, false));
  EXPECT_EQ(m.wParam, 1u);
  EXPECT_EQ(q->Size(), 3u);
  while (sys::PeekMessage(&m, true)) sys::DispatchMessage(m);
  EXPECT_EQ(dispatched, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(sys::WaitAny(h, 1, 0), sys::kWaitTimeout);

  sys::Message untargeted;
  untargeted.message = sys::kMsgUser;
  sys::DispatchMessage(untargeted);  // dropped without a receiver

  // The quit request travels as an ordinary queued message with the exit code in wParam, and it is
  // delivered once.
  sys::PostQuitMessage(3);
  ASSERT_TRUE(sys::PeekMessage(&m));
  EXPECT_EQ(m.message, sys::kMsgQuit);
  EXPECT_EQ(m.wParam, 3u);
  EXPECT_FALSE(sys::PeekMessage(&m));
}

TEST(SysMessageQueue, PostingNeedsALiveQueue) {
  EXPECT_FALSE(sys::PostThreadMessage(0xFFFFFFFFFFFFull, sys::kMsgUser));
  sys::Event ready = sys::Event::Create();
  sys::Event finish = sys::Event::Create();
  std::atomic<int> got{0};
  sys::Thread t = sys::Thread::Start([&]() -> unsigned {
    // Creates the queue on its own thread before ready is set; the post by id from outside depends
    // on it.
    sys::MessageQueue::ForCurrentThread();
    ready.Set();
    // Keeps the thread, and with it the queue, alive until the message has been posted; the loop
    // then finds it already waiting.
    finish.Wait();
    sys::Message m;
    while (sys::PeekMessage(&m)) got += static_cast<int>(m.wParam);
    return 0;
  });
  ASSERT_TRUE(t);
  ASSERT_TRUE(ready.Wait(20000));
  EXPECT_TRUE(sys::PostThreadMessage(t.Id(), sys::kMsgUser, 5));
  finish.Set();
  ASSERT_TRUE(t.Join());
  EXPECT_EQ(got.load(), 5);
  EXPECT_EQ(sys::MessageQueue::ForThread(t.Id()), nullptr);  // gone with its thread
  EXPECT_FALSE(sys::PostThreadMessage(t.Id(), sys::kMsgUser));
}

// ---------------------------------------------------------------- tick count

std::atomic<uint32_t> g_fakeTick{0};
// The tick source is a plain function pointer and cannot capture, so its value comes from the
// global.
uint32_t FakeTick() { return g_fakeTick.load(); }

TEST(SysTick, MonotonicMillisecondsAndTheTestSource) {
  uint64_t a = sys::GetTickCount64();
  // Read between a and b, so its unsigned distance from the low half of a is at most b - a. This
  // holds across a wrap too: from 0xFFFFFFFE to 1 the distance is 3.
  uint32_t t32 = sys::GetTickCount();
  uint64_t b = sys::GetTickCount64();
  EXPECT_LE(a, b);
  // The 32-bit count is the 64-bit one taken modulo 2^32.
  EXPECT_LE(static_cast<uint32_t>(t32 - static_cast<uint32_t>(a)), b - a);
  const uint64_t start = sys::GetTickCount64();
  sys::Event never = sys::Event::Create();
  never.Wait(30);
  EXPECT_GE(sys::GetTickCount64() - start, 30u);

  // Set before the source is installed, so the first fake reading is already just below the wrap.
  g_fakeTick = 0xFFFFFFF0u;
  sys::SetTickSourceForTesting(&FakeTick);
  const uint32_t before = sys::GetTickCount();
  g_fakeTick = 0x10u;  // wrapped
  const uint32_t after = sys::GetTickCount();
  // The real source comes back before the results are compared; the last check confirms that the
  // fake value is gone.
  sys::SetTickSourceForTesting(nullptr);
  EXPECT_EQ(before, 0xFFFFFFF0u);
  // 16 ticks up to the wrap and 16 after it give 0x20; unsigned subtraction gets this right
  // although after is smaller than before.
  EXPECT_EQ(static_cast<uint32_t>(after - before), 0x20u);
  EXPECT_NE(sys::GetTickCount(), 0x10u);
}

// ---------------------------------------------------------------- debug trace

TEST(SysDebugTrace, OffWithoutSinkAndCapturedAsUtf8WithOne) {
  // The environment variable can turn the trace on from outside, so the check for "off" applies
  // only without it.
  if (!std::getenv("OSKORA_DEBUG_TRACE")) {
    EXPECT_FALSE(sys::IsDebugTraceOn());
  }
  std::vector<std::string> lines;
  {
    TraceCapture capture;
    EXPECT_TRUE(sys::IsDebugTraceOn());
    sys::DebugTrace("plain\n");
    sys::DebugTrace(L"宽 \u00e9\n");
    // A null text adds no line, as the expected list shows.
    sys::DebugTrace(static_cast<const char*>(nullptr));
    sys::DebugTracePrintf("ret %d %s\n", -28, "x");
    // Formatted output is cut: of the 2000 characters 1023 arrive.
    sys::DebugTracePrintf("%s", std::string(2000, 'a').c_str());
    // Copied out before the block ends, since the destructor removes the sink and the captured
    // lines go with the object.
    lines = capture.Lines();
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"plain\n", "宽 é\n", "ret -28 x\n", std::string(1023, 'a')}));
  TraceCapture later;
  EXPECT_TRUE(later.Lines().empty());
}

// ---------------------------------------------------------------- UTF-8

struct Utf8Case {
  const wchar_t* text;
  // Counts the terminating zero, so the room for text is one byte less.
  size_t outSize;
  const char* expected;
};

TEST(SysWideToUtf8, EncodesAndCutsOnlyOnCharacterBoundaries) {
  const wchar_t lone[] = {L'a', static_cast<wchar_t>(0xD800), L'b', 0};
  // The two halves join into one character: 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600.
  const wchar_t pair[] = {static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00), 0};
  const wchar_t tooBig[] = {static_cast<wchar_t>(0x110000), 0};
  const Utf8Case cases[] = {
      {L"abc", 16, "abc"},
      {L"é", 16, "\xC3\xA9"},
      {L"中文", 16, "\xE4\xB8\xAD\xE6\x96\x87"},
      {L"\U0001F600", 16, "\xF0\x9F\x98\x80"},
      {pair, 16, "\xF0\x9F\x98\x80"},
      {lone, 16, "a\xEF\xBF\xBD" "b"},
      {tooBig, 16, "\xEF\xBF\xBD"},
      {L"abc", 3, "ab"},
      {L"a中", 4, "a"},        // the 3-byte character needs 4 bytes of text room
      {L"a中", 5, "a中"},
      {L"\U0001F600x", 4, ""},  // never half a character
      {L"", 8, ""},
      {nullptr, 8, ""},
      {L"abc", 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    char out[32];
    // A fill value other than zero shows both a missing terminator and any byte written beyond
    // outSize.
    std::memset(out, 0x7F, sizeof out);
    size_t n = sys::WideToUtf8(c.text, out, c.outSize);
    EXPECT_EQ(n, std::strlen(c.expected));
    EXPECT_STREQ(out, c.expected);
    for (size_t i = c.outSize; i < sizeof out; ++i) ASSERT_EQ(out[i], 0x7F) << "wrote past the bound at " << i;
  }
  char untouched = 'x';
  // With size 0 there is no room even for the terminator, so the buffer must stay as it was.
  EXPECT_EQ(sys::WideToUtf8(L"abc", &untouched, 0), 0u);
  EXPECT_EQ(untouched, 'x');
  EXPECT_EQ(sys::WideToUtf8(L"abc", nullptr, 8), 0u);
}

TEST(SysWideToUtf8, StringFormHonoursItsBound) {
  std::wstring cjk(100, L'中');
  // Here the bound counts text bytes alone. Each character takes 3 bytes: 255 holds exactly 85 of
  // them, while 254 holds 84, which is 252 bytes.
  EXPECT_EQ(sys::WideToUtf8(cjk).size(), 300u);
  EXPECT_EQ(sys::WideToUtf8(cjk, 255).size(), 255u);
  EXPECT_EQ(sys::WideToUtf8(cjk, 254).size(), 252u);
  EXPECT_EQ(sys::WideToUtf8(L"x中", 3), "x");
}

TEST(SysDecodeUtf8, LengthAndCodePointOfTheFirstSequence) {
  struct Case {
    const char* name;
    // A string with its own length, so that a NUL character (length 1) can be told from empty
    // input (length 0).
    std::string text;
    size_t len;
    uint32_t cp;
  } cases[] = {
      {"ascii", "Ab", 1, 0x41},
      {"nul", std::string(1, '\0'), 1, 0},
      {"two bytes", "\xC3\xA4x", 2, 0xE4},
      {"smallest two bytes", "\xC2\x80", 2, 0x80},
      {"three bytes", "\xE4\xB8\xAD", 3, 0x4E2D},
      {"last before surrogates", "\xED\x9F\xBF", 3, 0xD7FF},
      {"four bytes", "\xF0\x9F\x98\x80", 4, 0x1F600},
      {"highest", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
  };
  for (const auto& c : cases) {
    uint32_t cp = 0xDEAD;
    EXPECT_EQ(sys::DecodeUtf8(c.text, &cp), c.len) << c.name;
    EXPECT_EQ(cp, c.cp) << c.name;
    // The code point pointer is optional; the length is the same without it.
    EXPECT_EQ(sys::DecodeUtf8(c.text, nullptr), c.len) << c.name;
  }
}

TEST(SysDecodeUtf8, RejectsInvalidSequencesAndLeavesTheCodePoint) {
  struct Case {
    const char* name;
    // Some literals are split after the hex escape because a following letter such as "a" would
    // otherwise be read as part of it.
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"stray continuation", "\x80" "a"},
      {"lead byte 0xF8", "\xF8\x88\x80\x80\x80"},
      {"lead byte 0xFF", "\xFF"},
      {"cut short", "\xE4\xB8"},
      {"missing continuation", "\xE4" "ab"},
      {"overlong two bytes", "\xC0\xAF"},
      {"overlong three bytes", "\xE0\x80\xAF"},
      {"overlong four bytes", "\xF0\x80\x80\xAF"},
      {"surrogate", "\xED\xA0\x80"},
      {"last surrogate", "\xED\xBF\xBF"},
      {"above U+10FFFF", "\xF4\x90\x80\x80"},
  };
  for (const auto& c : cases) {
    // A marker that must survive: on failure the result is 0 and the caller's variable is not
    // written.
    uint32_t cp = 0xDEAD;
    EXPECT_EQ(sys::DecodeUtf8(c.text, &cp), 0u) << c.name;
    EXPECT_EQ(cp, 0xDEADu) << c.name;
  }
  // Only the view counts, not the bytes after it.
  const std::string cjk = "\xE4\xB8\xAD";
  // The third byte is still in memory behind the view; a decoder that read past the end would
  // accept the character.
  EXPECT_EQ(sys::DecodeUtf8(std::string_view(cjk).substr(0, 2), nullptr), 0u);
}

}  // namespace
