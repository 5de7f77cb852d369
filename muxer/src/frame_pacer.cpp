#include "frame_pacer.h"

namespace zunmuxer {

void FramePacer::setFps(int fps) {
  std::lock_guard<std::mutex> lock(mutex_);
  fps_ = fps;
}

int FramePacer::check(uint32_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (startTick_ == 0) {
    startTick_ = now;
    ++counted_;
    return 0;
  }
  int elapsed = static_cast<int>(now - startTick_);
  ++counted_;
  if (elapsed >= 3000) {
    startTick_ += 2000;
    counted_ -= 2 * fps_;
    elapsed -= 2000;
  }
  if (static_cast<double>(fps_) >= (counted_ + 1) * 1000.0 / elapsed) {
    ++counted_;
    return 1;
  }
  return 0;
}

void FramePacer::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  startTick_ = 0;
  fps_ = 0;
  counted_ = 0;
}

int FramePacer::countedFrames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return counted_;
}

}  // namespace zunmuxer
