// Frame sinks: pin 0's queued delivery and the still pin's direct delivery.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "oskora/common/buffer_process_thread.h"
#include "oskora/platform/video.h"
#include "zuncamera.h"
#include "zuntools.h"

namespace zunds {

using oskora::platform::Guid;
namespace video = oskora::platform::video;

// Frame buffers kept for reuse, so that a frame costs no allocation once the pool holds
// buffers of the stream's sizes. Thread-safe; never destroyed.
class FramePool {
 public:
  static FramePool& Instance();
  // A buffer of at least length bytes; its size in *capacity. Null when out of memory.
  unsigned char* Acquire(size_t length, size_t* capacity);
  void Release(unsigned char* data, size_t capacity);

 private:
  struct Buffer {
    unsigned char* data;
    size_t capacity;
  };
  std::mutex mutex_;
  std::vector<Buffer> free_;
};

// One queued preview frame: a pooled copy of the frame and its length. FreeData hands
// the copy back to the pool.
struct SampleGrabberFrameBufferObject {
  unsigned char* data = nullptr;
  int length = 0;
  size_t capacity = 0;
  bool afterLoss = false;  // frames were lost just before this one
  void FreeData();
};

// A stream's recent frames by their capture times (microseconds), each with the frames the
// camera made just before it that never came: the rate the camera makes them at on average,
// and by the middle interval between the frames it made, which frames lost do not move (a gap
// of k lost frames between two frames is k + 1 intervals). Not thread-safe.
class FrameWindow {
 public:
  static constexpr int64_t kWindowUs = 1500000;
  static constexpr int64_t kIntervalWindowUs = 1000000;
  static constexpr size_t kMinIntervals = 4;
  // Frames kept at most (a window of a fast stream, or of frames without times that came at
  // one tick): the newest ones.
  static constexpr size_t kMaxFrames = 256;
  // lostBefore of a frame after frames lost in a number that is not known: the interval
  // before it counts nowhere.
  static constexpr int64_t kLostUnknown = -1;

  FrameWindow() { frames_.reserve(kMaxFrames + 1); }
  void Clear() { frames_.clear(); }
  void Add(int64_t us, uint32_t kilobytes, int64_t lostBefore = 0);
  // Frames the camera made per second over the window (its first frame opens it), of the
  // intervals whose frames are all known; kilobytes that came per second. 0 with fewer than
  // two frames.
  double Fps() const;
  double Kbps() const;
  // One second over the median interval between frames the camera made in the last
  // kIntervalWindowUs; 0 with fewer than kMinIntervals such intervals known.
  double IntervalFps() const;

 private:
  struct Entry {
    int64_t us;
    uint32_t kilobytes;
    int64_t lostBefore;
  };
  // The frames made in the interval that ends at frames_[i] (it and those lost before it); 0
  // where that is not known, or where it would put them less than a millisecond apart.
  uint64_t MadeBefore(size_t i) const;
  std::vector<Entry> frames_;  // oldest first
};

}  // namespace zunds

// The frame queue's instance, compiled into zunds and exported from it.
extern template class __attribute__((visibility("default")))
CZunBufferProcessThread<zunds::SampleGrabberFrameBufferObject>;

namespace zunds {

struct TrailerInfo {
  int stream = -2, width = 0, height = 0, flag = 0;
  bool valid = false;
};
// Reads the trailer of an encoded frame (last 28 bytes).
TrailerInfo ReadTrailer(const uint8_t* data, size_t length);

// true on a thread that is inside a PreviewCallback call made by the engine.
bool InsidePreviewCallback();

class CSampleGrabberCBThread : public video::IFrameSink,
                               public CZunBufferProcessThread<SampleGrabberFrameBufferObject> {
 public:
  CSampleGrabberCBThread();
  ~CSampleGrabberCBThread() override;
  CSampleGrabberCBThread(const CSampleGrabberCBThread&) = delete;
  CSampleGrabberCBThread& operator=(const CSampleGrabberCBThread&) = delete;

  void SetCallback(int cameraId, int pinId, PreviewCallback cb);
  // Camera type and trailer size of the camera's extension unit (0, 0 without one).
  void SetXuInfo(int cameraType, int addInfoSize);
  // Also clears the counters and what was learnt of the stream's pictures.
  void SetFormat(const Guid& subtype, int width, int height);
  // Clears one stream's counter (its rate changed): the stream's next frame opens a new
  // period.
  void RestartCounter(int stream);

  bool IsRunning() const { return m_bRunning.load(); }
  // Tells the worker to deliver nothing more and to end, without waiting for it.
  void RequestStop() { CloseThread(nullptr); }

  // Streaming thread: copy, count, queue. time100ns is the frame's capture time, counted
  // from the stream's first frame; negative when unknown.
  bool PushFrame(const uint8_t* data, size_t length, int64_t time100ns = -1);
  void OnFrame(const uint8_t* data, size_t length, int64_t time100ns) override;
  // Streaming thread: the device lost frames (0: a number it cannot tell); the next one pushed
  // follows a gap. They count as made for the rates of the stream they were of: the stream of
  // the next frame, unless others came on the pin lately, when none can tell whose they were.
  void OnFrameLost(uint32_t frames) override;

  // Worker: deliver one frame; drop one. After a gap (frames lost by the device or dropped
  // from a full queue) an encoded stream's pictures are withheld until its next key picture:
  // those before it may refer to pictures that never came.
  void ProcessBuff(SampleGrabberFrameBufferObject item) override;
  void ReleaseBuff(SampleGrabberFrameBufferObject item) override;
  void OnBacklogDropped(SampleGrabberFrameBufferObject& next) override { next.afterLoss = true; }

  double GetFPS(int stream) const;
  double GetBPS(int stream) const;
  // The rate the camera makes the stream's frames at now (FrameWindow::IntervalFps).
  double GetIntervalFPS(int stream) const;
  size_t QueuedCount();

 private:
  // format, fixed while the chain runs
  int mediaType_ = 0;
  int width_ = 0, height_ = 0;
  int cameraType_ = 0, addInfoSize_ = 0;

  mutable std::mutex cfgMutex_;
  PreviewCallback callback_ = nullptr;
  int cameraId_ = 0, pinId_ = 0;

  // Whether the worker passes an encoded frame of stream on; false while the stream waits
  // for its next key picture. Takes gateMutex_.
  bool PassesGate(int stream, const uint8_t* data, size_t length, bool afterLoss);

  mutable std::mutex statsMutex_;
  FrameWindow windows_[3];
  // Frames told lost since the last push: how many, and whether some came in a number not told.
  uint32_t lostPending_ = 0;
  bool lostUnknown_ = false;
  // Per counted stream: its next frame follows frames lost on the pin that may have been its
  // own. And when the streams (3: any other trailer index) last had a frame.
  bool lostUnknownBefore_[3] = {};
  bool seen_[4] = {};
  int64_t lastSeenUs_[4] = {};

  // Per trailer stream index (+2, so that -2 fits): whether it waits for a key picture after a
  // gap, and whether it has just resumed at a H.265 key picture whose skipped leading pictures
  // may follow.
  struct KeyGate {
    uint32_t lossSeen = 0;  // the last gap this stream knows of
    bool waiting = false;
    bool afterKey = false;
  };
  std::mutex gateMutex_;
  uint32_t losses_ = 0;  // gaps since SetFormat
  KeyGate gates_[258];
};

class SampleGrabberCallback : public video::IFrameSink {
 public:
  void SetCallback(int cameraId, int pinId, PreviewCallback cb);
  // Also lets frames through again after Mute.
  void SetFormat(const Guid& subtype, int width, int height);
  // Frames arriving from now on are dropped.
  void Mute() { muted_ = true; }
  void OnFrame(const uint8_t* data, size_t length, int64_t time100ns) override;

 private:
  std::mutex mutex_;
  PreviewCallback callback_ = nullptr;
  int cameraId_ = 0, pinId_ = 0;
  int mediaType_ = 0, width_ = 0, height_ = 0;
  std::atomic<bool> muted_{false};
};

}  // namespace zunds
