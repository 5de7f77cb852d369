/*
 * Starts threads, gives them ids and reports their end. The handle and the running lambda share
 * one ThreadObject, so a thread runs on when its handle is dropped, and its result outlives it
 * while a handle remains. The end is signalled on the object's eventfd; Join also waits for the
 * std::thread itself.
 */
#include <system_error>

#include "sys_internal.h"

namespace oskora::platform::sys {

namespace {
thread_local uint64_t t_threadId = 0;
std::atomic<uint64_t> g_nextThreadId{1};
std::atomic<int> g_failStarts{0};

bool TakeInjectedFailure() {
  int n = g_failStarts.load();
  while (n > 0) {
    // A failed exchange reloads n, so concurrent starts never take the same failure: with a count
    // of 2, three starts see two failures.
    if (g_failStarts.compare_exchange_weak(n, n - 1)) return true;
  }
  return false;
}

detail::ThreadObject* AsThread(const std::shared_ptr<detail::WaitObject>& obj) {
  return static_cast<detail::ThreadObject*>(obj.get());
}
}  // namespace

namespace detail {
uint64_t NewThreadId() { return g_nextThreadId.fetch_add(1); }
void SetCurrentThreadId(uint64_t id) { t_threadId = id; }
}  // namespace detail

uint64_t CurrentThreadId() {
  // 0 means no id yet, as the counter begins at 1. Threads not made by Start get theirs here.
  if (t_threadId == 0) t_threadId = detail::NewThreadId();
  return t_threadId;
}

void FailNextThreadStartsForTesting(int count) { g_failStarts.store(count < 0 ? 0 : count); }

Thread Thread::Start(std::function<unsigned()> proc) {
  if (!proc || TakeInjectedFailure()) return Thread();
  auto obj = std::make_shared<detail::ThreadObject>();
  if (!detail::InitWaitObject(obj.get(), false, false)) return Thread();
  obj->id = detail::NewThreadId();
  try {
    std::lock_guard<std::mutex> lock(obj->joinMutex);
    obj->th = std::thread([obj, proc = std::move(proc)]() mutable {
      detail::SetCurrentThreadId(obj->id);
      unsigned rc = proc();
      proc = nullptr;  // what the procedure holds goes before the end is signalled
      // The exit code is stored before ended, and the signal comes last, so whoever sees the end
      // also finds the code.
      obj->exitCode.store(rc);
      obj->ended.store(true);
      obj->Signal();
    });
  } catch (const std::system_error&) {
    return Thread();
  }
  return Thread(std::move(obj));
}

bool Thread::Join() const {
  // A thread joining itself would wait for its own end, so this is refused.
  if (!obj_ || IsCurrent()) return false;
  auto* t = AsThread(obj_);
  std::lock_guard<std::mutex> lock(t->joinMutex);
  // Under the mutex, a second caller waits for the first join, then finds the thread no longer
  // joinable and returns true.
  if (t->th.joinable()) t->th.join();
  return true;
}

bool Thread::Ended() const { return obj_ && AsThread(obj_)->ended.load(); }
bool Thread::IsCurrent() const { return obj_ && AsThread(obj_)->id == CurrentThreadId(); }
uint64_t Thread::Id() const { return obj_ ? AsThread(obj_)->id : 0; }
unsigned Thread::ExitCode() const { return obj_ ? AsThread(obj_)->exitCode.load() : 0; }

}  // namespace oskora::platform::sys
