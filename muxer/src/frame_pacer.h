#pragma once

#include <cstdint>
#include <mutex>

namespace zunmuxer {

// Places video frames on a recording's timeline by the tick they arrived at, relative to the
// first frame taken. The nominal rate is a grid: a frame goes to the slot nearest its arrival
// when that slot lies after the previous frame, else to the next free slot while that leads
// its arrival by less than two periods (at most 150 ms, at least one period); otherwise a
// droppable frame is left out and any other frame goes at its own arrival, just after the
// previous one. Times are in units of 1/unitsPerSecond(fps) s, which keep both the grid and
// millisecond ticks exact.
class FramePacer {
 public:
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
  // Records a placed frame as taken into the file.
  void commit(const Placement& p);
  // Whether a frame has been taken: the timeline has its origin.
  bool started() const;
  void reset();

 private:
  mutable std::mutex mutex_;
  int fps_ = 0;
  bool started_ = false;
  uint32_t origin_ = 0;
  int64_t last_ = 0;
};

}  // namespace zunmuxer
