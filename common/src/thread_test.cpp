/*
 * Runs a worker that calls Process() until m_bStop is set, and lets the closing thread handle its
 * messages while it waits. Both classes share the templates for starting, looping, waiting and
 * joining, and differ in how CloseThread pumps messages. The starter sets m_bRunning and the
 * worker clears it after its loop, so a thread handle can remain when m_bRunning is already false;
 * the next BeginThread reaps it.
 */
#include "oskora/common/thread_test.h"

namespace sys = oskora::platform::sys;

namespace {

template <typename C>
bool Begin(C* self) {
  if (self->m_bRunning.load()) return false;
  sys::DebugTrace(L"BeginThread begin\n");
  self->m_bStop.store(false);
  // Set before the thread starts: done afterwards, it could overwrite the false stored by a worker
  // that had already ended.
  self->m_bRunning.store(true);
  if (self->m_hThread) {  // a finished thread that nobody reaped
    // A thread that joins itself would never return, so on the worker the handle is only closed.
    if (!self->m_hThread.IsCurrent()) self->m_hThread.Join();
    self->m_hThread.Close();
  }
  self->m_hThread = sys::Thread::Start([self]() { return C::ThreadFunction(self); });
  if (!self->m_hThread) {
    self->m_bRunning.store(false);
    return false;
  }
  sys::DebugTrace(L"BeginThread end\n");
  return true;
}

template <typename C>
unsigned int Run(C* self) {
  sys::DebugTrace(L"ThreadFunction begin \n");
  while (!self->m_bStop.load()) self->Process();
  self->m_bRunning.store(false);
  sys::DebugTrace(L"ThreadFunction end \n");
  return 0;
}

// Waits for the thread while the caller's messages arrive; pump handles each wake-up.
// The loop ends when the thread has ended or the wait fails.
template <typename Pump>
void WaitPumping(const sys::Thread& thread, Pump pump) {
  const sys::WaitHandle* handles[] = {&thread};
  for (;;) {
    // With one handle, result 1 is the wake-up for messages; any other result ends the loop and
    // leaves the rest to the join in Finish.
    int r = sys::WaitAny(handles, 1, sys::kInfinite, true);
    if (r != 1) break;
    pump();
  }
}

template <typename C>
void Finish(C* self) {
  // Blocks until the thread is done even if WaitPumping ended on a failed wait.
  self->m_hThread.Join();
  sys::DebugTrace(L"CloseThread end \n");
  self->m_hThread.Close();
}

}  // namespace

// ---- CThreadTest2
CThreadTest2::CThreadTest2() : m_bRunning(false), m_bStop(false) {}
CThreadTest2::~CThreadTest2() = default;

CThreadTest2& CThreadTest2::operator=(const CThreadTest2& other) {
  m_bRunning.store(other.m_bRunning.load());
  m_bStop.store(other.m_bStop.load());
  m_hThread = other.m_hThread;
  return *this;
}

bool CThreadTest2::BeginThread() { return Begin(this); }
unsigned int CThreadTest2::ThreadFunction(void* self) { return Run(static_cast<CThreadTest2*>(self)); }

bool CThreadTest2::Process() {
  sys::DebugTrace(L"Process() \n");
  return true;
}

bool CThreadTest2::CloseThread() {
  if (!m_bRunning.load()) return false;
  sys::DebugTrace(L"CloseThread begin \n");
  m_bStop.store(true);
  if (m_hThread.IsCurrent()) return true;  // cannot wait for itself
  WaitPumping(m_hThread, [] {
    sys::Message msg;
    if (sys::PeekMessage(&msg, true)) sys::DispatchMessage(msg);
  });
  Finish(this);
  return true;
}

// ---- CThreadTest3
CThreadTest3::CThreadTest3() : m_bRunning(false), m_bStop(false) {}
CThreadTest3::~CThreadTest3() = default;

CThreadTest3& CThreadTest3::operator=(const CThreadTest3& other) {
  m_bRunning.store(other.m_bRunning.load());
  m_bStop.store(other.m_bStop.load());
  m_hThread = other.m_hThread;
  return *this;
}

bool CThreadTest3::BeginThread() { return Begin(this); }
unsigned int CThreadTest3::ThreadFunction(void* self) { return Run(static_cast<CThreadTest3*>(self)); }

bool CThreadTest3::Process() {
  sys::DebugTrace(L"Process() \n");
  return true;
}

bool CThreadTest3::CloseThread() {
  if (!m_bRunning.load()) return false;
  sys::DebugTrace(L"CloseThread begin \n");
  m_bStop.store(true);
  if (m_hThread.IsCurrent()) return true;  // cannot wait for itself
  bool quitSeen = false;
  sys::Message quit;
  WaitPumping(m_hThread, [&] {
    sys::Message msg;
    while (sys::PeekMessage(&msg, true)) {
      if (msg.message == sys::kMsgQuit || msg.message == sys::kMsgClose) {
        if (msg.message == sys::kMsgQuit && !quitSeen) {
          quitSeen = true;
          quit = msg;
        }
        // Ends this pump call, not the wait; messages behind this one stay queued.
        break;
      }
      sys::DispatchMessage(msg);
    }
  });
  // The quit belongs to the caller's own loop.
  if (quitSeen) {
    // Posted only now because the pump would take it out again if the wait were still going on.
    if (auto queue = sys::MessageQueue::ForCurrentThread()) queue->Post(quit);
  }
  Finish(this);
  return true;
}
