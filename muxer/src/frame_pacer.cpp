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

// Milliseconds since the first frame; the tick count wraps, and a frame read before the first
// one (another feeding thread) counts as arriving with it.
int64_t FramePacer::sinceOriginLocked(uint32_t tick) const {
  return std::max<int32_t>(static_cast<int32_t>(tick - origin_), 0);
}

int64_t FramePacer::arrivalSlotLocked(uint32_t tick) const {
  return (sinceOriginLocked(tick) * fps_ + 500) / 1000;
}

int64_t FramePacer::arrivalUnitsLocked(uint32_t tick) const {
  return (sinceOriginLocked(tick) * unitsPerSecond(fps_) + 500) / 1000;
}

int64_t FramePacer::nextSlotLocked() const { return placed_ ? last_ / periodUnits(fps_) + 1 : 0; }

FramePacer::Placement FramePacer::place(uint32_t now, bool droppable) const {
  std::lock_guard<std::mutex> lock(mutex_);
  Placement p;
  p.tick = now;
  p.take = true;
  if (!started_) return p;
  const int64_t period = periodUnits(fps_);
  const int64_t arrival = arrivalUnitsLocked(now);
  const int64_t slotPts = arrivalSlotLocked(now) * period;
  // A frame that waited behind others (a burst after a stall) takes the next free slot, ahead
  // of its arrival; a droppable one only a little ahead.
  const int64_t nextPts = nextSlotLocked() * period;
  const int64_t maxLead = std::max(period, std::min(2 * period, int64_t{unitsPerSecond(fps_)} * 150 / 1000));
  if (slotPts >= nextPts)
    p.pts = slotPts;
  else if (droppable && nextPts - arrival >= maxLead)
    p.take = false;
  else
    p.pts = nextPts;
  return p;
}

FramePacer::Placement FramePacer::placeFirst(const std::vector<uint32_t>& ticks) const {
  std::lock_guard<std::mutex> lock(mutex_);
  Placement p;
  if (ticks.empty()) return p;
  p.tick = ticks.front();
  p.take = true;
  // Each frame no later than its arrival and before the next one, from the last back.
  int64_t slot = arrivalSlotLocked(ticks.back());
  for (size_t i = ticks.size() - 1; i-- > 0;) slot = std::min(arrivalSlotLocked(ticks[i]), slot - 1);
  const int64_t period = periodUnits(fps_);
  const int64_t next = nextSlotLocked();
  if (slot >= next) {
    p.pts = slot * period;
    return p;
  }
  // A stream faster than the file's rate would run ahead of its sound: past the bound the
  // picture goes half a period after the last one, and never further ahead than the bound.
  const int64_t arrival = arrivalUnitsLocked(ticks.front());
  const int64_t bound = int64_t{unitsPerSecond(fps_)} * kMaxCameraLeadMs / 1000;
  if (next * period - arrival <= bound)
    p.pts = next * period;
  else
    p.pts = std::max(last_ + 1, std::min(last_ + period / 2, arrival + bound));
  return p;
}

void FramePacer::start(uint32_t tick) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (started_) return;
  started_ = true;
  origin_ = tick;
}

void FramePacer::commit(const Placement& p) {
  if (!p.take) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!started_) {
    started_ = true;
    origin_ = p.tick;
  }
  placed_ = true;
  last_ = p.pts;
}

bool FramePacer::started() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return started_;
}

void FramePacer::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  started_ = false;
  placed_ = false;
  origin_ = 0;
  last_ = 0;
}

}  // namespace zunmuxer
