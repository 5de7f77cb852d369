#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace zunmuxer {

// Places video frames on a recording's timeline by the tick they arrived at, relative to the
// first frame taken. The nominal rate is a grid and every frame has a slot of its own, so that
// no two frames share a time at the file's rate.
//
// place: a frame goes to the slot nearest its arrival when that slot lies after the previous
// frame, else to the next free slot; one that would lead its arrival there by two periods or
// more (at most 150 ms, at least one period) is left out when it may be, any other takes it.
//
// placeFirst: a frame that is never left out waits for the ones after it. Frames that waited
// behind each other before they reached us (a burst) then go back into the gap that their wait
// left, each no later than its arrival, rather than ahead of the frames that follow. One that
// would lead its arrival by more than kMaxCameraLeadMs (a stream faster than the file's rate)
// goes half a period after the last frame instead, or less, so the video keeps to its sound.
//
// Times are in units of 1/unitsPerSecond(fps) s, which keep both the grid and millisecond ticks
// exact.
class FramePacer {
 public:
  static constexpr int kMaxCameraLeadMs = 250;
  static int unitsPerSecond(int fps);
  // Units of one frame period.
  static int64_t periodUnits(int fps);

  struct Placement {
    bool take = false;
    int64_t pts = 0;
    uint32_t tick = 0;
  };

  void setFps(int fps);
  // Where a frame arriving at tick now goes; nothing changes until commit.
  Placement place(uint32_t now, bool droppable) const;
  // Where the first of the waiting frames that arrived at ticks (in order) goes; after start.
  Placement placeFirst(const std::vector<uint32_t>& ticks) const;
  // The timeline's origin, before a frame is placed.
  void start(uint32_t tick);
  // Records a placed frame as taken into the file.
  void commit(const Placement& p);
  // Whether the timeline has its origin.
  bool started() const;
  void reset();

 private:
  // A frame's arrival at tick: milliseconds since the origin, the nearest slot and the time in
  // units; then the first free slot. Need mutex_.
  int64_t sinceOriginLocked(uint32_t tick) const;
  int64_t arrivalSlotLocked(uint32_t tick) const;
  int64_t arrivalUnitsLocked(uint32_t tick) const;
  int64_t nextSlotLocked() const;

  mutable std::mutex mutex_;
  int fps_ = 0;
  bool started_ = false;
  bool placed_ = false;
  uint32_t origin_ = 0;
  int64_t last_ = 0;
};

}  // namespace zunmuxer
