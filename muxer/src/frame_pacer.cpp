#include "frame_pacer.h"

#include <algorithm>
#include <climits>

namespace zunmuxer {

int FramePacer::unitsPerSecond(int fps) {
  fps = std::max(fps, 1);
  return fps * std::min(1000, INT_MAX / fps);
}

int64_t FramePacer::periodUnits(int fps) { return unitsPerSecond(fps) / std::max(fps, 1); }

void FramePacer::setFps(int fps) {
  std::lock_guard<std::mutex> lock(mutex_);
  fps_ = std::max(fps, 1);
}

FramePacer::Placement FramePacer::place(uint32_t now, bool droppable) const {
  std::lock_guard<std::mutex> lock(mutex_);
  Placement p;
  p.tick = now;
  p.take = true;
  if (!started_) return p;
  // milliseconds since the first frame; the tick count wraps, and a frame read before the
  // first one (another feeding thread) counts as arriving with it
  const auto since = static_cast<int32_t>(now - origin_);
  const int64_t ms = std::max<int32_t>(since, 0);
  const int64_t period = periodUnits(fps_);
  const int64_t arrival = (ms * unitsPerSecond(fps_) + 500) / 1000;
  const int64_t slotPts = (ms * fps_ + 500) / 1000 * period;
  // A frame that waited behind others (a burst after a stall) takes the next free slot, a
  // little ahead of its arrival; only a source faster than the grid runs further ahead.
  const int64_t nextPts = (last_ / period + 1) * period;
  const int64_t maxLead = std::max(period, std::min(2 * period, int64_t{unitsPerSecond(fps_)} * 150 / 1000));
  if (slotPts > last_) {
    p.pts = slotPts;
  } else if (nextPts - arrival < maxLead) {
    p.pts = nextPts;
  } else if (droppable) {
    p.take = false;
  } else {
    p.pts = std::max(arrival, last_ + 1);
  }
  return p;
}

void FramePacer::commit(const Placement& p) {
  if (!p.take) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!started_) {
    started_ = true;
    origin_ = p.tick;
  }
  last_ = p.pts;
}

bool FramePacer::started() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return started_;
}

void FramePacer::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  started_ = false;
  origin_ = 0;
  last_ = 0;
}

}  // namespace zunmuxer
