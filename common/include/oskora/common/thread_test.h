// Two small thread classes whose procedure calls Process() until asked to stop.
// CloseThread pumps the calling thread's messages while it waits for the thread.
#pragma once

#include <atomic>

#include "oskora/platform/sys.h"

class CThreadTest2 {
 public:
  CThreadTest2();
  ~CThreadTest2();  // does not stop a running thread: call CloseThread first
  CThreadTest2& operator=(const CThreadTest2& other);

  bool BeginThread();
  static unsigned int ThreadFunction(void* self);
  bool Process();
  // Waits for the thread, dispatching one message per wake-up meanwhile.
  bool CloseThread();

  std::atomic<bool> m_bRunning;
  std::atomic<bool> m_bStop;
  oskora::platform::sys::Thread m_hThread;
};

class CThreadTest3 {
 public:
  CThreadTest3();
  ~CThreadTest3();  // does not stop a running thread: call CloseThread first
  CThreadTest3& operator=(const CThreadTest3& other);

  bool BeginThread();
  static unsigned int ThreadFunction(void* self);
  bool Process();
  // Waits for the thread, dispatching every waiting message meanwhile. A quit or close
  // message is taken out undispatched; a quit is posted again once the wait is over.
  bool CloseThread();

  std::atomic<bool> m_bRunning;
  std::atomic<bool> m_bStop;
  oskora::platform::sys::Thread m_hThread;
};
