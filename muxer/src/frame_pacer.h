#pragma once

#include <cstdint>
#include <mutex>

namespace zunmuxer {

// Marks a video frame to last two frame periods when frames arrive more slowly than fps.
class FramePacer {
 public:
  void setFps(int fps);
  // 1 when the frame arriving at tick now should last two periods, else 0.
  int check(uint32_t now);
  void reset();
  int countedFrames() const;

 private:
  mutable std::mutex mutex_;
  uint32_t startTick_ = 0;
  int fps_ = 0;
  int counted_ = 0;
};

}  // namespace zunmuxer
