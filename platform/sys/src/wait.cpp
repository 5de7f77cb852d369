/*
 * Builds waitable objects on eventfds, where set means readable, so one poll call can wait for
 * several. Signal writes to the counter, Consume reads it back to zero, and WaitAny turns the poll
 * result into the index of the handle that ended the wait. Manual-reset objects stay set until
 * Reset, while an auto-reset object goes to the one waiter whose Consume succeeds. A wait can also
 * include the calling thread's message queue.
 */
#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>

#include <chrono>
#include <climits>
#include <vector>

#include "sys_internal.h"

namespace oskora::platform::sys {

namespace detail {

bool WaitObject::Signal() {
  signals.fetch_add(1, std::memory_order_release);
  uint64_t one = 1;
  for (;;) {
    ssize_t r = ::write(fd, &one, sizeof one);
    if (r == static_cast<ssize_t>(sizeof one)) return true;
    if (r < 0 && errno == EINTR) continue;
    // EAGAIN only when the counter is about to overflow: it is set anyway.
    return r < 0 && errno == EAGAIN;
  }
}

bool WaitObject::Consume() const {
  uint64_t value = 0;
  for (;;) {
    ssize_t r = ::read(fd, &value, sizeof value);
    // One read takes the whole counter, so five signals before it make one wake. At zero the
    // non-blocking read fails, and the caller learns that nothing was set.
    if (r == static_cast<ssize_t>(sizeof value)) return true;
    if (r < 0 && errno == EINTR) continue;
    return false;
  }
}

bool InitWaitObject(WaitObject* obj, bool autoReset, bool initiallySet) {
  obj->fd = ::eventfd(initiallySet ? 1 : 0, EFD_NONBLOCK | EFD_CLOEXEC);
  obj->autoReset = autoReset;
  return obj->fd >= 0;
}

}  // namespace detail

WaitHandle::WaitHandle() = default;
WaitHandle::~WaitHandle() = default;
WaitHandle::WaitHandle(const WaitHandle&) = default;
WaitHandle& WaitHandle::operator=(const WaitHandle&) = default;
WaitHandle::WaitHandle(WaitHandle&&) noexcept = default;
WaitHandle& WaitHandle::operator=(WaitHandle&&) noexcept = default;
WaitHandle::WaitHandle(std::shared_ptr<detail::WaitObject> obj) : obj_(std::move(obj)) {}
void WaitHandle::Close() { obj_.reset(); }

Event Event::Create(bool manualReset, bool initiallySet) {
  auto obj = std::make_shared<detail::WaitObject>();
  if (!detail::InitWaitObject(obj.get(), !manualReset, initiallySet)) return Event();
  return Event(std::move(obj));
}

bool Event::Set() const { return obj_ && obj_->Signal(); }

bool Event::Reset() const {
  if (!obj_) return false;
  obj_->Consume();
  // True also when the event was not set; only an empty handle gives false.
  return true;
}

bool Event::Wait(uint32_t timeoutMs) const {
  const WaitHandle* self = this;
  return WaitAny(&self, 1, timeoutMs, false) == 0;
}

int WaitAny(const WaitHandle* const* handles, size_t count, uint32_t timeoutMs, bool wakeOnInput) {
  if (count > 0 && !handles) return kWaitFailed;
  std::vector<pollfd> fds;
  // Entry i belongs to handles[i], and the queue's descriptor comes after them at index count; the
  // results rely on this order.
  fds.reserve(count + 1);
  for (size_t i = 0; i < count; ++i) {
    if (!handles[i] || !handles[i]->Object()) return kWaitFailed;
    fds.push_back(pollfd{handles[i]->Object()->fd, POLLIN, 0});
  }
  std::shared_ptr<MessageQueue> queue;
  WaitHandle wake;
  if (wakeOnInput) {
    // Creates the queue if the thread has none, so posts can reach it during the wait.
    queue = MessageQueue::ForCurrentThread();
    if (!queue) return kWaitFailed;
    wake = queue->WakeUpHandle();
    fds.push_back(pollfd{wake.Object()->fd, POLLIN, 0});
  }
  if (fds.empty()) return kWaitFailed;

  using Clock = std::chrono::steady_clock;
  const bool infinite = timeoutMs == kInfinite;
  // A fixed deadline keeps interrupted polls and lost races from extending the wait.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(infinite ? 0 : timeoutMs);
  for (;;) {
    int pollTimeout = -1;
    if (!infinite) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left < 0) left = 0;
      // Round up so that a wait never ends before its time.
      pollTimeout = left > INT_MAX - 1 ? INT_MAX : static_cast<int>(left) + (left > 0 ? 1 : 0);
    }
    for (auto& p : fds) p.revents = 0;
    int r = ::poll(fds.data(), fds.size(), pollTimeout);
    if (r < 0) {
      if (errno == EINTR) continue;
      return kWaitFailed;
    }
    if (r == 0) {
      if (!infinite && Clock::now() >= deadline) return kWaitTimeout;
      continue;
    }
    // The lowest set index wins, and handles come before queued input.
    for (size_t i = 0; i < count; ++i) {
      if (fds[i].revents & (POLLERR | POLLNVAL)) return kWaitFailed;
      if (!(fds[i].revents & POLLIN)) continue;
      const auto& obj = handles[i]->Object();
      // Manual-reset objects are not read, so other waiters see them too. A failed Consume moves
      // on to the next handle.
      if (!obj->autoReset || obj->Consume()) {
        obj->Acquired();
        return static_cast<int>(i);
      }
      // Another waiter took the signal first.
    }
    if (wakeOnInput && (fds[count].revents & POLLIN)) {
      // The descriptor is left set: Peek clears it with the last message, so waits return at once
      // while messages remain.
      wake.Object()->Acquired();
      return static_cast<int>(count);
    }
    // Reached when other waiters took what poll reported, so that repeated losses cannot outlast
    // the timeout.
    if (!infinite && Clock::now() >= deadline) return kWaitTimeout;
  }
}

}  // namespace oskora::platform::sys
