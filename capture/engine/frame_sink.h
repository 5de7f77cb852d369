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
  void FreeData();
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
  // Also clears the counters; their periods begin no earlier.
  void SetFormat(const Guid& subtype, int width, int height);
  // Clears one stream's counter (its rate changed): the stream's next frame opens a new
  // period, which begins no earlier than now.
  void RestartCounter(int stream);

  bool IsRunning() const { return m_bRunning.load(); }
  // Tells the worker to deliver nothing more and to end, without waiting for it.
  void RequestStop() { CloseThread(nullptr); }

  // Streaming thread: copy, count, queue. time100ns is the frame's capture time, counted
  // from the stream's first frame; negative when unknown.
  bool PushFrame(const uint8_t* data, size_t length, int64_t time100ns = -1);
  void OnFrame(const uint8_t* data, size_t length, int64_t time100ns) override;

  // Worker: deliver one frame; drop one.
  void ProcessBuff(SampleGrabberFrameBufferObject item) override;
  void ReleaseBuff(SampleGrabberFrameBufferObject item) override;

  double GetFPS(int stream) const;
  double GetBPS(int stream) const;
  size_t QueuedCount();

 private:
  // format, fixed while the chain runs
  int mediaType_ = 0;
  int width_ = 0, height_ = 0;
  int cameraType_ = 0, addInfoSize_ = 0;

  mutable std::mutex cfgMutex_;
  PreviewCallback callback_ = nullptr;
  int cameraId_ = 0, pinId_ = 0;

  // Counts a frame of stream 0, 1 or 2; under statsMutex_.
  void Count(int stream, size_t length, int64_t time100ns);

  mutable std::mutex statsMutex_;
  mutable CZunFpsHelper counters_[3];
  // Per stream: its first frame since SetFormat came (it opened the counter's period), and
  // that frame's capture time.
  bool started_[3] = {false, false, false};
  int64_t firstTime_[3] = {-1, -1, -1};
  uint32_t resetTick_[3] = {0, 0, 0};  // tick of the counter's last reset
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
