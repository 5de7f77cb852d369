// Frame sinks: pin 0's queued delivery and the still pin's direct delivery.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "oskora/platform/video.h"
#include "zuncamera.h"
#include "zuntools.h"

namespace zunds {

using oskora::platform::Guid;
namespace video = oskora::platform::video;

constexpr int kQueueMax = 10;

// Reusable frame buffers, so a frame costs no allocation once the pool is warm.
class FramePool {
 public:
  std::vector<uint8_t> Acquire(size_t length);
  void Release(std::vector<uint8_t>&& buf);

 private:
  static constexpr size_t kKeep = kQueueMax + 2;
  std::mutex mutex_;
  std::vector<std::vector<uint8_t>> free_;
};

struct TrailerInfo {
  int stream = -2, width = 0, height = 0, flag = 0;
  bool valid = false;
};
// Reads the trailer of an encoded frame (last 28 bytes).
TrailerInfo ReadTrailer(const uint8_t* data, size_t length);

class CSampleGrabberCBThread : public video::IFrameSink {
 public:
  CSampleGrabberCBThread() = default;
  ~CSampleGrabberCBThread() override;
  CSampleGrabberCBThread(const CSampleGrabberCBThread&) = delete;
  CSampleGrabberCBThread& operator=(const CSampleGrabberCBThread&) = delete;

  void SetCallback(int cameraId, int pinId, PreviewCallback cb);
  // Camera type and trailer size of the camera's extension unit (0, 0 without one).
  void SetXuInfo(int cameraType, int addInfoSize);
  // Also clears the started mark and the counters.
  void SetFormat(const Guid& subtype, int width, int height);

  bool BeginThread();
  bool CloseThread();  // stops the worker, waits for it and drops what is queued
  bool IsRunning() const { return running_.load(); }

  // Streaming thread: copy, count, queue.
  bool PushFrame(const uint8_t* data, size_t length);
  void OnFrame(const uint8_t* data, size_t length, int64_t time100ns) override;

  // Worker: deliver one frame.
  void ProcessFrame(uint8_t* data, size_t length);

  double GetFPS(int stream) const;
  double GetBPS(int stream) const;
  size_t QueuedCount();

 private:
  struct Item {
    std::vector<uint8_t> data;
  };
  void Run();
  void DropAll(std::unique_lock<std::mutex>& lock);

  // format, fixed while the chain runs
  int mediaType_ = 0;
  int width_ = 0, height_ = 0;
  int cameraType_ = 0, addInfoSize_ = 0;
  bool started_ = false;

  mutable std::mutex cfgMutex_;
  PreviewCallback callback_ = nullptr;
  int cameraId_ = 0, pinId_ = 0;

  mutable std::mutex statsMutex_;
  mutable CZunFpsHelper counters_[3];

  FramePool pool_;
  std::mutex queueMutex_;
  std::condition_variable queueCv_;
  std::deque<Item> queue_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> running_{false};
  std::thread worker_;
};

class SampleGrabberCallback : public video::IFrameSink {
 public:
  void SetCallback(int cameraId, int pinId, PreviewCallback cb);
  void SetFormat(const Guid& subtype, int width, int height);
  void OnFrame(const uint8_t* data, size_t length, int64_t time100ns) override;

 private:
  std::mutex mutex_;
  PreviewCallback callback_ = nullptr;
  int cameraId_ = 0, pinId_ = 0;
  int mediaType_ = 0, width_ = 0, height_ = 0;
};

}  // namespace zunds
