// A first-in-first-out queue of items with one worker thread that processes them.
#pragma once

#include <atomic>
#include <cstdint>
#include <cwchar>
#include <list>
#include <string>

#include "oskora/platform/sys.h"
#include "zuntools.h"

// Called once on the worker thread after its loop has ended, with the handle text and
// true. It may destroy the object: the worker touches nothing after the call.
typedef void (*BufferThreadExitCallback)(char* handle, bool exited);

// T: a value type copied byte for byte that owns at most one heap buffer, with a
// default constructor that zeroes every field and FreeData() that frees the buffer
// and nulls the pointer.
//
// The most-derived class calls CloseThread() first thing in its destructor; the
// queue's own destructor frees (FreeData) what is still queued.
template <typename T>
class CZunBufferProcessThread {
 public:
  static constexpr int s_nBufferMaxSize = 10;

  CZunBufferProcessThread()
      : m_bRunning(false),
        m_bStop(false),
        m_hDataEvent(oskora::platform::sys::Event::Create()),
        m_hExitEvent(oskora::platform::sys::Event::Create()),
        m_workerId(0),
        m_pfnExitCallback(nullptr) {
    std::wcsncpy(m_szThreadName, L"CZunBufferProcessThread", 256);
    m_szThreadName[255] = L'\0';
  }

  // Copies are made of idle objects; they share the lock, the events and the queued
  // items' buffers.
  CZunBufferProcessThread(const CZunBufferProcessThread& other)
      : m_strHandle(other.m_strHandle),
        m_bRunning(other.m_bRunning.load()),
        m_bStop(other.m_bStop.load()),
        m_listBuff(other.m_listBuff),
        m_lock(other.m_lock),
        m_hDataEvent(other.m_hDataEvent),
        m_hExitEvent(other.m_hExitEvent),
        m_hThread(other.m_hThread),
        m_workerId(other.m_workerId.load()),
        m_pfnExitCallback(other.m_pfnExitCallback.load()) {
    std::wmemcpy(m_szThreadName, other.m_szThreadName, 256);
  }

  CZunBufferProcessThread& operator=(const CZunBufferProcessThread& other) {
    if (this == &other) return *this;
    std::wmemcpy(m_szThreadName, other.m_szThreadName, 256);
    m_strHandle = other.m_strHandle;
    m_bRunning.store(other.m_bRunning.load());
    m_bStop.store(other.m_bStop.load());
    m_listBuff = other.m_listBuff;
    m_lock = other.m_lock;
    m_hDataEvent = other.m_hDataEvent;
    m_hExitEvent = other.m_hExitEvent;
    m_hThread = other.m_hThread;
    m_workerId.store(other.m_workerId.load());
    m_pfnExitCallback.store(other.m_pfnExitCallback.load());
    return *this;
  }

  virtual void ProcessBuff(T item) = 0;
  virtual void ReleaseBuff(T item) = 0;
  // A push found the queue full and dropped everything queued; next, the item being pushed,
  // is the first after the gap. Called on the pushing thread, before next is queued.
  virtual void OnBacklogDropped(T& /*next*/) {}

  virtual ~CZunBufferProcessThread() {
    m_lock.Lock();
    for (T& item : m_listBuff) item.FreeData();
    m_listBuff.clear();
    m_lock.Unlock();
  }

  bool BeginThread() {
    if (m_bRunning.load()) return false;
    if (!m_hDataEvent || !m_hExitEvent) return false;  // the system gave no events
    // A worker that has left its loop may still be finishing: never drop it unjoined.
    if (m_hThread) {
      if (!m_hThread.IsCurrent()) m_hThread.Join();
      m_hThread.Close();
    }
    m_bStop.store(false);
    m_bRunning.store(true);
    m_hThread = oskora::platform::sys::Thread::Start([this]() { return ThreadFunction(this); });
    if (!m_hThread) {
      m_bRunning.store(false);
      return false;
    }
    return true;
  }

  // Stops the worker and waits for its end. On the worker thread itself it only asks
  // for the stop and returns at once.
  bool CloseThread() {
    if (IsWorkerThread()) {
      if (!m_bRunning.load()) return false;
      m_bStop.store(true);
      m_hDataEvent.Set();
      return true;
    }
    if (!m_bRunning.load()) {
      // The worker may have left its loop but not yet finished: let it finish first,
      // so that the owner may destroy the object after this call.
      if (m_hThread) {
        m_hThread.Join();
        m_hThread.Close();
      }
      return false;
    }
    m_bStop.store(true);
    m_hDataEvent.Set();
    m_hThread.Join();
    m_hThread.Close();
    ClearBuff();
    return true;
  }

  // Asks the worker to stop and returns at once; the worker calls callback when done.
  // The worker is not joined here; the handle stays so that a later CloseThread() or
  // BeginThread() still waits for its end.
  bool CloseThread(BufferThreadExitCallback callback) {
    m_pfnExitCallback.store(callback);
    if (!m_bRunning.load()) return false;
    // Once the stop is visible the callback may destroy the object at any moment:
    // touch no member after it.
    oskora::platform::sys::Event wake = m_hDataEvent;
    m_bStop.store(true);
    wake.Set();
    return true;
  }

  bool PushBuff(T item) {
    m_lock.Lock();
    const size_t queued = m_listBuff.size();
    m_lock.Unlock();
    if (queued >= static_cast<size_t>(s_nBufferMaxSize)) {
      ClearBuff();  // the whole backlog
      OnBacklogDropped(item);
    }
    m_lock.Lock();
    if (m_listSpare.empty()) {
      m_listBuff.push_back(item);
    } else {
      m_listBuff.splice(m_listBuff.end(), m_listSpare, m_listSpare.begin());
      m_listBuff.back() = item;
    }
    m_lock.Unlock();
    m_hDataEvent.Set();
    return true;
  }

  bool PopBuff(T& item) {
    m_lock.Lock();
    if (m_listBuff.empty()) {
      m_lock.Unlock();
      return false;
    }
    item = m_listBuff.front();
    Recycle(m_listBuff.begin());
    m_lock.Unlock();
    return true;
  }

  // ReleaseBuff runs under the queue lock: it must not push, pop or clear.
  void ClearBuff() {
    m_lock.Lock();
    for (const T& item : m_listBuff) ReleaseBuff(item);
    while (!m_listBuff.empty()) Recycle(m_listBuff.begin());
    m_lock.Unlock();
  }

  void Precess() {
    T item;
    m_lock.Lock();
    const bool empty = m_listBuff.empty();
    m_lock.Unlock();
    if (empty && !m_bStop.load()) m_hDataEvent.Wait();
    if (!PopBuff(item)) return;  // woken by a stop request
    ProcessBuff(item);
    item.FreeData();
  }

  static unsigned int ThreadFunction(void* self) {
    auto* p = static_cast<CZunBufferProcessThread*>(self);
    p->m_workerId.store(oskora::platform::sys::CurrentThreadId());
    while (!p->m_bStop.load()) p->Precess();
    p->m_bRunning.store(false);
    p->ClearBuff();
    BufferThreadExitCallback callback = p->m_pfnExitCallback.load();
    std::string handle = callback ? p->m_strHandle : std::string();
    p->m_hExitEvent.Set();
    if (callback) callback(handle.data(), true);
    return 0;
  }

  wchar_t m_szThreadName[256];
  std::string m_strHandle;
  std::atomic<bool> m_bRunning;
  std::atomic<bool> m_bStop;
  std::list<T> m_listBuff;
  CZunLock m_lock;
  oskora::platform::sys::Event m_hDataEvent;
  oskora::platform::sys::Event m_hExitEvent;
  oskora::platform::sys::Thread m_hThread;

 protected:
  // Keeps up to a full queue of list nodes for reuse, so that a queue in steady use
  // allocates nothing. Under m_lock.
  void Recycle(typename std::list<T>::iterator node) {
    if (m_listSpare.size() <= static_cast<size_t>(s_nBufferMaxSize))
      m_listSpare.splice(m_listSpare.end(), m_listBuff, node);
    else
      m_listBuff.erase(node);
  }

  bool IsWorkerThread() const { return m_workerId.load() == oskora::platform::sys::CurrentThreadId(); }

  std::atomic<uint64_t> m_workerId;  // the thread running the loop, 0 before the first start
  std::list<T> m_listSpare;           // emptied nodes kept for PushBuff; under m_lock

 public:
  std::atomic<BufferThreadExitCallback> m_pfnExitCallback;
};
