// The looping capture buffer shared by every source: a byte ring of whole blocks, an
// eventfd raised at each completed block, and a source thread started and joined here.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "oskora/platform/audio.h"

namespace oskora::platform::audio {

class RingCaptureBuffer : public CaptureBuffer {
 public:
  RingCaptureBuffer(const PcmFormat& format, uint32_t blockBytes, int blocks);
  ~RingCaptureBuffer() override;

  bool Start() override;
  bool Stop() override;
  uint32_t Size() const override { return size_; }
  uint32_t BlockSize() const override { return block_; }
  bool GetPositions(uint32_t* capture, uint32_t* read) override;
  bool Lock(uint32_t offset, uint32_t bytes, Region* first, Region* second) override;
  void Unlock(const Region& first, const Region& second) override;
  int NotifyFd() const override { return notifyFd_; }
  void TakeNotification() override;

  bool Valid() const { return notifyFd_ >= 0 && size_ > 0; }

 protected:
  // Runs on the source thread until Stopping() or the source ends.
  virtual void RunSource() = 0;
  // Called by Stop (any thread) to wake a source waiting for its input.
  virtual void WakeSource() {}

  // Appends bytes, waiting while the buffer holds no room; false once stopping.
  bool Write(const uint8_t* data, size_t len);
  // Appends frames of silence.
  bool WriteSilence(uint64_t frames);
  bool Stopping() const;
  const PcmFormat& Format() const { return format_; }
  uint32_t FrameBytes() const { return frameBytes_; }
  // Lets a source wait on the buffer's clock: false once stopping.
  template <class TimePoint>
  bool WaitUntil(const TimePoint& t) {
    std::unique_lock<std::mutex> lock(mutex_);
    cond_.wait_until(lock, t, [this] { return stopping_; });
    return !stopping_;
  }
  // Derived destructors call this before their members go away.
  void StopSource();

 private:
  const PcmFormat format_;
  const uint32_t frameBytes_;
  const uint32_t block_;
  const uint32_t size_;
  std::vector<uint8_t> data_;
  int notifyFd_ = -1;

  mutable std::mutex mutex_;
  std::condition_variable cond_;
  uint64_t written_ = 0;   // total bytes written
  uint64_t consumed_ = 0;  // total bytes unlocked by the reader
  bool locked_ = false;
  uint64_t lockedBytes_ = 0;
  bool started_ = false;
  bool stopping_ = false;
  std::thread source_;
  std::mutex stopMutex_;
};

}  // namespace oskora::platform::audio
