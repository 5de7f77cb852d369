#pragma once

#include <atomic>
#include <cstdint>

#include "oskora/platform/sys.h"

namespace muxertest {

// The tick count the recordings read, driven by the test while it lives.
class TestClock {
 public:
  explicit TestClock(uint32_t start = 100000) {
    now_ = start;
    oskora::platform::sys::SetTickSourceForTesting(&tick);
  }
  ~TestClock() { oskora::platform::sys::SetTickSourceForTesting(nullptr); }
  TestClock(const TestClock&) = delete;
  TestClock& operator=(const TestClock&) = delete;

  void set(uint32_t ms) { now_ = ms; }
  uint32_t now() const { return now_; }

 private:
  static uint32_t tick() { return now_.load(); }
  static inline std::atomic<uint32_t> now_{0};
};

}  // namespace muxertest
