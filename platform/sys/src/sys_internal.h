// Objects behind the handles of sys.h.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "oskora/platform/sys.h"

namespace oskora::platform::sys::detail {

// An eventfd. Auto-reset objects are consumed by the wait that sees them set.
struct WaitObject {
  int fd = -1;
  bool autoReset = false;
  // Bumped (release) by every signal and read (acquire) by a wait that saw the object
  // set, so that a signal orders memory for the waiter also where the wait only polls.
  std::atomic<uint64_t> signals{0};
  WaitObject() = default;
  WaitObject(const WaitObject&) = delete;
  WaitObject& operator=(const WaitObject&) = delete;
  virtual ~WaitObject() {
    if (fd >= 0) ::close(fd);
  }
  bool Signal();
  void Acquired() const { signals.load(std::memory_order_acquire); }
  // Reads the counter back to 0; true when it was set.
  bool Consume() const;
};

struct ThreadObject : WaitObject {
  std::mutex joinMutex;
  std::thread th;
  uint64_t id = 0;
  std::atomic<bool> ended{false};
  std::atomic<unsigned> exitCode{0};
  ~ThreadObject() override {
    if (th.joinable()) th.detach();
  }
};

// Creates the eventfd of a fresh object; false when the system refuses one.
bool InitWaitObject(WaitObject* obj, bool autoReset, bool initiallySet);

void SetCurrentThreadId(uint64_t id);
uint64_t NewThreadId();

}  // namespace oskora::platform::sys::detail
